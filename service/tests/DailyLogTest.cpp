// The daily log on virtual time in a temporary folder.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/text/Text.h"
#include "platform/win32/TestSupport.h"
#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"
#include "service/log/LocalClock.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Checks the daily log byte by byte: line format, file change at midnight, lost lines, gathered
// lines and the removal of old files. The fixture points a ServiceObject at a temporary folder and
// puts the process on a virtual clock, so the expected stamps are fixed. Tests move the clock with
// At, write with Log or WriteLog, and read the file back. Contents flushes before reading, while a
// direct ReadFileBytes checks what reached the file without that help. The later tables check date
// arithmetic and file names without a clock.
class DailyLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a zone of UTC the times given to At appear unchanged in the lines, whatever zone the
    // machine has.
    setenv("TZ", "UTC0", 1);
    At(5, 3, 2024, 14, 7, 9);
    // A path prefix and not a folder: the log adds "_", the day stamp and ".log" to it.
    svc_.log.logBasePath = text::Utf8ToUtf16((dir_.path() / "QiroOPCService").string());
    svc_.log.LogUse = 1;
  }
  // The log is closed while its folder still exists, and the real clock comes back because the
  // virtual one would otherwise stay in force for the tests that follow.
  void TearDown() override {
    CloseLog(svc_.log);
    win32::test::UseRealClock();
  }

  // Local time is UTC here.
  static void At(int d, int m, int y, int hh, int mm, int ss) { win32::test::UseVirtualClock(y, m, d, hh, mm, ss); }
  // The stamp is day, month and year in eight digits: 5 March 2024 is "05032024".
  fs::path File(const char* stamp) const { return dir_.path() / (std::string("QiroOPCService_") + stamp + ".log"); }
  std::string Contents(const char* stamp) {
    FlushLog(svc_.log);
    return ReadFileBytes(File(stamp));
  }
  // Passes false for the flush argument, so tests that need a flushed line call WriteLog
  // themselves.
  void Log(uint16_t level, std::u16string_view text) { WriteLog(svc_.log, level, text, false); }

  // Declared before svc_ and so destroyed after it: the folder outlives the object that logs into
  // it.
  TempFolder dir_;
  ServiceObject svc_;
};

// A line of level 1 carries the date and the time, a line of level 2 the time alone. Both end with
// a blank before CR LF.
TEST_F(DailyLogTest, LinesHaveExactBytes) {
  WriteLog(svc_.log, 1, u"GMT+03 START QiroOPCService/10.0.0.1u.x64", true);
  At(5, 3, 2024, 14, 7, 10);
  Log(2, u"100: \"a.map\": Open Layer: Error");
  EXPECT_EQ(Contents("05032024"),
            "05.03.2024 14:07:09 opcsvc: GMT+03 START QiroOPCService/10.0.0.1u.x64 \r\n"
            "14:07:10 opcsvc: 100: \"a.map\": Open Layer: Error \r\n");
}

TEST_F(DailyLogTest, OnlyLogUseOneWrites) {
  // Only the value 1 turns the log on; other nonzero values do not count as true.
  for (int use : {0, 2, -1}) {
    svc_.log.LogUse = use;
    Log(1, u"x");
  }
  // Not even an empty file may be created while the log is off.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  svc_.log.LogUse = 1;
  Log(1, u"x");
  EXPECT_TRUE(fs::exists(File("05032024")));
}

TEST_F(DailyLogTest, FlushedLinesAreOnDisk) {
  WriteLog(svc_.log, 2, u"one", true);
  // Read directly, since Contents would flush by itself and hide a flush argument that has no
  // effect.
  EXPECT_EQ(ReadFileBytes(File("05032024")), "14:07:09 opcsvc: one \r\n");
}

// The header goes only into a file opened because the day changed during the run. It is written as
// it stands and closed with CR LF, ahead of the first line of the new day.
TEST_F(DailyLogTest, NewDayOpensNewFileWithHeader) {
  svc_.log.startHeader = "QiroOPCService/10.0.0.1u.x64  Started at 05.03.2024 14:07:09 GMT+03";
  struct Case {
    int d1, m1, y1, d2, m2, y2;
    const char *stamp1, *stamp2;
  } cases[] = {
      {5, 3, 2024, 6, 3, 2024, "05032024", "06032024"},    // within a month
      {31, 3, 2024, 1, 4, 2024, "31032024", "01042024"},   // across a month
      {31, 12, 2024, 1, 1, 2025, "31122024", "01012025"},  // across a year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp2);
    // The first file of a run gets no header, so each row needs an object that has not logged yet.
    // The rows use different dates and can share the folder.
    ServiceObject run;  // a fresh run
    run.log.logBasePath = svc_.log.logBasePath;
    run.log.LogUse = 1;
    run.log.startHeader = svc_.log.startHeader;
    At(c.d1, c.m1, c.y1, 23, 59, 59);
    WriteLog(run.log, 2, u"late", false);
    At(c.d2, c.m2, c.y2, 0, 0, 1);
    WriteLog(run.log, 2, u"early", false);
    FlushLog(run.log);
    // The old file was closed complete; the run's first file has no header.
    EXPECT_EQ(ReadFileBytes(File(c.stamp1)), "23:59:59 opcsvc: late \r\n");
    EXPECT_EQ(ReadFileBytes(File(c.stamp2)), svc_.log.startHeader + "\r\n00:00:01 opcsvc: early \r\n");
  }
}

TEST_F(DailyLogTest, DebugModeClosesEveryLineAndWritesNoHeader) {
  svc_.log.Debug = 1;
  svc_.log.startHeader = "header";
  At(5, 3, 2024, 23, 59, 59);
  Log(2, u"one");
  // Complete on disk without a flush: the file was closed after the line.
  EXPECT_EQ(ReadFileBytes(File("05032024")), "23:59:59 opcsvc: one \r\n");
  // -1 means that no file is open between two lines.
  EXPECT_EQ(svc_.log.logState.fd, -1);
  Log(2, u"two");
  EXPECT_EQ(ReadFileBytes(File("05032024")), "23:59:59 opcsvc: one \r\n23:59:59 opcsvc: two \r\n");
  At(6, 3, 2024, 0, 0, 1);
  Log(2, u"three");
  // The day changed and startHeader is set, yet debug mode leaves the header out.
  EXPECT_EQ(ReadFileBytes(File("06032024")), "00:00:01 opcsvc: three \r\n");
}

// CR, LF and the byte 1 each become one blank, while the tab stays. Without this a text with a
// line break could pass for a second entry with its own time.
TEST_F(DailyLogTest, ControlCharactersCannotStartALine) {
  Log(2, u"name\r\n05.03.2024 14:07:09 opcsvc: forged\x01\tend");
  EXPECT_EQ(Contents("05032024"), "14:07:09 opcsvc: name  05.03.2024 14:07:09 opcsvc: forged \tend \r\n");
}

TEST_F(DailyLogTest, TextIsWrittenInTheAnsiCodePage) {
  // The code page is shared by the process, so it is saved and put back.
  text::CodePage saved = text::GetAnsiCodePage();
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  Log(2, u"Ж\u4E2Dz");
  // Put back before the file is read: the byte C6 below shows that the text was converted when it
  // was logged. The second character has no place in Windows-1251 and becomes '?'.
  text::SetAnsiCodePage(saved);
  EXPECT_EQ(Contents("05032024"), "14:07:09 opcsvc: \xC6?z \r\n");
  // The saved code page is UTF-8 here, so the same letter now takes the two bytes D0 96.
  Log(2, u"Ж");
  EXPECT_EQ(Contents("05032024"), "14:07:09 opcsvc: \xC6?z \r\n14:07:09 opcsvc: \xD0\x96 \r\n");
}

TEST_F(DailyLogTest, FailedOpenIsRetriedByTheNextLine) {
  fs::path folder = dir_.path() / "logs";
  svc_.log.logBasePath = text::Utf8ToUtf16((folder / "QiroOPCService").string());
  // The folder does not exist, so the open fails. The log does not create the folder; it counts
  // the line as lost.
  Log(2, u"lost");
  EXPECT_FALSE(fs::exists(folder));
  fs::create_directory(folder);
  // The clock moves on to show that the line with the count bears the time at which it is written,
  // not the time of the loss.
  At(5, 3, 2024, 14, 7, 20);
  WriteLog(svc_.log, 2, u"kept", true);
  EXPECT_EQ(ReadFileBytes(folder / "QiroOPCService_05032024.log"),
            "05.03.2024 14:07:20 opcsvc: Log: lines lost: 1 \r\n"
            "14:07:20 opcsvc: kept \r\n");
}

// Lowers the file-size limit of this process (as `ulimit -f` does) while it
// lives.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered, because a process may raise that one again up to the hard
  // limit; the destructor depends on it. The limit holds for each file the process writes, so keep
  // the scope short.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(bytes, saved_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(DailyLogTest, LinesLostToAFullFileAreCountedBeforeTheNextLine) {
  const std::string one = "14:07:09 opcsvc: one \r\n";
  Log(2, u"one");
  {
    // The first line has 23 bytes, so the limit is 33. The next line gets 10 bytes in, "14:07:09
    // o", and the one after it none.
    FileSizeLimit limit(one.size() + 10);
    Log(2, u"two");    // cut after 10 bytes
    Log(2, u"three");  // not a byte
  }
  // With room again, the cut line is ended with CR LF, then comes the count of 2, and only then
  // this line. A line cut in part counts as lost.
  Log(2, u"four");
  Log(2, u"five");  // the loss is told once
  EXPECT_EQ(Contents("05032024"), one +
                                      "14:07:09 o\r\n"
                                      "05.03.2024 14:07:09 opcsvc: Log: lines lost: 2 \r\n"
                                      "14:07:09 opcsvc: four \r\n"
                                      "14:07:09 opcsvc: five \r\n");
}

TEST_F(DailyLogTest, ACountThatCannotBeWrittenKeepsCounting) {
  Log(2, u"one");
  // Taken without a flush: a line logged outside a GatherLogLines scope is in the file when the
  // call returns.
  const size_t full = fs::file_size(File("05032024"));
  {
    // The limit equals the present size, so not one byte of these two lines fits.
    FileSizeLimit limit(full);
    Log(2, u"a");
    Log(2, u"b");
  }
  {
    // Room for two bytes of the count, not for the line.
    FileSizeLimit limit(full + 2);
    // The count for the first two lines is tried first and stops after "05", the start of its
    // date. It must not be reset then: this line is lost as well and raises it to 3.
    Log(2, u"c");
  }
  Log(2, u"d");
  EXPECT_EQ(Contents("05032024"),
            "14:07:09 opcsvc: one \r\n05\r\n"
            "05.03.2024 14:07:09 opcsvc: Log: lines lost: 3 \r\n"
            "14:07:09 opcsvc: d \r\n");
}

// The open looks at the end of the existing file and adds CR LF if the last line has none, or the
// new line would run on from the old one. No loss is reported, as this run lost nothing.
TEST_F(DailyLogTest, ALineCutShortByAnEarlierRunIsEndedFirst) {
  WriteFileBytes(File("05032024"), "13:00:00 opcsvc: cut sh");
  WriteLog(svc_.log, 1, u"GMT00 START QiroOPCService/1.0.0.0u.x64", true);
  EXPECT_EQ(Contents("05032024"),
            "13:00:00 opcsvc: cut sh\r\n"
            "05.03.2024 14:07:09 opcsvc: GMT00 START QiroOPCService/1.0.0.0u.x64 \r\n");
  // In debug mode too, where every line opens the file.
  WriteFileBytes(File("05032024"), "cut");
  svc_.log.Debug = 1;
  Log(2, u"x");
  EXPECT_EQ(ReadFileBytes(File("05032024")), "cut\r\n14:07:09 opcsvc: x \r\n");
}

TEST_F(DailyLogTest, GatheredLinesAreWrittenTogetherInOrder) {
  const std::string one = "14:07:09 opcsvc: one \r\n";
  const std::string two = "14:07:09 opcsvc: two \r\n";
  {
    GatherLogLines gather(svc_.log);
    Log(2, u"one");
    {
      // Scopes nest. The end of the inner one writes nothing, as the check after it shows; the
      // lines wait for the outer one.
      GatherLogLines inner(svc_.log);
      Log(2, u"two");
    }
    // The file may be missing or may exist empty; both mean that nothing has been written yet.
    EXPECT_FALSE(fs::exists(File("05032024")) && fs::file_size(File("05032024")) != 0);
    WriteLog(svc_.log, 2, u"flushed", true);  // takes the gathered lines with it
    EXPECT_EQ(ReadFileBytes(File("05032024")), one + two + "14:07:09 opcsvc: flushed \r\n");
    Log(2, u"three");
    // The gathered line must go out before the file changes, or it would land in the file of the
    // wrong day.
    At(6, 3, 2024, 0, 0, 1);
    Log(2, u"four");  // a new day: the gathered line stays in the file of its day
  }
  EXPECT_EQ(ReadFileBytes(File("05032024")), one + two + "14:07:09 opcsvc: flushed \r\n14:07:09 opcsvc: three \r\n");
  EXPECT_EQ(ReadFileBytes(File("06032024")), "00:00:01 opcsvc: four \r\n");
}

TEST_F(DailyLogTest, GatheredLinesCutByAFullFileAreCounted) {
  const std::string one = "14:07:09 opcsvc: one \r\n";
  {
    FileSizeLimit limit(one.size() + 10);
    // Declared after the limit and so destroyed before it: the gathered lines are written while
    // the limit is still low. Swapping the two declarations would let all of them through.
    GatherLogLines gather(svc_.log);
    Log(2, u"one");
    Log(2, u"two");    // cut after 10 bytes
    Log(2, u"three");  // not a byte
  }
  Log(2, u"four");
  EXPECT_EQ(Contents("05032024"), one +
                                      "14:07:09 o\r\n"
                                      "05.03.2024 14:07:09 opcsvc: Log: lines lost: 2 \r\n"
                                      "14:07:09 opcsvc: four \r\n");
}

TEST_F(DailyLogTest, GatheredLinesAreWrittenAtClose) {
  // Still alive when the log is closed, so the line must be written by CloseLog and not by the end
  // of this scope.
  GatherLogLines gather(svc_.log);
  Log(2, u"one");
  CloseLog(svc_.log);
  EXPECT_EQ(ReadFileBytes(File("05032024")), "14:07:09 opcsvc: one \r\n");
}

// Closing does not end the day's file: the next line opens it again and appends.
TEST_F(DailyLogTest, CloseThenWriteReopensTheSameDay) {
  Log(2, u"a");
  CloseLog(svc_.log);
  Log(2, u"b");
  EXPECT_EQ(Contents("05032024"), "14:07:09 opcsvc: a \r\n14:07:09 opcsvc: b \r\n");
}

// Cleaning comes with the first line of a day. On 20 March the file of 5 March is 15 days old,
// more than the 14 of LogPeriod, and goes.
TEST_F(DailyLogTest, OldLogsAreCleanedOncePerDay) {
  svc_.log.LogPeriod = 14;
  At(20, 3, 2024, 8, 0, 0);
  WriteFileBytes(File("05032024"), "old");
  Log(2, u"first line of the run");
  EXPECT_FALSE(fs::exists(File("05032024")));
  // Older still, but today's cleaning is done, so it stays until the first line of the next day.
  WriteFileBytes(File("04032024"), "old");
  Log(2, u"same day");
  EXPECT_TRUE(fs::exists(File("04032024")));
  At(21, 3, 2024, 0, 0, 1);
  Log(2, u"next day");
  EXPECT_FALSE(fs::exists(File("04032024")));
}

struct CleanCase {
  int32_t period;
  LocalTime today;
  const char* name;
  bool kept;
};

// Test names carry the case itself, never the bytes of the record.
std::string CaseName(const CleanCase& c) {
  std::string name = std::to_string(c.period) + "_days_on_" + std::to_string(DayStamp(c.today)) + "_" + c.name;
  // GoogleTest accepts only letters, digits and underscores in the names of parameterized tests.
  // The cast is needed because isalnum is undefined for negative char values.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}
// GoogleTest finds this function through the namespace of CleanCase, so the two must stay
// together.
void PrintTo(const CleanCase& c, std::ostream* os) { *os << CaseName(c); }

class CleanOldLogsTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanOldLogsTest, DeletesOnlyOurOldFiles) {
  const CleanCase& c = GetParam();
  TempFolder dir;
  ServiceObject svc;
  svc.log.logBasePath = text::Utf8ToUtf16((dir.path() / "QiroOPCService").string());
  svc.log.LogPeriod = c.period;
  // The file is created just now, so the rows that expect it gone show that the age is read from
  // the name and not from the file's own time.
  WriteFileBytes(dir.path() / c.name, "x");
  CleanOldLogs(svc.log, c.today);
  EXPECT_EQ(fs::exists(dir.path() / c.name), c.kept);
}

// LocalTime takes the year first, whereas At and DaysSince2000 take the day first.
const LocalTime k20Mar2024{2024, 3, 20, 12, 0, 0};
const LocalTime k1Mar2024{2024, 3, 1, 12, 0, 0};

// A file goes when its age in days is greater than the period. From 1 March 2023 to 1 March 2024
// are 8827 - 8461 = 366 days, so a period of 366 keeps the file and 365 deletes it. Names that do
// not match the prefix, eight digits of a real date and ".log" exactly are left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanOldLogsTest,
    ::testing::Values(CleanCase{14, k20Mar2024, "QiroOPCService_05032024.log", false},  // 15 days old
                      CleanCase{14, k20Mar2024, "QiroOPCService_06032024.log", true},   // 14 days old
                      CleanCase{0, k20Mar2024, "QiroOPCService_01012020.log", true},    // 0 keeps all
                      CleanCase{-3, k20Mar2024, "QiroOPCService_01012020.log", true},
                      CleanCase{1, k1Mar2024, "QiroOPCService_29022024.log", true},    // leap day, 1 day old
                      CleanCase{1, k1Mar2024, "QiroOPCService_28022024.log", false},   // 2 days old
                      CleanCase{366, k1Mar2024, "QiroOPCService_01032023.log", true},  // 366 days
                      CleanCase{365, k1Mar2024, "QiroOPCService_01032023.log", false},
                      CleanCase{14, k20Mar2024, "QiroOPCService_01011999.log", false},  // before 2000: day 0
                      CleanCase{1, k20Mar2024, "QiroOPCService_backup.log", true},      // not ours
                      CleanCase{1, k20Mar2024, "QiroOPCService_.log", true},
                      CleanCase{1, k20Mar2024, "QiroOPCService_0503202.log", true},
                      CleanCase{1, k20Mar2024, "QiroOPCService_050320240.log", true},
                      CleanCase{1, k20Mar2024, "QiroOPCService_05032024.log.bak", true},
                      CleanCase{1, k20Mar2024, "QiroOPCService_31022024.log", true},  // no such date
                      CleanCase{1, k20Mar2024, "QiroOPCService_05132024.log", true},
                      CleanCase{1, k20Mar2024, "QiroOPCService_00032024.log", true},
                      CleanCase{1, k20Mar2024, "Other_05032024.log", true},
                      CleanCase{1, k20Mar2024, "QiroOPCServiceX_05032024.log", true}),
    [](const auto& info) { return CaseName(info.param); });

// 1 January 2000 is day 1 and earlier dates give 0. 1 March 2000 is 31 + 29 + 1 = 61. Month 13
// begins after the 366 days of 2000, at 367, and month 14 comes 30 days later, at 397.
TEST(DaysSince2000, Table) {
  struct Case {
    int32_t d, m, y, want;
  } cases[] = {
      {1, 1, 2000, 1},     {1, 3, 2000, 61},    {31, 12, 1999, 0},  {1, 1, 2001, 367},
      {1, 3, 2001, 426},   {29, 2, 2024, 8826}, {1, 3, 2024, 8827}, {1, 3, 2023, 8461},
      {1, 13, 2000, 367},  {1, 14, 2000, 397},  // months above 12 count 30 days
      {1, 3, 2100, 36586},                      // every fourth year is a leap year, 2100 too
  };
  for (const Case& c : cases) EXPECT_EQ(DaysSince2000(c.d, c.m, c.y), c.want) << c.d << "." << c.m << "." << c.y;
}

// The stamp is a number, so 5 March gives 5032024 with seven digits; the name has to put the
// leading zero back.
TEST(LogFileName, EightDigitStamp) {
  EXPECT_EQ(text::Utf16ToUtf8(LogFileName(u"/var/log/QiroOPCService", DayStamp({2024, 3, 5}))),
            "/var/log/QiroOPCService_05032024.log");
  EXPECT_EQ(text::Utf16ToUtf8(LogFileName(u"b", DayStamp({2024, 12, 31}))), "b_31122024.log");
}

TEST(ProcessLog, WritesThroughTheGlobalObject) {
  TempFolder dir;
  // This test does not use the fixture, so it sets the zone and the clock itself.
  setenv("TZ", "UTC0", 1);
  win32::test::UseVirtualClock(2024, 3, 5, 1, 2, 3);
  WriteLog(2, u"nobody", true);  // no service object: nothing happens
  {
    ServiceObject svc;
    svc.log.logBasePath = text::Utf8ToUtf16((dir.path() / "QiroOPCService").string());
    svc.log.LogUse = 1;
    g_service = &svc;
    WriteLog(2, u"through the global", true);
    // Cleared before svc goes out of scope, or the global pointer would be left pointing at a
    // destroyed object.
    g_service = nullptr;
  }
  win32::test::UseRealClock();
  EXPECT_EQ(ReadFileBytes(dir.path() / "QiroOPCService_05032024.log"), "01:02:03 opcsvc: through the global \r\n");
}

}  // namespace
}  // namespace qiro::service
