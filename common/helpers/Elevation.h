// User Account Control: whether service control needs an elevated run, and
// the elevated run of the service-control tool.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/Types.h"

namespace qiro {

// 1 when starting and stopping the service must go through an elevated run,
// else 0; worked out once per process. The policy of the system decides
// (Windows 6.0 or later, the shell library 5.0 or later, and the EnableLUA
// value of HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System";
// unreadable counts as on). With the policy on, the answer is 1 only for a
// caller that is not root and has an elevation helper configured: root needs
// no elevation, and without a helper there is nothing to elevate with.
int IsUacActive();

// The tool that plays "net" for services: qiro-sc in the program folder.
std::u16string ServiceControlToolPath();

// Runs the service-control tool elevated with `parameters` ("start
// QiroOPCService") and waits for it: its exit code, 259 (still active) when
// it has not ended within `timeoutMs`, or the error code of a failed start.
win32::DWORD RunElevated(win32::HWND owner, std::u16string_view parameters, win32::DWORD timeoutMs = 30000);
// The same for any absolute program (the service re-runs itself this way).
win32::DWORD RunElevatedProgram(win32::HWND owner, const std::u16string& program, std::u16string_view parameters,
                                win32::DWORD timeoutMs = 30000);

}  // namespace qiro

namespace qiro::test {
// Forgets the cached answer of IsUacActive.
void ResetIsUacActive();
}  // namespace qiro::test
