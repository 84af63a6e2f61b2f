// qiro-sc: starts, stops and queries a service of the service control
// manager, in the role of "net start|stop NAME".
//   qiro-sc start NAME   start and wait until it runs
//   qiro-sc stop NAME    stop and wait until it has stopped
//   qiro-sc query NAME   print its state
// Exit code 0 on success, 2 on failure (with the system error on stderr).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Services.h"

using namespace qiro::win32;

namespace {

constexpr DWORD kWaitMs = 30000;

int Failure(DWORD error) {
  std::string text = qiro::text::Utf16ToUtf8(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, error));
  std::fprintf(stderr, "System error %u has occurred.\n%s\n", unsigned(error), text.c_str());
  return 2;
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    default: return "UNKNOWN";
  }
}

// Polls the state until `done` says so, at most kWaitMs; the last state.
template <class Done>
DWORD WaitForState(SC_HANDLE service, Done done) {
  SERVICE_STATUS status;
  ULONGLONG deadline = GetTickCount64() + kWaitMs;
  while (QueryServiceStatus(service, &status) && !done(status.dwCurrentState) && GetTickCount64() < deadline) Sleep(50);
  return status.dwCurrentState;
}

int Run(const std::string& verb, const std::u16string& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return Failure(GetLastError());
  DWORD access = SERVICE_QUERY_STATUS;
  if (verb == "start") access |= SERVICE_START;
  if (verb == "stop") access |= SERVICE_STOP;
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), access);
  int rc = 0;
  if (!service) {
    rc = Failure(GetLastError());
  } else if (verb == "start") {
    if (!StartServiceW(service, 0, nullptr))
      rc = Failure(GetLastError());
    else if (WaitForState(service, [](DWORD s) { return s != SERVICE_START_PENDING; }) != SERVICE_RUNNING)
      rc = Failure(ERROR_SERVICE_REQUEST_TIMEOUT);
    else
      std::printf("The %s service was started successfully.\n", qiro::text::Utf16ToUtf8(name).c_str());
  } else if (verb == "stop") {
    SERVICE_STATUS status;
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status))
      rc = Failure(GetLastError());
    else if (WaitForState(service, [](DWORD s) { return s == SERVICE_STOPPED; }) != SERVICE_STOPPED)
      rc = Failure(ERROR_SERVICE_REQUEST_TIMEOUT);
    else
      std::printf("The %s service was stopped successfully.\n", qiro::text::Utf16ToUtf8(name).c_str());
  } else {
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service, &status))
      rc = Failure(GetLastError());
    else
      std::printf("%s\n", StateName(status.dwCurrentState));
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") && std::strcmp(argv[1], "stop") && std::strcmp(argv[1], "query"))) {
    std::fprintf(stderr, "usage: qiro-sc start|stop|query NAME\n");
    return 2;
  }
  return Run(argv[1], qiro::text::Utf8ToUtf16(argv[2]));
}
