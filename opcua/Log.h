#pragma once
// The client's logger: a level, a category and a finished message line.

#include <functional>
#include <string_view>

namespace qiro::opcua {

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

enum class LogCategory : int {
  Network = 0,
  SecureChannel = 1,
  Session = 2,
  Server = 3,
  Client = 4,
  Userland = 5,
  SecurityPolicy = 6,
};

// "trace", "debug", "info", "warn", "error", "fatal".
const char* logLevelName(LogLevel level);
// "network", "channel", "session", "server", "client", "userland", "securitypolicy".
const char* logCategoryName(LogCategory category);

// A logger is a function; an empty one logs nothing. Whatever it captures is
// released with it.
using Logger = std::function<void(LogLevel, LogCategory, std::string_view message)>;

// Formats a message printf-style (cut at 1023 bytes) and passes it to `logger`
// when there is one.
void logFormat(const Logger& logger, LogLevel level, LogCategory category, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Writes "YYYY-MM-DD hh:mm:ss.mmm (UTC+hh:mm) level/category\tmessage" lines
// of at least `minLevel` to standard output.
Logger stdoutLogger(LogLevel minLevel = LogLevel::Info);

}  // namespace qiro::opcua
