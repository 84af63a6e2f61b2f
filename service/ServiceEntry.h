// The service as the service manager runs it: the entry the dispatcher
// calls and the control handler.
#pragma once

#include "platform/win32/Services.h"

namespace qiro::service {

struct ServiceObject;

void ServiceMainEntry(win32::DWORD argc, char16_t** argv);
// Stop and shutdown: STOP_PENDING, close the hidden window, wait (at most
// 30 s) until the service has stopped. Other controls are ignored.
void ServiceControlHandler(win32::DWORD control);

// The entry after its handler is registered: RUNNING, the configuration,
// the loop, the log closed, STOPPED, then the stop event.
void RunServiceEntry(ServiceObject& service, win32::SERVICE_STATUS_HANDLE handle);

}  // namespace qiro::service
