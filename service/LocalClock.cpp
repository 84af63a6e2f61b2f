/*
 * Supplies the local time, from a replaceable source when one is set and from the system clock
 * otherwise, and words the time zone.
 */
#include "service/LocalClock.h"

#include <ctime>
#include <mutex>

#include "service/TextFormat.h"

namespace qiro::service {

namespace {
std::mutex g_sourceMutex;
std::function<LocalTime()> g_source;

LocalTime SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
}  // namespace

LocalTime ReadLocalTime() {
  std::function<LocalTime()> source;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    // Copied so that the source runs without the lock and may itself call SetLocalTimeSource.
    source = g_source;
  }
  return source ? source() : SystemLocalTime();
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_source = std::move(source);
}

int32_t ReadTimeZoneBias() {
  tzset();
  return int32_t(timezone / 60);  // POSIX: seconds west of UTC, standard time
}

std::u16string TimeZoneText(int32_t bias) {
  // The bias counts minutes west: -180 gives 3 and "GMT+03". A negative number brings its own
  // sign.
  int32_t hours = bias / -60;
  return Format(u"GMT%s%02ld", hours > 0 ? u"+" : u"", hours);
}

}  // namespace qiro::service
