// An address space in memory for the tag check: nodes with a class and a
// name, parent-to-child links (each seen forward from the parent and inverse
// from the child), unknown nodes, failing reads and browses.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/tagcheck/UaTagCheck.h"

namespace qiro::admin::testing {

// Numeric ids 84 and 85 in namespace 0 are the standard Root and Objects folders.
inline opcua::NodeId Root() { return opcua::NodeId::makeNumeric(0, 84); }
inline opcua::NodeId ObjectsFolder() { return opcua::NodeId::makeNumeric(0, 85); }
// String ids in namespace 1 cannot collide with the two standard folders above.
inline opcua::NodeId Id(const char* name) { return opcua::NodeId::makeString(1, name); }

// Nodes are kept by the text of their id and links as plain pairs, so a test can build several
// parents, cycles or orphans without being stopped.
class FakeAddressSpace : public UaAddressSpace {
 public:
  struct Node {
    opcua::NodeClass nodeClass;
    std::string displayName;
    std::string browseName;
  };

  FakeAddressSpace() {
    Add(Root(), opcua::NodeClass::Object, "Root");
    Add(ObjectsFolder(), opcua::NodeClass::Object, "Objects");
    Link(Root(), ObjectsFolder());
  }

  // Without a browse name the display name serves for both. Adding an id again replaces its node
  // and keeps its links, since links hold ids only.
  void Add(const opcua::NodeId& id, opcua::NodeClass nodeClass, const std::string& displayName,
           std::string browseName = {}) {
    nodes[id.toString()] = {nodeClass, displayName, browseName.empty() ? displayName : browseName};
  }
  // A node below `parent`, linked.
  opcua::NodeId Child(const opcua::NodeId& parent, const char* id, opcua::NodeClass nodeClass, const char* name) {
    Add(Id(id), nodeClass, name);
    Link(parent, Id(id));
    return Id(id);
  }
  // Both ends must have been added before a browse crosses the link, because the class and names
  // come from the node at the other end.
  void Link(const opcua::NodeId& parent, const opcua::NodeId& child) { links.push_back({parent, child}); }

  opcua::StatusCode ReadBrowseName(const opcua::NodeId& node, opcua::QualifiedName& name) override {
    // Counted before the outcome is known, so failed reads count too.
    ++reads;
    const Node* n = Find(node);
    // An unknown node wins over failRead here, while Browse looks at failBrowse first.
    if (!n) return opcua::status::BadNodeIdUnknown;
    if (failRead.count(node.toString())) return opcua::status::BadTimeout;
    name = {1, n->browseName};
    return opcua::status::Good;
  }
  opcua::StatusCode ReadDisplayName(const opcua::NodeId& node, opcua::LocalizedText& name) override {
    ++reads;
    const Node* n = Find(node);
    if (!n) return opcua::status::BadNodeIdUnknown;
    if (failRead.count(node.toString())) return opcua::status::BadTimeout;
    name.text = n->displayName;
    return opcua::status::Good;
  }
  opcua::StatusCode Browse(const opcua::NodeId& node, opcua::BrowseDirection direction,
                           std::vector<opcua::ReferenceDescription>& references) override {
    ++browses;
    if (failBrowse.count(node.toString())) return opcua::status::BadTimeout;
    if (!Find(node)) return opcua::status::BadNodeIdUnknown;
    const bool forward = direction == opcua::BrowseDirection::Forward;
    for (const auto& [parent, child] : links) {
      // With Root linked to Objects, a forward browse of Root matches the parent and lists
      // Objects; an inverse browse of Objects matches the child and lists Root.
      if (!((forward ? parent : child) == node)) continue;
      const opcua::NodeId& other = forward ? child : parent;
      const Node* n = Find(other);
      opcua::ReferenceDescription ref;
      ref.referenceTypeId = opcua::NodeId::makeNumeric(0, 35);  // Organizes
      ref.isForward = forward;
      ref.nodeId.nodeId = other;
      ref.nodeClass = n->nodeClass;
      ref.displayName.text = n->displayName;
      ref.browseName = {1, n->browseName};
      // Appended to what the caller passed in; the list is not cleared first.
      references.push_back(ref);
    }
    return opcua::status::Good;
  }

  std::map<std::string, Node> nodes;
  std::vector<std::pair<opcua::NodeId, opcua::NodeId>> links;
  // Holds ids in their toString() form, as failBrowse does.
  std::set<std::string> failRead;
  std::set<std::string> failBrowse;
  int reads = 0;
  int browses = 0;

 private:
  const Node* Find(const opcua::NodeId& id) const {
    auto it = nodes.find(id.toString());
    return it == nodes.end() ? nullptr : &it->second;
  }
};

}  // namespace qiro::admin::testing
