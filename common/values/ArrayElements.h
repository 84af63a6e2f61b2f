// Array values the system takes apart element by element: one-dimensional
// arrays of the simple types a tag's array value can hold. The service
// writes their elements one by one; the administrator shows them as text.
#pragma once

#include <optional>

#include "platform/com/Variant.h"

namespace qiro {

struct ArrayExtent {
  VARTYPE elementType = VT_EMPTY;
  LONG lower = 0;
  LONG upper = -1;  // below `lower` for an empty array
};

// I2, I4, R4, R8, DATE, BSTR, BOOL, DECIMAL, UI2, UI4, I8 and UI8.
bool IsListedArrayElementType(VARTYPE vt);

// The element type (the array's own) and bounds of a one-dimensional array
// value (VT_ARRAY, not by reference) of a listed element type; nothing for
// any other value.
std::optional<ArrayExtent> ListedArrayExtent(const VARIANT& value);

// Element `index` of `array`, whose elements are of type `vt`, as a value
// of its own. Raises ComError when it cannot be had.
com::Variant ReadArrayElement(SAFEARRAY* array, VARTYPE vt, LONG index);

}  // namespace qiro
