/*
 * Keeps the status handle and an optional reporter in two atomics, so they may be set and read on
 * different threads without a lock. Until a handle is stored, a report returns before it builds a
 * status; a reporter, when set, takes the place of SetServiceStatus.
 */
#include "service/ServiceStatus.h"

#include <atomic>

namespace qiro::service {

using namespace win32;

namespace {
std::atomic<SERVICE_STATUS_HANDLE> g_statusHandle{nullptr};
std::atomic<ServiceStatusReporter> g_reporter{nullptr};
}  // namespace

void SetServiceStatusReporter(ServiceStatusReporter reporter) { g_reporter.store(reporter); }

void SetServiceStatusHandle(SERVICE_STATUS_HANDLE handle) { g_statusHandle.store(handle); }

void ReportServiceStatus(DWORD state) {
  SERVICE_STATUS_HANDLE handle = g_statusHandle.load();
  if (!handle) return;
  SERVICE_STATUS status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  if (ServiceStatusReporter reporter = g_reporter.load()) {
    reporter(handle, status);
  } else {
    SetServiceStatus(handle, &status);
  }
}

}  // namespace qiro::service
