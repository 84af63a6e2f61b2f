#include "standins/gis/store/FileWatch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace qiro::gisstore {

namespace {

// A link count that changes (removed, or replaced by a rename over it), the
// file moved away, or deleted; for the folder, moved away or deleted.
constexpr uint32_t kFileEvents = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

std::atomic<bool> notificationsAlive{false};

// The process's queue of change events, and how many events each watch saw.
class Notifications {
 public:
  static Notifications& Instance() {
    static Notifications instance;
    return instance;
  }

  // Adds a watch (shared by every FileWatch of the same file); -1 when the
  // kernel gives none.
  int Add(const std::string& path, uint32_t mask, uint64_t& events, uint64_t& generation) {
    std::lock_guard lock(mutex_);
    if (!Ready()) return -1;
    Drain();  // what happened before counts as seen
    const int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
    if (wd < 0) return -1;
    Watch& watch = watches_[wd];
    ++watch.users;
    events = watch.events;
    generation = generation_;
    return wd;
  }

  void Remove(int wd, uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;  // a queue this process no longer has
    auto found = watches_.find(wd);
    if (found == watches_.end() || --found->second.users > 0) return;
    ::inotify_rm_watch(fd_, wd);
    watches_.erase(found);
  }

  // True when either watch saw events beyond the counts given.
  bool Changed(const int (&wd)[2], const uint64_t (&events)[2], uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!Ready() || generation != generation_) return true;
    Drain();
    for (int i = 0; i < 2; ++i) {
      auto found = watches_.find(wd[i]);
      if (found == watches_.end() || found->second.events != events[i]) return true;
    }
    return false;
  }

 private:
  Notifications() {
    // A child process must not read its parent's queue: it starts its own.
    ::pthread_atfork(nullptr, nullptr, [] { Instance().forked_ = true; });
    notificationsAlive = true;
  }
  ~Notifications() {
    notificationsAlive = false;
    if (fd_ >= 0) ::close(fd_);
  }

  bool Ready() {
    if (forked_) {
      forked_ = false;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      failed_ = false;
      watches_.clear();
      ++generation_;
    }
    if (fd_ < 0 && !failed_) {
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      failed_ = fd_ < 0;
    }
    return fd_ >= 0;
  }

  void Drain() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: nothing more
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) {
          for (auto& [wd, watch] : watches_) ++watch.events;  // events were lost: every file counts as changed
        } else if (auto found = watches_.find(event->wd); found != watches_.end()) {
          ++found->second.events;  // IN_IGNORED too: the kernel dropped the watch
        }
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  }

  struct Watch {
    int users = 0;
    uint64_t events = 0;
  };
  std::mutex mutex_;
  int fd_ = -1;
  bool failed_ = false;
  std::atomic<bool> forked_{false};
  uint64_t generation_ = 1;
  std::map<int, Watch> watches_;
};

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

FileWatch::FileWatch(const std::string& path) {
  Notifications& n = Notifications::Instance();
  uint64_t generation = 0;
  folder_ = n.Add(FolderOf(path), kFolderEvents, folderEvents_, generation);
  if (folder_ < 0) return;
  generation_ = generation;
  file_ = n.Add(path, kFileEvents, fileEvents_, generation);
  if (file_ < 0 || generation != generation_) Release();
}

FileWatch::~FileWatch() { Release(); }

FileWatch::FileWatch(FileWatch&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
      folder_(std::exchange(other.folder_, -1)),
      fileEvents_(other.fileEvents_),
      folderEvents_(other.folderEvents_),
      generation_(other.generation_) {}

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept {
  if (this != &other) {
    Release();
    file_ = std::exchange(other.file_, -1);
    folder_ = std::exchange(other.folder_, -1);
    fileEvents_ = other.fileEvents_;
    folderEvents_ = other.folderEvents_;
    generation_ = other.generation_;
  }
  return *this;
}

void FileWatch::Release() {
  if (notificationsAlive) {
    if (file_ >= 0) Notifications::Instance().Remove(file_, generation_);
    if (folder_ >= 0) Notifications::Instance().Remove(folder_, generation_);
  }
  file_ = folder_ = -1;
}

bool FileWatch::Changed() const {
  if (file_ < 0 || folder_ < 0 || !notificationsAlive) return true;
  return Notifications::Instance().Changed({file_, folder_}, {fileEvents_, folderEvents_}, generation_);
}

}  // namespace qiro::gisstore
