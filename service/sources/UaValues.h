// OPC UA tag keys to node ids, and OPC UA values to VARIANTs.
#pragma once

#include <optional>
#include <string_view>

#include "opcua/Types.h"
#include "platform/com/Variant.h"

namespace qiro::service {

// The node id of a tag key "<identifier type>:<namespace>:<identifier>":
// numeric (type 0), string (3) or byte string (5), the identifier of the
// last two in the ANSI code page. Nothing for other types and for keys
// without both separators.
std::optional<opcua::NodeId> ParseUaTagKey(std::u16string_view key);

// The VARIANT of a scalar value: Boolean, Int16, UInt16, Int32 (VT_INT),
// UInt32 (VT_UINT), Int64, UInt64, Float and Double (VT_R8), String (BSTR)
// and DateTime (BSTR in the one date format, or "Invalid DateTime").
// VT_EMPTY for every other type, for arrays and for an empty value.
com::Variant UaValueToVariant(const opcua::Variant& value);

// The text a DateTime value is stored as.
std::u16string UaDateTimeText(opcua::DateTime time);

}  // namespace qiro::service
