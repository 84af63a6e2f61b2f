#pragma once
// What passes a ChunkRelay of subscriptions, on unsecured channels: the
// CreateSubscription requests, the subscriptions the server made (its Good
// answers, seen as it sends them, before any delay) and the ids the client
// asks it to delete. Fed from the relay's thread, read from any.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "ChunkRelay.h"

namespace qiro::opcua::test {

// The numeric type id of an unsecured single-chunk message (the service's
// encoding id); 0 for other chunks.
uint32_t unsecuredMessageType(const std::string& chunk);

class SubscriptionWire {
 public:
  // Every chunk the relay forwards, both ways.
  void see(ChunkRelay::Direction direction, const std::string& chunk);

  int requested() const;
  int deleteRequests() const;
  // Made by the server and not asked to be deleted, now and at most so far.
  size_t left() const;
  size_t mostLeft() const;

 private:
  mutable std::mutex mutex_;
  int requested_ = 0;
  int deleteRequests_ = 0;
  std::set<uint32_t> left_;
  size_t mostLeft_ = 0;
};

}  // namespace qiro::opcua::test
