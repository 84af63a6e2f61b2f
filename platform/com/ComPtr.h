// ComPtr<T>: owns one reference to a COM interface.
#pragma once

#include <utility>

#include "platform/com/Unknown.h"

namespace qiro::com {

// Holds null or a pointer whose one reference this object must release. Copies add a reference;
// moves hand it over and leave the source null.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference (AddRef) to `p`.
  ComPtr(T* p) : p_(p) { AddRefIfAny(); }
  ComPtr(const ComPtr& o) : p_(o.p_) { AddRefIfAny(); }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& o) : p_(o.Get()) { AddRefIfAny(); }
  ~ComPtr() { Reset(); }

  // Taking the argument by value covers copy and move. After the swap, its destructor releases the
  // old pointer, so self-assignment is harmless.
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Adopts a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Takes over the caller's reference without AddRef, after releasing the one held.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // The caller must now release the returned reference.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

  void Reset() {
    // The member is cleared before Release, so code that runs during Release finds this pointer
    // already empty.
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Out-parameter slot; releases what was held first.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }
  // Releases nothing: overwriting a held pointer through this address loses its reference.
  T** GetAddressOf() { return &p_; }
  void** ReleaseAndGetVoidAddressOf() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  // Hands a new reference to an out-parameter.
  HRESULT CopyTo(T** out) const {
    // An empty pointer still succeeds and stores null.
    if (!out) return E_POINTER;
    *out = p_;
    AddRefIfAny();
    return S_OK;
  }

  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, out->ReleaseAndGetVoidAddressOf());
  }
  template <class U>
  ComPtr<U> As() const {
    // Stays empty when the source is empty or the query fails; the other overload reports the
    // HRESULT.
    ComPtr<U> r;
    if (p_) p_->QueryInterface(U::kIid, r.ReleaseAndGetVoidAddressOf());
    return r;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  void AddRefIfAny() const {
    if (p_) p_->AddRef();
  }
  T* p_ = nullptr;
};

}  // namespace qiro::com
