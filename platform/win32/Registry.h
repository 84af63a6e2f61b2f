// The registry: a file-backed store under the platform root.
//   HKEY_LOCAL_MACHINE  $QIRO_ROOT/var/lib/qiro/registry/machine.json
//   HKEY_CURRENT_USER   $QIRO_ROOT/var/lib/qiro/registry/users/<uid>.json
// Key and value names compare without case. Values are REG_SZ or REG_DWORD.
// Writes are atomic (temporary file, fsync, rename) under a file lock, so
// several processes may share the store. Some values have built-in defaults
// that a stored value overrides (see README).
#pragma once

#include "platform/win32/Types.h"

namespace qiro::win32 {

using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002));

// Results are Win32 error codes (ERROR_SUCCESS = 0).
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPCWSTR keyClass, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition);
// REG_SZ data comes as UTF-16 with its terminating null. `data` null asks for
// the size; a buffer too small gives ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
// REG_SZ: UTF-16 bytes (a terminating null is optional); REG_DWORD: 4 bytes.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
LONG RegCloseKey(HKEY key);

// Reads one value of a subkey in one call.
DWORD SHGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD* type, void* data, DWORD* dataSize);

}  // namespace qiro::win32
