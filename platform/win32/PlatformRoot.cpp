#include "platform/win32/PlatformRoot.h"

#include <sys/stat.h>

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
  if (path.back() != '/') path += '/';
  path += relative;
  return path;
}

bool EnsureDirectory(const std::string& path, mode_t mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0 && !EnsureDirectory(path.substr(0, cut), mode))
    return false;
  if (mkdir(path.c_str(), mode) == 0) {
    chmod(path.c_str(), mode);  // not narrowed by the umask
    return true;
  }
  // Another thread or process may have created it meanwhile.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qiro::win32
