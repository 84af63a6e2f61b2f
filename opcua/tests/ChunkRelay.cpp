/*
 * Relays connections on the loopback address chunk by chunk, letting callbacks change, drop or
 * delay what passes. One thread runs run(): it polls the sockets, hands received bytes to
 * forward(), and lets sendDue() send held chunks whose time has come. forward() cuts out whole
 * chunks, then applies the filter, the renumbering and the delay in that order. Each connection
 * keeps its own unfinished bytes, drop count and queue per direction. The filter and the delay run
 * on the relay's thread, so what they share with a test needs synchronisation, and must outlive
 * the relay.
 */
#include "ChunkRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

namespace qiro::opcua::test {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kSequenceAt = 16;  // header, channel id, token id
constexpr size_t kBodyAt = 24;      // then sequence number and request id

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The caller makes sure that four bytes are there from `at` on; nothing is checked here.
uint32_t u32At(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void putU32At(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// OPN chunks are left out because their security header has a variable length, so their sequence
// number has no fixed place.
bool hasSymmetricSequence(const std::string& chunk) {
  return chunk.size() >= kBodyAt && (chunk.compare(0, 3, "MSG") == 0 || chunk.compare(0, 3, "CLO") == 0);
}

}  // namespace

// In the arrays, index 0 is the way to the server and index 1 the way to the client; forward() and
// sendDue() must agree on this.
struct ChunkRelay::Connection {
  struct Held {
    std::chrono::steady_clock::time_point due;
    std::string chunk;
  };
  int client = -1, server = -1;
  std::string pending[2];    // bytes of an unfinished chunk, per direction
  uint32_t dropped[2] = {};  // chunks dropped, per direction
  std::deque<Held> held[2];  // chunks held back, in order, per direction
};

// The F marks a final chunk, so the parts before the last (MSGC) and aborts (MSGA) give an empty
// view. The view points into `chunk` and ends its life when the chunk is changed.
std::string_view unsecuredMessageBody(const std::string& chunk) {
  if (chunk.size() < kBodyAt || chunk.compare(0, 4, "MSGF") != 0) return {};
  return std::string_view(chunk).substr(kBodyAt);
}

void replaceUnsecuredMessageBody(std::string& chunk, std::string_view body) {
  if (unsecuredMessageBody(chunk).empty()) return;
  chunk.replace(kBodyAt, std::string::npos, body);
  // The size field counts the 24 bytes before the body too: a body of 100 bytes gives 124, written
  // as 7C 00 00 00.
  const uint32_t size = static_cast<uint32_t>(chunk.size());
  for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

ChunkRelay::ChunkRelay(int targetPort, Filter filter, Delay delay)
    : target_(targetPort), filter_(std::move(filter)), delay_(std::move(delay)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listenFd_, 8) == 0 &&
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
  // Started last, because run() uses the socket, the filter and the delay at once.
  thread_ = std::thread([this] { run(); });
}

ChunkRelay::~ChunkRelay() {
  // Chunks still held back when the thread ends are discarded, not sent.
  stop_ = true;
  thread_.join();
  close(listenFd_);
}

std::string ChunkRelay::url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_) + "/UA/QiroTest"; }

// Forwards the whole chunks of `data` (and of what came before it).
bool ChunkRelay::forward(Connection& c, Direction d, const char* data, size_t n) {
  const int way = d == Direction::ToServer ? 0 : 1;
  const int to = d == Direction::ToServer ? c.server : c.client;
  std::string& in = c.pending[way];
  in.append(data, n);
  while (in.size() >= kHeaderSize) {
    const uint32_t size = u32At(in, 4);
    if (size < kHeaderSize || in.size() < size) break;
    // The chunk is cut out as a copy, so the filter can change its length without touching the
    // bytes that follow.
    std::string chunk = in.substr(0, size);
    in.erase(0, size);
    if (filter_ && !filter_(d, chunk)) {
      // OPN and other chunks without a sequence number at the fixed place are not counted, as the
      // renumbering below could not be applied to them.
      if (hasSymmetricSequence(chunk)) ++c.dropped[way];
      continue;
    }
    // After one drop, a chunk numbered 53 goes out as 52. With nothing dropped the bytes stay as
    // they are, so secured chunks pass intact.
    if (c.dropped[way] && hasSymmetricSequence(chunk))
      putU32At(chunk, kSequenceAt, u32At(chunk, kSequenceAt) - c.dropped[way]);
    const int delayMs = delay_ ? delay_(d, chunk) : 0;
    std::deque<Connection::Held>& held = c.held[way];
    // A chunk without delay may go straight out only if nothing waits before it; otherwise it
    // would overtake the held ones.
    if (delayMs <= 0 && held.empty()) {
      if (!sendAll(to, chunk.data(), chunk.size())) return false;
      continue;
    }
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(delayMs, 0));
    // Due times never fall along the queue: if one chunk waits 2500 ms, a chunk arriving 10 ms
    // later without delay gets the same due time.
    if (!held.empty()) due = std::max(due, held.back().due);
    held.push_back({due, std::move(chunk)});
  }
  return true;
}

bool ChunkRelay::sendDue(Connection& c) {
  const auto now = std::chrono::steady_clock::now();
  for (int way = 0; way < 2; ++way) {
    const int to = way == 0 ? c.server : c.client;
    std::deque<Connection::Held>& held = c.held[way];
    // Due times do not fall along the queue, so looking at the front is enough.
    while (!held.empty() && held.front().due <= now) {
      if (!sendAll(to, held.front().chunk.data(), held.front().chunk.size())) return false;
      held.pop_front();
    }
  }
  return true;
}

int ChunkRelay::untilNextDue(const std::vector<Connection>& connections, int limit) {
  const auto now = std::chrono::steady_clock::now();
  // The remaining time is cut to whole milliseconds, so 1 is added: with 0.4 ms left, poll() waits
  // 1 ms instead of spinning on 0. A chunk overdue by more than that gives a negative number,
  // which is raised to 0, since a negative time out would make poll() wait without end.
  long long ms = limit;
  for (const Connection& c : connections)
    for (const auto& held : c.held)
      if (!held.empty())
        ms = std::min<long long>(
            ms, std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - now).count() + 1);
  return static_cast<int>(std::max<long long>(ms, 0));
}

void ChunkRelay::run() {
  std::vector<Connection> connections;
  auto drop = [](Connection& c) {
    close(c.client);
    close(c.server);
    c.client = c.server = -1;
  };
  while (!stop_) {
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (const auto& c : connections) {
      fds.push_back({c.client, POLLIN, 0});
      fds.push_back({c.server, POLLIN, 0});
    }
    const int ready = poll(fds.data(), fds.size(), untilNextDue(connections, 50));
    // Held chunks are sent even when no socket had an event, for the time out of poll() is what
    // wakes the thread for them.
    for (Connection& c : connections)
      if (c.client >= 0 && !sendDue(c)) drop(c);
    if (ready <= 0) {
      std::erase_if(connections, [](const Connection& c) { return c.client < 0; });
      continue;
    }
    // A connection accepted now was not polled: it is read from the next round.
    const size_t polled = connections.size();
    if (fds[0].revents & POLLIN) {
      Connection c;
      c.client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      c.server = c.client >= 0 ? connectTo(target_) : -1;
      if (c.server >= 0)
        connections.push_back(c);
      else if (c.client >= 0)
        close(c.client);
    }
    char buf[65536];
    for (size_t i = 0; i < polled; ++i) {
      Connection& c = connections[i];
      // The descriptors are copied before either way is served. If the first way drops the
      // connection, the copy of the second still names a closed socket, which is why the client is
      // checked again below.
      const struct {
        short events;
        int from;
        Direction d;
      } ways[] = {{fds[1 + 2 * i].revents, c.client, Direction::ToServer},
                  {fds[2 + 2 * i].revents, c.server, Direction::ToClient}};
      for (const auto& w : ways) {
        // Hang-up and error events count as well: recv() then reports the end or the error, and
        // the connection is dropped.
        if (!w.events || c.client < 0) continue;
        const ssize_t n = recv(w.from, buf, sizeof buf, 0);
        if (n <= 0 || !forward(c, w.d, buf, static_cast<size_t>(n))) drop(c);
      }
    }
    std::erase_if(connections, [](const Connection& c) { return c.client < 0; });
  }
  for (auto& c : connections) drop(c);
}

}  // namespace qiro::opcua::test
