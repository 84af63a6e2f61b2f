// The service control manager stand-in with a fixture service: database
// records, start, status, stop, shutdown on SIGTERM, a dead process, and the
// qiro-sc tool.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Process.h"
#include "platform/win32/Services.h"
#include "platform/win32/Sync.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro::win32 {
namespace {

using testing::TempRoot;

// Gives each test a service database in a root of its own, with one demand-start service
// registered whose program is the fixture. The service runs as a separate process, so the tests
// follow it through its reported status, its status file and the log of controls it writes under
// the same root.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    // The quotes keep a program path with spaces together as one argument; /s follows as a second
    // one.
    std::u16string command = u"\"" + text::Utf8ToUtf16(testing::ProgramFolder()) + u"/qiro_win32_service_fixture\" /s";
    service_ = CreateServiceW(manager_, u"QiroTestService", u"QiroTestService", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service_, nullptr);
  }
  // Stops a service that a test has left running, since its process would otherwise outlive the
  // test. If the service was deleted and the query fails, there is nothing to stop and only the
  // handles are closed.
  void TearDown() override {
    SERVICE_STATUS status;
    if (QueryServiceStatus(service_, &status) && status.dwCurrentState != SERVICE_STOPPED) {
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      WaitForState(SERVICE_STOPPED);
    }
    CloseServiceHandle(service_);
    CloseServiceHandle(manager_);
  }

  DWORD State() {
    SERVICE_STATUS status;
    EXPECT_TRUE(QueryServiceStatus(service_, &status));
    return status.dwCurrentState;
  }
  // Bounded wait for a state the service reports by itself.
  bool WaitForState(DWORD wanted) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Asks again every 10 ms for up to 30 seconds. State() also fails the test when the query
    // itself fails, so this suits only a service that can still be queried.
    while (State() != wanted) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Bounded wait until the service's record is gone.
  bool WaitUntilDeleted() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // Opens the service by name in each round, because a handle that is already open would not
      // show whether the name still exists. The handle is closed before the next try. An error
      // other than "does not exist" ends the wait with false.
      SC_HANDLE h = OpenServiceW(manager_, u"QiroTestService", SERVICE_QUERY_STATUS);
      if (!h) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
      CloseServiceHandle(h);
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Reads the process id from the status file, whose folder carries the service name in lower
  // case. Call it only once the service has reported running: parse throws if there is no valid
  // record yet.
  pid_t ServicePid() {
    std::ifstream status(root_.path() + "/run/qiro/services/qirotestservice/status.json");
    return nlohmann::json::parse(status).at("pid").get<pid_t>();
  }
  // One control code per line in decimal, in the order received. It is empty if the handler was
  // never called.
  std::string ControlsLog() {
    std::ifstream in(root_.path() + "/controls.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempRoot root_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

TEST_F(ServiceTest, StartsTheStoredCommandAndStopsThroughTheHandler) {
  EXPECT_EQ(State(), SERVICE_STOPPED);
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
  // The service stops in its own process, so by the time the status is returned it may be pending
  // or already stopped.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED)
      << status.dwCurrentState;
  ASSERT_TRUE(WaitForState(SERVICE_STOPPED));
  // 1 is SERVICE_CONTROL_STOP. A single line shows that the handler got the control exactly once.
  EXPECT_EQ(ControlsLog(), "1\n");
  EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  // It starts again after a stop.
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
  // The service is left running here; TearDown stops it.
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
}

TEST_F(ServiceTest, TerminateSignalArrivesAsShutdown) {
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
  kill(ServicePid(), SIGTERM);
  ASSERT_TRUE(WaitForState(SERVICE_STOPPED));
  // 5 is SERVICE_CONTROL_SHUTDOWN: the signal reaches the handler as a control, and the fixture
  // then stops in the normal way instead of being killed by the signal.
  EXPECT_EQ(ControlsLog(), "5\n");
}

TEST_F(ServiceTest, ADeadProcessReadsAsStopped) {
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
  // SIGKILL can't be caught, so the fixture never reports a stop and its last report still says
  // running. The stopped state must come from noticing that the process is gone.
  kill(ServicePid(), SIGKILL);
  ASSERT_TRUE(WaitForState(SERVICE_STOPPED));
  SERVICE_STATUS status;
  EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(ServiceTest, DatabaseRecordsCreateChangeDelete) {
  // Differs from the registered name only in case. Names are compared without regard to case, so
  // this is a duplicate.
  EXPECT_EQ(CreateServiceW(manager_, u"qirotestservice", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"/bin/true", nullptr, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(OpenServiceW(manager_, u"Missing", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // A name that could lead out of the database folder is refused as invalid, not looked up and
  // reported as missing.
  EXPECT_EQ(OpenServiceW(manager_, u"../etc", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  SC_HANDLE again = OpenServiceW(manager_, u"QIROTESTSERVICE", SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG | DELETE);
  ASSERT_NE(again, nullptr);
  QUERY_SERVICE_CONFIGW config;
  ASSERT_TRUE(QueryServiceConfigW(again, &config));
  EXPECT_EQ(config.dwStartType, SERVICE_DEMAND_START);
  EXPECT_EQ(config.lpServiceStartName, u"LocalSystem");
  // SERVICE_NO_CHANGE and null pointers leave a field as it is. Only the start type and the
  // command change, and the display name checked below is still the one from SetUp.
  ASSERT_TRUE(ChangeServiceConfigW(again, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                                   u"\"/opt/q/QiroOPCService\" /s", nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr));
  ASSERT_TRUE(QueryServiceConfigW(again, &config));
  EXPECT_EQ(config.dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(config.lpBinaryPathName, u"\"/opt/q/QiroOPCService\" /s");
  EXPECT_EQ(config.lpDisplayName, u"QiroTestService");

  SC_LOCK lock = LockServiceDatabase(manager_);
  ASSERT_NE(lock, nullptr);
  // The lock is not re-entrant: a second request fails at once, even through the same manager
  // handle.
  EXPECT_EQ(LockServiceDatabase(manager_), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DATABASE_LOCKED);
  EXPECT_TRUE(UnlockServiceDatabase(lock));

  // The service is not running, so its record goes at once, although the handle from SetUp is
  // still open.
  ASSERT_TRUE(DeleteService(again));
  CloseServiceHandle(again);
  EXPECT_EQ(OpenServiceW(manager_, u"QiroTestService", SERVICE_QUERY_STATUS), nullptr);
}

// Deleting a running service only marks it. Until it stops it can be opened, queried and
// controlled, while a second delete, a start, a change or a new service of that name fails with
// ERROR_SERVICE_MARKED_FOR_DELETE.
TEST_F(ServiceTest, ARunningServiceThatIsDeletedIsMarkedAndGoesWhenItStops) {
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
  SC_HANDLE admin = OpenServiceW(manager_, u"QiroTestService", SERVICE_ALL_ACCESS);
  ASSERT_NE(admin, nullptr);
  ASSERT_TRUE(DeleteService(admin));

  // Still there to be queried and stopped; nothing else is taken.
  SC_HANDLE reopened = OpenServiceW(manager_, u"QiroTestService", SERVICE_QUERY_STATUS);
  ASSERT_NE(reopened, nullptr);
  CloseServiceHandle(reopened);
  EXPECT_EQ(State(), SERVICE_RUNNING);
  EXPECT_FALSE(DeleteService(admin));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(StartServiceW(admin, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(ChangeServiceConfigW(admin, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  const char16_t* command = u"/bin/true";
  EXPECT_EQ(
      CreateServiceW(manager_, u"QiroTestService", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command, nullptr, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);

  SERVICE_STATUS status;
  // The stop control is still accepted for a marked service, and it is the stop that completes the
  // deletion.
  ASSERT_TRUE(ControlService(admin, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitUntilDeleted());
  EXPECT_FALSE(std::ifstream(root_.path() + "/var/lib/qiro/services/qirotestservice.json").good())
      << "the record is removed, not only hidden";
  CloseServiceHandle(admin);

  // The name is free again.
  SC_HANDLE anew =
      CreateServiceW(manager_, u"QiroTestService", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Creating the service again succeeds only if the mark went away together with the record.
  EXPECT_NE(anew, nullptr);
  if (anew) CloseServiceHandle(anew);
}

TEST_F(ServiceTest, AServiceDeletedWhileItRanIsGoneOnceItsProcessIsDead) {
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr));
  ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
  SC_HANDLE admin = OpenServiceW(manager_, u"QiroTestService", DELETE);
  ASSERT_TRUE(DeleteService(admin));
  CloseServiceHandle(admin);
  // With no stop report to complete the deletion, the dead process alone has to be enough for the
  // marked record to go.
  kill(ServicePid(), SIGKILL);  // never reports its stop
  EXPECT_TRUE(WaitUntilDeleted());
}

TEST_F(ServiceTest, AProgramThatIsNoServiceFailsToStart) {
  SC_HANDLE bad = CreateServiceW(
      manager_, u"NotAService", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
      SERVICE_ERROR_NORMAL, u"\"" QIRO_TEST_FIXTURES "/exit-with.sh\" 0", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bad, nullptr);
  // The script just exits and never connects as a service. The start fails with a timeout error
  // even though the script's own exit code would be 0.
  EXPECT_FALSE(StartServiceW(bad, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  CloseServiceHandle(bad);
  // Started outside the manager, the dispatcher refuses.
  SERVICE_TABLE_ENTRYW table[] = {{u"X", [](DWORD, char16_t**) {}}, {nullptr, nullptr}};
  // The test process was not started by the service manager, so the call returns with an error
  // instead of running the entry in the table.
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

TEST_F(ServiceTest, ControlToolStartsAndStops) {
  std::u16string tool = text::Utf8ToUtf16(testing::ProgramFolder()) + u"/qiro-sc";
  // Runs the tool with the given arguments, waits up to a minute for it to end and returns its
  // exit code.
  auto run = [&](std::vector<std::u16string> args) {
    HANDLE p = StartProcess(tool, args);
    EXPECT_EQ(WaitForSingleObject(p, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    CloseHandle(p);
    return code;
  };
  EXPECT_EQ(run({u"start", u"QiroTestService"}), 0u);
  // Checked without polling: the tool must return only after the service has reached the new
  // state. The same holds for the stop below.
  EXPECT_EQ(State(), SERVICE_RUNNING);
  EXPECT_EQ(run({u"stop", u"QiroTestService"}), 0u);
  EXPECT_EQ(State(), SERVICE_STOPPED);
  // 2 is the tool's exit code for a refused request, here stopping a service that is already
  // stopped and starting one that is not registered.
  EXPECT_EQ(run({u"stop", u"QiroTestService"}), 2u);
  EXPECT_EQ(run({u"start", u"NoSuchService"}), 2u);
}

}  // namespace
}  // namespace qiro::win32
