/*
 * Installs, removes, starts, stops and restarts the service through the service manager, and
 * launches its runs under the manager or in the foreground. Install, start and stop first choose
 * where to work: with UAC active and no service flag they launch this program again, elevated,
 * with matching switches, and otherwise they call a direct helper in this process. Removal and
 * restart go straight to the helpers. The helpers return a Win32 error code, 0 for success.
 * Install and removal also show a box on failure, while the others leave reporting to the caller.
 */
#include "service/ServiceControl.h"

#include <chrono>
#include <thread>
#include <vector>

#include "common/helpers/Elevation.h"
#include "platform/win32/Errors.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Process.h"
#include "platform/win32/Services.h"
#include "platform/win32/Sync.h"
#include "service/ModulePath.h"
#include "service/ServiceConfig.h"
#include "service/ServiceEntry.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"
#include "service/ServiceStrings.h"
#include "service/log/TextFormat.h"

namespace qiro::service {

using namespace win32;

namespace {

constexpr DWORD kManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | READ_CONTROL;
constexpr DWORD kStopManagerAccess = SC_MANAGER_CONNECT | SC_MANAGER_LOCK | READ_CONTROL;

// The start type to keep when the command line gave none.
DWORD CurrentStartType(SC_HANDLE service) {
  // 0 means that no start type is known; InstallDirect then falls back to its default.
  QUERY_SERVICE_CONFIGW config;
  return QueryServiceConfigW(service, &config) ? config.dwStartType : 0;
}

DWORD InstallDirect(int32_t startType) {
  // 0 stands for "not given". A new service then gets demand start, while an existing one keeps
  // its own type: an auto-start service installed again without a type stays auto-start.
  DWORD start = startType == kStartTypeAuto     ? SERVICE_AUTO_START
                : startType == kStartTypeDemand ? SERVICE_DEMAND_START
                                                : 0;
  // Checked before the manager is opened, so a program path that cannot be stored leaves the
  // database untouched and unlocked.
  std::optional<std::u16string> commandLine = RegisteredCommandLine(GetModulePath());
  if (!commandLine) return ERROR_INVALID_NAME;
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, kManagerAccess));
  if (!manager) return GetLastError();
  SC_LOCK lock = LockServiceDatabase(manager.get());
  if (!lock) return GetLastError();

  // From here on errors are kept in a variable instead of returned, because the database lock must
  // be released on both branches, and releasing it could replace the last error.
  DWORD error = ERROR_SUCCESS;
  ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG));
  if (service) {
    if (start == 0) start = CurrentStartType(service.get());
    if (start == 0) start = SERVICE_DEMAND_START;
    // An existing registration is updated in place: type and error control stay, and the command
    // line is rewritten, so installing from another folder moves the service to that program.
    if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, commandLine->c_str(), nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr))
      error = GetLastError();
  } else {
    ServiceHandle created(CreateServiceW(manager.get(), kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, start ? start : SERVICE_DEMAND_START,
                                         SERVICE_ERROR_NORMAL, commandLine->c_str(), nullptr, nullptr, nullptr, nullptr,
                                         nullptr));
    if (!created) error = GetLastError();
  }
  UnlockServiceDatabase(lock);
  // Where the service's runs log; without it they log beside the program.
  if (error == ERROR_SUCCESS) CreateServiceLogFolder();
  return error;
}

DWORD UninstallDirect() {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, kManagerAccess));
  if (!manager) return GetLastError();
  SC_LOCK lock = LockServiceDatabase(manager.get());
  if (!lock) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  // Only the right to delete is asked for. A service that is not registered fails at the open, and
  // that error is returned.
  ServiceHandle service(OpenServiceW(manager.get(), kServiceName, DELETE));
  if (!service || !DeleteService(service.get())) error = GetLastError();
  UnlockServiceDatabase(lock);
  return error;
}

DWORD StartDirect() {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, kManagerAccess));
  if (!manager) return GetLastError();
  ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_START));
  if (!service || !StartServiceW(service.get(), 0, nullptr)) return GetLastError();
  return ERROR_SUCCESS;
}

DWORD StopDirect() {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, kStopManagerAccess));
  if (!manager) return GetLastError();
  ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP));
  SERVICE_STATUS status{};
  if (!service || !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) return GetLastError();
  return ERROR_SUCCESS;
}

// Polls until the service reads as stopped, at most `waitMs`.
void WaitUntilStopped(DWORD waitMs) {
  // Connect and status rights are enough here. If either handle cannot be had, the wait ends at
  // once and the caller goes on.
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  ServiceHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  if (!service) return;
  // The steady clock keeps the limit right when the system time is changed. A failed status query
  // also ends the loop, so returning does not prove that the service has stopped.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  SERVICE_STATUS status{};
  while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

std::optional<std::u16string> RegisteredCommandLine(std::u16string_view program) {
  std::u16string line = u"\"" + std::u16string(program) + u"\" /s";
  // The line is split again and compared with what was meant. A path with spaces such as /opt/my
  // app/prog still gives two arguments thanks to the quotes, while a quote inside the path breaks
  // the match.
  const std::vector<std::u16string> args = CommandLineToArgv(line);
  if (args.size() != 2 || args[0] != program || args[1] != u"/s") return std::nullopt;
  return line;
}

std::u16string SetupErrorText(uint32_t stringId, uint32_t errorCode) {
  std::u16string text(LoadServiceString(stringId));
  // For code 5 the text gains a second line "Error 5", followed by a colon and the system's
  // message when one is found.
  text += Format(u"\nError %d", errorCode);
  std::u16string system = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, errorCode);
  if (!system.empty()) text += u": " + system;
  return text;
}

uint32_t SystemServiceActions::InstallService(int32_t startType, int32_t serviceFlag) {
  if (!serviceFlag && IsUacActive()) {
    // The letter after /r carries the start type to the child: auto gives "/s /ra", demand "/s
    // /rm", and any other value leaves "/s /r", which names no type.
    std::u16string parameters = u"/s /r";
    if (startType == kStartTypeAuto) parameters += u"a";
    if (startType == kStartTypeDemand) parameters += u"m";
    Elevated run = RunSelfElevated(parameters);
    // A child that ran to its end has shown its own box.
    if (run.code != ERROR_SUCCESS && !run.finished) ShowSetupError(kStringRegisterFailed, run.code);
    return run.code;
  }
  DWORD error = InstallDirect(startType);
  if (error != ERROR_SUCCESS) ShowSetupError(kStringRegisterFailed, error);
  return error;
}

uint32_t SystemServiceActions::UninstallService() {
  DWORD error = UninstallDirect();
  if (error != ERROR_SUCCESS) ShowSetupError(kStringUnregisterFailed, error);
  return error;
}

uint32_t SystemServiceActions::StartOwnService(int32_t serviceFlag) {
  // A failed launch, a child's exit code and a timeout all come back as one code here; no box is
  // shown.
  if (!serviceFlag && IsUacActive()) return RunSelfElevated(u"/s /t+").code;
  return StartDirect();
}

uint32_t SystemServiceActions::StopOwnService(int32_t serviceFlag) {
  if (!serviceFlag && IsUacActive()) return RunSelfElevated(u"/s /t-").code;
  return StopDirect();
}

uint32_t SystemServiceActions::RestartOwnService() {
  // A stop that fails (the service was not running) still lets the start go.
  StopOwnService(1);
  WaitUntilStopped(stopWaitMs);
  // Tried even when the wait ran out; its result is the only one the caller gets.
  return StartDirect();
}

ServiceActions::Elevated SystemServiceActions::RunSelfElevated(std::u16string_view parameters) {
  // The launch structure holds bare pointers, so both strings must live in locals until the call
  // is done.
  std::u16string program = GetModulePath();
  std::u16string params(parameters);
  SHELLEXECUTEINFOW info;
  // Keeping the process handle is what makes the wait and the exit code possible; it also makes
  // this method responsible for closing it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = u"runas";
  info.lpFile = program.c_str();
  info.lpParameters = params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return Elevated{GetLastError(), false};
  // Stands when the wait times out: the code is STILL_ACTIVE (259) and finished is false, so
  // InstallService shows its own box. The child is not ended, only no longer watched.
  Elevated run{STILL_ACTIVE, false};
  if (WaitForSingleObject(info.hProcess, elevatedWaitMs) == WAIT_OBJECT_0) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    run = Elevated{code, true};
  }
  CloseHandle(info.hProcess);
  return run;
}

void SystemServiceActions::ShowSetupError(uint32_t stringId, uint32_t errorCode) {
  std::u16string text = SetupErrorText(stringId, errorCode);
  std::u16string caption(LoadServiceString(kStringAppTitle));
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_TASKMODAL | MB_ICONWARNING);
}

// The qualified name reaches the helper outside the class; unqualified, the method would call
// itself.
bool SystemServiceActions::IsUacActive() { return qiro::IsUacActive() != 0; }

void SystemServiceActions::RunServiceDispatcher() {
  // The pair of nulls marks the end of the table for the dispatcher.
  SERVICE_TABLE_ENTRYW table[] = {{kServiceName, &ServiceMainEntry}, {nullptr, nullptr}};
  StartServiceCtrlDispatcherW(table);  // returns when the service has stopped
}

bool SystemServiceActions::ServiceWindowExists() { return FindWindowW(kStaticClass, kMainWindowName) != nullptr; }

void SystemServiceActions::RunForeground() {
  // Must be set before the loop starts, since window creation reads it to decide whether signals
  // are turned into stop messages. The log is closed last because the loop's end still writes to
  // it.
  service_.foreground = true;
  ServiceMainLoop(service_);
  CloseLog(service_.log);
}

}  // namespace qiro::service
