// OPC UA tag keys to node ids (values become VARIANTs by
// opcua/automation/UaValues.h).
#pragma once

#include <optional>
#include <string_view>

#include "opcua/Types.h"

namespace qiro::service {

// The node id of a tag key "<identifier type>:<namespace>:<identifier>":
// numeric (type 0), string (3) or byte string (5), the identifier of the
// last two in the ANSI code page. Nothing for other types and for keys
// without both separators.
std::optional<opcua::NodeId> ParseUaTagKey(std::u16string_view key);

}  // namespace qiro::service
