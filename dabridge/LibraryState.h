// The library's one state table: 256 host slots, 256 server slots and the
// log channel; plus the server-error handler every operation uses. The top
// of the bridge below the exports: it owns hosts and connections.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "dabridge/BridgeLog.h"
#include "dabridge/qiroopcda.h"

namespace qiro::opcda {

class HostRecord;
class ServerConnection;

inline constexpr int kSlotCount = 256;

class LibraryState {
 public:
  // Made when the library loads (or at first use); freed by Free when it
  // unloads, never by the process's exit.
  static LibraryState& Instance();
  static void Free();

  // The log channel every host and connection writes to.
  BridgeLog& log() { return log_; }

  // ---- slots ----
  // The record of a valid number (0..255, occupied), else null.
  HostRecord* Host(int32_t number) const;
  ServerConnection* Server(int32_t number) const;

  int32_t ConnectToHost(int32_t remote, std::u16string_view host, std::u16string_view domain, std::u16string_view user,
                        std::u16string_view password);
  int32_t ConnectToServer(int32_t host, std::u16string_view progId, DataChangeCallback callback, void* userPointer,
                          int32_t readFromDevice);
  void DisconnectServer(int32_t number);
  // Every connection, then every host.
  void DisconnectAll();
  bool AnyConnection() const;

 private:
  LibraryState() = default;

  std::array<std::unique_ptr<ServerConnection>, kSlotCount> servers_;
  std::array<std::unique_ptr<HostRecord>, kSlotCount> hosts_;
  BridgeLog log_;
};

// Runs `body` and answers `failure` when a server error (handled: logged)
// or anything else escapes it, so that no error leaves an export.
template <class Body, class Result>
Result Guarded(Result failure, Body&& body) {
  try {
    return body();
  } catch (const com::ComError& e) {
    LibraryState::Instance().log().LogComError(e);
  } catch (...) {}
  return failure;
}

}  // namespace qiro::opcda
