// Task memory (CoTaskMem*) and BSTR strings.
// A BSTR points at UTF-16 text preceded by its byte length (4 bytes) and
// followed by a NUL; a null BSTR is the empty string.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/ComTypes.h"

void* CoTaskMemAlloc(size_t bytes);
void* CoTaskMemRealloc(void* block, size_t bytes);
void CoTaskMemFree(void* block);

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zeroed
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
BOOL SysReAllocString(BSTR* target, LPCOLESTR text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace qiro::com {

BSTR AllocBstr(std::u16string_view text);
inline std::u16string_view BstrView(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }
// A CoTaskMem copy of `text`, NUL-terminated (for out-parameters of strings).
LPOLESTR CoTaskMemString(std::u16string_view text);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : s_(AllocBstr(text)) {}
  Bstr(const Bstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }
  BSTR Get() const { return s_; }
  [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
  BSTR* ReleaseAndGetAddressOf() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  std::u16string_view View() const { return BstrView(s_); }
  UINT Length() const { return SysStringLen(s_); }

 private:
  BSTR s_ = nullptr;
};

// Owns one CoTaskMem block.
template <class T>
class CoTaskMemPtr {
 public:
  CoTaskMemPtr() = default;
  explicit CoTaskMemPtr(T* p) : p_(p) {}
  CoTaskMemPtr(CoTaskMemPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  CoTaskMemPtr& operator=(CoTaskMemPtr&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~CoTaskMemPtr() { CoTaskMemFree(p_); }
  T* Get() const { return p_; }
  T** ReleaseAndGetAddressOf() {
    CoTaskMemFree(std::exchange(p_, nullptr));
    return &p_;
  }
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace qiro::com
