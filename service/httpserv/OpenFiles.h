// The command server's share of the process's file descriptors: the OPC
// clients and the layer databases must still be able to open theirs when
// many clients connect.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace qiro::service::httpserv {

// Raises the soft RLIMIT_NOFILE to the hard limit. The soft limit now.
size_t RaiseOpenFileLimit();
// The soft RLIMIT_NOFILE.
size_t OpenFileLimit();

// Connections all listeners of one command server hold together.
class ConnectionBudget {
 public:
  // `fdLimit`: the soft open-file limit. A reserve (128, at most half of the
  // limit) is never used for connections; of the rest the server takes at
  // most half, and never more than 1024.
  explicit ConnectionBudget(size_t fdLimit);
  ConnectionBudget(size_t fdLimit, size_t reserve, size_t cap);
  static std::shared_ptr<ConnectionBudget> ForThisProcess();

  size_t cap() const { return cap_; }
  size_t reserve() const { return reserve_; }
  // An accepted descriptor this high leaves too little of the reserve.
  bool IntoReserve(int fd) const { return size_t(fd) >= fdLimit_ - reserve_; }

  // False when the cap is reached.
  bool TryTake();
  void Give();
  size_t open() const { return open_.load(); }

 private:
  size_t fdLimit_;
  size_t reserve_;
  size_t cap_;
  std::atomic<size_t> open_{0};
};

}  // namespace qiro::service::httpserv
