#pragma once
// Bounds on what the client accepts from a server: buffer and message sizes
// of the connection, and lengths and nesting of decoded values.

#include <cstdint>

namespace qiro::opcua {

struct ConnectionLimits {
  uint32_t receiveBufferSize = 1u << 16;
  uint32_t sendBufferSize = 1u << 16;
  uint32_t maxMessageSize = 64u << 20;  // what we accept; bounds every message we assemble
  uint32_t maxChunkCount = 0;           // 0: bounded by maxMessageSize alone
};

namespace binary {

struct DecodeLimits {
  uint32_t maxArrayLength = 1u << 20;
  uint32_t maxStringLength = 16u << 20;
  uint32_t maxDepth = 32;  // nested Variant / DataValue / DiagnosticInfo
};

}  // namespace binary
}  // namespace qiro::opcua
