// Whether the file at a path may no longer be the file that was there when
// the watch began: removed, replaced by another file, moved away, or its
// folder moved or removed. The kernel reports such changes (inotify) to one
// queue per process, so asking costs one read of that queue, usually empty,
// instead of a walk of the path. Where the kernel cannot watch the file
// (limits reached, a file system without notifications) the watch answers
// "changed" every time and the caller looks at the path itself.
#pragma once

#include <cstdint>
#include <string>

namespace qiro::gisstore {

class FileWatch {
 public:
  // Watches nothing: Changed() is always true.
  FileWatch() = default;
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(FileWatch&& other) noexcept;
  FileWatch& operator=(FileWatch&& other) noexcept;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // True once the file's links, the file itself or its folder changed since
  // the watch began (also for changes that keep the path as it was, such as
  // a new mode: the caller then looks again and watches anew).
  bool Changed() const;

 private:
  void Release();

  int file_ = -1;  // watch descriptors, -1: none
  int folder_ = -1;
  uint64_t fileEvents_ = 0;  // the counts of events when the watch began
  uint64_t folderEvents_ = 0;
  uint64_t generation_ = 0;  // of the queue the watches belong to
};

}  // namespace qiro::gisstore
