// An OPC UA client's connect on a thread of its own, so that a server that
// refuses or never answers holds up nothing on the caller's thread. While
// the connect runs that thread alone uses the client; the caller takes the
// client back once the connect has ended.
#pragma once

#include <functional>
#include <memory>

#include "admin/servers/OpcUaConnection.h"
#include "opcua/Client.h"

namespace qiro::admin {

class UaConnectAttempt {
 public:
  // Opens `client`'s session with `connection` on a new thread; `ended`
  // runs on that thread once the connect has ended, unless the attempt is
  // gone by then. The client must have no callback that reaches the caller.
  UaConnectAttempt(std::unique_ptr<opcua::Client> client, OpcUaConnection connection, std::function<void()> ended);
  // Nothing waits for a connect that still runs: its thread deletes the
  // client when the connect ends (by the client's time-out at the latest).
  ~UaConnectAttempt();
  UaConnectAttempt(const UaConnectAttempt&) = delete;
  UaConnectAttempt& operator=(const UaConnectAttempt&) = delete;

  bool Ended() const;
  // Once ended: the client back, and the connect's status.
  std::unique_ptr<opcua::Client> TakeClient(opcua::StatusCode& status);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qiro::admin
