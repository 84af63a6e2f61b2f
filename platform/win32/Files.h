// Folders and files. Paths are POSIX paths in UTF-16 ('/' separates; a
// backslash is an ordinary character of a file name on Linux).
#pragma once

#include <string>

#include "platform/win32/Types.h"

namespace qiro::win32 {

constexpr int CSIDL_COMMON_APPDATA = 0x0023;
// CSIDL_COMMON_APPDATA is $QIRO_ROOT/var/lib (no trailing '/'), created when
// `create` is set and it is missing. FALSE for any other folder id.
BOOL SHGetSpecialFolderPathW(HWND owner, std::u16string& path, int csidl, BOOL create);

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// INVALID_FILE_ATTRIBUTES (with the error) when the path does not exist.
DWORD GetFileAttributesW(LPCWSTR path);

// mkdir with the umask's mode; ERROR_ALREADY_EXISTS when something of that
// name exists, ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL CreateDirectoryW(LPCWSTR path, void* security);
// The same with an explicit mode (not narrowed by the umask).
BOOL CreateDirectoryModeW(LPCWSTR path, unsigned mode);
BOOL DeleteFileW(LPCWSTR path);
BOOL RemoveDirectoryW(LPCWSTR path);

// _waccess: 0 when the path exists (mode 0) or allows the access (2 write,
// 4 read, 6 both); -1 otherwise.
int _waccess(LPCWSTR path, int mode);

std::u16string GetCurrentDirectoryW();
BOOL SetCurrentDirectoryW(LPCWSTR path);

// Directory listing with a pattern in the last component ('*' and '?').
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  std::u16string cFileName;  // the name only
};
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

}  // namespace qiro::win32
