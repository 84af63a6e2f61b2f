// The daily log: one file per calendar day, "<base>_DDMMYYYY.log", one line
// per event in the process ANSI code page.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "service/log/LocalClock.h"

namespace qiro::service {

// What the log keeps between lines.
struct DailyLogState {
  int fd = -1;               // the open file, appending
  int32_t fileStamp = 0;     // day stamp of the open file
  int32_t lastFileDate = 0;  // yyyymmdd of the last file opened in this run, 0: none
  int32_t cleanedStamp = 0;  // day stamp of the last clean-up
  uint32_t lostLines = 0;    // lines not written since the last one that was
  bool tornTail = false;     // the open file ends inside a line
  std::string header;        // start header for the top of the file just opened
  std::string lines;         // lines of the open file not yet written
  int gathering = 0;         // live GatherLogLines scopes
};

// The daily log of one run: the settings it reads and its open file.
struct DailyLog {
  DailyLog() = default;
  ~DailyLog();  // closes the file
  DailyLog(const DailyLog&) = delete;
  DailyLog& operator=(const DailyLog&) = delete;

  std::u16string logBasePath;  // daily log files are "<logBasePath>_DDMMYYYY.log"
  std::string startHeader;     // ANSI; written at the top of a later day's file
  int32_t LogPeriod = 0;       // days to keep log files, 0: all
  int32_t LogUse = 0;          // 1: write the daily log
  int32_t Debug = 0;           // > 0: debug mode (every line reopens the file)

  // Guards the settings and the state; re-entrant, as a line may be written
  // by work that already holds it.
  std::recursive_mutex LogLock;
  DailyLogState logState;
};

// Writes one line when LogUse is exactly 1. Level 1 carries date and time,
// any other level the time only. Each line reaches the file with one write
// of the whole line; after lines were lost (the file could not be opened or
// written), the next line that is written is preceded by one that counts
// them. Inside a GatherLogLines scope the line may wait for the others of
// the scope. Never throws.
void WriteLog(DailyLog& log, uint16_t level, std::u16string_view text, bool flush);

// Writes the lines gathered so far (see GatherLogLines); a line written
// outside a gathering is in the file at once.
void FlushLog(DailyLog& log);
// Writes what was gathered and closes the file.
void CloseLog(DailyLog& log);

// While a scope lives, the lines of the log are gathered and written
// together, up to 64 KB in one write, instead of with one write each: a run
// of thousands of lines (the tags of a large site) costs few system calls.
// A line written with `flush`, the flush timer, a new day's file and the end
// of the last scope write what was gathered, in order. Each line still
// reaches the file whole or not at all; lines cut short by a full file are
// counted as lost. Not in debug mode, which writes every line at once.
class GatherLogLines {
 public:
  explicit GatherLogLines(DailyLog& log);
  ~GatherLogLines();
  GatherLogLines(const GatherLogLines&) = delete;
  GatherLogLines& operator=(const GatherLogLines&) = delete;

 private:
  DailyLog& log_;
};

// Deletes this base's log files older than LogPeriod days (LogPeriod > 0).
// Only names of exactly "<base>_DDMMYYYY.log" with a valid date are ours.
void CleanOldLogs(const DailyLog& log, const LocalTime& today);

// Day number with 1 January 2000 as 1; 0 before 2000. Leap years are those
// divisible by 4; a month number above 12 counts 30 days.
int32_t DaysSince2000(int32_t day, int32_t month, int32_t year);

// day * 1000000 + month * 10000 + year
int32_t DayStamp(const LocalTime& t);
// "%s_%08ld.log"
std::u16string LogFileName(std::u16string_view basePath, int32_t stamp);

// One event per line: control characters other than TAB become blanks.
std::u16string OneLineText(std::u16string_view text);

}  // namespace qiro::service
