/*
 * Drives a plain blocking TCP socket so that tests can send partial or malformed bytes. The
 * constructor connects, sending and reading share the one descriptor, and the destructor closes
 * it. Both read methods run the same poll-and-receive loop under one deadline, and that loop also
 * records whether the connection ended.
 */
#include "service/httpserv/tests/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qiro::service::httpserv::testing {

int FreeLoopbackPort() {
  // Binding to port 0 lets the kernel choose a port, which getsockname then reports.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

RawClient::RawClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
}

bool RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

void RawClient::ResetOnClose() {
  // Linger switched on with zero seconds makes the later close drop unsent data and send a reset.
  linger reset{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void RawClient::EndSending() { shutdown(fd_, SHUT_WR); }

std::string RawClient::ReadUntilClosed(std::chrono::milliseconds timeout) { return ReadUntil({}, timeout); }

std::string RawClient::ReadUntil(std::string_view until, std::chrono::milliseconds timeout) {
  std::string bytes;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // An empty `until` would be found at once, so it is tested first and means reading to the end.
  while (until.empty() || bytes.find(until) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0) break;
    int ready = poll(&p, 1, int(left.count()));
    // Signals of the test runner interrupt the wait, not the read.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset counts as closed just like an orderly end; a timeout leaves the flag as it was.
    if (n <= 0) {
      closedByServer_ = true;
      break;
    }
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

}  // namespace qiro::service::httpserv::testing
