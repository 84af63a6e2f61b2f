#include "common/doc/ConfigNode.h"

#include <malloc.h>

#include <cassert>
#include <string_view>
#include <utility>
#include <vector>

#include "common/doc/ArenaMade.h"
#include "platform/text/Text.h"

namespace qiro {

namespace {

bool IsAncestorOf(const ConfigNode* ancestor, const ConfigNode* node) {
  for (const ConfigNode* p = node->parent; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// A name or value replaced by a copy sized to it; an unset source gives a
// set, empty one.
void CopyString(ConfigString& target, ConfigString source) {
  ConfigStringSetExact(target, ConfigStringText(source), ConfigStringLength(source));
}

// Freeing a document of this size gives the heap's free pages back to the
// system: the C heap keeps freed blocks (those of a document made outside the
// reader, and the texts a large document was read from), so they would stay
// resident for the life of the process.
constexpr size_t kReturnHeapAfterBytes = size_t{8} << 20;

void ReturnFreedHeap(size_t freedBytes) {
#ifdef __GLIBC__
  if (freedBytes >= kReturnHeapAfterBytes) ::malloc_trim(0);
#else
  (void)freedBytes;
#endif
}

}  // namespace

// Nine words: a large document is millions of nodes.
static_assert(sizeof(ConfigNode) == 9 * sizeof(void*));

ConfigNode* NewConfigNode() { return new ConfigNode(); }

ConfigNode* NewConfigNodeIn(docarena::Arena& arena) {
  void* piece = arena.Allocate(sizeof(ConfigNode));
  if (!piece) return NewConfigNode();
  auto* node = new (piece) ConfigNode();
  node->inArena_ = true;
  return node;
}

// ---- lifetime and links ------------------------------------------------------

void ConfigNode::Release() { ReturnFreedHeap(ReleaseCounted()); }

size_t ConfigNode::ReleaseCounted() {
  assert(refCount > 0 && "node released more often than held");
  if (--refCount > 0) return 0;
  if (parent) parent->RemoveChild(this);
  // Dying nodes are stacked through their (already unlinked) sibling link, so
  // a deep tree is freed without recursion.
  ConfigNode* dying = this;
  size_t freedBytes = 0;
  docarena::ReleaseBatch slabs;
  while (dying) {
    ConfigNode* node = dying;
    dying = node->nextSibling;
    // A read document lies in its slabs in the order it is freed: fetch ahead.
    if (node->inArena_) {
      __builtin_prefetch(reinterpret_cast<const char*>(node) + 2048);
      __builtin_prefetch(reinterpret_cast<const char*>(node) + 2048 + 64);
    }
    freedBytes += ConfigStringFreeInto(node->name, slabs) + ConfigStringFreeInto(node->value, slabs);
    // The whole list goes: children are cut loose without relinking their
    // siblings one by one, and stacked last first, so that the document is
    // freed in the order it was read (the heap gives it back fast, a slab is
    // walked forward).
    for (ConfigNode* child = node->lastChild; child;) {
      ConfigNode* previous = child->prevSibling;
      child->parent = child->prevSibling = child->nextSibling = nullptr;
      if (--child->refCount == 0) {
        child->nextSibling = dying;
        dying = child;
      }
      child = previous;
    }
    freedBytes += sizeof(ConfigNode);
    if (node->inArena_) {
      node->~ConfigNode();
      slabs.Release(node, sizeof(ConfigNode));
    } else {
      delete node;
    }
  }
  return freedBytes;
}

void ConfigNode::Destroy() {
  if (parent) parent->RemoveChild(this);
  Clear();
}

void ConfigNode::Clear() {
  ConfigStringFree(name);
  ConfigStringFree(value);
  RemoveChildren();
  // Links to parent and siblings stay: clearing a node that is still linked
  // must not cut its parent's list.
  if (refCount != 0) {
    kind = kConfigPlain;
    flag = 0;
  }
}

bool ConfigNode::AppendChild(ConfigNode* child) {
  // Only a node with children can be an ancestor of this one.
  if (!child || child == this || (child->firstChild && IsAncestorOf(child, this))) return false;
  if (child->parent) child->parent->RemoveChild(child);
  child->parent = this;
  child->prevSibling = lastChild;
  child->nextSibling = nullptr;
  if (lastChild)
    lastChild->nextSibling = child;
  else
    firstChild = child;
  lastChild = child;
  return true;
}

bool ConfigNode::RemoveChild(ConfigNode* child) {
  if (!child || child->parent != this) return false;
  if (child->prevSibling)
    child->prevSibling->nextSibling = child->nextSibling;
  else
    firstChild = child->nextSibling;
  if (child->nextSibling)
    child->nextSibling->prevSibling = child->prevSibling;
  else
    lastChild = child->prevSibling;
  child->parent = child->prevSibling = child->nextSibling = nullptr;
  return true;
}

void ConfigNode::RemoveChildren() {
  size_t freedBytes = 0;
  while (ConfigNode* child = firstChild) {
    RemoveChild(child);
    freedBytes += child->ReleaseCounted();
  }
  ReturnFreedHeap(freedBytes);
}

// ---- creation ------------------------------------------------------------------

ConfigNode* ConfigNode::AddChild() {
  ConfigNode* child = NewConfigNode();
  AppendChild(child);
  return child;
}

ConfigNode* ConfigNode::AddElement(const char16_t* elementName) {
  ConfigNode* child = AddChild();
  child->kind = kConfigElement;
  ConfigStringSet(child->name, elementName);
  return child;
}

ConfigNode* ConfigNode::AddAttribute(const char16_t* attributeName) {
  ConfigNode* child = AddChild();
  child->kind = kConfigAttribute;
  ConfigStringSet(child->name, attributeName);
  return child;
}

ConfigNode* ConfigNode::AddAttributeText(const char16_t* attributeName, const char16_t* text) {
  ConfigNode* child = AddAttribute(attributeName);
  ConfigStringSet(child->value, text);
  return child;
}

ConfigNode* ConfigNode::AddAttributeInt(const char16_t* attributeName, int32_t v) {
  return AddAttributeText(attributeName, text::FormatInt(v).c_str());
}

// ---- lookup and attributes ----------------------------------------------------------

ConfigNode* ConfigNode::FindChild(int32_t kindMask, const char16_t* childName) const {
  const auto kinds = static_cast<uint32_t>(kindMask);
  if (!childName) {
    for (ConfigNode* c = firstChild; c; c = c->nextSibling)
      if ((c->kind & kinds) != 0) return c;
    return nullptr;
  }
  // Attribute look-ups walk every sibling: the name is measured once, and
  // names of another length are passed over without a call.
  const std::u16string_view wanted(childName);
  for (ConfigNode* c = firstChild; c; c = c->nextSibling) {
    const std::u16string_view name = ConfigStringView(c->name);
    if ((c->kind & kinds) != 0 && name.size() == wanted.size() && text::EqualsNoCase(name, wanted)) return c;
  }
  return nullptr;
}

const char16_t* ConfigNode::GetAttribute(const char16_t* attributeName) const {
  const ConfigNode* a = FindChild(kFindAttributes, attributeName);
  return a ? a->GetValue() : u"";
}

int32_t ConfigNode::GetAttributeInt(const char16_t* attributeName, int32_t defaultValue) const {
  const ConfigNode* a = FindChild(kFindAttributes, attributeName);
  if (!a) return defaultValue;
  const std::u16string_view v = ConfigStringView(a->value);
  if (v.empty()) return defaultValue;
  if (v.size() >= 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
    if (v.size() == 2) return defaultValue;
    return text::ParseInt32(v.substr(2), 16);
  }
  return text::ParseInt32(v, 10);
}

ConfigNode* ConfigNode::SetAttribute(const char16_t* attributeName, const char16_t* text) {
  if (!text) {
    RemoveAttribute(attributeName);
    return nullptr;
  }
  ConfigNode* a = FindChild(kFindAttributes, attributeName);
  if (!a) a = AddAttribute(attributeName);
  ConfigStringSet(a->value, text);
  return a;
}

ConfigNode* ConfigNode::SetAttributeInt(const char16_t* attributeName, int32_t v) {
  return SetAttribute(attributeName, text::FormatInt(v).c_str());
}

bool ConfigNode::RemoveAttribute(const char16_t* attributeName) {
  ConfigNode* a = FindChild(kFindAttributes, attributeName);
  if (!a) return false;
  RemoveChild(a);
  a->Release();
  return true;
}

ConfigNode* ConfigNode::ClearAttributeValue(const char16_t* attributeName) {
  ConfigNode* a = FindChild(kFindAttributes, attributeName);
  if (!a) a = AddAttribute(attributeName);
  ConfigStringFree(a->value);
  return a;
}

// ---- copying ---------------------------------------------------------------------------

void ConfigNode::CopyFrom(const ConfigNode* source) {
  if (!source || source == this) return;
  if (IsAncestorOf(this, source) || IsAncestorOf(source, this)) {
    // Copying would clear or grow the very nodes being read: go through a
    // detached copy.
    ConfigNodePtr temporary(NewConfigNode());
    temporary->CopyFrom(source);
    CopyFrom(temporary.get());
    return;
  }
  auto copyOne = [](ConfigNode* to, const ConfigNode* from) {
    to->kind = from->kind;
    to->flag = from->flag;
    CopyString(to->name, from->name);
    CopyString(to->value, from->value);
  };
  copyOne(this, source);
  RemoveChildren();
  // Iterative, so deep documents need no deep stack.
  std::vector<std::pair<const ConfigNode*, ConfigNode*>> pending{{source, this}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    for (const ConfigNode* c = from->firstChild; c; c = c->nextSibling) {
      ConfigNode* copy = to->AddChild();
      copyOne(copy, c);
      pending.emplace_back(c, copy);
    }
  }
}

}  // namespace qiro
