// ComError: a failing HRESULT raised as an exception (what _com_error was),
// with the interface it came from and an optional description.
#pragma once

#include <exception>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace qiro::com {

class ComError : public std::exception {
 public:
  explicit ComError(HRESULT hr, const IID& iid = GUID_NULL, std::u16string description = {});

  HRESULT Error() const { return hr_; }
  const IID& Interface() const { return iid_; }
  // The system text of the code ("no text" when the table has none).
  std::u16string ErrorMessage() const;
  // What the failing object said about it; empty when it said nothing.
  const std::u16string& Description() const { return description_; }
  // "HRESULT 0x80004005: Unspecified error" (+ ": description"), UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  HRESULT hr_;
  IID iid_;
  std::u16string description_;
  std::string what_;
};

// Per-thread description of the last error an object reported: objects set
// it before they return a failing code; ThrowIfFailed takes it into the error.
void SetErrorDescription(std::u16string description);
std::u16string TakeErrorDescription();
void ClearErrorDescription();

// Raises ComError when `hr` is a failure code; returns `hr` otherwise.
[[noreturn]] void ThrowComError(HRESULT hr, const IID& iid = GUID_NULL);
inline HRESULT ThrowIfFailed(HRESULT hr, const IID& iid = GUID_NULL) {
  if (FAILED(hr)) ThrowComError(hr, iid);
  return hr;
}

}  // namespace qiro::com
