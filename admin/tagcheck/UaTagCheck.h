// The check of a stored OPC UA tag against the server's address space: is
// its node still there, did its browse or display name change, does it
// still sit under the folder path stored with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/tree/UaTagNode.h"
#include "common/doc/ConfigNode.h"
#include "opcua/Messages.h"
#include "opcua/StatusCode.h"
#include "opcua/Types.h"

namespace qiro::opcua {
class Client;
}

namespace qiro::admin {

// What the server says about one tag. The names and the folder are the new
// ones where a flag says they changed, else the stored ones (the folder then
// stays empty).
struct TagCheckResult {
  ConfigNode* tag = nullptr;  // the OPCUATag element, not owned
  std::u16string browseName;
  std::u16string displayName;
  std::u16string browseFolder;
  uint8_t namesChanged = 0;
  uint8_t folderChanged = 0;
  uint8_t missing = 0;

  bool HasFinding() const { return namesChanged || folderChanged || missing; }
};

// The reads and browses the check makes; over a client, or a fake in tests.
class UaAddressSpace {
 public:
  virtual ~UaAddressSpace() = default;
  virtual opcua::StatusCode ReadBrowseName(const opcua::NodeId& node, opcua::QualifiedName& name) = 0;
  virtual opcua::StatusCode ReadDisplayName(const opcua::NodeId& node, opcua::LocalizedText& name) = 0;
  // Every reference of `node` in `direction` (all reference types, all node
  // classes, all fields); Good only when the list is complete.
  virtual opcua::StatusCode Browse(const opcua::NodeId& node, opcua::BrowseDirection direction,
                                   std::vector<opcua::ReferenceDescription>& references) = 0;
};

// The address space of a connected client (continuation points followed).
class ClientAddressSpace : public UaAddressSpace {
 public:
  explicit ClientAddressSpace(opcua::Client& client) : client_(client) {}
  opcua::StatusCode ReadBrowseName(const opcua::NodeId& node, opcua::QualifiedName& name) override;
  opcua::StatusCode ReadDisplayName(const opcua::NodeId& node, opcua::LocalizedText& name) override;
  opcua::StatusCode Browse(const opcua::NodeId& node, opcua::BrowseDirection direction,
                           std::vector<opcua::ReferenceDescription>& references) override;

 private:
  opcua::Client& client_;
};

// The tag's findings. A node the server does not know is missing; a read or
// browse that fails otherwise gives no finding for what it would have shown.
TagCheckResult CheckUaTag(UaAddressSpace& space, ConfigNode& tag);

// The stored folder path's segments (backslash separated, empty ones dropped).
std::vector<std::u16string> SplitBrowseFolder(std::u16string_view folder);

// The folder path matched upwards from `node` against `segments` (from the
// last one), "A\B\" or empty. `atTop` tells whether the node the walk ended
// on has the Root folder among its parents. Nothing when a browse failed.
struct FolderMatch {
  std::u16string path;
  bool atTop = false;
};
std::optional<FolderMatch> FindFolderPath(UaAddressSpace& space, const opcua::NodeId& node,
                                          std::vector<std::u16string> segments);

// The display names of the node's ancestors, nearest first, up to (without)
// the Root folder, following each node's one Object parent that lists it.
// Nothing when a node has no such parent or several, when a browse fails, or
// when the walk comes back to a node or goes deeper than kMaxFolderDepth.
inline constexpr size_t kMaxFolderDepth = 64;
std::optional<std::vector<std::u16string>> CollectParentNames(UaAddressSpace& space, const opcua::NodeId& node);
// The node's folder path from the top, each name followed by a backslash.
std::optional<std::u16string> BuildBrowsePath(UaAddressSpace& space, const opcua::NodeId& node);

}  // namespace qiro::admin
