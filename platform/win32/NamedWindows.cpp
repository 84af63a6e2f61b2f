#include "platform/win32/NamedWindows.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/Text.h"
#include "platform/win32/PlatformRoot.h"

namespace qiro::win32::detail {
namespace {

// Letters, digits, '-' and '_' stay; every other byte of the UTF-8 text
// becomes %XX, so any class and name give one safe file name.
void AppendEncoded(std::string& out, const std::u16string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text::Utf16ToUtf8(text::ToLowerCopy(text))) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string NamespaceFolder() { return PlatformPath("run/qiro"); }

std::string LockPath(const std::u16string& className, const std::u16string& name) {
  std::string file = "window.";
  AppendEncoded(file, className);
  file += '.';
  AppendEncoded(file, name);
  if (file.size() > 250) return {};  // beyond a file name: this process only
  return NamespaceFolder() + "/" + file;
}

}  // namespace

int LockWindowName(const std::u16string& className, const std::u16string& name) {
  std::string path = LockPath(className, name);
  if (path.empty() || !EnsureDirectory(NamespaceFolder(), 0755)) return -1;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void UnlockWindowName(int fd) {
  // The file stays: removing it could race with another process taking the
  // same name; an unlocked file means "no such window".
  if (fd >= 0) close(fd);
}

bool IsWindowNameLocked(const std::u16string& className, const std::u16string& name) {
  std::string path = LockPath(className, name);
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the shared lock when it was granted
  return locked;
}

}  // namespace qiro::win32::detail
