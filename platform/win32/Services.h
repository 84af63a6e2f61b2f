// The service control manager, as a stand-in of our own.
//
// Database: one JSON record per service in $QIRO_ROOT/var/lib/qiro/services
// (name, display name, start type, the command line). Changing it, starting
// and stopping need write access to that folder (root on a real system).
// StartServiceW runs the stored command line directly (Windows splitting
// rules, absolute program, no shell) in a session of its own, and returns
// once the program's StartServiceCtrlDispatcherW is listening (bounded,
// 30 s). The service process listens for controls on a Unix socket in its
// 0700 run folder $QIRO_ROOT/run/qiro/services/<name>, accepts only peers
// with its own uid or root (SO_PEERCRED), and runs the control handler on the
// dispatcher thread. Its reported status is kept in that folder; a process
// that is gone reads as stopped. SIGTERM to a service process arrives as
// SERVICE_CONTROL_SHUTDOWN.
#pragma once

#include <string>

#include "platform/win32/Types.h"

namespace qiro::win32 {

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;
struct SC_LOCK__;
using SC_LOCK = SC_LOCK__*;
struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__*;

constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x4;

struct SERVICE_STATUS {
  DWORD dwServiceType = 0;
  DWORD dwCurrentState = 0;
  DWORD dwControlsAccepted = 0;
  DWORD dwWin32ExitCode = 0;
  DWORD dwServiceSpecificExitCode = 0;
  DWORD dwCheckPoint = 0;
  DWORD dwWaitHint = 0;
};

struct QUERY_SERVICE_CONFIGW {
  DWORD dwServiceType = 0;
  DWORD dwStartType = 0;
  DWORD dwErrorControl = 0;
  std::u16string lpBinaryPathName;
  std::u16string lpServiceStartName;
  std::u16string lpDisplayName;
};

// ---- the controlling side -------------------------------------------------
// Only the local machine and the active database (both null or empty).
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD access);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access);
// Load-order group, tag, dependencies and password are not kept; the account
// is recorded only. ERROR_SERVICE_EXISTS for a name already in use.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR loadOrderGroup,
                         DWORD* tagId, LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password);
// SERVICE_NO_CHANGE and null texts leave a setting as it is.
BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, DWORD* tagId, LPCWSTR dependencies,
                          LPCWSTR serviceStartName, LPCWSTR password, LPCWSTR displayName);
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config);
BOOL DeleteService(SC_HANDLE service);
// Arguments are not passed on: the service entry gets only the service name.
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
// Waits (bounded, 60 s) until the service's handler has returned.
// ERROR_SERVICE_NOT_ACTIVE when it does not run.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
BOOL CloseServiceHandle(SC_HANDLE handle);
SC_LOCK LockServiceDatabase(SC_HANDLE manager);

// Closes a manager or service handle on every way out.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE h) : h_(h) {}
  ~ServiceHandle() {
    if (h_) CloseServiceHandle(h_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  SC_HANDLE h_;
};
BOOL UnlockServiceDatabase(SC_LOCK lock);

// ---- the service side -----------------------------------------------------
using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, char16_t** argv);
struct SERVICE_TABLE_ENTRYW {
  LPCWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};
using LPHANDLER_FUNCTION = void (*)(DWORD control);

// Runs the first entry of the table (ended by a null entry) on a thread of
// its own and serves controls on the calling thread until it returns.
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the program was not started
// by StartServiceW.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

}  // namespace qiro::win32
