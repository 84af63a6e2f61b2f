/*
 * Carries a failed HRESULT as an exception and keeps a per-thread description that a failing
 * function can leave for whoever throws.
 */
#include "platform/com/ComError.h"

#include <cstdio>
#include <utility>

#include "platform/text/Text.h"

namespace qiro::com {
namespace {
thread_local std::u16string tErrorDescription;
}

ComError::ComError(HRESULT hr, const IID& iid, std::u16string description)
    : hr_(hr), iid_(iid), description_(std::move(description)) {
  // The prefix, for example "HRESULT 0x80040154: ", takes 20 characters plus the terminator.
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08X: ", static_cast<unsigned>(hr));
  what_ = code + text::Utf16ToUtf8(ErrorMessage());
  if (!description_.empty()) what_ += ": " + text::Utf16ToUtf8(description_);
}

std::u16string ComError::ErrorMessage() const { return SystemMessageText(hr_); }

void SetErrorDescription(std::u16string description) { tErrorDescription = std::move(description); }
std::u16string TakeErrorDescription() { return std::exchange(tErrorDescription, {}); }
void ClearErrorDescription() { tErrorDescription.clear(); }

// Taking the description also empties it, so a later error cannot show old text.
void ThrowComError(HRESULT hr, const IID& iid) { throw ComError(hr, iid, TakeErrorDescription()); }

}  // namespace qiro::com
