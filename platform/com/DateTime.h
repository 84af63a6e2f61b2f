// DATE (automation date), FILETIME and local/UTC conversions.
// DATE counts days since 1899-12-30 00:00; the fraction's magnitude is the
// time of day (so -1.25 is 1899-12-29 06:00). Conversions round to the
// millisecond.
#pragma once

#include <optional>

#include "platform/com/ComTypes.h"
#include "platform/win32/Clock.h"

namespace qiro::com {

// A date and time broken down into its fields (milliseconds 0..999).
struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 6;  // 0 = Sunday; filled in by the conversions from DATE

  bool operator==(const DateParts& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second && millisecond == o.millisecond;
  }
};

// Valid DATE range: 0100-01-01 .. 9999-12-31 23:59:59.999.
inline constexpr DATE kMinDate = -657434.0;
inline constexpr DATE kMaxDate = 2958466.0;

std::optional<DATE> DateFromParts(const DateParts& parts);
// `roundToSecond` rounds the time to whole seconds first (for text forms).
std::optional<DateParts> PartsFromDate(DATE date, bool roundToSecond = false);

std::optional<DATE> DateFromFileTime(const FILETIME& ft);
// Fails for dates before 1601-01-01.
std::optional<FILETIME> FileTimeFromDate(DATE date);
std::optional<DateParts> PartsFromFileTime(const FILETIME& ft);
std::optional<FILETIME> FileTimeFromParts(const DateParts& parts);

// UTC <-> local wall-clock time by the process time zone (TZ).
FILETIME UtcToLocalFileTime(const FILETIME& utc);
FILETIME LocalToUtcFileTime(const FILETIME& local);

}  // namespace qiro::com
