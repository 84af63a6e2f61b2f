// The node id that an OPC UA tag element names.
#pragma once

#include <optional>

#include "common/doc/ConfigNode.h"
#include "opcua/Types.h"

namespace qiro::admin {

// The tag's node id from `namespaceIndex`, `identifierType` (0 numeric, 3
// string, 5 byte string) and its identifier; string identifiers go back to
// bytes through the process ANSI code page, as they were stored. Nothing for
// a missing or out-of-range namespace and for other types.
std::optional<opcua::NodeId> MakeNodeIdFromTag(const ConfigNode& tag);

}  // namespace qiro::admin
