/*
 * Writes the service's log into one file per day and deletes files older than the configured
 * period. WriteLog does the work in a fixed order: it cleans up once per day, switches to the
 * day's file when the date changes, then appends one line. The open file and the dates that steer
 * these steps live in the service's logState, and LogLock guards them in writing, flushing and
 * closing alike.
 */
#include "service/DailyLog.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/text/Text.h"
#include "service/ServiceObject.h"
#include "service/TextFormat.h"

namespace qiro::service {

namespace fs = std::filesystem;

namespace {

// Orders by calendar, 5 March 2024 giving 20240305, which a day stamp does not because it begins
// with the day.
int32_t DateKey(const LocalTime& t) { return t.year * 10000 + t.month * 100 + t.day; }

bool IsLeapYear(int32_t year) { return year % 4 == 0; }

int32_t DaysInMonth(int32_t month, int32_t year) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 30;
  }
}

std::string TimeText(uint16_t level, const LocalTime& t) {
  char buf[48];
  // Level 1 lines carry the date too; other levels show the time alone.
  if (level == 1) {
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                  t.minute, t.second);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  }
  return buf;
}

int32_t DigitsValue(std::string_view digits) {
  int32_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Day number of one of our file names, or -1 when the name is not ours.
int32_t DaysOfLogFileName(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kExt = ".log";
  // The exact length is checked first so that the pieces cut out below are in range: for the
  // prefix "opc" it is 3 + 1 + 8 + 4 = 16.
  if (name.size() != prefix.size() + 1 + 8 + kExt.size()) return -1;
  if (name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '_') return -1;
  if (name.substr(name.size() - kExt.size()) != kExt) return -1;
  std::string_view digits = name.substr(prefix.size() + 1, 8);
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  int32_t day = DigitsValue(digits.substr(0, 2));
  int32_t month = DigitsValue(digits.substr(2, 2));
  int32_t year = DigitsValue(digits.substr(4, 4));
  // Eight digits that form no date, such as 31022024, mark a foreign file, which the cleanup must
  // leave alone.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return -1;
  return DaysSince2000(day, month, year);
}

void CloseFile(DailyLogState& state) {
  if (state.file) std::fclose(state.file);
  state.file = nullptr;
  state.fileStamp = 0;
}

}  // namespace

// Counts 1 January 2000 as day 1, so 1 March 2000 is 1 + 31 + 29 = 61. Earlier years give 0.
int32_t DaysSince2000(int32_t day, int32_t month, int32_t year) {
  if (year < 2000) return 0;
  int32_t days = day;
  for (int32_t y = 2000; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int32_t m = 1; m < month; ++m) days += DaysInMonth(m, year);
  return days;
}

// 5 March 2024 becomes 5032024; LogFileName pads it to 05032024, the eight digits that
// DaysOfLogFileName expects.
int32_t DayStamp(const LocalTime& t) { return t.day * 1000000 + t.month * 10000 + t.year; }

std::u16string LogFileName(std::u16string_view basePath, int32_t stamp) {
  return Format(u"%s_%08ld.log", basePath, stamp);
}

std::u16string OneLineText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // Line breaks become spaces too, so one text stays one log line; tabs are kept.
    bool control = (c < 0x20 && c != u'\t') || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
                   c == 0x2028 || c == 0x2029;
    if (control) c = u' ';
  }
  return out;
}

void CleanOldLogs(ServiceObject& service, const LocalTime& today) {
  if (service.LogPeriod <= 0) return;
  int32_t todayDays = DaysSince2000(today.day, today.month, today.year);
  fs::path base(text::Utf16ToUtf8(service.logBasePath));
  fs::path folder = base.parent_path();
  std::string prefix = base.filename().string();
  if (prefix.empty()) return;

  // Paths are collected first and removed after the walk, so the folder does not change under the
  // iterator.
  std::vector<fs::path> old;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    int32_t days = DaysOfLogFileName(name, prefix);
    // A file exactly LogPeriod days old stays: with a period of 30, age 30 is kept and age 31
    // goes.
    if (days >= 0 && todayDays - days > service.LogPeriod) old.push_back(it->path());
  }
  for (const fs::path& p : old) fs::remove(p, ec);
}

void WriteLog(ServiceObject& service, uint16_t level, std::u16string_view text, bool flush) {
  std::lock_guard<std::recursive_mutex> lock(service.LogLock);
  if (service.LogUse != 1 || service.logBasePath.empty()) return;
  DailyLogState& state = service.logState;
  try {
    bool debug = service.Debug != 0;
    if (debug) CloseFile(state);  // every line reopens the file

    LocalTime now = ReadLocalTime();
    int32_t stamp = DayStamp(now);
    // The stamp is kept apart from the file's own, so reopening the file for every line in debug
    // mode does not scan the folder each time.
    if (stamp != state.cleanedStamp) {
      CleanOldLogs(service, now);
      state.cleanedStamp = stamp;
    }
    // After a failed open the file is still null, so the next line tries again.
    if (!state.file || stamp != state.fileStamp) {
      CloseFile(state);
      std::u16string name = LogFileName(service.logBasePath, stamp);
      state.file = std::fopen(text::Utf16ToUtf8(name).c_str(), "ab");
      if (state.file) {
        // A run's later days begin with the start header.
        int32_t date = DateKey(now);
        // CloseFile keeps lastFileDate, so reopening on the same day adds no second header, nor
        // does a clock set back. Zero means this run has not opened a file yet.
        if (!debug && !service.startHeader.empty() && state.lastFileDate != 0 &&
            state.lastFileDate < date) {
          std::string header = service.startHeader + "\r\n";
          std::fwrite(header.data(), 1, header.size(), state.file);
        }
        state.fileStamp = stamp;
        state.lastFileDate = date;
      }
    }
    if (state.file) {
      std::string line = TimeText(level, now) + " opcsvc: " +
                         text::Utf16ToAnsi(OneLineText(text)) + " \r\n";
      std::fwrite(line.data(), 1, line.size(), state.file);
      if (debug) {
        CloseFile(state);
      } else if (flush) {
        std::fflush(state.file);
      }
    }
  } catch (...) {
    // The log never takes the service down.
  }
}

void WriteLog(uint16_t level, std::u16string_view text, bool flush) {
  if (ServiceObject* service = g_service) WriteLog(*service, level, text, flush);
}

void FlushLog(ServiceObject& service) {
  std::lock_guard<std::recursive_mutex> lock(service.LogLock);
  if (service.logState.file) std::fflush(service.logState.file);
}

void CloseLog(ServiceObject& service) {
  std::lock_guard<std::recursive_mutex> lock(service.LogLock);
  CloseFile(service.logState);
}

}  // namespace qiro::service
