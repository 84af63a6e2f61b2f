/*
 * Carries a request from a connection thread to the loop thread and back with a synchronous window
 * message. RouteToCommandWindow sends the addresses of the request and the response, and
 * CommandWindowProc, run by the thread that created the window, has the command table fill the
 * response in. The atomic window handle tells senders whether there is a window to send to.
 */
#include "service/httpserv/CommandWindow.h"

#include <httplib.h>

#include "platform/win32/Errors.h"
#include "service/httpserv/CommandTable.h"

namespace qiro::service::httpserv {

using namespace win32;

CommandWindow::CommandWindow(std::string versionUtf8, unsigned handOverTimeoutMs)
    : versionUtf8_(std::move(versionUtf8)), handOverTimeoutMs_(handOverTimeoutMs) {}

CommandWindow::~CommandWindow() { Destroy(); }

bool CommandWindow::Create() {
  if (hwnd_.load()) return true;
  HWND hwnd = CreateWindowExW(0, kStaticClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return false;
  // The object pointer is stored before the procedure is swapped in and the handle published, so
  // no command message can reach the procedure without it.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(&CommandWindowProc));
  hwnd_.store(hwnd);
  return true;
}

void CommandWindow::Destroy() {
  // The exchange clears the handle before the window goes, and makes a second call, such as the
  // destructor's after an explicit Destroy, do nothing.
  if (HWND hwnd = hwnd_.exchange(nullptr)) DestroyWindow(hwnd);
}

void CommandWindow::RouteToCommandWindow(const httplib::Request& request, httplib::Response& response) const {
  if (beforeHandOver) beforeHandOver();
  DWORD_PTR result = 0;
  HWND hwnd = hwnd_.load();
  // A handle that died meanwhile fails like no window at all.
  LRESULT sent = hwnd ? SendMessageTimeoutW(hwnd, WM_HTTP_COMMAND, WPARAM(&request), LPARAM(&response), SMTO_NORMAL,
                                            handOverTimeoutMs_, &result)
                      : 0;
  if (sent && result == DWORD_PTR(kCommandDispatched)) return;
  bool timedOut = hwnd && !sent && GetLastError() == ERROR_TIMEOUT;
  // Whatever the window may have begun, an unanswered request is never an
  // empty 200.
  response.body.clear();
  response.status = timedOut ? 503 : 404;
}

LRESULT CommandWindow::CommandWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_HTTP_COMMAND) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* self = reinterpret_cast<const CommandWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  auto* request = reinterpret_cast<const httplib::Request*>(wParam);
  auto* response = reinterpret_cast<httplib::Response*>(lParam);
  if (!self || !request || !response) return 0;
  DispatchCommand(*request, *response, self->versionUtf8_);
  return kCommandDispatched;
}

}  // namespace qiro::service::httpserv
