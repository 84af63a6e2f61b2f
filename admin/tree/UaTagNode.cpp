/*
 * Turns an OPC UA tag element's attributes into a node id, checking the namespace range here and
 * leaving the identifier type to UaTagNodeId.
 */
#include "admin/tree/UaTagNode.h"

#include <cstdint>

#include "common/layercfg/LayerOpcSchema.h"
#include "opcua/automation/UaValues.h"

namespace qiro::admin {

namespace lo = layeropc;

std::optional<opcua::NodeId> MakeNodeIdFromTag(const ConfigNode& tag) {
  const int32_t ns = tag.GetAttributeInt(lo::kNamespaceIndex, -1);
  // The default of -1 sends a missing namespace down this path too, before the cast to 16 bits
  // could wrap it.
  if (ns < 0 || ns > UINT16_MAX) return std::nullopt;
  return opcua::UaTagNodeId(tag.GetAttributeInt(lo::kIdentifierType, -1), uint16_t(ns),
                            uint32_t(tag.GetAttributeInt(lo::kIdentifierNumeric, -1)),
                            tag.GetAttribute(lo::kIdentifierString));
}

}  // namespace qiro::admin
