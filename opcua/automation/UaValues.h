// OPC UA values as automation VARIANTs and tag identities as node ids, for
// the programs that keep values in VARIANTs and tags in configuration
// documents (the service, the administrator's test window).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "opcua/Types.h"
#include "platform/com/Variant.h"

namespace qiro::opcua {

// How a Float scalar becomes a VARIANT: the service widens it to VT_R8, the
// administrator shows it as the VT_R4 it is.
enum class UaFloatAs { R8, R4 };

// The VARIANT of a scalar value: Boolean, Int16, UInt16, Int32 (VT_INT),
// UInt32 (VT_UINT), Int64, UInt64, Float (see UaFloatAs), Double, String
// (BSTR) and DateTime (BSTR in the one date format, or "Invalid DateTime").
// VT_EMPTY for every other type, for arrays and for an empty value.
com::Variant UaValueToVariant(const Variant& value, UaFloatAs floatAs = UaFloatAs::R8);

// The text of a DateTime (UTC) in the one date format; "Invalid DateTime"
// outside the range of an automation date.
std::u16string UaDateTimeText(DateTime time);

// The node id of a configured tag: identifier type 0 numeric (`numeric`),
// 3 string and 5 byte string (`identifier` in the ANSI code page, the form
// the configuration stored it from). Nothing for other types.
std::optional<NodeId> UaTagNodeId(int32_t identifierType, uint16_t namespaceIndex, uint32_t numeric,
                                  std::u16string_view identifier);

}  // namespace qiro::opcua
