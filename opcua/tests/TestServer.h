#pragma once
// Starts the node-opcua test server on 127.0.0.1 with a free port, waits
// (bounded) until it listens, and stops it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qiro::opcua::test {

class TestServer {
 public:
  // `extraArgs` go to server.js, `nodeArgs` to node itself.
  explicit TestServer(std::vector<std::string> extraArgs = {}, std::vector<std::string> nodeArgs = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Starts on `port` (0: a free one). False with a reason in error().
  bool start(int port = 0);
  void stop();
  // Stops the server process (SIGSTOP) and lets it go on (SIGCONT): it keeps
  // its connections but answers nothing meanwhile.
  bool pause();
  bool resume();
  // Sends the server process a signal (SIGUSR2: room for subscriptions
  // again after --max-subscriptions).
  bool sendSignal(int signal);
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string url() const;
  const std::string& error() const { return error_; }
  // The folder of server.js and its node_modules.
  static std::string directory();

 private:
  std::vector<std::string> extraArgs_;
  std::vector<std::string> nodeArgs_;
  std::string pkiDir_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  std::string error_;
};

int freeLocalPort();

}  // namespace qiro::opcua::test
