// Fuzzes what the client does with bytes from a server: chunk headers, chunk
// assembly, and the decoding of every response structure (with the
// notifications inside Publish responses). Input that does not frame as
// chunks is also decoded whole as one message body.
//
// The secured path too: every chunk is opened as a signed and as a signed and
// encrypted chunk (symmetric for MSG, asymmetric for OPN) of a channel with
// fixed keys, and every chunk is also secured by the server's end of that
// channel first, so that what the client opens and decodes gets past the
// signature.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opcua/Messages.h"
#include "opcua/Security.h"
#include "opcua/internal/Binary.h"
#include "opcua/internal/ChannelSecurity.h"
#include "opcua/internal/Transport.h"

using namespace qiro::opcua;

namespace {

const binary::DecodeLimits kLimits{1u << 16, 1u << 20, 32};

template <class T>
void decodeAs(binary::Reader& r) {
  T value;
  binary::decode(r, value);
}

void decodeNotifications(binary::Reader& r) {
  PublishResponse resp;
  binary::decode(r, resp);
  for (const auto& data : resp.notificationMessage.notificationData) {
    DataChangeNotification changes;
    binary::decodeExtensionObject(data, DataChangeNotification::kEncodingId, changes, kLimits);
    StatusChangeNotification status;
    binary::decodeExtensionObject(data, StatusChangeNotification::kEncodingId, status, kLimits);
  }
}

void decodeMessage(std::string_view body) {
  binary::Reader r(body, kLimits);
  NodeId type;
  binary::decode(r, type);
  if (!r.ok()) return;
  switch (type.numeric) {
    case ServiceFault::kEncodingId: decodeAs<ServiceFault>(r); break;
    case OpenSecureChannelResponse::kEncodingId: decodeAs<OpenSecureChannelResponse>(r); break;
    case GetEndpointsResponse::kEncodingId: decodeAs<GetEndpointsResponse>(r); break;
    case CreateSessionResponse::kEncodingId: decodeAs<CreateSessionResponse>(r); break;
    case ActivateSessionResponse::kEncodingId: decodeAs<ActivateSessionResponse>(r); break;
    case CloseSessionResponse::kEncodingId: decodeAs<CloseSessionResponse>(r); break;
    case BrowseResponse::kEncodingId: decodeAs<BrowseResponse>(r); break;
    case BrowseNextResponse::kEncodingId: decodeAs<BrowseNextResponse>(r); break;
    case ReadResponse::kEncodingId: decodeAs<ReadResponse>(r); break;
    case CreateSubscriptionResponse::kEncodingId: decodeAs<CreateSubscriptionResponse>(r); break;
    case DeleteSubscriptionsResponse::kEncodingId: decodeAs<DeleteSubscriptionsResponse>(r); break;
    case CreateMonitoredItemsResponse::kEncodingId: decodeAs<CreateMonitoredItemsResponse>(r); break;
    case DeleteMonitoredItemsResponse::kEncodingId: decodeAs<DeleteMonitoredItemsResponse>(r); break;
    case PublishResponse::kEncodingId: decodeNotifications(r); break;
    case RepublishResponse::kEncodingId: decodeAs<RepublishResponse>(r); break;
    default: {
      binary::Reader whole(body, kLimits);
      decodeAs<Variant>(whole);
      binary::Reader again(body, kLimits);
      decodeAs<DataValue>(again);
    }
  }
}

// Both ends of one channel per mode: `client` opens what `server` secured.
struct SecuredChannel {
  ChannelSecurity client, server;
};
SecuredChannel* gChannels[2];

void setUpChannels() {
  std::string clientCert, clientKey, serverCert, serverKey;
  createApplicationCertificate(clientCert, clientKey);
  createApplicationCertificate(serverCert, serverKey);
  Certificate c, s;
  c.parse(clientCert);
  s.parse(serverCert);
  const MessageSecurityMode modes[] = {MessageSecurityMode::Sign, MessageSecurityMode::SignAndEncrypt};
  for (int i = 0; i < 2; ++i) {
    auto* ch = new SecuredChannel;
    ch->client.configure(kSecurityPolicyBasic256Sha256, modes[i], c, clientKey, s);
    ch->server.configure(kSecurityPolicyBasic256Sha256, modes[i], s, serverKey, c);
    const std::string clientNonce(32, 'c'), serverNonce(32, 's');
    ch->client.deriveKeys(1, clientNonce, serverNonce);
    ch->server.deriveKeys(1, serverNonce, clientNonce);
    gChannels[i] = ch;
  }
}

void decodeChunkBody(std::string_view chunk, size_t sequenceStart) {
  if (chunk.size() < sequenceStart + 8) return;
  decodeMessage(chunk.substr(sequenceStart + 8));
}

void fuzzSecured(std::string_view chunk, bool asymmetric, size_t sequenceStart) {
  if (chunk.size() < sequenceStart) return;
  for (SecuredChannel* ch : gChannels) {
    std::string raw(chunk);  // as the server sent it: almost never signed right
    if ((asymmetric ? ch->client.openAsymmetric(raw, sequenceStart) : ch->client.openSymmetric(raw, sequenceStart, 1))
            .isGood())
      decodeChunkBody(raw, sequenceStart);
    std::string secured(chunk);
    if (secured.size() > 16384) continue;  // the RSA blocks of big OPN chunks cost time, not coverage
    const StatusCode s = asymmetric ? ch->server.secureAsymmetric(secured, sequenceStart)
                                    : ch->server.secureSymmetric(secured, sequenceStart, 1);
    if (s.isBad()) continue;
    if ((asymmetric ? ch->client.openAsymmetric(secured, sequenceStart)
                    : ch->client.openSymmetric(secured, sequenceStart, 1))
            .isGood())
      decodeChunkBody(secured, sequenceStart);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setUpChannels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  decodeMessage(input);

  ChunkAssembler assembler(ChunkLimits{1u << 20, 64, 8});
  size_t pos = 0;
  while (size - pos >= kTcpHeaderSize) {
    const ChunkHeader h = readChunkHeader(data + pos);
    if (h.messageSize < kTcpHeaderSize || h.messageSize > size - pos) break;
    const std::string_view chunk = input.substr(pos + kTcpHeaderSize, h.messageSize - kTcpHeaderSize);
    pos += h.messageSize;
    binary::Reader r(chunk, kLimits);
    if (h.is("ACK")) {
      decodeAs<AcknowledgeMessage>(r);
    } else if (h.is("ERR")) {
      decodeAs<ErrorMessage>(r);
    } else if (h.is("OPN")) {
      // channel id, policy URI, sender certificate, receiver thumbprint
      r.u32();
      std::string policy, certificate, thumbprint;
      binary::decode(r, policy);
      binary::decode(r, certificate);
      binary::decode(r, thumbprint);
      if (r.ok()) fuzzSecured(input.substr(pos - h.messageSize, h.messageSize), true, h.messageSize - r.remaining());
    } else if (h.is("MSG")) {
      fuzzSecured(input.substr(pos - h.messageSize, h.messageSize), false, 16);
      r.skip(8);  // channel id, token id
      r.u32();    // sequence number
      const uint32_t requestId = r.u32();
      if (!r.ok()) continue;
      std::string message;
      StatusCode status;
      const std::string_view body(reinterpret_cast<const char*>(r.position()), r.remaining());
      if (assembler.add(requestId, h.chunkType, body, message, status) == ChunkAssembler::Result::Complete)
        decodeMessage(message);
    }
  }
  return 0;
}
