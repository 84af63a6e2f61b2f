/*
 * Converts between DATE values, calendar parts and FILETIME, and shifts FILETIME between UTC and
 * local time. Conversions go through DayAndMs, so the sign rule of DATE stays within Split and
 * Join, and precision is one millisecond. Values out of range come back as nullopt. The two zone
 * shifts work on ticks instead and keep fractions of a second.
 */
#include "platform/com/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace qiro::com {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDaysFrom1601To1899 = 109205;  // 1601-01-01 .. 1899-12-30
constexpr int64_t kDaysFrom1899To1970 = 25569;   // 1899-12-30 .. 1970-01-01
constexpr int64_t kTicksPerMs = 10000;
// The two day counts above add up to 134774, and 134774 * 86400 gives this number, so the three
// constants must stay in step.
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 .. 1970-01-01

namespace chrono = std::chrono;

// A DATE as whole days since 1899-12-30 plus milliseconds into that day.
struct DayAndMs {
  int64_t day;
  int64_t ms;
};

std::optional<DayAndMs> Split(DATE date, bool roundToSecond = false) {
  if (!(date >= kMinDate && date < kMaxDate)) return std::nullopt;  // also NaN
  // The fraction counts forward from midnight even for negative dates: -1.25 is day -1 at 06:00,
  // not 18:00 on the day before.
  double whole = std::trunc(date);
  int64_t day = int64_t(whole);
  int64_t ms = std::llround(std::fabs(date - whole) * kMsPerDay);
  if (roundToSecond) ms = (ms + 500) / 1000 * 1000;
  // Rounding can reach a full day: 86399600 ms rounded to seconds becomes 86400000, which is
  // carried to 0 ms of the next day.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++day;
  }
  return DayAndMs{day, ms};
}

DATE Join(int64_t day, int64_t ms) {
  double frac = double(ms) / kMsPerDay;
  // Mirrors Split by subtracting the fraction on negative days: day -1 with 21600000 ms gives
  // -1.25.
  return day >= 0 ? double(day) + frac : double(day) - frac;
}

std::optional<DateParts> PartsFromSplit(DayAndMs s) {
  DateParts p;
  const chrono::year_month_day date{chrono::sys_days{chrono::days{s.day - kDaysFrom1899To1970}}};
  p.year = int(date.year());
  p.month = int(unsigned(date.month()));
  p.day = int(unsigned(date.day()));
  if (p.year < 100 || p.year > 9999) return std::nullopt;
  p.hour = int(s.ms / 3600000);
  p.minute = int(s.ms / 60000 % 60);
  p.second = int(s.ms / 1000 % 60);
  p.millisecond = int(s.ms % 1000);
  // Sunday is 0. Day 0, 1899-12-30, was a Saturday, hence the 6; the 7 keeps the remainder of a
  // negative day from going below zero, so day -1 gives 5, Friday.
  p.dayOfWeek = int(((s.day % 7) + 7 + 6) % 7);
  return p;
}

std::optional<DayAndMs> SplitFromParts(const DateParts& p) {
  // Ranges are tested before the chrono types are built because those store narrow values; ok()
  // then catches dates such as 30 February.
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31) return std::nullopt;
  const chrono::year_month_day date{chrono::year{p.year}, chrono::month{unsigned(p.month)},
                                    chrono::day{unsigned(p.day)}};
  if (!date.ok() || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999)
    return std::nullopt;
  int64_t day = chrono::sys_days{date}.time_since_epoch().count() + kDaysFrom1899To1970;
  int64_t ms = ((int64_t(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return DayAndMs{day, ms};
}

std::optional<DayAndMs> SplitFromFileTime(const FILETIME& ft) {
  uint64_t ticks = qiro::win32::FileTimeToU64(ft);
  // Rounds to the nearest millisecond, half upwards: 15000 ticks give 2 ms.
  uint64_t msTotal = ticks / kTicksPerMs + (ticks % kTicksPerMs >= kTicksPerMs / 2 ? 1 : 0);
  int64_t day = int64_t(msTotal / kMsPerDay) - kDaysFrom1601To1899;
  if (day >= int64_t(kMaxDate)) return std::nullopt;
  return DayAndMs{day, int64_t(msTotal % kMsPerDay)};
}

std::optional<FILETIME> FileTimeFromSplit(DayAndMs s) {
  int64_t days = s.day + kDaysFrom1601To1899;
  // FILETIME starts in 1601, so earlier days have no result.
  if (days < 0) return std::nullopt;
  return qiro::win32::U64ToFileTime(uint64_t(days * kMsPerDay + s.ms) * kTicksPerMs);
}

}  // namespace

std::optional<DATE> DateFromParts(const DateParts& parts) {
  auto s = SplitFromParts(parts);
  if (!s) return std::nullopt;
  return Join(s->day, s->ms);
}

std::optional<DateParts> PartsFromDate(DATE date, bool roundToSecond) {
  auto s = Split(date, roundToSecond);
  if (!s) return std::nullopt;
  return PartsFromSplit(*s);
}

std::optional<DATE> DateFromFileTime(const FILETIME& ft) {
  auto s = SplitFromFileTime(ft);
  if (!s) return std::nullopt;
  return Join(s->day, s->ms);
}

std::optional<FILETIME> FileTimeFromDate(DATE date) {
  auto s = Split(date);
  if (!s) return std::nullopt;
  return FileTimeFromSplit(*s);
}

std::optional<DateParts> PartsFromFileTime(const FILETIME& ft) {
  auto s = SplitFromFileTime(ft);
  if (!s) return std::nullopt;
  return PartsFromSplit(*s);
}

std::optional<FILETIME> FileTimeFromParts(const DateParts& parts) {
  auto s = SplitFromParts(parts);
  if (!s) return std::nullopt;
  return FileTimeFromSplit(*s);
}

FILETIME UtcToLocalFileTime(const FILETIME& utc) {
  int64_t ticks = int64_t(qiro::win32::FileTimeToU64(utc));
  time_t seconds = time_t(ticks / 10000000 - kUnixEpochSeconds);
  std::tm tm{};
  if (!localtime_r(&seconds, &tm)) return utc;
  // tm_gmtoff is the offset in force at that moment, summer time included; one hour east adds
  // 36000000000 ticks.
  int64_t shifted = ticks + int64_t(tm.tm_gmtoff) * 10000000;
  return shifted < 0 ? FILETIME{0, 0} : qiro::win32::U64ToFileTime(uint64_t(shifted));
}

FILETIME LocalToUtcFileTime(const FILETIME& local) {
  int64_t ticks = int64_t(qiro::win32::FileTimeToU64(local));
  int64_t rest = ticks % 10000000;
  time_t wall = time_t(ticks / 10000000 - kUnixEpochSeconds);
  std::tm tm{};
  // gmtime_r only splits the wall-clock reading into fields, without applying a zone; mktime then
  // reads those fields as local time.
  if (!gmtime_r(&wall, &tm)) return local;
  tm.tm_isdst = -1;  // let the zone rules decide
  time_t utc = mktime(&tm);
  if (utc == time_t(-1)) return local;
  int64_t out = (int64_t(utc) + kUnixEpochSeconds) * 10000000 + rest;
  return out < 0 ? FILETIME{0, 0} : qiro::win32::U64ToFileTime(uint64_t(out));
}

}  // namespace qiro::com
