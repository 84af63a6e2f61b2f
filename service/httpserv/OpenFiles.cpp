/*
 * Derives a connection cap from the process's soft descriptor limit and counts open connections in
 * one atomic. A budget fixes its numbers when built, so raising the limit later does not change
 * it. Each successful TryTake needs one Give, whose unchecked subtraction would wrap a count of
 * zero.
 */
#include "service/httpserv/OpenFiles.h"

#include <sys/resource.h>

#include <algorithm>

namespace qiro::service::httpserv {

namespace {

constexpr size_t kReserve = 128;
constexpr size_t kMaxConnections = 1024;
constexpr size_t kMinConnections = 4;

}  // namespace

size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return OpenFileLimit();
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return OpenFileLimit();
}

size_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return size_t(limit.rlim_cur);
}

// With a limit of 1024 the reserve is 128 and the cap (1024 - 128) / 2 = 448.
ConnectionBudget::ConnectionBudget(size_t fdLimit)
    : ConnectionBudget(fdLimit, std::min(kReserve, fdLimit / 2),
                       std::clamp((fdLimit - std::min(kReserve, fdLimit / 2)) / 2, kMinConnections, kMaxConnections)) {}

ConnectionBudget::ConnectionBudget(size_t fdLimit, size_t reserve, size_t cap)
    : fdLimit_(fdLimit), reserve_(std::min(reserve, fdLimit)), cap_(cap) {}

std::shared_ptr<ConnectionBudget> ConnectionBudget::ForThisProcess() {
  return std::make_shared<ConnectionBudget>(OpenFileLimit());
}

bool ConnectionBudget::TryTake() {
  // A failed exchange reloads the count into now, so the cap is tested again before each retry.
  size_t now = open_.load();
  do {
    if (now >= cap_) return false;
  } while (!open_.compare_exchange_weak(now, now + 1));
  return true;
}

void ConnectionBudget::Give() { open_.fetch_sub(1); }

}  // namespace qiro::service::httpserv
