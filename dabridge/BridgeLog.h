// The library's log channel: lines go to the caller's LogCallback behind its
// prefix. The bottom of the bridge: hosts and connections log through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dabridge/qiroopcda.h"
#include "platform/com/ComError.h"

namespace qiro::opcda {

class BridgeLog {
 public:
  void SetCallback(LogCallback callback, void* context, const char* prefix);
  // "<prefix> <text>"; nothing without a callback. Control characters of
  // the text (which may come from a server) are replaced, so no peer can
  // start a line of its own.
  void Log(std::u16string_view text) const;
  // "<prefix> <text>0x<code>" (upper-case hex, no leading zeros), then
  // ": <why>" when `why` says what was not found.
  void LogHr(std::u16string_view text, HRESULT code, std::u16string_view why = {}) const;
  // The server-error handler's line for an error raised by a server call.
  void LogComError(const com::ComError& error) const;

 private:
  LogCallback callback_ = nullptr;
  void* context_ = nullptr;
  char prefix_[16] = {};
};

// Text helpers for log lines.
std::u16string Quoted(std::u16string_view format, std::u16string_view arg);  // replaces the one "%s"
std::u16string WithNumber(std::u16string_view format, int64_t n);            // replaces the one "%d"

}  // namespace qiro::opcda
