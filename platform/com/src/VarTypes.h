// Which VARTYPEs the runtime knows, and how large their values are.
#pragma once

#include "platform/com/Variant.h"

namespace qiro::com::detail {

// Size of one value of a base type (no VT_ARRAY/VT_BYREF); 0 when the type
// cannot be an array element.
ULONG ElementSize(VARTYPE base);
// A base type a VARIANT may hold by value.
bool IsValidBaseType(VARTYPE base);
// The whole vt of a VARIANT: a valid base, optionally with VT_ARRAY and/or VT_BYREF.
bool IsValidVariantType(VARTYPE vt);

// Clears `dest` and moves `fresh` into it; on failure `fresh` is cleared.
HRESULT ReplaceValue(VARIANT* dest, VARIANT& fresh);

}  // namespace qiro::com::detail
