// The running service: the loop on a hidden window whose timers drive all
// work, its window procedure, and the stop path shared by the service
// manager's control handler and the private stop message.
#pragma once

#include <string>

#include "platform/win32/Messages.h"
#include "platform/win32/Types.h"
#include "service/Scheduler.h"

namespace qiro::service {

struct ServiceObject;

inline constexpr char16_t kMainWindowName[] = u"QiroOPCServiceMain";

// Private stop message: the stop without the wait, on the loop thread.
inline constexpr win32::UINT WM_SVC_STOP = win32::WM_USER + 207;

// Runs the service until its hidden window is destroyed. False when the
// window could not be created (logged).
bool ServiceMainLoop(ServiceObject& service);
// Its parts: everything before the message loop (the hidden window, null
// when it could not be created), and everything after it.
win32::HWND StartServiceLoop(ServiceObject& service);
void FinishServiceLoop(ServiceObject& service);

win32::LRESULT ServiceWindowProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam);

// Stop steps shared by the control handler and WM_SVC_STOP: remember the
// request, report STOP_PENDING when under the service manager, and close the
// hidden window.
void RequestServiceStop(ServiceObject& service);

// "GMT+03 START QiroOPCService/..." and the start header of later days' files.
std::u16string StartHeaderText(const std::u16string& banner, const std::u16string& timeZone);

// Log callback given to the OPC DA bridge in debug mode.
void DaHelperLogCallback(const char16_t* line, void* context);

}  // namespace qiro::service
