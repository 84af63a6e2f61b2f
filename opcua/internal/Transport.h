#pragma once
// opc.tcp transport: endpoint URLs, the Hello/Acknowledge/Error messages,
// chunk headers, chunk assembly and the non-blocking socket under them.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "opcua/StatusCode.h"
#include "opcua/internal/Binary.h"

namespace qiro::opcua {

using Clock = std::chrono::steady_clock;

struct EndpointUrl {
  std::string host;  // without brackets for IPv6 literals
  uint16_t port = 4840;
  std::string path;  // "" or starting with '/'
};

// Parses "opc.tcp://host[:port][/path]" (host may be "[v6]"); the scheme is
// matched ignoring case. BadTcpEndpointUrlInvalid when malformed.
StatusCode parseEndpointUrl(std::string_view url, EndpointUrl& out);

// Message and chunk types of the chunk header.
inline constexpr uint32_t kTcpHeaderSize = 8;
inline constexpr uint32_t kMinBufferSize = 8192;
inline constexpr size_t kMaxEndpointUrlLength = 4096;

struct HelloMessage {
  uint32_t protocolVersion = 0;
  uint32_t receiveBufferSize = 0;
  uint32_t sendBufferSize = 0;
  uint32_t maxMessageSize = 0;
  uint32_t maxChunkCount = 0;
  std::string endpointUrl;
  QIRO_UA_FIELDS(protocolVersion, receiveBufferSize, sendBufferSize, maxMessageSize, maxChunkCount, endpointUrl)
};

struct AcknowledgeMessage {
  uint32_t protocolVersion = 0;
  uint32_t receiveBufferSize = 0;
  uint32_t sendBufferSize = 0;
  uint32_t maxMessageSize = 0;
  uint32_t maxChunkCount = 0;
  QIRO_UA_FIELDS(protocolVersion, receiveBufferSize, sendBufferSize, maxMessageSize, maxChunkCount)
};

struct ErrorMessage {
  StatusCode error;
  std::string reason;
  QIRO_UA_FIELDS(error, reason)
};

struct ChunkHeader {
  char messageType[3] = {};
  char chunkType = 0;  // 'F' final, 'C' intermediate, 'A' abort
  uint32_t messageSize = 0;

  bool is(const char type[4]) const {
    return messageType[0] == type[0] && messageType[1] == type[1] && messageType[2] == type[2];
  }
};

// Reads the 8-byte header at the start of `bytes` (which must hold 8 bytes).
ChunkHeader readChunkHeader(const uint8_t* bytes);

// Starts a chunk of `type` ("MSG", "OPN" ...) and `chunkType`; the size is
// patched by finishChunk.
void beginChunk(binary::Writer& w, const char type[4], char chunkType);
void finishChunk(binary::Writer& w, size_t chunkStart);

struct ChunkLimits {
  uint32_t maxMessageSize = 0;  // 0: no limit of its own
  uint32_t maxChunkCount = 0;   // 0: no limit of its own
  size_t maxOpenMessages = 64;  // messages being assembled at once
};

// Joins the chunk bodies of one message, per request id, within limits.
class ChunkAssembler {
 public:
  using Limits = ChunkLimits;
  enum class Result { Incomplete, Complete, Aborted, Error };

  ChunkAssembler() = default;
  explicit ChunkAssembler(Limits limits) : limits_(limits) {}

  // Adds one chunk body. Complete: `message` is the whole body. Aborted: the
  // sender gave up on the message; `status` is its reason. Error: a limit was
  // broken (`status` says which); the message is dropped.
  Result add(uint32_t requestId, char chunkType, std::string_view body, std::string& message, StatusCode& status);
  size_t openMessages() const { return open_.size(); }
  void clear() { open_.clear(); }

 private:
  struct Partial {
    std::string body;
    uint32_t chunks = 0;
  };
  Limits limits_;
  std::map<uint32_t, Partial> open_;
};

// A non-blocking TCP connection with an output queue.
class TcpSocket {
 public:
  TcpSocket() = default;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket() { close(); }

  // Resolves and connects, bounded by `deadline`. BadConnectionRejected when
  // refused, BadTimeout at the deadline, BadTcpEndpointUrlInvalid when the host
  // cannot be resolved.
  StatusCode connect(const std::string& host, uint16_t port, Clock::time_point deadline);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Queues bytes and writes what the socket takes now; false when the connection broke.
  bool send(std::string_view bytes);
  // Writes queued bytes; false when the connection broke.
  bool flush();
  bool hasPendingOutput() const { return outPos_ < out_.size(); }

  // Waits up to `timeoutMs` until input is readable (or queued output can be
  // written, which it then writes). False when the connection broke.
  bool wait(int timeoutMs, bool& readable);
  // Appends what is readable to `in`, up to `maxBytes`. Returns false when the
  // peer closed or the connection broke.
  bool receive(std::string& in, size_t maxBytes);

 private:
  int fd_ = -1;
  std::string out_;
  size_t outPos_ = 0;
};

}  // namespace qiro::opcua
