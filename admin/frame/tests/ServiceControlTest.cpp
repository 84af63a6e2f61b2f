// Service control from the administrator against the service control
// manager stand-in and a fixture service: the state for the commands, start,
// stop and restart, the error boxes, and the elevated path with a scripted
// elevation.
#include <gtest/gtest.h>

#include <vector>

#include "admin/frame/ServiceControl.h"
#include "admin/res/AdminResources.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Services.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro::admin {
namespace {

using namespace win32;
constexpr char16_t kFixtureService[] = u"QiroTestService";

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdminResources();
    previous_ = mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return mfc::IDOK;
    });
  }
  void TearDown() override {
    ServiceController(kFixtureService, NoElevation()).Stop(nullptr);
    mfc::SetMessageBoxHandler(previous_);
  }

  static ServiceController::Environment NoElevation() {
    ServiceController::Environment env;
    env.isUacActive = [] { return 0; };
    return env;
  }

  void Install() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    std::u16string command =
        u"\"" + text::Utf8ToUtf16(win32::testing::ProgramFolder()) + u"/qiro_win32_service_fixture\" /s";
    SC_HANDLE service = CreateServiceW(manager, kFixtureService, kFixtureService, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }

  // The service reports running shortly after the manager started it.
  static bool ReachesState(const ServiceController& control, int state) {
    for (int i = 0; i < 300; ++i) {
      if (control.QueryState() == state) return true;
      win32::Sleep(10);
    }
    return false;
  }

  win32::testing::TempRoot root_;
  mfc::MessageBoxHandler previous_;
  std::vector<std::u16string> boxes_;
};

TEST_F(ServiceControlTest, NotInstalledReadsUnknownAndStartReportsTheManagersError) {
  ServiceController control(kFixtureService, NoElevation());
  EXPECT_EQ(control.QueryState(), kServiceUnknown);
  EXPECT_FALSE(control.Start(nullptr));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind(u"Не удалось запустить службу QiroOPCService.\nError 1060", 0), 0u)
      << text::Utf16ToUtf8(boxes_[0]);
  EXPECT_EQ(ServiceErrorText(kStrServiceStopFailed, 1060),
            u"Не удалось остановить службу QiroOPCService.\nError 1060: " +
                FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, 1060));
}

TEST_F(ServiceControlTest, StartStopAndRestartThroughTheManager) {
  Install();
  ServiceController control(kFixtureService, NoElevation());
  EXPECT_EQ(control.QueryState(), kServiceNotRunning);
  EXPECT_TRUE(control.Stop(nullptr) == false && boxes_.empty());  // not running: no box
  EXPECT_TRUE(control.Start(nullptr));
  ASSERT_TRUE(ReachesState(control, kServiceRunning));
  // Restart waits for the stop before it starts again.
  EXPECT_TRUE(control.Restart(nullptr));
  ASSERT_TRUE(ReachesState(control, kServiceRunning));
  EXPECT_TRUE(control.Stop(nullptr));
  EXPECT_TRUE(ReachesState(control, kServiceNotRunning));
  EXPECT_TRUE(boxes_.empty()) << text::Utf16ToUtf8(boxes_.empty() ? u"" : boxes_[0]);
}

TEST_F(ServiceControlTest, ElevatedRunsReportTheirExitCodes) {
  std::vector<std::u16string> runs;
  std::vector<DWORD> answers = {0, 1223, 259, 2};
  ServiceController::Environment env;
  env.isUacActive = [] { return 1; };
  env.runElevated = [&](mfc::HWND, std::u16string_view parameters) {
    runs.emplace_back(parameters);
    DWORD answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  ServiceController control(u"QiroOPCService", env);
  EXPECT_TRUE(control.Start(nullptr));
  EXPECT_FALSE(control.Start(nullptr));  // declined
  EXPECT_FALSE(control.Stop(nullptr));   // still running after the wait
  EXPECT_FALSE(control.Stop(nullptr));
  EXPECT_EQ(runs, (std::vector<std::u16string>{u"start QiroOPCService", u"start QiroOPCService",
                                               u"stop QiroOPCService", u"stop QiroOPCService"}));
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].rfind(u"Не удалось запустить службу QiroOPCService.\nError 1223", 0), 0u);
  EXPECT_EQ(boxes_[1].rfind(u"Не удалось остановить службу QiroOPCService.\nError 259", 0), 0u);
  EXPECT_EQ(boxes_[2].rfind(u"Не удалось остановить службу QiroOPCService.\nError 2", 0), 0u);
}

}  // namespace
}  // namespace qiro::admin
