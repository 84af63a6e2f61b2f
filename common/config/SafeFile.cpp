#include "common/config/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qiro {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a deferred write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// Keeps owner and group of the file being replaced. Without the right to
// give the owner away, keeping the group is enough for the accounts sharing
// the file; losing the group is not.
bool TakeOwnership(int fd, const struct stat& old) {
  if (old.st_uid == ::geteuid() && old.st_gid == ::getegid()) return true;
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  return ::fchown(fd, uid_t(-1), old.st_gid) == 0;
}

bool WriteTemporary(int fd, std::string_view bytes, const struct stat& old) {
  return TakeOwnership(fd, old) && ::fchmod(fd, old.st_mode & 07777) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
}

void SyncFolder(const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // best effort: not every file system supports it
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files of a replacement are ".<name>." and six characters of
// mkostemp's alphabet, in the folder of the file they replace.
constexpr size_t kTemporarySuffixLength = 6;

std::string TemporaryPrefix(const std::string& path) { return "." + BaseName(path) + "."; }

bool IsTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kTemporarySuffixLength || entry.substr(0, prefix.size()) != prefix) return false;
  for (char c : entry.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The file a path names, through symbolic links; nullopt when it cannot be
// resolved (a dangling link, a missing file).
std::optional<std::string> ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

void RemoveTemporariesOf(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = TemporaryPrefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, prefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

FileContent ReadWholeFile(const std::string& path, size_t maxBytes) {
  FileContent result;
  // Non-blocking, so that a FIFO is not waited on before it can be refused.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    result.error = errno;
    result.status = errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Unreadable;
    if (result.status == FileReadStatus::Unreadable) result.refusal = FileRefusal::Failed;
    return result;
  }
  auto refuse = [&result](FileRefusal why, int error = 0) {
    result.status = FileReadStatus::Unreadable;
    result.refusal = why;
    result.error = error;
    result.bytes.clear();
    return std::move(result);
  };
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return refuse(FileRefusal::Failed, errno);
  if (!S_ISREG(st.st_mode)) return refuse(FileRefusal::NotRegular);
  if (size_t(st.st_size) > maxBytes) return refuse(FileRefusal::TooLarge);
  // Read to the end: the size may have changed since fstat.
  std::string bytes(size_t(st.st_size) + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (bytes.size() > maxBytes) return refuse(FileRefusal::TooLarge);
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(FileRefusal::Failed, errno);
    if (n == 0) break;
    used += size_t(n);
  }
  if (used > maxBytes) return refuse(FileRefusal::TooLarge);
  bytes.resize(used);
  result.bytes = std::move(bytes);
  result.status = FileReadStatus::Ok;
  return result;
}

std::string FileRefusalText(const FileContent& content, size_t maxBytes) {
  switch (content.refusal) {
    case FileRefusal::None: break;
    case FileRefusal::NotRegular: return "not a regular file";
    case FileRefusal::TooLarge: return "larger than " + std::to_string(maxBytes) + " bytes";
    case FileRefusal::Failed: return std::strerror(content.error);
  }
  return {};
}

mode_t CredentialFileMode(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWGRP)) return 0660;
  return 0600;
}

bool CreateNewFile(const std::string& path, mode_t mode, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return false;
  ::fchmod(fd.get(), mode);  // the creation mode went through the umask
  const bool written = bytes.empty() || (WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0);
  if (fd.Close() && written) return true;
  const int error = errno;  // a part-written file is no copy of anything
  ::unlink(path.c_str());
  errno = error;
  return false;
}

void RemoveStaleTemporaries(const std::string& path) {
  if (const std::optional<std::string> target = ResolvedPath(path)) RemoveTemporariesOf(*target);
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  // A symbolic link stays a link: its target is replaced.
  const std::optional<std::string> target = ResolvedPath(path);
  if (!target) return false;
  struct stat old;
  if (::stat(target->c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
  // A file this process may not write stays as it is.
  if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;

  RemoveTemporariesOf(*target);
  const std::string folder = FolderOf(*target);
  std::string temp = folder + "/" + TemporaryPrefix(*target) + std::string(kTemporarySuffixLength, 'X');
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  const bool written = WriteTemporary(fd.get(), bytes, old);
  if (!fd.Close() || !written || ::rename(temp.c_str(), target->c_str()) != 0) {
    const int error = errno;  // the failure's, not the clean-up's
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace qiro
