/*
 * Converts between 100 ns ticks counted from 1601, the Unix clock and calendar fields. Conversions
 * go through ticks since 1970 and round towards the past, so times before 1970 split into fields
 * the same way as later ones. Nothing here applies a time zone; localTimeUtcOffset gives the shift
 * for callers that want local time.
 */
#include "opcua/DateTime.h"

#include <time.h>

#include <chrono>
#include <limits>

namespace qiro::opcua {
namespace {

namespace chrono = std::chrono;

// Days since 1970-01-01 of a civil date; months and days past their ends
// run on into the next month or year.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Months are added before days, so both carry. Month 14, day 30 of 2023 becomes February 2024
  // plus 29 days, which is 2024-03-01.
  const chrono::year_month ym =
      chrono::year{static_cast<int>(y)} / chrono::January + chrono::months{static_cast<int>(m) - 1};
  return (chrono::sys_days{ym / 1} + chrono::days{static_cast<int64_t>(d) - 1}).time_since_epoch().count();
}

// Plain division rounds towards zero; this rounds down for a positive b, so floorDiv(-1, 10000) is
// -1 and not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Ticks since 1970; a value from the wire below what that can hold (some
// 29 000 years before 1601) counts as the earliest one.
int64_t sinceUnixEpoch(int64_t ticks) {
  int64_t since = 0;
  return __builtin_sub_overflow(ticks, DateTime::kUnixEpoch, &since) ? std::numeric_limits<int64_t>::min() : since;
}

}  // namespace

DateTime DateTime::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpoch};
}

int64_t DateTime::toUnixMilliseconds() const { return floorDiv(sinceUnixEpoch(ticks), kTicksPerMillisecond); }

DateTimeStruct DateTime::toStruct() const {
  const int64_t sinceEpoch = sinceUnixEpoch(ticks);
  const int64_t secs = floorDiv(sinceEpoch, kTicksPerSecond);
  const int64_t rest = sinceEpoch % kTicksPerSecond;
  const int64_t frac = rest < 0 ? rest + kTicksPerSecond : rest;  // 0 .. 9'999'999 ticks
  const int64_t days = floorDiv(secs, 86400);
  const int64_t secOfDay = secs - days * 86400;
  // For one tick before 1970, secs and days are -1 and secOfDay is 86399, giving 1969-12-31
  // 23:59:59 with frac 9'999'999.
  const chrono::year_month_day date{chrono::sys_days{chrono::days{days}}};
  DateTimeStruct s;
  s.nanoSec = static_cast<uint16_t>((frac % 10) * 100);
  s.microSec = static_cast<uint16_t>((frac / 10) % 1000);
  s.milliSec = static_cast<uint16_t>(frac / 10000);
  s.sec = static_cast<uint16_t>(secOfDay % 60);
  s.min = static_cast<uint16_t>((secOfDay / 60) % 60);
  s.hour = static_cast<uint16_t>(secOfDay / 3600);
  s.day = static_cast<uint16_t>(static_cast<unsigned>(date.day()));
  s.month = static_cast<uint16_t>(static_cast<unsigned>(date.month()));
  // A 64-bit tick count spans about 29 000 years either way, so the year fits int16_t.
  s.year = static_cast<int16_t>(static_cast<int>(date.year()));
  return s;
}

DateTime DateTime::fromStruct(const DateTimeStruct& f) {
  const int64_t days = daysFromCivil(f.year, f.month, f.day);
  const int64_t secs = days * 86400 + f.hour * 3600 + f.min * 60 + f.sec;
  // Fields are not range-checked and any excess carries over. Nanoseconds below a whole tick are
  // dropped: 250 adds 2 ticks.
  return {secs * kTicksPerSecond + f.milliSec * kTicksPerMillisecond + f.microSec * 10 + f.nanoSec / 100 + kUnixEpoch};
}

int64_t localTimeUtcOffset() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // The offset in force now, daylight saving included, positive east of UTC.
  return static_cast<int64_t>(local.tm_gmtoff) * DateTime::kTicksPerSecond;
}

}  // namespace qiro::opcua
