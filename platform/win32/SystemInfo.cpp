/*
 * Answers version questions from DWORD values under HKEY_LOCAL_MACHINE, read again on each call
 * through one helper that returns a built-in default when a value can't be read or has another
 * type. The "or later" test builds on the packed value of GetVersion. The priority call leaves the
 * registry alone and maps the priority class to a nice value for the caller.
 */
#include "platform/win32/SystemInfo.h"

#include <sys/resource.h>

#include "platform/win32/Errors.h"
#include "platform/win32/Registry.h"

namespace qiro::win32 {
namespace {

DWORD ReadMachineDword(LPCWSTR key, LPCWSTR name, DWORD fallback) {
  DWORD value = 0, size = sizeof(value), type = 0;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, key, name, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD)
    return fallback;
  return value;
}

constexpr LPCWSTR kVersionKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

DWORD GetVersion() {
  DWORD major = ReadMachineDword(kVersionKey, u"CurrentMajorVersionNumber", 6) & 0xFF;
  DWORD minor = ReadMachineDword(kVersionKey, u"CurrentMinorVersionNumber", 1) & 0xFF;
  return major | (minor << 8);
}

BOOL IsWindowsVersionOrGreater(WORD major, WORD minor, WORD) {
  DWORD v = GetVersion();
  // Swaps the bytes so that the major version weighs most: the default 6.1 is 0x0106 from
  // GetVersion and 0x0601 here, which passes a test for 6.0 (0x0600).
  DWORD have = ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
  return have >= ((DWORD(major) << 8) | minor) ? TRUE : FALSE;
}

DWORD GetShellLibraryVersion() { return ReadMachineDword(u"SOFTWARE\\Qiro\\Platform", u"ShlwapiVersion", 0x00060000); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  setpriority(PRIO_PROCESS, 0, priorityClass == HIGH_PRIORITY_CLASS ? -10 : 0);
  return TRUE;
}

}  // namespace qiro::win32
