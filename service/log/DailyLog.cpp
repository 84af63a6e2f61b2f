#include "service/log/DailyLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/text/Text.h"
#include "service/log/LogMessages.h"
#include "service/log/TextFormat.h"

namespace qiro::service {

namespace fs = std::filesystem;

namespace {

// Gathered lines are written once they fill this much.
constexpr size_t kGatheredBytes = 64 * 1024;

int32_t DateKey(const LocalTime& t) { return t.year * 10000 + t.month * 100 + t.day; }

bool IsLeapYear(int32_t year) { return year % 4 == 0; }

int32_t DaysInMonth(int32_t month, int32_t year) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 30;
  }
}

// "%02d" of a number of the clock or the calendar.
void AppendNumber(std::string& out, int32_t v) {
  if (v >= 0 && v < 100) {
    out += char('0' + v / 10);
    out += char('0' + v % 10);
  } else {
    out += std::to_string(v);
  }
}

// "dd.mm.yyyy hh:mm:ss" (level 1) or "hh:mm:ss", digit by digit: every
// line of the log starts with it.
void AppendTimeText(std::string& out, uint16_t level, const LocalTime& t) {
  if (level == 1) {
    AppendNumber(out, t.day);
    out += '.';
    AppendNumber(out, t.month);
    out += '.';
    AppendNumber(out, t.year);
    out += ' ';
  }
  AppendNumber(out, t.hour);
  out += ':';
  AppendNumber(out, t.minute);
  out += ':';
  AppendNumber(out, t.second);
}

int32_t DigitsValue(std::string_view digits) {
  int32_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Day number of one of our file names, or -1 when the name is not ours.
int32_t DaysOfLogFileName(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kExt = ".log";
  if (name.size() != prefix.size() + 1 + 8 + kExt.size()) return -1;
  if (name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '_') return -1;
  if (name.substr(name.size() - kExt.size()) != kExt) return -1;
  std::string_view digits = name.substr(prefix.size() + 1, 8);
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  int32_t day = DigitsValue(digits.substr(0, 2));
  int32_t month = DigitsValue(digits.substr(2, 2));
  int32_t year = DigitsValue(digits.substr(4, 4));
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return -1;
  return DaysSince2000(day, month, year);
}

void CloseFile(DailyLogState& state) {
  if (state.fd >= 0) close(state.fd);
  state.fd = -1;
  state.fileStamp = 0;
}

// The line in the file's code page, appended to `out`. ASCII (most of what
// the service logs) goes in as it is; the rest is converted.
void AppendLineBytes(std::string& out, uint16_t level, const LocalTime& t, std::u16string_view text) {
  out.reserve(out.size() + 24 + text.size());
  AppendTimeText(out, level, t);
  out += " opcsvc: ";
  size_t i = 0;
  while (i < text.size() && text[i] < 0x80) ++i;
  const size_t at = out.size();
  out.resize(at + i);
  char* ascii = out.data() + at;
  for (size_t k = 0; k < i; ++k) {
    const char16_t c = text[k];
    ascii[k] = (c < 0x20 && c != u'\t') || c == 0x7F ? ' ' : char(c);
  }
  if (i < text.size()) out += text::Utf16ToAnsi(OneLineText(text.substr(i)));
  out += " \r\n";
}

// True when the file does not end with a line end: a line was cut short
// (a killed process, a full disk).
bool EndsInsideALine(int fd) {
  struct stat st {};
  char last = '\n';
  if (fstat(fd, &st) != 0 || st.st_size == 0) return false;
  return pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

// Appends `bytes`; how many reached the file. Short only when the file
// cannot take more (size limit, full disk) or an error ends the write.
size_t AppendAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

// Lines cut short or not written at all in `bytes[from..]`: every line ends
// in LF and no line holds one inside.
uint32_t LinesNotWhole(std::string_view bytes, size_t from) {
  return uint32_t(std::count(bytes.begin() + std::ptrdiff_t(std::min(from, bytes.size())), bytes.end(), '\n'));
}

// One write of the lines waiting in `state.lines`, behind what has to come
// first: the end of a torn line, the start header of a later day, the count
// of lost lines.
void WriteLines(DailyLogState& state, const LocalTime& now) {
  if (state.lines.empty()) return;
  std::string prefix = state.tornTail ? "\r\n" : "";
  prefix += state.header;
  state.header.clear();
  if (state.lostLines != 0) AppendLineBytes(prefix, 1, now, logmsg::LostLogLines(state.lostLines));
  std::string& out = state.lines;
  if (!prefix.empty()) out.insert(0, prefix);
  const size_t linesStart = prefix.size();
  const size_t written = AppendAll(state.fd, out);
  if (written == out.size()) {
    state.lostLines = 0;
  } else {
    // When the count went out with an earlier part of this write, only the
    // lines after the cut are lost.
    state.lostLines = (written >= linesStart ? 0 : state.lostLines) + LinesNotWhole(out, std::max(written, linesStart));
  }
  if (written > 0) state.tornTail = out[written - 1] != '\n';
  out.clear();
}

}  // namespace

int32_t DaysSince2000(int32_t day, int32_t month, int32_t year) {
  if (year < 2000) return 0;
  int32_t days = day;
  for (int32_t y = 2000; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int32_t m = 1; m < month; ++m) days += DaysInMonth(m, year);
  return days;
}

int32_t DayStamp(const LocalTime& t) { return t.day * 1000000 + t.month * 10000 + t.year; }

std::u16string LogFileName(std::u16string_view basePath, int32_t stamp) {
  return Format(u"%s_%08ld.log", basePath, stamp);
}

std::u16string OneLineText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    bool control = (c < 0x20 && c != u'\t') || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
    if (control) c = u' ';
  }
  return out;
}

void CleanOldLogs(const DailyLog& log, const LocalTime& today) {
  if (log.LogPeriod <= 0) return;
  int32_t todayDays = DaysSince2000(today.day, today.month, today.year);
  fs::path base(text::Utf16ToUtf8(log.logBasePath));
  fs::path folder = base.parent_path();
  std::string prefix = base.filename().string();
  if (prefix.empty()) return;

  std::vector<fs::path> old;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    int32_t days = DaysOfLogFileName(name, prefix);
    if (days >= 0 && todayDays - days > log.LogPeriod) old.push_back(it->path());
  }
  for (const fs::path& p : old) fs::remove(p, ec);
}

DailyLog::~DailyLog() { CloseLog(*this); }

void WriteLog(DailyLog& log, uint16_t level, std::u16string_view text, bool flush) {
  std::lock_guard<std::recursive_mutex> lock(log.LogLock);
  if (log.LogUse != 1 || log.logBasePath.empty()) return;
  DailyLogState& state = log.logState;
  try {
    bool debug = log.Debug != 0;
    LocalTime now = ReadLocalTime();
    if (debug) {  // every line reopens the file
      WriteLines(state, now);
      CloseFile(state);
    }

    int32_t stamp = DayStamp(now);
    if (stamp != state.cleanedStamp) {
      CleanOldLogs(log, now);
      state.cleanedStamp = stamp;
    }
    if (state.fd < 0 || stamp != state.fileStamp) {
      WriteLines(state, now);  // gathered lines go into the file of their day
      CloseFile(state);
      std::string name = text::Utf16ToUtf8(LogFileName(log.logBasePath, stamp));
      state.fd = open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (state.fd >= 0) {
        state.tornTail = EndsInsideALine(state.fd);
        // A run's later days begin with the start header.
        int32_t date = DateKey(now);
        if (!debug && !log.startHeader.empty() && state.lastFileDate != 0 && state.lastFileDate < date)
          state.header = log.startHeader + "\r\n";
        state.fileStamp = stamp;
        state.lastFileDate = date;
      }
    }
    if (state.fd < 0) {
      ++state.lostLines;
      return;
    }
    AppendLineBytes(state.lines, level, now, text);
    // Gathered lines wait for a flushed line, a full buffer or the end of
    // the gathering; debug mode closes the file after every line.
    if (debug || flush || state.gathering == 0 || state.lines.size() >= kGatheredBytes) WriteLines(state, now);
    if (debug) CloseFile(state);
  } catch (...) {
    // The log never takes the service down.
  }
}

void FlushLog(DailyLog& log) {
  std::lock_guard<std::recursive_mutex> lock(log.LogLock);
  try {
    if (log.logState.fd >= 0) WriteLines(log.logState, ReadLocalTime());
  } catch (...) {
    // As for a line: the log never takes the service down.
  }
}

void CloseLog(DailyLog& log) {
  std::lock_guard<std::recursive_mutex> lock(log.LogLock);
  FlushLog(log);
  CloseFile(log.logState);
}

GatherLogLines::GatherLogLines(DailyLog& log) : log_(log) {
  std::lock_guard<std::recursive_mutex> lock(log_.LogLock);
  ++log_.logState.gathering;
}

GatherLogLines::~GatherLogLines() {
  std::lock_guard<std::recursive_mutex> lock(log_.LogLock);
  if (--log_.logState.gathering == 0) FlushLog(log_);
}

}  // namespace qiro::service
