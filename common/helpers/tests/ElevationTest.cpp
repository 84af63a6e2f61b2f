// IsUacActive over the registry store and the elevation setup; RunElevated
// with fixture scripts in the role of the service-control tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/helpers/Elevation.h"
#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Sync.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

namespace fs = std::filesystem;
using namespace win32;

// Stores the value as REG_DWORD when a number is given and as REG_SZ when a text is. The text's
// size is in bytes with its terminator: u"on" takes (2 + 1) * 2 = 6. A failed assertion here ends
// only this helper, not the calling test.
void SetMachineValue(LPCWSTR key, LPCWSTR name, std::optional<DWORD> dword, LPCWSTR text = nullptr) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
            LONG(ERROR_SUCCESS));
  if (dword) RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*dword), 4);
  if (text)
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   DWORD((std::u16string(text).size() + 1) * 2));
  RegCloseKey(h);
}

constexpr LPCWSTR kPolicy = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr LPCWSTR kPlatform = u"SOFTWARE\\Qiro\\Platform";
// The u prefix carries over to the literal the macro expands to, so the joined string is UTF-16.
const std::u16string kFixtures = u"" QIRO_TEST_FIXTURES;

class ElevationTest : public ::testing::Test {
 protected:
  void SetUp() override { qiro::test::ResetIsUacActive(); }
  // The cached answer, the elevation override and the program path last as long as the process, so
  // each test clears them for the next.
  void TearDown() override {
    qiro::test::ResetIsUacActive();
    win32::test::SetProcessElevated(std::nullopt);
    win32::test::SetProgramPath(u"");
  }
  win32::testing::TempRoot root_;
};

TEST_F(ElevationTest, UacFollowsPolicyVersionsAndTheElevationSetup) {
  struct Case {
    const char* what;
    DWORD major;
    // 0x00040047 lies below the 0x00050000 that UacPolicy compares with, so that row expects 1
    // although EnableLUA is 0.
    DWORD shlwapi;
    std::optional<DWORD> enableLua;  // nullopt: stored as text, unreadable as a number
    bool root;
    bool helper;
    int expected;
  } cases[] = {
      {"defaults, user with helper", 6, 0x00060000, 1, false, true, 1},
      {"policy off", 6, 0x00060000, 0, false, true, 0},
      {"system before 6.0", 5, 0x00060000, 1, false, true, 0},
      {"old shell library ignores the policy", 6, 0x00040047, 0, false, true, 1},
      {"policy unreadable", 6, 0x00060000, std::nullopt, false, true, 1},
      {"root needs no elevation", 6, 0x00060000, 1, true, true, 0},
      {"no helper to elevate with", 6, 0x00060000, 1, false, false, 0},
  };
  for (const auto& c : cases) {
    // A root per row starts without the values of earlier rows; the last row relies on finding no
    // ElevationHelper.
    win32::testing::TempRoot root;
    SetMachineValue(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentMajorVersionNumber", c.major);
    SetMachineValue(kPlatform, u"ShlwapiVersion", c.shlwapi);
    // Without a number the value is written as text, whose type UacPolicy refuses, and that counts
    // as policy on.
    SetMachineValue(kPolicy, u"EnableLUA", c.enableLua, c.enableLua ? nullptr : u"on");
    if (c.helper) SetMachineValue(kPlatform, u"ElevationHelper", std::nullopt, u"/usr/bin/pkexec");
    win32::test::SetProcessElevated(c.root);
    // Without this reset each later row would get the first row's answer.
    qiro::test::ResetIsUacActive();
    EXPECT_EQ(IsUacActive(), c.expected) << c.what;
  }
}

TEST_F(ElevationTest, AnswerIsCachedForTheProcess) {
  win32::test::SetProcessElevated(false);
  SetMachineValue(kPlatform, u"ElevationHelper", std::nullopt, u"/usr/bin/pkexec");
  EXPECT_EQ(IsUacActive(), 1);
  // The policy is now off, yet the answer stays 1 until the reset, which shows that the registry
  // is not read again.
  SetMachineValue(kPolicy, u"EnableLUA", 0);
  EXPECT_EQ(IsUacActive(), 1);
  qiro::test::ResetIsUacActive();
  EXPECT_EQ(IsUacActive(), 0);
}

class RunElevatedTest : public ElevationTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the cache reset has to be called explicitly.
    ElevationTest::SetUp();
    // A program folder whose qiro-sc is the exit-code fixture.
    fs::create_directories(root_.path() + "/bin");
    fs::copy_file(text::Utf16ToUtf8(kFixtures) + "/exit-with.sh", root_.path() + "/bin/qiro-sc");
    // The program folder is taken from this path, which is how ServiceControlToolPath finds the
    // copied script. No QiroOPCAdmin file is created, as only its folder matters.
    win32::test::SetProgramPath(text::Utf8ToUtf16(root_.path() + "/bin/QiroOPCAdmin"));
  }
};

TEST_F(RunElevatedTest, ExitCodeOfTheToolPassesThrough) {
  EXPECT_EQ(ServiceControlToolPath(), text::Utf8ToUtf16(root_.path() + "/bin/qiro-sc"));
  EXPECT_EQ(RunElevated(nullptr, u"0"), 0u);
  // The first parameter is the exit code asked of the script; the second must not disturb it.
  EXPECT_EQ(RunElevated(nullptr, u"2 start"), 2u);
}

TEST_F(RunElevatedTest, GoesThroughTheHelperForAUser) {
  win32::test::SetProcessElevated(false);
  SetMachineValue(kPlatform, u"ElevationHelper", std::nullopt, (kFixtures + u"/elevation-helper.sh").c_str());
  EXPECT_EQ(RunElevated(nullptr, u"3 QiroOPCService"), 3u);
  std::ifstream log(root_.path() + "/helper.log");
  std::stringstream seen;
  seen << log.rdbuf();
  // The helper receives the tool's full path and then each parameter separately, so "3
  // QiroOPCService" has been split at the space.
  EXPECT_EQ(seen.str(), root_.path() + "/bin/qiro-sc\n3\nQiroOPCService\n");
}

TEST_F(RunElevatedTest, TimeoutGivesStillActiveAndAFailedStartItsError) {
  // The wait ends after 20 ms while the script is still running, so its code is not known yet.
  EXPECT_EQ(RunElevated(nullptr, u"0 wait", 20), STILL_ACTIVE);
  EXPECT_EQ(RunElevatedProgram(nullptr, u"/nonexistent/qiro-sc", u"start QiroOPCService"), ERROR_FILE_NOT_FOUND);
  // A bare name fails although a qiro-sc lies in the program folder: the program has to be given
  // by its absolute path.
  EXPECT_EQ(RunElevatedProgram(nullptr, u"qiro-sc", u"start QiroOPCService"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace qiro
