// Simulator values as automation VARIANTs and back.
#pragma once

#include "platform/com/Variant.h"
#include "standins/opcda-sim/SimValue.h"

namespace qiro::opcdasim {

// The canonical VARTYPE of a value (VT_ARRAY | base type for arrays).
VARTYPE CanonicalType(const SimValue& value);
// Writes the value into `out` (cleared first); arrays become SAFEARRAYs.
HRESULT ToVariant(const SimValue& value, VARIANT* out);
// Writes the value converted to `requested` (VT_EMPTY: canonical).
HRESULT ToVariantAs(const SimValue& value, VARTYPE requested, VARIANT* out);
// Reads a client's VARIANT into a value of the item's type (writes).
HRESULT FromVariant(const VARIANT& in, SimType type, bool isArray, SimValue& out);

}  // namespace qiro::opcdasim
