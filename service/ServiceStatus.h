// The service's state as the service manager sees it.
#pragma once

#include "platform/win32/Services.h"

namespace qiro::service {

// Set by the service entry once its control handler is registered.
void SetServiceStatusHandle(win32::SERVICE_STATUS_HANDLE handle);

// Tests watch the reports; null: SetServiceStatus.
using ServiceStatusReporter = void (*)(win32::SERVICE_STATUS_HANDLE, const win32::SERVICE_STATUS&);
void SetServiceStatusReporter(ServiceStatusReporter reporter);

// Reports the state (own process, accepting stop and shutdown) when the
// service runs under the service manager; nothing in a foreground run.
void ReportServiceStatus(win32::DWORD state);

}  // namespace qiro::service
