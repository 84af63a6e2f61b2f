/*
 * Reads the type id at the head of each relayed message and turns subscription traffic into
 * running counts. see() takes each chunk, decodes the rest of the body for creations and
 * deletions, and updates the counters and the set of ids. The getters take the same mutex, so each
 * returns a consistent value, though two calls in a row may straddle an update.
 */
#include "SubscriptionWire.h"

#include <algorithm>

#include "opcua/Messages.h"
#include "opcua/internal/Binary.h"

namespace qiro::opcua::test {
namespace {

// The numeric type id at the reader, which then stands after it; 0 for any other.
uint32_t messageType(binary::Reader& reader) {
  NodeId type;
  binary::decode(reader, type);
  // A string id or one from another namespace gives 0 even if its number matches, since the
  // callers compare the bare number.
  if (!reader.ok() || type.namespaceIndex != 0 || type.idType != NodeId::IdType::Numeric) return 0;
  return type.numeric;
}

}  // namespace

uint32_t unsecuredMessageType(const std::string& chunk) {
  binary::Reader reader(unsecuredMessageBody(chunk));
  return messageType(reader);
}

void SubscriptionWire::see(ChunkRelay::Direction direction, const std::string& chunk) {
  const std::string_view body = unsecuredMessageBody(chunk);
  if (body.empty()) return;
  binary::Reader reader(body);
  const uint32_t type = messageType(reader);
  std::lock_guard<std::mutex> lock(mutex_);
  if (direction == ChunkRelay::Direction::ToServer && type == CreateSubscriptionRequest::kEncodingId) {
    ++requested_;
  } else if (direction == ChunkRelay::Direction::ToServer && type == DeleteSubscriptionsRequest::kEncodingId) {
    DeleteSubscriptionsRequest request;
    binary::decode(reader, request);
    ++deleteRequests_;
    // Erasing an unknown id does nothing, so a repeated delete is harmless. The id goes at the
    // request, whatever the server answers.
    for (uint32_t id : request.subscriptionIds) left_.erase(id);
  } else if (direction == ChunkRelay::Direction::ToClient && type == CreateSubscriptionResponse::kEncodingId) {
    CreateSubscriptionResponse response;
    binary::decode(reader, response);
    // A refused creation leaves no subscription behind, so only a Good answer adds an id.
    if (reader.ok() && response.responseHeader.serviceResult.isGood()) left_.insert(response.subscriptionId);
  }
  // Creating 1 and 2, deleting 1, then creating 3 gives 2 here, not 3.
  mostLeft_ = std::max(mostLeft_, left_.size());
}

int SubscriptionWire::requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

int SubscriptionWire::deleteRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deleteRequests_;
}

size_t SubscriptionWire::left() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return left_.size();
}

size_t SubscriptionWire::mostLeft() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mostLeft_;
}

}  // namespace qiro::opcua::test
