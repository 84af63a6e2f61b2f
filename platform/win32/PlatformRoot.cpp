/*
 * Joins relative paths to a root taken from the environment, creates directories from the top
 * down, and replaces files by renaming a finished temporary file over them.
 */
#include "platform/win32/PlatformRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qiro::win32 {

std::string PlatformRoot() {
  const char* root = std::getenv("QIRO_ROOT");
  return (root && *root) ? std::string(root) : std::string("/");
}

std::string PlatformPath(std::string_view relative) {
  std::string path = PlatformRoot();
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  // The root is never empty, so back() is valid. A root of "/" gets no second slash: "run/qiro"
  // becomes "/run/qiro".
  if (path.back() != '/') path += '/';
  path += relative;
  return path;
}

bool EnsureDirectory(const std::string& path, mode_t mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto cut = path.find_last_of('/');
  // Parents come first, as mkdir creates one level only; the recursion ends at an existing entry
  // or just below "/".
  if (cut != std::string::npos && cut > 0 && !EnsureDirectory(path.substr(0, cut), mode)) return false;
  if (mkdir(path.c_str(), mode) == 0) {
    chmod(path.c_str(), mode);  // not narrowed by the umask
    return true;
  }
  // Another thread or process may have created it meanwhile.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, data.data(), data.size()) == ssize_t(data.size()) && fsync(fd) == 0;
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  saved = errno ? errno : saved;
  unlink(temp.c_str());
  // unlink may have changed errno, so the earlier value is put back for the caller.
  errno = saved;
  return false;
}

}  // namespace qiro::win32
