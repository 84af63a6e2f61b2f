#include "SilentServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qiro::opcua::test {

SilentServer::SilentServer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 64) == 0 &&
               getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  for (int fd : taken_) close(fd);
  if (fd_ >= 0) close(fd_);
}

std::string SilentServer::url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }

int SilentServer::takeConnections() {
  for (int fd; listening_ && (fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) taken_.push_back(fd);
  return int(taken_.size());
}

int SilentServer::closedByClient() {
  int closed = 0;
  for (int fd : taken_) {
    // What the client sent is read and dropped unanswered; its end reads as
    // 0 after that, or as a reset. Nothing more to read yet is EAGAIN.
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {}
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ++closed;
  }
  return closed;
}

}  // namespace qiro::opcua::test
