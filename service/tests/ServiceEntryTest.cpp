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
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    fs::create_directories(data_);
    Config("<OPC-Layers>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n</OPC-Config>\n");
    // As on the second load of a service run: the base names a folder, the
    // log goes into it.
    svc_.logBasePath = text::Utf8ToUtf16(root_.path().string());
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
  void Config(const std::string& text) { WriteFileBytes(data_ / "QiroOPCService.cfg", text); }
  std::string Log() const {
    for (const fs::directory_entry& e : fs::directory_iterator(root_.path()))
      if (e.path().extension() == ".log") return ReadFileBytes(e.path());
    return "";
  }

  static SERVICE_STATUS_HANDLE Handle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(1); }

  TempFolder root_;
  fs::path data_ = root_.path() / "var/lib/Qiro/QiroOPCService";
  ServiceObject svc_;
};

TEST_F(ServiceEntryTest, StopAndShutdownEndTheServiceBeforeTheHandlerReturns) {
  for (DWORD control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_SHUTDOWN}) {
    SCOPED_TRACE(control);
    g_states.clear();
    svc_.stopRequested = false;
    std::thread entry([&] { RunServiceEntry(svc_, Handle()); });
    ASSERT_TRUE(Eventually([&] { return svc_.hiddenWindow.load() != nullptr; }));
    ServiceControlHandler(SERVICE_CONTROL_INTERROGATE);  // ignored
    EXPECT_EQ(States(), std::vector<DWORD>{SERVICE_RUNNING});

    ServiceControlHandler(control);
    // The handler has waited for the end of the service.
    EXPECT_EQ(States(), (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
    EXPECT_NE(Log().find("QiroOPCService/1.2.3.4u.x64 SHUTDOWN \r\n"), std::string::npos);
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
