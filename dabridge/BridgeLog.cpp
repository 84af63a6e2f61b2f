/*
 * Turns log calls into single lines of prefix, space and text, and hands them to the registered
 * callback. Text is cleaned of control characters before it joins the prefix, and Log and LogHr
 * swallow exceptions raised while a line is built or delivered. Quoted and WithNumber fill one
 * placeholder each, so callers prepare their text with them first.
 */
#include "dabridge/BridgeLog.h"

#include <cstring>

#include "platform/text/Text.h"

namespace qiro::opcda {

namespace {

std::u16string Sanitised(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c < 0x20 || c == 0x7F) c = u'?';
  }
  return out;
}

std::u16string Replace(std::u16string_view format, std::u16string_view token, std::u16string_view arg) {
  std::u16string out(format);
  size_t at = out.find(token);
  // Only the first token is replaced and the inserted text is not searched again, so an item ID
  // that contains "%s" stays as it is.
  if (at != std::u16string::npos) out.replace(at, token.size(), arg);
  return out;
}

}  // namespace

std::u16string Quoted(std::u16string_view format, std::u16string_view arg) { return Replace(format, u"%s", arg); }

std::u16string WithNumber(std::u16string_view format, int64_t n) { return Replace(format, u"%d", text::FormatInt(n)); }

void BridgeLog::SetCallback(LogCallback callback, void* context, const char* prefix) {
  callback_ = callback;
  context_ = context;
  std::memset(prefix_, 0, sizeof prefix_);
  // At most 15 characters are copied; the 16th byte, cleared above, ends a longer prefix, since
  // strncpy adds no terminator then.
  if (prefix) std::strncpy(prefix_, prefix, sizeof prefix_ - 1);
}

void BridgeLog::Log(std::u16string_view text) const {
  if (!callback_) return;
  try {
    std::u16string line = text::AnsiToUtf16(prefix_) + u" " + Sanitised(text);
    callback_(line.c_str(), context_);
  } catch (...) {}
}

void BridgeLog::LogHr(std::u16string_view text, HRESULT code, std::u16string_view why) const {
  if (!callback_) return;
  try {
    std::u16string line =
        text::AnsiToUtf16(prefix_) + u" " + Sanitised(text) + u"0x" + text::FormatHex(static_cast<uint32_t>(code));
    if (!why.empty()) line += u": " + Sanitised(why);
    callback_(line.c_str(), context_);
  } catch (...) {}
}

void BridgeLog::LogComError(const com::ComError& error) const {
  LogHr(Quoted(u"Try com_error: %s : ErrorCode = ", error.ErrorMessage()), error.Error());
}

}  // namespace qiro::opcda
