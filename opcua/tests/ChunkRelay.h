#pragma once
// A TCP relay on 127.0.0.1 that forwards opc.tcp connections to a server
// chunk by chunk. A filter sees every whole chunk, both ways, and may change
// or drop it. After a dropped chunk the relay renumbers the later MSG and CLO
// chunks of that direction, so that the receiver sees no gap in the sequence
// numbers (unsecured channels only: secured chunks cannot be renumbered).
// A delay may hold chunks back: a held chunk holds the later ones of its
// direction too, so that their order stays, as a slow peer's would.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qiro::opcua::test {

class ChunkRelay {
 public:
  enum class Direction { ToServer, ToClient };
  // Runs on the relay's thread; false drops the chunk.
  using Filter = std::function<bool(Direction, std::string& chunk)>;
  // Runs on the relay's thread after the filter: how long to hold the chunk (ms).
  using Delay = std::function<int(Direction, const std::string& chunk)>;

  ChunkRelay(int targetPort, Filter filter, Delay delay = nullptr);
  ~ChunkRelay();
  ChunkRelay(const ChunkRelay&) = delete;
  ChunkRelay& operator=(const ChunkRelay&) = delete;

  int port() const { return port_; }
  // The server's URL as seen through the relay.
  std::string url() const;

 private:
  struct Connection;
  void run();
  bool forward(Connection& c, Direction d, const char* data, size_t n);
  // Sends the held chunks that are due; false when a send failed.
  static bool sendDue(Connection& c);
  // Milliseconds until the next held chunk is due, at most `limit`.
  static int untilNextDue(const std::vector<Connection>& connections, int limit);

  int target_;
  Filter filter_;
  Delay delay_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The body of a single-chunk MSG of an unsecured channel (type id first);
// empty for other chunks.
std::string_view unsecuredMessageBody(const std::string& chunk);
// Puts `body` in place of the body of such a chunk and fixes its size.
void replaceUnsecuredMessageBody(std::string& chunk, std::string_view body);

}  // namespace qiro::opcua::test
