/*
 * Answers whether service control needs an elevated run, and starts programs through the shell's
 * "runas" verb to collect their exit code. The answer is worked out on the first call and then
 * kept behind a mutex, which the test reset shares. RunElevated only supplies the tool's path;
 * RunElevatedProgram does the start, the wait and the closing of the handle.
 */
#include "common/helpers/Elevation.h"

#include <mutex>

#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Sync.h"
#include "platform/win32/SystemInfo.h"

namespace qiro {
namespace {

using namespace win32;

std::mutex g_uacMutex;
// -1 means not worked out yet; read and written only under g_uacMutex.
int g_uacActive = -1;

// The system's policy as the Windows design reads it.
int UacPolicy() {
  if (!IsWindowsVersionOrGreater(6, 0, 0)) return 0;
  // An older shell library answers before the registry is read, so EnableLUA 0 has no effect
  // there.
  if (GetShellLibraryVersion() < 0x00050000) return 1;
  DWORD value = 0, size = sizeof(value), type = 0;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", u"EnableLUA",
                  &type, &value, &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return 1;
  return value != 0 ? 1 : 0;
}

}  // namespace

int IsUacActive() {
  std::lock_guard lock(g_uacMutex);
  // The lock is held during the registry reads, so simultaneous first callers wait and share one
  // answer.
  if (g_uacActive == -1) g_uacActive = UacPolicy() && IsElevationThroughHelper() ? 1 : 0;
  return g_uacActive;
}

std::u16string ServiceControlToolPath() { return GetProgramFolder() + u"/qiro-sc"; }

DWORD RunElevated(HWND owner, std::u16string_view parameters, DWORD timeoutMs) {
  return RunElevatedProgram(owner, ServiceControlToolPath(), parameters, timeoutMs);
}

DWORD RunElevatedProgram(HWND owner, const std::u16string& program, std::u16string_view parameters, DWORD timeoutMs) {
  // lpParameters needs a terminated string, which a view does not promise.
  std::u16string params(parameters);
  SHELLEXECUTEINFOW info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = u"runas";
  info.lpFile = program.c_str();
  info.lpParameters = params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return GetLastError();
  // A start that gave no process to wait on is an error, not an exit code.
  if (!info.hProcess) return ERROR_INVALID_HANDLE;
  WaitForSingleObject(info.hProcess, timeoutMs);
  // After a timeout the exit code still reads STILL_ACTIVE (259); closing the handle does not end
  // the program.
  DWORD code = STILL_ACTIVE;
  if (!GetExitCodeProcess(info.hProcess, &code)) code = GetLastError();
  CloseHandle(info.hProcess);
  return code;
}

namespace test {
void ResetIsUacActive() {
  std::lock_guard lock(g_uacMutex);
  g_uacActive = -1;
}
}  // namespace test

}  // namespace qiro
