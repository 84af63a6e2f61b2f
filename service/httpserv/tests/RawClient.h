// A bare TCP client for what a well-behaved HTTP client never sends.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qiro::service::httpserv::testing {

// A port on 127.0.0.1 that nobody listens on right now.
int FreeLoopbackPort();

class RawClient {
 public:
  explicit RawClient(int port);  // connects to 127.0.0.1:port
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends what the server takes; false once it takes no more.
  bool Send(std::string_view bytes);
  // No more to send (the server reads the end of the stream).
  void EndSending();
  // Reads until the server closes or `timeout` passes.
  std::string ReadUntilClosed(std::chrono::milliseconds timeout);
  // Reads until `bytes` hold `until` or the server closes or `timeout` passes.
  std::string ReadUntil(std::string_view until, std::chrono::milliseconds timeout);
  // Closing sends a reset: no TIME_WAIT left behind on this side.
  void ResetOnClose();
  // The server closed the connection (after what ReadUntil* returned).
  bool closedByServer() const { return closedByServer_; }

 private:
  int fd_ = -1;
  bool closedByServer_ = false;
};

}  // namespace qiro::service::httpserv::testing
