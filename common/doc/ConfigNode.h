// Node of a tree-text document: reference counted, with a name, a value and
// its children in a doubly linked list. Nodes come from operator new (the
// reader's from its slabs) and may be changed and released by any module of
// the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/doc/ConfigString.h"

namespace qiro {

namespace docarena {
class Arena;
}

enum ConfigNodeKind : uint32_t {
  kConfigPlain = 0,  // document root or plain node
  kConfigElement = 1,
  kConfigAttribute = 2,
};

// Kind masks of FindChild.
enum ConfigKindMask : int32_t {
  kFindElements = 1,
  kFindAttributes = 2,
  kFindAny = 3,
};

struct ConfigNode {
  int32_t refCount = 1;
  uint32_t kind = kConfigPlain;
  ConfigString name = nullptr;
  ConfigString value = nullptr;
  uint8_t flag = 0;  // free for the holder; copied by CopyFrom

 private:
  bool inArena_ = false;  // a slab piece, not from operator new (beside flag: no room taken)

 public:
  ConfigNode* parent = nullptr;
  ConfigNode* firstChild = nullptr;
  ConfigNode* prevSibling = nullptr;
  ConfigNode* nextSibling = nullptr;
  ConfigNode* lastChild = nullptr;

  ConfigNode() = default;
  ConfigNode(const ConfigNode&) = delete;
  ConfigNode& operator=(const ConfigNode&) = delete;

  // ---- lifetime and links ----
  // The library never raises a count: creators return nodes with count 1 and
  // linking hands that reference to the parent.
  void Release();
  // Unlinks from the parent, then Clear.
  void Destroy();
  // Frees name and value and releases every child; kind and flag become 0.
  void Clear();
  // Moves `child` (out of its current parent) to the end of this node's
  // children. Refuses (false) a null child, this node and its ancestors.
  bool AppendChild(ConfigNode* child);
  // Unlinks `child` when this node is its parent; the caller takes over its
  // reference. False when `child` is not a child of this node.
  bool RemoveChild(ConfigNode* child);
  void RemoveChildren();

  // ---- access ----
  const char16_t* GetName() const { return ConfigStringText(name); }
  const char16_t* GetValue() const { return ConfigStringText(value); }
  ConfigNode* GetParent() const { return parent; }

  // ---- creation: the new node is the last child; this node owns it ----
  ConfigNode* AddChild();
  ConfigNode* AddElement(const char16_t* elementName);
  ConfigNode* AddAttribute(const char16_t* attributeName);  // value unset
  ConfigNode* AddAttributeText(const char16_t* attributeName, const char16_t* text);
  ConfigNode* AddAttributeInt(const char16_t* attributeName, int32_t v);

  // ---- lookup (names ignore case) ----
  // First child whose kind shares a bit with `kindMask` and whose name
  // matches; a null name matches any. Plain (kind 0) children never match.
  ConfigNode* FindChild(int32_t kindMask, const char16_t* childName) const;

  // ---- attributes: the first attribute of a name counts ----
  // Its value; "" when missing or unset.
  const char16_t* GetAttribute(const char16_t* attributeName) const;
  // Its value as a number: "0x" prefix reads hexadecimal, otherwise decimal
  // with wcstol's rules, saturating at the int32 limits; `defaultValue` when
  // missing, empty or only "0x".
  int32_t GetAttributeInt(const char16_t* attributeName, int32_t defaultValue) const;
  // Sets its value, appending the attribute when missing. A null text removes
  // it (as RemoveAttribute) and returns null.
  ConfigNode* SetAttribute(const char16_t* attributeName, const char16_t* text);
  ConfigNode* SetAttributeInt(const char16_t* attributeName, int32_t v);
  // Unlinks and releases it; false when there is none.
  bool RemoveAttribute(const char16_t* attributeName);
  // Makes it present with an unset value (written as "name:"), appending it
  // when missing.
  ConfigNode* ClearAttributeValue(const char16_t* attributeName);

  // ---- copying ----
  // Deep copy of kind, flag, name, value and children into this node; its own
  // parent and siblings stay. The source may be this node's relative.
  void CopyFrom(const ConfigNode* source);

 private:
  friend ConfigNode* NewConfigNodeIn(docarena::Arena& arena);

  ~ConfigNode() = default;  // through Release only
  // Release; the bytes it freed (0 while the node is still held).
  size_t ReleaseCounted();
};

// A document: a kind-0 root whose children are the top-level nodes.
using ConfigTree = ConfigNode;

// A new node (count 1), for a document root or a node to link later.
ConfigNode* NewConfigNode();

// Holder of one reference, released when the holder goes.
struct ConfigNodeReleaser {
  void operator()(ConfigNode* node) const {
    if (node) node->Release();
  }
};
using ConfigNodePtr = std::unique_ptr<ConfigNode, ConfigNodeReleaser>;
inline ConfigNodePtr MakeConfigTree() { return ConfigNodePtr(NewConfigNode()); }

}  // namespace qiro
