// Fuzzes what the client does with bytes from a server: chunk headers, chunk
// assembly, and the decoding of every response structure (with the
// notifications inside Publish responses). Input that does not frame as
// chunks is also decoded whole as one message body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opcua/Binary.h"
#include "opcua/Messages.h"
#include "opcua/Transport.h"

using namespace qiro::opcua;

namespace {

const binary::DecodeLimits kLimits{1u << 16, 1u << 20, 32};

template <class T> void decodeAs(binary::Reader& r) {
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
    default: {
        binary::Reader whole(body, kLimits);
        decodeAs<Variant>(whole);
        binary::Reader again(body, kLimits);
        decodeAs<DataValue>(again);
    }
    }
}

}  // namespace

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
        } else if (h.is("MSG")) {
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
