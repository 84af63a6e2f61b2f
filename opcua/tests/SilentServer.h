#pragma once
// A server on 127.0.0.1 that takes TCP connections and never answers: a
// connect to it ends only by the client's time-out.

#include <string>
#include <vector>

namespace qiro::opcua::test {

class SilentServer {
 public:
  SilentServer();
  // Closes the connections taken and the listening socket.
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool listening() const { return listening_; }
  int port() const { return port_; }
  std::string url() const;
  // Takes the connections waiting to be accepted and keeps them open,
  // unanswered; how many it has taken so far.
  int takeConnections();
  // How many of the connections taken the client has closed (what they
  // sent is read and dropped).
  int closedByClient();

 private:
  int fd_ = -1;
  bool listening_ = false;
  int port_ = 0;
  std::vector<int> taken_;
};

}  // namespace qiro::opcua::test
