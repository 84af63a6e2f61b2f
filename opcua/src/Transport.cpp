/*
 * Moves messages between client and server over TCP: it takes endpoint URLs apart, frames and
 * rejoins message chunks, and drives a non-blocking socket. An outgoing chunk is written between
 * beginChunk and finishChunk; TcpSocket::send queues bytes and sends what the kernel accepts, and
 * later calls to wait or flush send the rest. Incoming bytes are collected by receive, and
 * ChunkAssembler joins chunk bodies by request ID. A socket needs a successful connect first, and
 * close resets both it and its queue.
 */
#include "opcua/internal/Transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qiro::opcua {
namespace {

// Only s is folded to lower case, so prefix must already be in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] + 32) : s[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0 and not a negative number, which poll would take as "wait forever".
  // The upper bound, about 12 days, keeps the value within int.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

StatusCode parseEndpointUrl(std::string_view url, EndpointUrl& out) {
  constexpr std::string_view scheme = "opc.tcp://";
  if (url.size() > kMaxEndpointUrlLength || !startsWithNoCase(url, scheme)) return status::BadTcpEndpointUrlInvalid;
  std::string_view rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  std::string_view portText;
  // The colons of an IPv6 address are not port separators, so such a host comes in brackets:
  // [::1]:4841 gives host ::1 and port text 4841.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return status::BadTcpEndpointUrlInvalid;
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return status::BadTcpEndpointUrlInvalid;
      portText = after.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (out.host.empty()) return status::BadTcpEndpointUrlInvalid;
  // This default also holds when a colon is followed by nothing.
  out.port = 4840;
  if (!portText.empty()) {
    uint32_t port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return status::BadTcpEndpointUrlInvalid;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // Checking after each digit keeps the number from overflowing: it is at most 65535 before a
      // step and so at most 655359 after it.
      if (port > 65535) return status::BadTcpEndpointUrlInvalid;
    }
    if (port == 0) return status::BadTcpEndpointUrlInvalid;
    out.port = static_cast<uint16_t>(port);
  }
  return status::Good;
}

// The caller must provide at least 8 bytes. The size is copied in host byte order, which matches
// the little-endian wire format on little-endian machines.
ChunkHeader readChunkHeader(const uint8_t* bytes) {
  ChunkHeader h;
  std::memcpy(h.messageType, bytes, 3);
  h.chunkType = static_cast<char>(bytes[3]);
  std::memcpy(&h.messageSize, bytes + 4, 4);
  return h;
}

void beginChunk(binary::Writer& w, const char type[4], char chunkType) {
  w.bytes(type, 3);
  w.u8(static_cast<uint8_t>(chunkType));
  w.u32(0);  // size, patched by finishChunk
}

void finishChunk(binary::Writer& w, size_t chunkStart) {
  // The size field lies 4 bytes into the chunk and counts the 8 header bytes too: a body of 20
  // bytes gives 28. chunkStart must be the writer's size from just before beginChunk.
  w.patchU32(chunkStart + 4, static_cast<uint32_t>(w.size() - chunkStart));
}

ChunkAssembler::Result ChunkAssembler::add(uint32_t requestId, char chunkType, std::string_view body,
                                           std::string& message, StatusCode& status) {
  if (chunkType == 'A') {
    // An abort discards the parts collected so far; its body carries the reason, which becomes the
    // status.
    open_.erase(requestId);
    ErrorMessage err;
    binary::Reader r(body);
    binary::decode(r, err);
    status = r.ok() ? err.error : StatusCode(status::BadDecodingError);
    return Result::Aborted;
  }
  if (chunkType != 'F' && chunkType != 'C') {
    open_.erase(requestId);
    status = status::BadTcpMessageTypeInvalid;
    return Result::Error;
  }
  auto it = open_.find(requestId);
  if (it == open_.end()) {
    if (chunkType == 'F') {  // the common case: a message in one chunk
      // A limit of 0 means no limit for message size and chunk count.
      if (limits_.maxMessageSize && body.size() > limits_.maxMessageSize) {
        status = status::BadResponseTooLarge;
        return Result::Error;
      }
      message.assign(body);
      return Result::Complete;
    }
    // This bounds how many unfinished messages are held at once. Here 0 is not an exception: it
    // would refuse every message that starts with a 'C' chunk.
    if (open_.size() >= limits_.maxOpenMessages) {
      status = status::BadTcpNotEnoughResources;
      return Result::Error;
    }
    it = open_.emplace(requestId, Partial{}).first;
  }
  Partial& p = it->second;
  ++p.chunks;
  // Both limits are checked before the body is appended, so an oversized message is dropped
  // without being stored. With a limit of 3 chunks, the fourth fails.
  if ((limits_.maxChunkCount && p.chunks > limits_.maxChunkCount) ||
      (limits_.maxMessageSize && p.body.size() + body.size() > limits_.maxMessageSize)) {
    open_.erase(it);
    status = status::BadResponseTooLarge;
    return Result::Error;
  }
  p.body.append(body);
  if (chunkType == 'C') return Result::Incomplete;
  // The body must be moved out before the erase, which destroys the entry that p refers to.
  message = std::move(p.body);
  open_.erase(it);
  return Result::Complete;
}

StatusCode TcpSocket::connect(const std::string& host, uint16_t port, Clock::time_point deadline) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return status::BadTcpEndpointUrlInvalid;
  // This stands if no address accepts the connection.
  StatusCode result = status::BadConnectionRejected;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    // Small requests go out at once instead of being held back to be merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = poll(&p, 1, remainingMs(deadline));
      if (rc == 0) {
        ::close(fd);
        // All addresses share one deadline, so a timeout ends the whole attempt; there is no time
        // left for the next address.
        result = status::BadTimeout;
        break;
      }
      // Poll reports only that the attempt has ended; SO_ERROR tells whether it succeeded.
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = (rc > 0 && err == 0) ? 0 : -1;
    }
    if (rc == 0) {
      fd_ = fd;
      result = status::Good;
      break;
    }
    ::close(fd);
  }
  freeaddrinfo(list);
  return result;
}

void TcpSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Unsent bytes are dropped so that they do not go out on the next connection.
  out_.clear();
  outPos_ = 0;
}

// True means that the bytes were accepted, not that they are all sent; what remains waits in out_
// for wait or flush.
bool TcpSocket::send(std::string_view bytes) {
  if (fd_ < 0) return false;
  out_.append(bytes);
  return flush();
}

bool TcpSocket::flush() {
  while (fd_ >= 0 && outPos_ < out_.size()) {
    // MSG_NOSIGNAL turns writing to a closed connection into an error return instead of a SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL);
    if (n > 0) {
      outPos_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  if (outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
  } else if (outPos_ > (1u << 20)) {  // keep the queue from growing at its front
    // Erasing shifts all remaining bytes, so it is done only once more than 1 MiB at the front has
    // been sent.
    out_.erase(0, outPos_);
    outPos_ = 0;
  }
  return fd_ >= 0;
}

bool TcpSocket::wait(int timeoutMs, bool& readable) {
  readable = false;
  if (fd_ < 0) return false;
  // POLLOUT is asked for only with output pending; an idle socket is nearly always writable and
  // poll would return at once.
  pollfd p{fd_, static_cast<short>(POLLIN | (hasPendingOutput() ? POLLOUT : 0)), 0};
  const int rc = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  // An interrupted wait counts as one in which nothing happened.
  if (rc < 0) return errno == EINTR;
  if (rc == 0) return true;
  if (p.revents & POLLOUT) {
    if (!flush()) return false;
  }
  // Hangup and error are reported as readable so that the caller's next receive meets the end or
  // the error.
  readable = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return true;
}

// True means that the socket is drained or maxBytes is reached, false that the connection has
// ended. Bytes read before the end are already in the buffer, so they are there even when the
// result is false.
bool TcpSocket::receive(std::string& in, size_t maxBytes) {
  if (fd_ < 0) return false;
  char buf[65536];
  size_t total = 0;
  while (total < maxBytes) {
    const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, maxBytes - total), 0);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return false;  // closed by the peer
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
  return true;
}

}  // namespace qiro::opcua
