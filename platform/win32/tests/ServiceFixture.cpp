// Test fixture service: reports running, and on stop or shutdown reports
// stop-pending, ends its service entry and reports stopped. Each control it
// gets is appended to $QIRO_ROOT/controls.log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/Services.h"
#include "platform/win32/Sync.h"

using namespace qiro::win32;

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state) {
  SERVICE_STATUS s;
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  SetServiceStatus(g_status, &s);
}

void Handler(DWORD control) {
  std::string log = std::string(std::getenv("QIRO_ROOT")) + "/controls.log";
  if (FILE* f = std::fopen(log.c_str(), "a")) {
    std::fprintf(f, "%u\n", unsigned(control));
    std::fclose(f);
  }
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
  }
}

void ServiceMain(DWORD, char16_t** argv) {
  g_status = RegisterServiceCtrlHandlerW(argv[0], &Handler);
  if (!g_status) return;
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, INFINITE);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYW table[] = {{u"QiroTestService", &ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 3;
}
