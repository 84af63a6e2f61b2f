// IUnknown, IClassFactory and the interface-id plumbing every interface uses.
#pragma once

#include <type_traits>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

// Every interface names its id as `kIid` and its parent as `Base`, so that
// QueryInterface answers for the whole chain.
struct IUnknown {
  static constexpr IID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // QueryInterface typed by the interface's own id.
  template <class Q>
  HRESULT QueryInterface(Q** object) {
    return QueryInterface(Q::kIid, reinterpret_cast<void**>(object));
  }

 protected:
  ~IUnknown() = default;  // released, never deleted through an interface
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  static constexpr IID kIid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  using Base = IUnknown;

  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Automation objects only travel in VT_DISPATCH values here; the system never
// calls them by name, so only IUnknown's methods are declared.
struct IDispatch : IUnknown {
  static constexpr IID kIid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  using Base = IUnknown;

 protected:
  ~IDispatch() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;
inline constexpr IID IID_IDispatch = IDispatch::kIid;

namespace qiro::com {

// __uuidof of an interface type.
template <class I>
constexpr const IID& IidOf() {
  return I::kIid;
}

// True when `iid` names `I` or one of the interfaces it derives from.
template <class I>
bool InterfaceMatches(REFIID iid) {
  if (iid == I::kIid) return true;
  if constexpr (requires { typename I::Base; }) {
    if constexpr (!std::is_same_v<typename I::Base, IUnknown>) return InterfaceMatches<typename I::Base>(iid);
  }
  return false;
}

}  // namespace qiro::com
