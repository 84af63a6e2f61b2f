// Facts about the "system" that the programs test: the Windows version, the
// shell library version, the process priority. They come from the registry
// store (defaults: version 6.1, shell library 6.0), so tests can set them.
#pragma once

#include "platform/win32/Types.h"

namespace qiro::win32 {

// Low byte: major version; next byte: minor version (build number 0).
DWORD GetVersion();
// The version test of the form "6.0 SP0 or later".
BOOL IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePack);
// Version of the shell library whose SHGetValueW the helpers use: major in
// the high word, minor in the low word.
DWORD GetShellLibraryVersion();

HANDLE GetCurrentProcess();  // a pseudo handle usable with SetPriorityClass
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
// Best effort (a nice value; raising priority needs privileges): TRUE even
// when the system keeps the old priority.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);

}  // namespace qiro::win32
