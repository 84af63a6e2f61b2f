#pragma once
// A secure channel over opc.tcp: Hello/Acknowledge, OpenSecureChannel with
// renewal (new nonces, new keys) before the token expires, message chunking
// both ways within the negotiated limits, sequence numbers and request ids,
// CloseSecureChannel; chunks signed and encrypted as its ChannelSecurity
// says. Single-threaded: it does work only inside its calls.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <memory>

#include "opcua/ChannelState.h"
#include "opcua/Limits.h"
#include "opcua/Log.h"
#include "opcua/Messages.h"
#include "opcua/SecurityPolicy.h"
#include "opcua/internal/ChannelSecurity.h"
#include "opcua/internal/Transport.h"

namespace qiro::opcua {

// One complete service message received on the channel.
struct IncomingMessage {
  uint32_t requestId = 0;
  std::string body;        // type NodeId followed by the encoded structure
  StatusCode abortStatus;  // non-Good: the server aborted this response
};

class SecureChannel {
 public:
  struct Settings {
    ConnectionLimits limits;
    uint32_t requestedLifetimeMs = 600000;
    binary::DecodeLimits decodeLimits;
    // Policy, mode, certificates and keys; none: policy None.
    std::shared_ptr<ChannelSecurity> security;
  };
  using StateListener = std::function<void(SecureChannelState)>;

  SecureChannel(const Logger& logger, StateListener onState);

  // Connects and opens the channel, bounded by `deadline`. The state
  // listener runs inside this and the other calls; it may close or reopen
  // the channel.
  StatusCode open(const std::string& url, const Settings& settings, Clock::time_point deadline);
  // Sends CloseSecureChannel when open, then closes the connection.
  void close();
  SecureChannelState state() const { return state_; }
  bool isOpen() const { return state_ == SecureChannelState::Open; }
  // Why the channel closed (Good after a close of our own).
  StatusCode closeStatus() const { return closeStatus_; }

  // Encodes `request` (type id + body) into MSG chunks and sends them.
  template <class Request>
  StatusCode send(const Request& request, uint32_t requestId) {
    std::string body;
    binary::Writer w(body);
    binary::encode(w, NodeId::makeNumeric(0, Request::kEncodingId));
    binary::encode(w, request);
    return sendMessage(body, requestId);
  }
  uint32_t nextRequestId() { return ++lastRequestId_ == 0 ? ++lastRequestId_ : lastRequestId_; }

  // Waits up to `timeoutMs` for input, reads it, and queues complete
  // messages. Renews the token when due. False when the channel is closed.
  bool pump(int timeoutMs);
  bool hasMessage() const { return !incoming_.empty(); }
  // A token renewal sent and not yet answered.
  bool renewing() const { return openRequestId_ != 0; }
  IncomingMessage popMessage();

  // Negotiated with the server.
  uint32_t sendChunkSize() const { return remote_.receiveBufferSize; }
  // The largest message body the server takes, by its MaxMessageSize and
  // MaxChunkCount; 0 when it names neither.
  size_t maxSendBody() const;
  const ChannelSecurity& security() const { return *security_; }

 private:
  StatusCode sendMessage(const std::string& body, uint32_t requestId);
  StatusCode sendOpen(SecurityTokenRequestType type);
  void processInput();
  StatusCode processChunk(const ChunkHeader& h, std::string_view chunk);
  StatusCode processAcknowledge(std::string_view body);
  StatusCode processOpenResponse(std::string_view chunk);
  StatusCode processMessage(const ChunkHeader& h, std::string_view chunk);
  StatusCode checkSequence(binary::Reader& r, uint32_t& requestId);
  StatusCode checkSender(const std::string& policyUri, const std::string& senderCertificate,
                         const std::string& thumbprint) const;
  void renewIfDue();
  void fail(StatusCode status);
  void setState(SecureChannelState s);

  Settings settings_;
  std::shared_ptr<ChannelSecurity> security_;
  std::string clientNonce_;  // of the OpenSecureChannel request in flight
  const Logger& logger_;
  StateListener onState_;
  SecureChannelState state_ = SecureChannelState::Fresh;
  StatusCode closeStatus_;
  TcpSocket socket_;
  std::string input_;
  std::deque<IncomingMessage> incoming_;
  ChunkAssembler assembler_;
  AcknowledgeMessage remote_;

  uint32_t channelId_ = 0;
  uint32_t tokenId_ = 0;
  Clock::time_point tokenRenewAt_;
  uint32_t openRequestId_ = 0;  // the OpenSecureChannel request in flight, 0 if none
  uint32_t sendSequence_ = 0;
  uint32_t receiveSequence_ = 0;
  bool haveReceiveSequence_ = false;
  uint32_t lastRequestId_ = 0;
  uint64_t generation_ = 0;  // counts opens and closes, so input handling notices them
};

}  // namespace qiro::opcua
