// Processes: start an absolute program with an argument vector (posix_spawn,
// never a shell), wait, exit code; ShellExecuteExW with elevation through a
// configured helper.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace qiro::win32 {

// Starts `program` (an absolute path) with argv[0] = program followed by
// `args`. The handle is signalled when the process has ended; the process
// is reaped by this layer. Null on failure with the error: ERROR_FILE_NOT_FOUND
// (no such program), ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT,
// ERROR_INVALID_PARAMETER (a relative path).
HANDLE StartProcess(const std::u16string& program, const std::vector<std::u16string>& args, DWORD* processId = nullptr);
// STILL_ACTIVE (259) while the process runs; its exit code once it ended
// (128 + the signal number when a signal ended it).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);

// Windows rules for splitting a command line into arguments (blanks
// separate; double quotes group; backslashes escape only before a quote).
std::vector<std::u16string> CommandLineToArgv(std::u16string_view commandLine);

// ---- ShellExecuteExW ------------------------------------------------------
constexpr DWORD SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr DWORD SEE_MASK_NOASYNC = 0x00000100;
constexpr DWORD SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

struct SHELLEXECUTEINFOW {
  DWORD cbSize = sizeof(SHELLEXECUTEINFOW);
  DWORD fMask = 0;
  HWND hwnd = nullptr;
  LPCWSTR lpVerb = nullptr;        // null/"open", or "runas"
  LPCWSTR lpFile = nullptr;        // absolute path of the program
  LPCWSTR lpParameters = nullptr;  // split by CommandLineToArgv
  LPCWSTR lpDirectory = nullptr;   // not supported: must be null
  int nShow = SW_SHOWNORMAL;
  HINSTANCE hInstApp = nullptr;
  HANDLE hProcess = nullptr;  // with SEE_MASK_NOCLOSEPROCESS
};
// Runs lpFile with the parameters as argv. "runas": as root the program runs
// directly; otherwise through the elevation helper (helper, program,
// arguments...) when one is configured, else directly with the caller's
// rights. Never a shell and never a search of PATH: a relative lpFile fails
// with ERROR_FILE_NOT_FOUND.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// ---- elevation --------------------------------------------------------------
// True when the process runs as root (or as the test override says).
bool IsProcessElevated();
// The elevation helper: the absolute path in the registry store value
// HKLM "SOFTWARE\Qiro\Platform" "ElevationHelper" (for example pkexec);
// none when unset or not absolute.
std::optional<std::u16string> GetElevationHelper();
// Whether starting a program elevated goes through the helper: a caller that
// is not root and has a helper configured.
bool IsElevationThroughHelper();

}  // namespace qiro::win32

namespace qiro::win32::test {
// Overrides IsProcessElevated (nullopt: the real answer).
void SetProcessElevated(std::optional<bool> elevated);
}  // namespace qiro::win32::test
