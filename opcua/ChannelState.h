#pragma once
// States of the secure channel, as the client reports them.

namespace qiro::opcua {

enum class SecureChannelState : int {
  Fresh = 0,
  HelSent = 1,
  HelReceived = 2,
  AckSent = 3,
  AckReceived = 4,
  OpnSent = 5,
  Open = 6,
  Closing = 7,
  Closed = 8,
};

}  // namespace qiro::opcua
