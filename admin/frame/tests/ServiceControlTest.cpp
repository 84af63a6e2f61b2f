// Service control from the administrator against the service control
// manager stand-in and a fixture service: the state for the commands, start,
// stop and restart, the error boxes, and the elevated path with a scripted
// elevation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
#include "service/tests/ProgramRunner.h"

namespace qiro::admin {
namespace {

using namespace win32;
// Drives ServiceController through both of its routes: directly against the service manager when
// the environment reports UAC as inactive, and through a runElevated callback when it reports it
// as active. The fixture swaps in a message box handler that records each text, so a test checks
// the returned flag, the queried state and the recorded boxes together. Start can return before
// the service runs, so the tests poll for the state before they issue the next command. One test
// uses a small fixture service, another the real program installed from a copied folder, and the
// elevated one installs nothing.
constexpr char16_t kFixtureService[] = u"QiroTestService";

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdminResources();
    // The handler captures this, so TearDown has to put the previous one back before the fixture
    // is destroyed.
    previous_ = mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return mfc::IDOK;
    });
  }
  void TearDown() override {
    // Stops a service the test may have left running, while the recording handler is still in
    // place to take a box this call might raise.
    ServiceController(kFixtureService, NoElevation()).Stop(nullptr);
    mfc::SetMessageBoxHandler(previous_);
  }

  // Reports UAC as inactive, which sends commands straight to the service manager; runElevated
  // keeps its default.
  static ServiceController::Environment NoElevation() {
    ServiceController::Environment env;
    env.isUacActive = [] { return 0; };
    return env;
  }

  void Install() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    // The quotes keep a program path with spaces as one argument; the /s switch stays outside
    // them.
    std::u16string command =
        u"\"" + text::Utf8ToUtf16(win32::testing::ProgramFolder()) + u"/qiro_win32_service_fixture\" /s";
    SC_HANDLE service = CreateServiceW(manager, kFixtureService, kFixtureService, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    // Closing the handles leaves the service registered, so the controller can open it by name
    // afterwards.
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }

  // The service reports running shortly after the manager started it.
  static bool ReachesState(const ServiceController& control, int state) {
    // 300 polls 10 ms apart give the service about three seconds before the state counts as not
    // reached.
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
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // system's wording after the number open. The text names QiroOPCService although the controller
  // was given another service name.
  EXPECT_EQ(boxes_[0].rfind(u"Не удалось запустить службу QiroOPCService.\nError 1060", 0), 0u)
      << text::Utf16ToUtf8(boxes_[0]);
  EXPECT_EQ(
      ServiceErrorText(kStrServiceStopFailed, 1060),
      u"Не удалось остановить службу QiroOPCService.\nError 1060: " + FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, 1060));
}

TEST_F(ServiceControlTest, StartStopAndRestartThroughTheManager) {
  Install();
  ServiceController control(kFixtureService, NoElevation());
  EXPECT_EQ(control.QueryState(), kServiceNotRunning);
  // The left operand runs first, so boxes_ is inspected after Stop has returned.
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

// The real service, installed with its own switch, started, restarted and
// stopped as the frame's commands do it, then removed with its own switch.
TEST_F(ServiceControlTest, TheServiceInstalledWithItsOwnSwitchFollowsTheCommands) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(root_.path()) / "bin";
  service::testing::CopyProgram(bin);
  const fs::path data = fs::path(root_.path()) / "var/lib/Qiro/QiroOPCService";
  fs::create_directories(data);
  service::testing::WriteFileBytes(data / "QiroOPCService.cfg",
                                   "<OPC-Layers>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n</OPC-Config>\n");
  // Runs the copied program with one switch and returns its exit code; if the wait of up to 60
  // seconds yields none, the result is -1, which cannot pass for success.
  auto act = [&](const char* option) {
    service::testing::RunningProgram run(bin / "QiroOPCService", {option}, bin / "stderr.txt");
    return run.Wait(std::chrono::seconds(60)).value_or(-1);
  };
  ASSERT_EQ(act("/rm"), 0);
  // The destructor also runs when an ASSERT leaves the test early. It stops the service before
  // removing it, and does so while bin, which act refers to, and the temporary root still exist.
  struct Uninstall {
    std::function<int(const char*)> act;
    ~Uninstall() {
      ServiceController(u"QiroOPCService", NoElevation()).Stop(nullptr);
      act("/u");
    }
  } uninstall{act};

  ServiceController control(u"QiroOPCService", NoElevation());
  EXPECT_EQ(control.QueryState(), kServiceNotRunning);
  EXPECT_TRUE(control.Start(nullptr));
  ASSERT_TRUE(ReachesState(control, kServiceRunning));
  EXPECT_TRUE(control.Restart(nullptr));
  ASSERT_TRUE(ReachesState(control, kServiceRunning));
  EXPECT_TRUE(control.Stop(nullptr));
  EXPECT_TRUE(ReachesState(control, kServiceNotRunning));
  EXPECT_TRUE(boxes_.empty()) << text::Utf16ToUtf8(boxes_.empty() ? u"" : boxes_[0]);
  // Two starts, each with its stop, in the service's own log.
  const fs::path logs = fs::path(root_.path()) / "var/log/QiroOPCService";
  // Log text is gathered from the program's folder and, if that directory exists, from var/log.
  const std::string log = service::testing::ReadProgramLogs(bin) +
                          (fs::is_directory(logs) ? service::testing::ReadProgramLogs(logs) : std::string());
  size_t starts = 0, stops = 0;
  // Stepping one past each match lets the next find move on; npos ends the loop.
  for (size_t at = 0; (at = log.find(" START QiroOPCService/", at)) != std::string::npos; ++at) ++starts;
  for (size_t at = 0; (at = log.find(" SHUTDOWN ", at)) != std::string::npos; ++at) ++stops;
  // Start and Restart give two starts; the stop inside Restart and the final Stop give two
  // shutdowns.
  EXPECT_EQ(starts, 2u) << log;
  EXPECT_EQ(stops, 2u) << log;
}

TEST_F(ServiceControlTest, ElevatedRunsReportTheirExitCodes) {
  std::vector<std::u16string> runs;
  // Exit codes handed out in call order, one per command. The list must hold as many entries as
  // there are elevated runs, since front() needs a non-empty vector.
  std::vector<DWORD> answers = {0, 1223, 259, 2};
  ServiceController::Environment env;
  env.isUacActive = [] { return 1; };
  env.runElevated = [&](mfc::HWND, std::u16string_view parameters) {
    // Copies the parameters, because the view does not own its text.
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
  EXPECT_EQ(runs, (std::vector<std::u16string>{u"start QiroOPCService", u"start QiroOPCService", u"stop QiroOPCService",
                                               u"stop QiroOPCService"}));
  // Four runs but three boxes: exit code 0 raises none, so boxes_[0] belongs to the second Start.
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].rfind(u"Не удалось запустить службу QiroOPCService.\nError 1223", 0), 0u);
  EXPECT_EQ(boxes_[1].rfind(u"Не удалось остановить службу QiroOPCService.\nError 259", 0), 0u);
  EXPECT_EQ(boxes_[2].rfind(u"Не удалось остановить службу QiroOPCService.\nError 2", 0), 0u);
}

}  // namespace
}  // namespace qiro::admin
