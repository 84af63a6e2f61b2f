/*
 * Runs the service under the service manager, from handler registration to the stopped state. The
 * handler asks the loop to stop and then waits on an event that the entry sets once the log is
 * closed and STOPPED is reported.
 */
#include "service/ServiceEntry.h"

#include <atomic>

#include "platform/com/Activation.h"
#include "platform/win32/Sync.h"
#include "service/ServiceConfig.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"
#include "service/ServiceStatus.h"
#include "service/log/DailyLog.h"

namespace qiro::service {

using namespace win32;

namespace {
constexpr DWORD kStopWaitMs = 30000;
// Signalled when the service has stopped; never closed, so a handler that
// is about to wait still finds it.
std::atomic<HANDLE> g_stopEvent{nullptr};
}  // namespace

void RunServiceEntry(ServiceObject& service, SERVICE_STATUS_HANDLE handle) {
  HANDLE stopEvent = g_stopEvent.load();
  if (!stopEvent) {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_stopEvent.store(stopEvent);
  }
  // The event is manual-reset and reused; it is cleared before RUNNING is reported, so a stop
  // cannot pass on an earlier run's signal.
  ResetEvent(stopEvent);
  SetServiceStatusHandle(handle);
  ReportServiceStatus(SERVICE_RUNNING);  // no start-pending state
  HRESULT com = CoInitialize(nullptr);
  LoadServiceConfig(service);
  ServiceMainLoop(service);
  CloseLog(service.log);
  // Only a successful initialization may be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  ReportServiceStatus(SERVICE_STOPPED);
  SetEvent(stopEvent);
}

void ServiceMainEntry(DWORD /*argc*/, char16_t** /*argv*/) {
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerW(kServiceName, &ServiceControlHandler);
  if (!handle || !g_service) return;
  RunServiceEntry(*g_service, handle);
}

void ServiceControlHandler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) return;
  if (g_service) RequestServiceStop(*g_service);
  // Without an event no entry has begun, so there is nothing to wait for.
  if (HANDLE stopEvent = g_stopEvent.load()) WaitForSingleObject(stopEvent, kStopWaitMs);
}

}  // namespace qiro::service
