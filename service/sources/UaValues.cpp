/*
 * Splits a tag key at its first two colons into type, namespace and identifier, and leaves
 * building the node id to opcua::UaTagNodeId.
 */
#include "service/sources/UaValues.h"

#include "opcua/automation/UaValues.h"
#include "platform/text/Text.h"

namespace qiro::service {

std::optional<opcua::NodeId> ParseUaTagKey(std::u16string_view key) {
  const size_t first = key.find(u':');
  if (first == std::u16string_view::npos) return std::nullopt;
  const size_t second = key.find(u':', first + 1);
  if (second == std::u16string_view::npos) return std::nullopt;
  const int32_t type = text::ParseInt32(key.substr(0, first));
  const auto ns = uint16_t(text::ParseInt32(key.substr(first + 1, second - first - 1)));
  // Later colons stay in the identifier: "3:2:a:b" gives type 3, namespace 2 and identifier "a:b".
  const std::u16string_view identifier = key.substr(second + 1);
  // The identifier is read as a number only for a numeric node id.
  const uint32_t numeric = type == 0 ? uint32_t(text::ParseInt32(identifier)) : 0;
  return opcua::UaTagNodeId(type, ns, numeric, identifier);
}

}  // namespace qiro::service
