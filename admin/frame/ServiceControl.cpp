/*
 * Sends commands to one Windows service and reads its state, either directly through the service
 * control manager or, while UAC is active, through an elevated run of a helper. Start and Stop ask
 * the environment about UAC first; with it on, the verb and the service name go to the helper,
 * otherwise both handles are opened for that one command. Restart chains Stop, a bounded wait and
 * Start. No handle outlives a call, so the object's state is its name and its two callbacks.
 */
#include "admin/frame/ServiceControl.h"

#include "admin/lang/ModuleLanguage.h"
#include "common/helpers/Elevation.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Services.h"

namespace qiro::admin {

using namespace win32;

namespace {

constexpr DWORD kStopPollMs = 100;

// Opens the manager and the service for a command; the error code when
// either fails.
DWORD OpenForCommand(const std::u16string& name, DWORD access, std::unique_ptr<ServiceHandle>& manager,
                     std::unique_ptr<ServiceHandle>& service) {
  manager = std::make_unique<ServiceHandle>(
      OpenSCManagerW(nullptr, nullptr, READ_CONTROL | SC_MANAGER_LOCK | SC_MANAGER_CONNECT));
  if (!*manager) return GetLastError();
  service = std::make_unique<ServiceHandle>(OpenServiceW(manager->get(), name.c_str(), access));
  if (!*service) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

std::u16string ServiceErrorText(mfc::UINT stringId, DWORD code) {
  std::u16string out = LoadStringText(nullptr, stringId).str();
  // The code is printed as a signed number: 1060 stays 1060, while 0x80004005 reads -2147467259.
  out += u"\nError " + text::FormatInt(int32_t(code));
  // System messages end in a line break, which the loop strips so that it does not trail in the
  // box. A code without a system text leaves just the number.
  std::u16string system = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, code);
  while (!system.empty() && (system.back() == u'\n' || system.back() == u'\r')) system.pop_back();
  if (!system.empty()) out += u": " + system;
  return out;
}

void ShowServiceError(mfc::UINT stringId, DWORD code) {
  mfc::AfxMessageBox(ServiceErrorText(stringId, code).c_str(), mfc::MB_ICONWARNING);
}

ServiceController::Environment ServiceController::SystemEnvironment() {
  Environment env;
  env.isUacActive = [] { return IsUacActive(); };
  env.runElevated = [](mfc::HWND owner, std::u16string_view parameters) {
    (void)owner;  // the helper has no window of its own to put the prompt over
    return RunElevated(nullptr, parameters);
  };
  return env;
}

ServiceController::ServiceController(std::u16string name, Environment env)
    : name_(std::move(name)), env_(std::move(env)) {}

int ServiceController::QueryState() const {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, READ_CONTROL | SC_MANAGER_CONNECT));
  if (!manager) return kServiceUnknown;
  ServiceHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_QUERY_STATUS));
  if (!service) return kServiceUnknown;
  SERVICE_STATUS status;
  if (!QueryServiceStatus(service.get(), &status)) return kServiceUnknown;
  // A pending start or stop and a paused service count as not running.
  return status.dwCurrentState == SERVICE_RUNNING ? kServiceRunning : kServiceNotRunning;
}

bool ServiceController::Elevated(mfc::HWND owner, std::u16string_view verb, mfc::UINT failedString) {
  // For the default name a start passes "start QiroOPCService".
  DWORD code = env_.runElevated(owner, std::u16string(verb) + u" " + name_);
  if (code != 0) ShowServiceError(failedString, code);
  return code == 0;
}

bool ServiceController::Start(mfc::HWND owner) {
  mfc::CWaitCursor wait;
  // An empty callback counts as UAC off, and the command then goes to the manager directly.
  if (env_.isUacActive && env_.isUacActive()) return Elevated(owner, u"start", kStrServiceStartFailed);
  // The manager is declared first, so the service handle is destroyed before it.
  std::unique_ptr<ServiceHandle> manager, service;
  DWORD error = OpenForCommand(name_, SERVICE_START, manager, service);
  if (error == ERROR_SUCCESS && !StartServiceW(service->get(), 0, nullptr)) error = GetLastError();
  if (error != ERROR_SUCCESS) ShowServiceError(kStrServiceStartFailed, error);
  return error == ERROR_SUCCESS;
}

bool ServiceController::Stop(mfc::HWND owner) {
  mfc::CWaitCursor wait;
  if (env_.isUacActive && env_.isUacActive()) return Elevated(owner, u"stop", kStrServiceStopFailed);
  std::unique_ptr<ServiceHandle> manager, service;
  DWORD error = OpenForCommand(name_, SERVICE_STOP, manager, service);
  if (error != ERROR_SUCCESS) {
    ShowServiceError(kStrServiceStopFailed, error);
    return false;
  }
  SERVICE_STATUS status;
  if (ControlService(service->get(), SERVICE_CONTROL_STOP, &status)) return true;
  error = GetLastError();
  // A service that is already down gives false without a box.
  if (error != ERROR_SERVICE_NOT_ACTIVE) ShowServiceError(kStrServiceStopFailed, error);
  return false;
}

bool ServiceController::WaitUntilStopped() {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, READ_CONTROL | SC_MANAGER_CONNECT));
  if (!manager) return false;
  ServiceHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_QUERY_STATUS));
  if (!service) return false;
  const ULONGLONG deadline = GetTickCount64() + kRestartStopWaitMs;
  for (;;) {
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service.get(), &status)) return false;
    if (status.dwCurrentState == SERVICE_STOPPED) return true;
    // The state is read before the clock, so a stop seen on the last pass still counts. With a
    // limit of 30000 ms and pauses of 100 ms that is about 300 queries at most.
    if (GetTickCount64() >= deadline) return false;
    Sleep(kStopPollMs);
  }
}

bool ServiceController::Restart(mfc::HWND owner) {
  mfc::CWaitCursor wait;
  // The elevated tool waits for the stop itself; the manager answers once
  // the stop was asked for, so wait (bounded) until the service is down.
  const bool elevated = env_.isUacActive && env_.isUacActive();
  // Stop gives false for a service that was not running, so Start follows at once.
  if (Stop(owner) && !elevated) WaitUntilStopped();
  return Start(owner);
}

}  // namespace qiro::admin
