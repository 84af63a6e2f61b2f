/*
 * Compares a stored tag with the server's address space and reports a missing node, changed names
 * or a changed folder. CheckUaTag reads the names first, then tests the stored folder by walking
 * up from the node along it, and only if that fails works out the real path from the node's
 * parents. A browse that fails or is incomplete, or an ambiguous path, leaves the folder
 * unreported, so doubt does not produce a finding. All access goes through UaAddressSpace, which
 * ClientAddressSpace implements over a client.
 */
#include "admin/tagcheck/UaTagCheck.h"

#include <algorithm>

#include "common/layercfg/LayerOpcSchema.h"
#include "opcua/Client.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace lo = layeropc;
using opcua::BrowseDirection;
using opcua::NodeId;
using opcua::ReferenceDescription;
using opcua::StatusCode;

namespace {

constexpr uint32_t kRootFolder = 84;

// An id with a server index or a namespace URI cannot be used as a plain NodeId for the next
// browse, so such references are not followed.
bool IsLocal(const opcua::ExpandedNodeId& id) { return id.serverIndex == 0 && id.namespaceUri.empty(); }

bool IsRootFolder(const opcua::ExpandedNodeId& id) {
  return IsLocal(id) && id.nodeId == NodeId::makeNumeric(0, kRootFolder);
}

bool IsObject(const ReferenceDescription& ref) { return ref.nodeClass == opcua::NodeClass::Object; }

// Only a complete answer counts: a cut list could hide the reference looked for.
bool Browsed(UaAddressSpace& space, const NodeId& node, BrowseDirection direction,
             std::vector<ReferenceDescription>& references) {
  return space.Browse(node, direction, references) == opcua::status::Good;
}

// Whether `parent` lists `node` among its Object or Variable references;
// nothing when the browse fails.
std::optional<bool> Lists(UaAddressSpace& space, const NodeId& parent, const NodeId& node) {
  std::vector<ReferenceDescription> children;
  if (!Browsed(space, parent, BrowseDirection::Forward, children)) return std::nullopt;
  return std::any_of(children.begin(), children.end(), [&](const ReferenceDescription& c) {
    bool shown = c.nodeClass == opcua::NodeClass::Object || c.nodeClass == opcua::NodeClass::Variable;
    return shown && IsLocal(c.nodeId) && c.nodeId.nodeId == node;
  });
}

}  // namespace

// ---- the client's address space ---------------------------------------------------------------

StatusCode ClientAddressSpace::ReadBrowseName(const NodeId& node, opcua::QualifiedName& name) {
  return client_.readBrowseNameAttribute(node, name);
}

StatusCode ClientAddressSpace::ReadDisplayName(const NodeId& node, opcua::LocalizedText& name) {
  return client_.readDisplayNameAttribute(node, name);
}

StatusCode ClientAddressSpace::Browse(const NodeId& node, BrowseDirection direction,
                                      std::vector<ReferenceDescription>& references) {
  opcua::BrowseDescription description;  // all reference types and classes, every field
  description.nodeId = node;
  description.browseDirection = direction;
  return client_.browseAll(description, references);
}

// ---- the check ------------------------------------------------------------------------------

std::vector<std::u16string> SplitBrowseFolder(std::u16string_view folder) {
  std::vector<std::u16string> segments;
  size_t from = 0;
  // The bound includes the end so that a last segment without a backslash is taken too. "X\Y\"
  // gives X and Y: the search from 4 finds only an empty piece, which is dropped, and 5 ends the
  // loop.
  while (from <= folder.size()) {
    size_t to = folder.find(u'\\', from);
    if (to == std::u16string_view::npos) to = folder.size();
    if (to > from) segments.emplace_back(folder.substr(from, to - from));
    from = to + 1;
  }
  return segments;
}

// Matches the stored folder from its last segment upwards. With Objects\Plant above the node,
// "Objects\Plant\" matches whole and ends with `atTop` set, while "Plant\" matches too but stops
// at Plant, whose parent is not the Root folder.
std::optional<FolderMatch> FindFolderPath(UaAddressSpace& space, const NodeId& node,
                                          std::vector<std::u16string> segments) {
  FolderMatch match;
  NodeId current = node;
  // Every step uses up a segment, so the walk ends.
  for (;;) {
    std::vector<ReferenceDescription> parents;
    if (!Browsed(space, current, BrowseDirection::Inverse, parents)) return std::nullopt;
    // Set anew at each step, so it describes the last node reached.
    match.atTop = std::any_of(parents.begin(), parents.end(),
                              [](const ReferenceDescription& p) { return IsObject(p) && IsRootFolder(p.nodeId); });
    const ReferenceDescription* next = nullptr;
    for (const ReferenceDescription& parent : parents) {
      if (!IsObject(parent)) continue;
      // Also keeps `segments.back()` below from being called on an empty list.
      if (IsRootFolder(parent.nodeId) || segments.empty()) break;
      if (IsLocal(parent.nodeId) && text::EqualsNoCase(text::Utf8ToUtf16(parent.displayName.text), segments.back())) {
        next = &parent;
        break;
      }
    }
    if (!next) return match;
    match.path = segments.back() + u"\\" + match.path;
    segments.pop_back();
    // `next` points into this round's `parents`, so the id is copied out before the list goes.
    current = next->nodeId.nodeId;
  }
}

// Collects the folder names from the innermost outwards, without the Root folder. It gives nothing
// when a browse fails, when a node has no confirmed parent or more than one, and when the path
// loops or runs too deep.
std::optional<std::vector<std::u16string>> CollectParentNames(UaAddressSpace& space, const NodeId& node) {
  std::vector<std::u16string> names;
  std::vector<NodeId> visited{node};
  NodeId current = node;
  // With kMaxFolderDepth names held there is one more round, which succeeds only if it finds the
  // Root folder.
  while (names.size() <= kMaxFolderDepth) {
    std::vector<ReferenceDescription> parents;
    if (!Browsed(space, current, BrowseDirection::Inverse, parents)) return std::nullopt;
    const ReferenceDescription* found = nullptr;
    for (const ReferenceDescription& parent : parents) {
      if (!IsObject(parent) || !IsLocal(parent.nodeId)) continue;
      if (found && found->nodeId == parent.nodeId) continue;  // a second reference from the same parent
      // The child's claim is checked from the other side: a parent counts only if it lists the
      // node among its own forward references.
      std::optional<bool> lists = Lists(space, parent.nodeId.nodeId, current);
      if (!lists) return std::nullopt;
      if (!*lists) continue;
      if (found) return std::nullopt;  // two parents: the path is ambiguous
      found = &parent;
    }
    if (!found) return std::nullopt;
    if (IsRootFolder(found->nodeId)) return names;
    current = found->nodeId.nodeId;
    if (std::find(visited.begin(), visited.end(), current) != visited.end()) return std::nullopt;
    visited.push_back(current);
    names.push_back(text::Utf8ToUtf16(found->displayName.text));
  }
  return std::nullopt;
}

std::optional<std::u16string> BuildBrowsePath(UaAddressSpace& space, const NodeId& node) {
  std::optional<std::vector<std::u16string>> names = CollectParentNames(space, node);
  if (!names) return std::nullopt;
  std::u16string path;
  // The names come innermost first, so they are joined in reverse. A node directly under the Root
  // folder gives an empty path, which is not the same as no answer.
  for (auto name = names->rbegin(); name != names->rend(); ++name) path += *name + u"\\";
  return path;
}

TagCheckResult CheckUaTag(UaAddressSpace& space, ConfigNode& tag) {
  TagCheckResult result;
  result.tag = &tag;
  std::optional<NodeId> node = MakeNodeIdFromTag(tag);
  // A tag that yields no node id cannot be looked up and is returned without a finding.
  if (!node) return result;
  // The stored names are the starting values, so a name that could not be read, or differs only in
  // case, stays as stored when the result is applied.
  result.displayName = tag.GetAttribute(lo::kDisplayName);
  result.browseName = tag.GetAttribute(lo::kBrowseName);

  opcua::QualifiedName browseName;
  opcua::LocalizedText displayName;
  const StatusCode browseStatus = space.ReadBrowseName(*node, browseName);
  const StatusCode displayStatus = space.ReadDisplayName(*node, displayName);
  // Only this status of the display name read means the node is gone; other failures, such as a
  // lost connection, must not lead to a question about deleting the tag.
  if (displayStatus == opcua::status::BadNodeIdUnknown) {
    result.missing = 1;
    return result;
  }
  // A failed read says nothing about the name: it is not taken as empty.
  auto compare = [&](StatusCode status, const std::string& read, std::u16string& name) {
    if (!status.isGood()) return;
    std::u16string now = text::Utf8ToUtf16(read);
    if (text::EqualsNoCase(now, name)) return;
    name = std::move(now);
    result.namesChanged = 1;
  };
  compare(displayStatus, displayName.text, result.displayName);
  compare(browseStatus, browseName.name, result.browseName);

  // The folder stands when the walk up matched it and ended below the Root
  // folder, so a path missing its top part counts as changed.
  const std::u16string stored = tag.GetAttribute(lo::kBrowseFolder);
  std::optional<FolderMatch> match = FindFolderPath(space, *node, SplitBrowseFolder(stored));
  if (!match || (match->atTop && text::EqualsNoCase(match->path, stored))) return result;
  // Reached only when the stored folder did not hold. A node with two parents therefore keeps a
  // stored path through either of them, but gets no new path suggested.
  std::optional<std::u16string> found = BuildBrowsePath(space, *node);
  if (!found || text::EqualsNoCase(*found, stored)) return result;
  result.browseFolder = std::move(*found);
  result.folderChanged = 1;
  return result;
}

}  // namespace qiro::admin
