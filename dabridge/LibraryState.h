// The library's one state table: 256 host slots, 256 server slots and the
// log channel; plus the server-error handler every operation uses.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "dabridge/qiroopcda.h"
#include "platform/com/ComError.h"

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

  // ---- log channel ----
  void SetLogCallback(LogCallback callback, void* context, const char* prefix);
  // "<prefix> <text>"; nothing without a callback. Control characters of
  // the text (which may come from a server) are replaced, so no peer can
  // start a line of its own.
  void Log(std::u16string_view text) const;
  // "<prefix> <text>0x<code>" (upper-case hex, no leading zeros).
  void LogHr(std::u16string_view text, HRESULT code) const;
  // The server-error handler's line for an error raised by a server call.
  void LogComError(const com::ComError& error) const;

  // ---- slots ----
  // The record of a valid number (0..255, occupied), else null.
  HostRecord* Host(int32_t number) const;
  ServerConnection* Server(int32_t number) const;

  int32_t ConnectToHost(int32_t remote, std::u16string_view host, std::u16string_view domain,
                        std::u16string_view user, std::u16string_view password);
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
  LogCallback logCallback_ = nullptr;
  void* logContext_ = nullptr;
  char logPrefix_[16] = {};
};

// Runs `body` and answers `failure` when a server error (handled: logged)
// or anything else escapes it, so that no error leaves an export.
template <class Body, class Result>
Result Guarded(Result failure, Body&& body) {
  try {
    return body();
  } catch (const com::ComError& e) {
    LibraryState::Instance().LogComError(e);
  } catch (...) {
  }
  return failure;
}

// Text helpers for log lines.
std::u16string Quoted(std::u16string_view format, std::u16string_view arg);  // replaces the one "%s"
std::u16string WithNumber(std::u16string_view format, int64_t n);           // replaces the one "%d"

}  // namespace qiro::opcda
