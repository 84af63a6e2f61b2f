// The hidden command window of the loop thread: connection threads hand each
// request to it with a bounded synchronous message, so that every command
// runs on the loop thread like a timer handler.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/win32/Messages.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace qiro::service::httpserv {

// wParam: the request, lParam: the response.
inline constexpr win32::UINT WM_HTTP_COMMAND = win32::WM_USER + 1;
// What the window procedure answers once it has dispatched a request; a
// hand-over released by the window's destruction gives 0.
inline constexpr win32::LRESULT kCommandDispatched = 1;

class CommandWindow {
 public:
  // `handOverTimeoutMs` bounds the wait until the loop thread takes a request.
  CommandWindow(std::string versionUtf8, unsigned handOverTimeoutMs);
  ~CommandWindow();
  CommandWindow(const CommandWindow&) = delete;
  CommandWindow& operator=(const CommandWindow&) = delete;

  // Loop thread: creates the window (once). False when it cannot be created.
  bool Create();
  // Loop thread: destroys it; waiting hand-overs are released, later ones
  // find no window.
  void Destroy();
  bool Exists() const { return hwnd_.load() != nullptr; }

  // Any thread: hands the request to the loop thread and waits. The response
  // is 404 when there is no window or the window went away before it
  // answered, 503 when the loop thread did not take it within the bound.
  void RouteToCommandWindow(const httplib::Request& request, httplib::Response& response) const;

  // Tests: called on the connection thread just before a hand-over.
  std::function<void()> beforeHandOver;

 private:
  static win32::LRESULT CommandWindowProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                                          win32::LPARAM lParam);

  const std::string versionUtf8_;
  const unsigned handOverTimeoutMs_;
  std::atomic<win32::HWND> hwnd_{nullptr};
};

}  // namespace qiro::service::httpserv
