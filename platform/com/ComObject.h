// Reference-count base for objects we implement: ComObject<I1, I2, ...>
// answers QueryInterface for the listed interfaces (and their parents),
// counts references atomically and deletes itself on the last Release.
// A new object starts with one reference: create it with Make<T>().
#pragma once

#include <atomic>
#include <tuple>

#include "platform/com/ComPtr.h"
#include "platform/com/LiveCounters.h"

namespace qiro::com {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIid) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!FindInterface<First, Rest...>(iid, object)) {
      *object = QueryExtraInterface(iid);
      if (!*object) return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  using First::QueryInterface;

  IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 protected:
  ComObject() { detail::CountObject(+1); }
  virtual ~ComObject() { detail::CountObject(-1); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Interfaces answered beyond the listed ones (no AddRef: the caller adds it).
  virtual void* QueryExtraInterface(REFIID) { return nullptr; }

 private:
  template <class I, class... More>
  bool FindInterface(REFIID iid, void** object) {
    if (InterfaceMatches<I>(iid)) {
      *object = static_cast<I*>(this);
      return true;
    }
    if constexpr (sizeof...(More) > 0) return FindInterface<More...>(iid, object);
    return false;
  }

  std::atomic<ULONG> refs_{1};
};

// Creates an object with its one starting reference owned by the result.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace qiro::com
