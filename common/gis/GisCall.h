// Helpers for the wrapper methods of the GIS library interfaces: each wrapper
// calls the raw method, raises a failing HRESULT as ComError with the
// interface's id (and the description the object left), and hands back the
// out value as an owning C++ value.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Memory.h"
#include "platform/com/Variant.h"

namespace qiro::gis::detail {

inline void Check(HRESULT hr, REFIID iid) { qiro::com::ThrowIfFailed(hr, iid); }

template <class Call>
std::u16string Text(REFIID iid, Call&& call) {
  qiro::com::Bstr text;
  Check(call(text.ReleaseAndGetAddressOf()), iid);
  return std::u16string(text.View());
}

template <class T, class Call>
T Number(REFIID iid, Call&& call) {
  T value{};
  Check(call(&value), iid);
  return value;
}

template <class I, class Call>
qiro::com::ComPtr<I> Object(REFIID iid, Call&& call) {
  qiro::com::ComPtr<I> object;
  Check(call(object.ReleaseAndGetAddressOf()), iid);
  return object;
}

// A BSTR argument for the duration of one call.
inline qiro::com::Bstr In(std::u16string_view text) { return qiro::com::Bstr(text); }

}  // namespace qiro::gis::detail

namespace qiro::gis {

// An object the caller needs: "done" (S_OK) without one counts as a failure
// of the library, raised as ComError E_POINTER with the interface's id. Only
// the lookups that may find nothing (see README) are checked by hand.
template <class T>
qiro::com::ComPtr<T> Needed(qiro::com::ComPtr<T> object) {
  if (!object) qiro::com::ThrowComError(E_POINTER, T::kIid);
  return object;
}

}  // namespace qiro::gis
