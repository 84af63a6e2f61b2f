/*
 * Client side of an OPC UA secure channel over TCP. open() connects, sends HEL and pumps until the
 * handshake ends: the ACK triggers an OPN request, and its response supplies the keys and token.
 * After that, pump() must be called regularly, because it reads the socket, cuts the input into
 * chunks, queues finished messages for popMessage() and renews the token. Errors found while
 * handling chunks travel back as status codes to processInput, which ends the connection through
 * fail(). State listeners run inside these calls and may close or reopen the channel, so
 * generation_ changes whenever a connection starts or ends.
 */
#include "opcua/internal/SecureChannel.h"

#include <algorithm>
#include <cstdio>

namespace qiro::opcua {
namespace {

// The part of a MSG or CLO chunk before the sequence header; the security calls get it as the
// offset where that header begins.
constexpr uint32_t kSymmetricHeaderSize = kTcpHeaderSize + 4 /*channel id*/ + 4 /*token id*/;
// Four bytes of sequence number and four of request id.
constexpr uint32_t kSequenceHeaderSize = 8;
// Sequence numbers wrap to a small value before reaching this (legacy rule).
constexpr uint32_t kSequenceWrapLimit = 4294966271u;
constexpr size_t kMaxReadPerPump = 4u << 20;

}  // namespace

SecureChannel::SecureChannel(const Logger& logger, StateListener onState)
    : logger_(logger), onState_(std::move(onState)) {}

// Calls the listener synchronously, and only on a real change. The listener may reenter the
// channel, so callers must not assume that members are as they were before.
void SecureChannel::setState(SecureChannelState s) {
  if (state_ == s) return;
  state_ = s;
  if (onState_) onState_(s);
}

// Ends the connection and records why. A second call after closing does nothing, so the first
// status stands. Messages already in incoming_ are kept and can still be popped.
void SecureChannel::fail(StatusCode status) {
  if (!socket_.isOpen() && state_ == SecureChannelState::Closed) return;
  closeStatus_ = status;
  logFormat(logger_, LogLevel::Warning, LogCategory::SecureChannel, "Connection closed with status %s", status.name());
  ++generation_;
  socket_.close();
  input_.clear();
  assembler_.clear();
  openRequestId_ = 0;
  // Comes last so the listener sees a fully reset channel and may call open() from within.
  setState(SecureChannelState::Closed);
}

// Blocks until the channel is open, has failed or the deadline passes; the one deadline covers
// both the TCP connect and the handshake. Any earlier connection and its unread messages are
// dropped, unless the URL does not parse, in which case the old socket is left alone.
StatusCode SecureChannel::open(const std::string& url, const Settings& settings, Clock::time_point deadline) {
  ++generation_;
  settings_ = settings;
  // Later code uses security_ without a null test, so a default object stands in when no settings
  // are given.
  security_ = settings_.security ? settings_.security : std::make_shared<ChannelSecurity>();
  assembler_ = ChunkAssembler({settings_.limits.maxMessageSize, settings_.limits.maxChunkCount, 64});
  EndpointUrl endpoint;
  if (StatusCode s = parseEndpointUrl(url, endpoint); s.isBad()) {
    logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel, "Invalid endpoint URL");
    return s;
  }
  socket_.close();
  input_.clear();
  incoming_.clear();
  assembler_.clear();
  closeStatus_ = status::Good;
  // A zero channelId_ means none is assigned yet; processOpenResponse accepts any id in that case
  // and insists on the same one afterwards.
  channelId_ = tokenId_ = 0;
  sendSequence_ = 0;
  // The server's first sequence number is taken as it comes, and checking starts with the second.
  haveReceiveSequence_ = false;
  // Set directly, so listeners are not told about Fresh.
  state_ = SecureChannelState::Fresh;

  logFormat(logger_, LogLevel::Info, LogCategory::SecureChannel, "Connecting to %s", url.c_str());
  if (StatusCode s = socket_.connect(endpoint.host, endpoint.port, deadline); s.isBad()) {
    closeStatus_ = s;
    logFormat(logger_, LogLevel::Warning, LogCategory::SecureChannel, "Could not connect to %s: %s", url.c_str(),
              s.name());
    setState(SecureChannelState::Closed);
    return s;
  }

  HelloMessage hello;
  hello.receiveBufferSize = settings_.limits.receiveBufferSize;
  hello.sendBufferSize = settings_.limits.sendBufferSize;
  hello.maxMessageSize = settings_.limits.maxMessageSize;
  hello.maxChunkCount = settings_.limits.maxChunkCount;
  hello.endpointUrl = url;
  std::string out;
  binary::Writer w(out);
  beginChunk(w, "HEL", 'F');
  binary::encode(w, hello);
  finishChunk(w, 0);
  if (!socket_.send(out)) {
    fail(status::BadConnectionClosed);
    return closeStatus_;
  }
  setState(SecureChannelState::HelSent);

  while (state_ != SecureChannelState::Open) {
    if (state_ == SecureChannelState::Closed)
      return closeStatus_.isBad() ? closeStatus_ : StatusCode(status::BadConnectionClosed);
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // The remaining time is cut to whole milliseconds, so less than one counts as expired.
    if (left <= 0) {
      fail(status::BadTimeout);
      return status::BadTimeout;
    }
    pump(left);
  }
  return status::Good;
}

// An open channel first sends CLO; in other states the socket is just closed. Errors on the way
// out are ignored because the connection ends regardless.
void SecureChannel::close() {
  if (state_ == SecureChannelState::Open) {
    setState(SecureChannelState::Closing);
    CloseSecureChannelRequest req;
    req.requestHeader.timestamp = DateTime::now();
    const uint32_t requestId = nextRequestId();
    std::string body;
    binary::Writer bw(body);
    binary::encode(bw, NodeId::makeNumeric(0, CloseSecureChannelRequest::kEncodingId));
    binary::encode(bw, req);
    std::string out;
    binary::Writer w(out);
    beginChunk(w, "CLO", 'F');
    w.u32(channelId_);
    w.u32(tokenId_);
    w.u32(++sendSequence_);
    w.u32(requestId);
    w.bytes(body.data(), body.size());
    if (security_->secureSymmetric(out, kSymmetricHeaderSize, tokenId_).isGood()) socket_.send(out);
    // Best effort: give the socket a moment to take the last bytes.
    bool readable;
    // At most ten waits of 10 ms, so a stalled peer delays closing by about 100 ms.
    for (int i = 0; i < 10 && socket_.hasPendingOutput(); ++i) socket_.wait(10, readable);
  }
  ++generation_;
  socket_.close();
  input_.clear();
  assembler_.clear();
  openRequestId_ = 0;
  // Good marks a deliberate close, in contrast to the error left by fail().
  closeStatus_ = status::Good;
  setState(SecureChannelState::Closed);
}

// Sends the request for a first token or a renewal and returns without waiting;
// processOpenResponse handles the answer. On error it has already called fail(), so callers need
// no cleanup.
StatusCode SecureChannel::sendOpen(SecurityTokenRequestType type) {
  OpenSecureChannelRequest req;
  req.requestHeader.timestamp = DateTime::now();
  req.requestType = type;
  req.securityMode = security_->isNone() ? MessageSecurityMode::None : security_->mode();
  req.requestedLifetime = settings_.requestedLifetimeMs;
  // Kept in a member because the keys are derived from both nonces once the response arrives.
  clientNonce_ = security_->makeNonce();
  req.clientNonce.data = clientNonce_;
  // Nonzero while a request is outstanding: it stops a second renewal and identifies the matching
  // response.
  openRequestId_ = nextRequestId();
  req.requestHeader.requestHandle = openRequestId_;

  std::string out;
  binary::Writer w(out);
  beginChunk(w, "OPN", 'F');
  w.u32(channelId_);
  binary::encode(w, security_->policyUri());
  if (security_->isNone()) {
    // A length of 0xFFFFFFFF is how OPC UA binary encodes a null byte string.
    w.u32(0xFFFFFFFFu);  // no sender certificate
    w.u32(0xFFFFFFFFu);  // no receiver thumbprint
  } else {
    binary::encode(w, security_->localCertificate().der());
    binary::encode(w, security_->remoteCertificate().thumbprint());
  }
  // Everything before this offset is header that the receiver must read before it can decrypt; the
  // security layer starts its work from here.
  const size_t sequenceStart = w.size();
  w.u32(++sendSequence_);
  w.u32(openRequestId_);
  binary::encode(w, NodeId::makeNumeric(0, OpenSecureChannelRequest::kEncodingId));
  binary::encode(w, req);
  // An OPN request must fit in one chunk, so it is refused and not split. The 8 sequence header
  // bytes are subtracted because the limit is for the body alone.
  if (out.size() - sequenceStart - kSequenceHeaderSize >
      security_->maxAsymmetricBody(remote_.receiveBufferSize, sequenceStart)) {
    fail(status::BadRequestTooLarge);
    return closeStatus_;
  }
  if (StatusCode s = security_->secureAsymmetric(out, sequenceStart); s.isBad()) {
    fail(s);
    return closeStatus_;
  }
  if (!socket_.send(out)) {
    fail(status::BadConnectionClosed);
    return closeStatus_;
  }
  logFormat(logger_, LogLevel::Debug, LogCategory::SecureChannel,
            type == SecurityTokenRequestType::Issue ? "OpenSecureChannel sent" : "Renewing the channel token");
  return status::Good;
}

// Largest body the server's limits allow, with 0 meaning no limit. If it announces no message size
// but 4 chunks, and 8000 body bytes fit in a chunk, the result is 32000.
size_t SecureChannel::maxSendBody() const {
  size_t limit = remote_.maxMessageSize;
  if (remote_.maxChunkCount && security_) {
    const size_t byChunks =
        size_t(remote_.maxChunkCount) * security_->maxSymmetricBody(remote_.receiveBufferSize, kSymmetricHeaderSize);
    limit = limit ? std::min(limit, byChunks) : byChunks;
  }
  return limit;
}

// Splits body into chunks and hands them to the socket in one send. Limits are checked before any
// sequence number is used, and a refused message leaves the channel open.
StatusCode SecureChannel::sendMessage(const std::string& body, uint32_t requestId) {
  if (state_ != SecureChannelState::Open) return status::BadSecureChannelClosed;
  const uint32_t overhead = kSymmetricHeaderSize + kSequenceHeaderSize;
  const size_t maxBody = security_->maxSymmetricBody(remote_.receiveBufferSize, kSymmetricHeaderSize);
  // Rounds up, with at least one chunk so that an empty body is still sent. With maxBody 8000,
  // 20000 bytes make chunks of 8000, 8000 and 4000, marked C, C and F.
  const size_t chunks = std::max<size_t>(1, (body.size() + maxBody - 1) / maxBody);
  if ((remote_.maxMessageSize && body.size() > remote_.maxMessageSize) ||
      (remote_.maxChunkCount && chunks > remote_.maxChunkCount))
    return status::BadRequestTooLarge;
  std::string out, chunk;
  out.reserve(body.size() + chunks * (overhead + 64));
  for (size_t i = 0, pos = 0; i < chunks; ++i) {
    const size_t n = std::min(maxBody, body.size() - pos);
    chunk.clear();
    binary::Writer w(chunk);
    beginChunk(w, "MSG", i + 1 == chunks ? 'F' : 'C');
    w.u32(channelId_);
    w.u32(tokenId_);
    // After 4294966271 the next number is 1, so 0 is never sent here.
    if (++sendSequence_ > kSequenceWrapLimit) sendSequence_ = 1;
    w.u32(sendSequence_);
    w.u32(requestId);
    w.bytes(body.data() + pos, n);
    // No chunk has reached the socket yet, so an error here leaves no half-sent message behind.
    if (StatusCode s = security_->secureSymmetric(chunk, kSymmetricHeaderSize, tokenId_); s.isBad()) return s;
    out += chunk;
    pos += n;
  }
  if (!socket_.send(out)) {
    fail(status::BadConnectionClosed);
    return closeStatus_;
  }
  return status::Good;
}

// Waits up to timeoutMs, handles what has arrived and returns whether the socket is still open.
// Finished messages are left in incoming_, and the reason for a closure in closeStatus_.
bool SecureChannel::pump(int timeoutMs) {
  if (!socket_.isOpen()) return false;
  renewIfDue();
  bool readable = false;
  if (!socket_.wait(timeoutMs, readable)) {
    fail(status::BadConnectionClosed);
    return false;
  }
  if (readable) {
    const bool alive = socket_.receive(input_, kMaxReadPerPump);
    processInput();  // what arrived before a close still counts
    // processInput may already have closed the socket with a more exact status.
    if (!alive && socket_.isOpen()) fail(status::BadConnectionClosed);
  }
  return socket_.isOpen();
}

// The queue must not be empty: front() on an empty one is undefined. Messages come out in the
// order they were completed.
IncomingMessage SecureChannel::popMessage() {
  IncomingMessage m = std::move(incoming_.front());
  incoming_.pop_front();
  return m;
}

// Handles every whole chunk in input_ and leaves a partial one for the next read. With 100 bytes
// buffered, a 60-byte chunk is processed; if the next header announces 70, the remaining 40 bytes
// stay. Bytes are erased once at the end, so views into input_ hold while chunks are handled.
void SecureChannel::processInput() {
  const uint64_t generation = generation_;
  size_t pos = 0;
  while (generation == generation_ && socket_.isOpen() && input_.size() - pos >= kTcpHeaderSize) {
    const ChunkHeader h = readChunkHeader(reinterpret_cast<const uint8_t*>(input_.data() + pos));
    // The lower bound guarantees that pos moves forward; the upper one keeps a false size from
    // making input_ grow while it waits for the rest.
    if (h.messageSize < kTcpHeaderSize || h.messageSize > settings_.limits.receiveBufferSize) {
      fail(status::BadTcpMessageTooLarge);
      break;
    }
    if (input_.size() - pos < h.messageSize) break;
    const StatusCode s = processChunk(h, std::string_view(input_).substr(pos, h.messageSize));
    // input_ may now be empty or belong to a new connection, so neither pos nor s may be applied
    // to it.
    if (generation != generation_) return;  // closed or reopened by a listener
    pos += h.messageSize;
    if (s.isBad()) {
      fail(s);
      break;
    }
  }
  if (generation == generation_ && socket_.isOpen()) input_.erase(0, pos);
}

// Any bad status returned from here closes the channel, so problems that concern one request alone
// must be reported as Good.
StatusCode SecureChannel::processChunk(const ChunkHeader& h, std::string_view chunk) {
  const std::string_view body = chunk.substr(kTcpHeaderSize);
  if (h.is("ACK")) {
    if (state_ != SecureChannelState::HelSent) return status::BadTcpMessageTypeInvalid;
    return processAcknowledge(body);
  }
  if (h.is("ERR")) {
    ErrorMessage err;
    binary::Reader r(body, settings_.decodeLimits);
    binary::decode(r, err);
    logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel, "The server sent an error: %s %.200s",
              err.error.name(), err.reason.c_str());
    // An ERR ends the connection whatever its code, so a code that is not bad, or could not be
    // read, is replaced by a general one.
    return err.error.isBad() ? err.error : StatusCode(status::BadTcpInternalError);
  }
  if (h.is("OPN")) return processOpenResponse(chunk);
  if (h.is("MSG")) return processMessage(h, chunk);
  if (h.is("CLO")) return status::BadSecureChannelClosed;
  return status::BadTcpMessageTypeInvalid;
}

StatusCode SecureChannel::processAcknowledge(std::string_view body) {
  AcknowledgeMessage ack;
  binary::Reader r(body, settings_.decodeLimits);
  binary::decode(r, ack);
  if (!r.ok()) return status::BadDecodingError;
  // The server's receive buffer bounds the chunks we send; its send buffer
  // must fit ours.
  if (ack.receiveBufferSize < kMinBufferSize || ack.sendBufferSize < kMinBufferSize ||
      ack.sendBufferSize > settings_.limits.receiveBufferSize)
    return status::BadConnectionRejected;
  // Our own send buffer is a limit too: if the server can take 65536 bytes and we send at most
  // 32768, chunks are sized for 32768.
  ack.receiveBufferSize = std::min(ack.receiveBufferSize, settings_.limits.sendBufferSize);
  // Must be stored before sendOpen, which checks its size against remote_.
  remote_ = ack;
  setState(SecureChannelState::AckReceived);
  if (StatusCode s = sendOpen(SecurityTokenRequestType::Issue); s.isBad()) return s;
  setState(SecureChannelState::OpnSent);
  return status::Good;
}

// Reads the sequence header and leaves r at the start of the body. OPN and MSG chunks share one
// counter, so every received chunk of either type must pass through here exactly once, in order of
// arrival.
StatusCode SecureChannel::checkSequence(binary::Reader& r, uint32_t& requestId) {
  const uint32_t seq = r.u32();
  requestId = r.u32();
  if (!r.ok()) return status::BadDecodingError;
  if (haveReceiveSequence_) {
    const bool next = seq == receiveSequence_ + 1;
    // Near the limit a restart below 1024 is accepted: 1 may follow 4294966000, but 5 after 3 is
    // an error.
    const bool wrapped = receiveSequence_ > kSequenceWrapLimit - 1024 && seq < 1024;
    if (!next && !wrapped) {
      logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel, "Sequence number %u after %u", seq,
                receiveSequence_);
      return status::BadSequenceNumberInvalid;
    }
  }
  receiveSequence_ = seq;
  haveReceiveSequence_ = true;
  return status::Good;
}

StatusCode SecureChannel::checkSender(const std::string& policyUri, const std::string& senderCertificate,
                                      const std::string& thumbprint) const {
  if (policyUri != security_->policyUri()) return status::BadSecurityPolicyRejected;
  // Without security there are no certificates to compare, so whatever was sent in those fields is
  // ignored.
  if (security_->isNone()) return status::Good;
  // The server must sign with the certificate we verified and encrypt for ours.
  Certificate sender;
  if (sender.parse(senderCertificate).isBad() || sender.der() != security_->remoteCertificate().der()) {
    logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel,
              "The server answered with a certificate other than its endpoint's");
    return status::BadCertificateInvalid;
  }
  if (thumbprint != security_->localCertificate().thumbprint()) return status::BadCertificateInvalid;
  return status::Good;
}

// Checks the clear header, then lets the security layer open the chunk, and only then reads the
// sequence header and body. It serves first issue and renewal alike.
StatusCode SecureChannel::processOpenResponse(std::string_view received) {
  // The fourth byte is the chunk type; the response must be a single final chunk.
  if (received[3] != 'F') return status::BadTcpMessageTypeInvalid;
  std::string chunk(received);
  binary::Reader header(std::string_view(chunk).substr(kTcpHeaderSize), settings_.decodeLimits);
  const uint32_t channelId = header.u32();
  std::string policyUri, senderCert, thumbprint;
  binary::decode(header, policyUri);
  binary::decode(header, senderCert);
  binary::decode(header, thumbprint);
  if (!header.ok()) return status::BadDecodingError;
  if (StatusCode s = checkSender(policyUri, senderCert, thumbprint); s.isBad()) return s;
  // What the header reader has not consumed starts at the sequence header.
  const size_t sequenceStart = chunk.size() - header.remaining();
  if (StatusCode s = security_->openAsymmetric(chunk, sequenceStart); s.isBad()) {
    logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel, "OpenSecureChannel response failed the checks");
    return s;
  }
  binary::Reader r(std::string_view(chunk).substr(sequenceStart), settings_.decodeLimits);
  uint32_t requestId = 0;
  if (StatusCode s = checkSequence(r, requestId); s.isBad()) return s;
  // Rejects a response nobody asked for as well as one to another request. Clearing the id next
  // means a repeated response fails too.
  if (openRequestId_ == 0 || requestId != openRequestId_) return status::BadSequenceNumberInvalid;
  openRequestId_ = 0;

  NodeId typeId;
  binary::decode(r, typeId);
  if (!r.ok()) return status::BadDecodingError;
  // A server that refuses the request may answer with a ServiceFault in place of the expected
  // type.
  if (typeId == NodeId::makeNumeric(0, ServiceFault::kEncodingId)) {
    ServiceFault fault;
    binary::decode(r, fault);
    const StatusCode s = fault.responseHeader.serviceResult;
    logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel, "OpenSecureChannel refused: %s", s.name());
    return s.isBad() ? s : StatusCode(status::BadSecureChannelClosed);
  }
  if (typeId != NodeId::makeNumeric(0, OpenSecureChannelResponse::kEncodingId)) return status::BadDecodingError;
  OpenSecureChannelResponse resp;
  binary::decode(r, resp);
  if (!r.ok()) return status::BadDecodingError;
  if (resp.responseHeader.serviceResult.isBad()) return resp.responseHeader.serviceResult;
  // The id in the header must agree with the one in the token, and a renewal must not move to
  // another channel.
  if (channelId != resp.securityToken.channelId || (channelId_ != 0 && channelId != channelId_))
    return status::BadSecureChannelIdInvalid;

  // Keys come before the switch of tokenId_, so sendMessage never uses a token that has no keys
  // yet.
  if (StatusCode s = security_->deriveKeys(resp.securityToken.tokenId, clientNonce_, resp.serverNonce.data); s.isBad())
    return s;
  channelId_ = channelId;
  tokenId_ = resp.securityToken.tokenId;
  // Renew at three quarters of the lifetime, as the protocol recommends.
  const uint32_t lifetime =
      resp.securityToken.revisedLifetime ? resp.securityToken.revisedLifetime : settings_.requestedLifetimeMs;
  // A lifetime of 3600000 ms gives renewal after 2700000 ms, or 45 minutes. The 64-bit cast keeps
  // the multiplication by 3 from overflowing.
  tokenRenewAt_ = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(lifetime) * 3 / 4);
  logFormat(logger_, LogLevel::Info, LogCategory::SecureChannel, "SecureChannel %u open with token %u, lifetime %u ms",
            channelId_, tokenId_, lifetime);
  // On a renewal the state is Open already, so listeners are not called again.
  setState(SecureChannelState::Open);
  return status::Good;
}

StatusCode SecureChannel::processMessage(const ChunkHeader& h, std::string_view received) {
  if (state_ != SecureChannelState::Open) return status::BadTcpMessageTypeInvalid;
  if (received.size() < kSymmetricHeaderSize) return status::BadDecodingError;
  binary::Reader header(received.substr(kTcpHeaderSize), settings_.decodeLimits);
  const uint32_t channelId = header.u32();
  const uint32_t tokenId = header.u32();
  if (channelId != channelId_) return status::BadSecureChannelIdInvalid;
  // The token is not compared with tokenId_, because around a renewal the server may still use the
  // previous one.
  if (!security_->knowsToken(tokenId)) return status::BadSecureChannelTokenUnknown;
  std::string chunk(received);
  if (StatusCode s = security_->openSymmetric(chunk, kSymmetricHeaderSize, tokenId); s.isBad()) {
    logFormat(logger_, LogLevel::Error, LogCategory::SecureChannel,
              "A message with token %u failed the security checks: %s", tokenId, s.name());
    return s;
  }
  binary::Reader r(std::string_view(chunk).substr(kSymmetricHeaderSize), settings_.decodeLimits);
  uint32_t requestId = 0;
  if (StatusCode s = checkSequence(r, requestId); s.isBad()) return s;
  // Points into the local chunk, so it is valid only until this method returns.
  const std::string_view body(reinterpret_cast<const char*>(r.position()), r.remaining());
  IncomingMessage m;
  m.requestId = requestId;
  StatusCode s;
  switch (assembler_.add(requestId, h.chunkType, body, m.body, s)) {
    case ChunkAssembler::Result::Incomplete: return status::Good;
    case ChunkAssembler::Result::Complete: incoming_.push_back(std::move(m)); return status::Good;
    case ChunkAssembler::Result::Aborted:
      // The abort is queued like a message so that whoever waits for this request learns of it.
      m.abortStatus = s.isBad() ? s : StatusCode(status::BadTcpInternalError);
      incoming_.push_back(std::move(m));
      return status::Good;
    case ChunkAssembler::Result::Error:
      // A response we cannot take fails its request, not the channel.
      logFormat(logger_, LogLevel::Warning, LogCategory::SecureChannel, "Response to request %u dropped: %s", requestId,
                s.name());
      m.abortStatus = s;
      incoming_.push_back(std::move(m));
      return status::Good;
  }
  return status::Good;
}

// Runs from pump() alone, so an idle channel must still be pumped to keep its token. Messages go
// on using the old token until the response arrives.
void SecureChannel::renewIfDue() {
  if (state_ != SecureChannelState::Open || openRequestId_ != 0 || Clock::now() < tokenRenewAt_) return;
  // The result can be ignored because sendOpen has already closed the channel on error.
  sendOpen(SecurityTokenRequestType::Renew);
}

}  // namespace qiro::opcua
