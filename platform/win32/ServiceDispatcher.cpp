// The service side of the service control manager: the dispatcher that
// serves controls while the service entry runs, the handler registration
// and status reports.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/ServiceFiles.h"
#include "platform/win32/Services.h"
#include "platform/win32/SignalRouter.h"

namespace qiro::win32 {
namespace {

// One service per process, as the system runs it.
struct Dispatcher {
  // Guards active, handler and status, which the service's own thread changes while the dispatcher
  // thread reads them. name and runFolder are set before that thread starts and are only read
  // afterwards.
  std::mutex mutex;
  // True from the moment a dispatcher claims the process until its cleanup; handler registration
  // and status reports are refused outside that span.
  bool active = false;
  std::u16string name;
  std::string runFolder;
  LPHANDLER_FUNCTION handler = nullptr;
  SERVICE_STATUS status;
};

// The object is never deleted, so a thread still running at process exit does not meet a destroyed
// mutex.
Dispatcher& State() {
  static Dispatcher* dispatcher = new Dispatcher;
  return *dispatcher;
}

// A non-null token to compare against, never dereferenced here; one value is enough for one
// service per process.
const auto kStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(uintptr_t(1));

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Returns a listening descriptor, or -1 with nothing left open. The path must fit sun_path with
// its terminating zero: with Linux's 108 bytes, 107 characters pass and 108 are refused.
int Listen(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A socket file left by an earlier run would make bind fail. The caller already holds the
  // service lock, so this does not take the path from a running instance.
  unlink(path.c_str());
  // The mode is set before listen, so no connection can succeed while the file still has its
  // default permissions.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Only root and the service's own user may control it.
bool PeerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // The kernel supplies these credentials, not the peer's message; if they cannot be read, the
  // peer is refused.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// Runs one control on this (the dispatcher's) thread; the reply error.
DWORD RunControl(DWORD control) {
  Dispatcher& d = State();
  LPHANDLER_FUNCTION handler;
  {
    std::lock_guard lock(d.mutex);
    handler = d.handler;
    // Answered without calling the handler, and even when none is registered: ServeConnection
    // sends the stored status with the reply.
    if (control == SERVICE_CONTROL_INTERROGATE) return ERROR_SUCCESS;
    if (!handler) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    DWORD state = d.status.dwCurrentState;
    if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    // Pending states are refused too, so a second stop sent during SERVICE_STOP_PENDING does not
    // reach the handler again.
    if (state != SERVICE_RUNNING) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    DWORD accepted = d.status.dwControlsAccepted;
    // With accepted = 0x1, a stop passes and a shutdown is refused, since it needs 0x4. Other
    // control codes are not checked and go to the handler.
    if ((control == SERVICE_CONTROL_STOP && !(accepted & SERVICE_ACCEPT_STOP)) ||
        (control == SERVICE_CONTROL_SHUTDOWN && !(accepted & SERVICE_ACCEPT_SHUTDOWN)))
      return ERROR_INVALID_SERVICE_CONTROL;
  }
  // Called with the mutex released, because a handler that calls SetServiceStatus takes the same
  // mutex and would deadlock.
  handler(control);
  return ERROR_SUCCESS;
}

void ServeConnection(int listener) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!PeerAllowed(fd)) {
    close(fd);
    return;
  }
  DWORD control = 0;
  pollfd p{fd, POLLIN, 0};
  // A peer that sends nothing within 5 seconds, or closes before a whole DWORD has arrived, gets
  // no reply. Connections are served one at a time, so the wait also delays other controls.
  if (poll(&p, 1, 5000) == 1 && recv(fd, &control, sizeof(control), MSG_WAITALL) == ssize_t(sizeof(control))) {
    detail::ControlReply reply{};
    reply.error = RunControl(control);
    {
      // Read after RunControl, so the reply carries whatever the handler has just reported.
      std::lock_guard lock(State().mutex);
      reply.status = State().status;
    }
    (void)!send(fd, &reply, sizeof(reply), MSG_NOSIGNAL);
  }
  close(fd);
}

}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  const char* nameEnv = std::getenv(detail::kServiceNameEnv);
  const char* readyEnv = std::getenv(detail::kServiceReadyFdEnv);
  if (!table || !table[0].lpServiceProc || !nameEnv || !readyEnv) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  Dispatcher& d = State();
  {
    std::lock_guard lock(d.mutex);
    if (d.active) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    d.active = true;
    d.name = text::Utf8ToUtf16(nameEnv);
    d.runFolder = detail::ServiceRunFolder(d.name);
    // Start-pending with no accepted controls: until the service reports SERVICE_RUNNING,
    // RunControl refuses everything but an interrogate.
    d.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
  }
  int readyFd = std::atoi(readyEnv);
  unsetenv(detail::kServiceNameEnv);  // not for the service's own children
  unsetenv(detail::kServiceReadyFdEnv);

  // The lock says "this service runs" for as long as the process lives.
  int lockFd = open(detail::ServiceLockPath(d.runFolder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int listener = -1;
  // The lock comes before Listen, which unlinks the socket path: a second process for the same
  // service fails here and leaves the first one's socket alone.
  if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0 ||
      (listener = Listen(detail::ServiceSocketPath(d.runFolder))) < 0) {
    if (lockFd >= 0) close(lockFd);
    close(readyFd);
    std::lock_guard lock(d.mutex);
    d.active = false;
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  // Written before the ready byte, so a status record is in place by the time readiness is
  // announced.
  detail::WriteServiceStatus(d.runFolder, d.status);
  (void)!write(readyFd, "1", 1);
  close(readyFd);

  int mainEnded = eventfd(0, EFD_CLOEXEC);
  int terminate = eventfd(0, EFD_CLOEXEC);
  // The callback runs on the signal bridge thread, so it only wakes the loop below; the control
  // handler itself stays on this thread.
  detail::RouteSignal(SIGTERM, [terminate](int) {
    uint64_t one = 1;
    (void)!write(terminate, &one, sizeof(one));
  });
  std::u16string name = d.name;
  // Capturing table and name by reference holds because this function joins the thread before it
  // returns.
  std::thread serviceMain([&table, &name, mainEnded] {
    char16_t* argv[] = {name.data(), nullptr};
    table[0].lpServiceProc(1, argv);
    uint64_t one = 1;
    (void)!write(mainEnded, &one, sizeof(one));
  });

  for (;;) {
    pollfd fds[] = {{mainEnded, POLLIN, 0}, {terminate, POLLIN, 0}, {listener, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    // Checked first: once the service entry has returned, waiting signals and connections are no
    // longer served.
    if (fds[0].revents) break;
    if (fds[1].revents) {
      // Reading resets the counter; otherwise poll would return at once forever. Several SIGTERMs
      // before this read become one shutdown.
      uint64_t n;
      (void)!read(terminate, &n, sizeof(n));
      RunControl(SERVICE_CONTROL_SHUTDOWN);
    }
    if (fds[2].revents) ServeConnection(listener);
  }
  serviceMain.join();
  // Must come before terminate is closed, as the callback writes to that descriptor.
  detail::RouteSignal(SIGTERM, nullptr);
  close(listener);
  unlink(detail::ServiceSocketPath(d.runFolder).c_str());
  {
    std::lock_guard lock(d.mutex);
    // Covers an entry that returned without reporting a stop; the exit codes stay as last
    // reported.
    if (d.status.dwCurrentState != SERVICE_STOPPED) {
      d.status.dwCurrentState = SERVICE_STOPPED;
      detail::WriteServiceStatus(d.runFolder, d.status);
    }
    d.active = false;
    d.handler = nullptr;
  }
  close(mainEnded);
  close(terminate);
  // Releases the service lock, after the socket is gone and the stopped status is recorded, so
  // whoever finds the lock free finds the files in their final state.
  close(lockFd);
  detail::ForgetServiceIfDeleted(name);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler) {
  Dispatcher& d = State();
  std::lock_guard lock(d.mutex);
  if (!d.active || !serviceName || !text::EqualsNoCase(serviceName, d.name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  // A null handler is stored as well; RunControl then refuses controls other than interrogate.
  d.handler = handler;
  return kStatusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
  Dispatcher& d = State();
  std::lock_guard lock(d.mutex);
  if (handle != kStatusHandle || !d.active || !status) return Fail(ERROR_INVALID_HANDLE);
  d.status = *status;
  // Written while the mutex is held, so concurrent reports reach the file in the same order as
  // they reach d.status.
  detail::WriteServiceStatus(d.runFolder, d.status);
  return TRUE;
}

}  // namespace qiro::win32
