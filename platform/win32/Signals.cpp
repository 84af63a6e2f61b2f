#include "platform/win32/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win32/Messages.h"
#include "platform/win32/SignalRouter.h"

namespace qiro::win32 {
namespace {

// Descriptors of the self-pipe; written by the handler only.
int g_pipe[2] = {-1, -1};

void OnSignal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

class Router {
 public:
  static Router& Instance() {
    static Router* router = new Router;  // the bridge thread runs for the process's life
    return *router;
  }

  void Set(int signo, std::function<void(int)> callback) {
    std::lock_guard lock(mutex_);
    if (callback) {
      callbacks_[signo] = std::move(callback);
      struct sigaction sa {};
      sa.sa_handler = &OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(signo, &sa, nullptr);
    } else {
      callbacks_.erase(signo);
      signal(signo, SIG_DFL);
    }
  }

 private:
  Router() {
    if (pipe2(g_pipe, O_CLOEXEC) == 0) std::thread([this] { Run(); }).detach();
  }

  void Run() {
    unsigned char byte;
    for (;;) {
      ssize_t n = read(g_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::function<void(int)> callback;
      {
        std::lock_guard lock(mutex_);
        auto it = callbacks_.find(byte);
        if (it != callbacks_.end()) callback = it->second;
      }
      if (callback) callback(byte);
    }
  }

  std::mutex mutex_;
  std::map<int, std::function<void(int)>> callbacks_;
};

// SIGPIPE would end the process on a write to a closed socket, SIGXFSZ on a
// write past the file-size limit; such writes report EPIPE or EFBIG instead.
[[maybe_unused]] const bool g_writeSignalsIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  return true;
}();

}  // namespace

namespace detail {
void RouteSignal(int signo, std::function<void(int)> callback) { Router::Instance().Set(signo, std::move(callback)); }
}  // namespace detail

BOOL PostOnSignal(HWND hwnd, UINT msg) {
  for (int signo : {SIGINT, SIGTERM}) {
    if (!hwnd) {
      detail::RouteSignal(signo, nullptr);
      continue;
    }
    detail::RouteSignal(signo, [hwnd, msg](int s) { PostMessageW(hwnd, msg, WPARAM(s), 0); });
  }
  return TRUE;
}

}  // namespace qiro::win32
