/*
 * Formats log messages and hands them to a caller-supplied Logger, with one ready-made logger that
 * writes to standard output. Level filtering is left to the logger, so the text is built even for
 * messages it then drops.
 */
#include "opcua/Log.h"

#include <cstdarg>
#include <cstdio>

#include "opcua/DateTime.h"

namespace qiro::opcua {

const char* logLevelName(LogLevel level) {
  // Indexed by the enum's value, so the order must follow LogLevel; values outside the table give
  // an empty string.
  static const char* const names[] = {"trace", "debug", "info", "warn", "error", "fatal"};
  const int i = static_cast<int>(level);
  return i >= 0 && i < 6 ? names[i] : "";
}

const char* logCategoryName(LogCategory category) {
  static const char* const names[] = {"network", "channel",  "session",       "server",
                                      "client",  "userland", "securitypolicy"};
  const int i = static_cast<int>(category);
  return i >= 0 && i < 7 ? names[i] : "";
}

void logFormat(const Logger& logger, LogLevel level, LogCategory category, const char* fmt, ...) {
  if (!logger) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 1023 characters. buf dies with this call, so a logger that keeps the
  // message must copy it.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  logger(level, category, buf);
}

Logger stdoutLogger(LogLevel minLevel) {
  return [minLevel](LogLevel level, LogCategory category, std::string_view message) {
    if (level < minLevel) return;
    const int64_t offset = localTimeUtcOffset();
    // Shifting the ticks first makes the UTC fields read as local time.
    const DateTimeStruct t = DateTime{DateTime::now().ticks + offset}.toStruct();
    const long offMin = static_cast<long>(offset / (60 * DateTime::kTicksPerSecond));
    std::printf("%04d-%02u-%02u %02u:%02u:%02u.%03u (UTC%+03ld:%02ld) %s/%s\t%.*s\n", t.year, t.month, t.day, t.hour,
                t.min, t.sec, t.milliSec, offMin / 60, (offMin < 0 ? -offMin : offMin) % 60, logLevelName(level),
                logCategoryName(category), static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
  };
}

}  // namespace qiro::opcua
