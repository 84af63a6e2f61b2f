// The service entry and control handler as the dispatcher drives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "service/ServiceEntry.h"
#include "service/ServiceObject.h"
#include "service/ServiceStatus.h"
#include "service/tests/ProgramRunner.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using namespace win32;
using testing::Eventually;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

std::mutex g_statesMutex;
std::vector<DWORD> g_states;

void RecordStatus(SERVICE_STATUS_HANDLE, const SERVICE_STATUS& status) {
  std::lock_guard<std::mutex> lock(g_statesMutex);
  g_states.push_back(status.dwCurrentState);
  EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
}

std::vector<DWORD> States() {
  std::lock_guard<std::mutex> lock(g_statesMutex);
  return g_states;
}

class ServiceEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRoot(root_.path());
    svc_.versionBanner = u"QiroOPCService/1.2.3.4u.x64";
    g_service = &svc_;
    g_states.clear();
    SetServiceStatusReporter(&RecordStatus);
  }
  void TearDown() override {
    SetServiceStatusReporter(nullptr);
    SetServiceStatusHandle(nullptr);
    g_service = nullptr;
    unsetenv("QIRO_ROOT");
  }
  // A platform root with its configuration; the log goes into the root, as
  // on the second load of a service run, where the base names a folder.
  void UseRoot(const fs::path& root) {
    rootPath_ = root;
    setenv("QIRO_ROOT", root.c_str(), 1);
    fs::path data = root / "var/lib/Qiro/QiroOPCService";
    fs::create_directories(data);
    WriteFileBytes(data / "QiroOPCService.cfg",
                   "<OPC-Layers>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n</OPC-Config>\n");
    svc_.log.logBasePath = text::Utf8ToUtf16(root.string());
  }
  // The one log file of the current root.
  std::string Log() const {
    std::string log;
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(rootPath_))
      if (e.path().extension() == ".log") log = ReadFileBytes(e.path()), ++files;
    EXPECT_LE(files, 1);
    return log;
  }

  static SERVICE_STATUS_HANDLE Handle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(1); }

  TempFolder root_;
  fs::path rootPath_;
  ServiceObject svc_;
};

TEST_F(ServiceEntryTest, StopAndShutdownEndTheServiceBeforeTheHandlerReturns) {
  for (DWORD control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_SHUTDOWN}) {
    SCOPED_TRACE(control);
    TempFolder root;  // each case its own root and log file
    UseRoot(root.path());
    g_states.clear();
    svc_.stopRequested = false;
    std::thread entry([&] { RunServiceEntry(svc_, Handle()); });
    ASSERT_TRUE(Eventually([&] { return svc_.timers.hiddenWindow.load() != nullptr; }));
    ServiceControlHandler(SERVICE_CONTROL_INTERROGATE);  // ignored
    EXPECT_EQ(States(), std::vector<DWORD>{SERVICE_RUNNING});

    ServiceControlHandler(control);
    // The handler has waited for the end of the service.
    EXPECT_EQ(States(), (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
    const std::string log = Log();
    EXPECT_NE(log.find(" START "), std::string::npos);
    EXPECT_NE(log.find("QiroOPCService/1.2.3.4u.x64 SHUTDOWN \r\n"), std::string::npos);
    entry.join();
  }
}

TEST_F(ServiceEntryTest, StopDuringTheConfigurationLoadIsNotLost) {
  std::thread handler;
  svc_.seams.readLayerList = [&](ServiceObject& s, const ConfigNode&) {
    // The control arrives while the service reads its configuration, before
    // its window exists.
    handler = std::thread([] { ServiceControlHandler(SERVICE_CONTROL_STOP); });
    ASSERT_TRUE(Eventually([&] { return s.stopRequested.load(); }));
  };
  RunServiceEntry(svc_, Handle());
  handler.join();
  EXPECT_EQ(States(), (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  std::string log = Log();
  EXPECT_NE(log.find(" START "), std::string::npos);
  EXPECT_NE(log.find(" SHUTDOWN "), std::string::npos);
}

}  // namespace
}  // namespace qiro::service
