// A thread with a message loop that plays the service's loop thread: it owns
// the command window and handles the hand-overs while it pumps.
#pragma once

#include <functional>
#include <future>
#include <thread>

#include "platform/win32/Messages.h"
#include "platform/win32/Sync.h"

namespace qiro::service::httpserv::testing {

class LoopThread {
 public:
  LoopThread() {
    std::promise<uint32_t> ready;
    auto id = ready.get_future();
    thread_ = std::thread([&ready] {
      win32::MSG msg{};
      // Asking for a message makes the queue before anyone posts to it.
      win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_NOREMOVE);
      ready.set_value(win32::GetCurrentThreadId());
      while (win32::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == kRunMessage) {
          auto* fn = reinterpret_cast<std::function<void()>*>(msg.lParam);
          (*fn)();
          delete fn;
        } else {
          win32::DispatchMessageW(&msg);
        }
      }
    });
    threadId_ = id.get();
  }
  ~LoopThread() {
    Post([] { win32::PostQuitMessage(0); });
    thread_.join();
  }

  uint32_t threadId() const { return threadId_; }

  // Runs `fn` on the loop thread without waiting for it.
  void Post(std::function<void()> fn) {
    win32::PostThreadMessageW(threadId_, kRunMessage, 0, win32::LPARAM(new std::function<void()>(std::move(fn))));
  }
  // Runs `fn` on the loop thread and waits for it.
  void Run(const std::function<void()>& fn) {
    std::promise<void> done;
    Post([&] {
      fn();
      done.set_value();
    });
    done.get_future().get();
  }

 private:
  static constexpr win32::UINT kRunMessage = win32::WM_APP + 1;
  std::thread thread_;
  uint32_t threadId_ = 0;
};

}  // namespace qiro::service::httpserv::testing
