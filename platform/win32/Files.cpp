/*
 * Implements Win32-style file and directory calls on top of POSIX. Paths arrive as UTF-16, are
 * converted to UTF-8 for the system call, and most failures are reported through the thread's last
 * error. A search reads the whole directory when it is opened and keeps the matching names in an
 * object behind a handle. Later steps walk that list until it runs out, and FindClose gives the
 * handle back.
 */
#include "platform/win32/Files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Internal.h"
#include "platform/win32/PlatformRoot.h"

namespace qiro::win32 {
namespace {

// A null path becomes an empty string, which keeps text conversion away from a null pointer.
std::string Utf8(LPCWSTR path) { return path ? text::Utf16ToUtf8(path) : std::string(); }

void FillFindData(const std::string& full, const std::string& name, WIN32_FIND_DATAW* data) {
  struct stat st {};
  // stat follows symbolic links, so a link is described by its target.
  stat(full.c_str(), &st);
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  ULONGLONG ft = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // The 64-bit time is split into its low and high halves, in that order.
  data->ftLastWriteTime = FILETIME{DWORD(ft), DWORD(ft >> 32)};
  data->nFileSizeHigh = DWORD(ULONGLONG(st.st_size) >> 32);
  data->nFileSizeLow = DWORD(st.st_size);
  data->cFileName = text::Utf8ToUtf16(name);
}

// A listing taken at FindFirstFileW; FindNextFileW walks it.
class FindObject : public detail::KernelObject {
 public:
  // A search handle is never signaled, so it gives a wait nothing to complete on.
  bool IsSignaled() const override { return false; }
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

}  // namespace

BOOL SHGetSpecialFolderPathW(HWND, std::u16string& path, int csidl, BOOL create) {
  // One folder id is supported; any other is refused and `path` stays as it was.
  if (csidl != CSIDL_COMMON_APPDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string folder = PlatformPath("var/lib");
  if (create && !EnsureDirectory(folder, 0755)) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  path = text::Utf8ToUtf16(folder);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  struct stat st {};
  if (!path || stat(Utf8(path).c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Read-only here means that this process may not write the file; it is not a stored attribute.
  // Directories have already returned above and are not tested.
  return access(Utf8(path).c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  if (!path || mkdir(Utf8(path).c_str(), 0777) != 0) {
    // For mkdir, ENOENT means that a parent is missing, which Win32 reports as a path and not a
    // file that was not found.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryModeW(LPCWSTR path, unsigned mode) {
  if (!CreateDirectoryW(path, nullptr)) return FALSE;
  // mkdir filters its mode through the umask, so the exact mode has to be set afterwards.
  chmod(Utf8(path).c_str(), mode);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  if (!path || unlink(Utf8(path).c_str()) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  if (!path || rmdir(Utf8(path).c_str()) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// Bit 2 of `mode` asks for writing and bit 4 for reading; 0 tests existence alone. The outcome is
// in the return value and the last error is left alone.
int _waccess(LPCWSTR path, int mode) {
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return path && access(Utf8(path).c_str(), how) == 0 ? 0 : -1;
}

std::u16string GetCurrentDirectoryW() {
  std::string buffer(256, '\0');
  // ERANGE means the buffer is too small, so it doubles from 256 to 512 and so on; any other error
  // ends the call with an empty result.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno();
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the buffer at the terminator getcwd wrote, or the padding would become part of the path.
  buffer.resize(buffer.find('\0'));
  return text::Utf8ToUtf16(buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (!path || chdir(Utf8(path).c_str()) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::string full = Utf8(pattern);
  auto slash = full.find_last_of('/');
  auto object = std::make_shared<FindObject>();
  object->folder = slash == std::string::npos ? "." : full.substr(0, slash ? slash : 1);
  std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
  DIR* dir = opendir(object->folder.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // These two entries are skipped, so a mask of "*" on an empty folder reports no file.
    if (name == "." || name == "..") continue;
    if (fnmatch(mask.c_str(), entry->d_name, 0) == 0) object->names.push_back(entry->d_name);
  }
  closedir(dir);
  if (object->names.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = detail::RegisterHandle(object);
  // The list is not empty, so this fills `data` with the first name and leaves `next` at 1.
  FindNextFileW(h, data);
  return h;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  std::shared_ptr<FindObject> object;
  {
    detail::Lock lock(detail::StateMutex());
    // The shared pointer keeps the listing alive after the lock is released, even if the handle is
    // closed meanwhile. A handle of another kind casts to null.
    object = std::dynamic_pointer_cast<FindObject>(detail::LookupHandle(find));
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->next >= object->names.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const std::string& name = object->names[object->next++];
  FillFindData(object->folder + "/" + name, name, data);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  detail::Lock lock(detail::StateMutex());
  // The type is checked before the release, so a handle of another kind is refused and stays open.
  // One lock spans both steps, so the handle cannot change between them.
  if (!std::dynamic_pointer_cast<FindObject>(detail::LookupHandle(find)) || !detail::ReleaseHandle(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace qiro::win32
