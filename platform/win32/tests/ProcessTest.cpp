// Processes: start by absolute path with an argv, wait, exit code, argument
// splitting, ShellExecuteExW with and without the elevation helper.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Sync.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro::win32 {
namespace {

const std::u16string kExitWith = u"" QIRO_TEST_FIXTURES "/exit-with.sh";
const std::u16string kHelper = u"" QIRO_TEST_FIXTURES "/elevation-helper.sh";

// Waits up to a minute, then reads the exit code before the handle is closed. It consumes the
// handle, so a caller must not use the process afterwards.
DWORD RunToEnd(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  CloseHandle(process);
  return code;
}

TEST(Process, ExitCodePassesThroughAndIsStillActiveWhileRunning) {
  for (DWORD code : {0u, 3u, 255u}) {
    HANDLE p = StartProcess(kExitWith, {text::FormatUInt(code)});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RunToEnd(p), code);
  }
  HANDLE running = StartProcess(kExitWith, {u"0", u"wait"});
  ASSERT_NE(running, nullptr);
  // A timeout of zero only polls. WAIT_TIMEOUT shows that the program still runs, which the
  // STILL_ACTIVE check below depends on.
  EXPECT_EQ(WaitForSingleObject(running, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(running, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(running, 9));
  // The code given to TerminateProcess is the one that the handle reports once the process has
  // ended.
  EXPECT_EQ(RunToEnd(running), 9u);
}

TEST(Process, OnlyAbsoluteExistingProgramsStart) {
  EXPECT_EQ(StartProcess(u"exit-with.sh", {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(StartProcess(u"/nonexistent/program", {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Backslashes are literal unless a quote follows them. In the fourth case a\\b keeps both, \"
// gives a plain quote, and the two before "f g" become one while the quote opens a quoted part. A
// doubled quote inside quotes gives one quote, a quoted empty string is an argument of its own,
// and an empty line gives no arguments.
TEST(Process, CommandLinesSplitByWindowsRules) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"start QiroOPCService", {u"start", u"QiroOPCService"}},
      {u"  /s   /t*  ", {u"/s", u"/t*"}},
      {u"\"/opt/my dir/QiroOPCService\" /s", {u"/opt/my dir/QiroOPCService", u"/s"}},
      {u"a\\\\b \"c\\\"d\" e\\\\\"f g\"", {u"a\\\\b", u"c\"d", u"e\\f g"}},
      {u"\"\" x", {u"", u"x"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineToArgv(c.line), c.args) << text::Utf16ToUtf8(c.line);
}

class ElevationTest : public ::testing::Test {
 protected:
  // Fixes the elevation state, so that the results don't depend on the user who runs the tests.
  void SetUp() override { test::SetProcessElevated(false); }
  void TearDown() override { test::SetProcessElevated(std::nullopt); }

  void ConfigureHelper(const std::u16string& helper) {
    HKEY key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qiro\\Platform", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    // The size is in bytes and includes the terminating null, two bytes for each UTF-16 unit.
    RegSetValueExW(key, u"ElevationHelper", 0, REG_SZ, reinterpret_cast<const BYTE*>(helper.c_str()),
                   DWORD((helper.size() + 1) * 2));
    RegCloseKey(key);
  }

  BOOL RunAs(LPCWSTR file, LPCWSTR params, HANDLE* process) {
    SHELLEXECUTEINFOW info;
    // SEE_MASK_NOCLOSEPROCESS asks for the process handle in hProcess. The caller has to close it,
    // which RunToEnd does.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = u"runas";
    info.lpFile = file;
    info.lpParameters = params;
    BOOL ok = ShellExecuteExW(&info);
    *process = info.hProcess;
    return ok;
  }

  testing::TempRoot root_;
};

TEST_F(ElevationTest, RunasGoesThroughTheConfiguredHelper) {
  EXPECT_FALSE(IsElevationThroughHelper());
  ConfigureHelper(kHelper);
  EXPECT_TRUE(IsElevationThroughHelper());
  HANDLE p = nullptr;
  ASSERT_TRUE(RunAs(kExitWith.c_str(), u"7", &p));
  EXPECT_EQ(RunToEnd(p), 7u);
  std::ifstream log(root_.path() + "/helper.log");
  std::stringstream seen;
  seen << log.rdbuf();
  // The log holds the program path and then its argument, a line each. Exit code 7 above shows
  // that the helper passes the program's result on.
  EXPECT_EQ(seen.str(), text::Utf16ToUtf8(kExitWith) + "\n7\n");

  test::SetProcessElevated(true);  // root needs no helper
  EXPECT_FALSE(IsElevationThroughHelper());
  // Without this the log of the first run would still be there, and the last check could not tell
  // whether the helper ran again.
  std::remove((root_.path() + "/helper.log").c_str());
  ASSERT_TRUE(RunAs(kExitWith.c_str(), u"5", &p));
  EXPECT_EQ(RunToEnd(p), 5u);
  EXPECT_FALSE(std::ifstream(root_.path() + "/helper.log").good());
}

// A bare name is not looked up as a command, and a helper set without an absolute path counts as
// no helper.
TEST_F(ElevationTest, NoBareNamesAndNoRelativeHelpers) {
  HANDLE p = nullptr;
  EXPECT_FALSE(RunAs(u"net", u"start QiroOPCService", &p));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ConfigureHelper(u"pkexec");
  EXPECT_FALSE(GetElevationHelper().has_value());
}

}  // namespace
}  // namespace qiro::win32
