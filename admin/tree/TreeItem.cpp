/*
 * Works out the texts shown for server and tag elements and the element behind a record. Element
 * names are compared through NameIs, without regard to case. The display name of a UA tag passes
 * through DisplayNameText first; finished tag and server texts end in CutItemText. No state is
 * kept, and elements are only read.
 */
#include "admin/tree/TreeItem.h"

#include "admin/tree/UaTagNode.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

bool NameIs(const ConfigNode* element, const char16_t* name) {
  // Null and nodes that are not elements simply fail the test, so loops can pass in every child.
  return element && element->kind == kConfigElement && text::EqualsNoCase(element->GetName(), name);
}

bool IsAscii(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

// A tag written by hand may lack the names the browser stores: its browse
// name, else its node id, keeps it apart from the others.
std::u16string UaTagName(const ConfigNode& tag) {
  using namespace layeropc;
  std::u16string name = DisplayNameText(tag.GetAttribute(kDisplayName));
  if (name.empty()) name = tag.GetAttribute(kBrowseName);
  if (name.empty()) {
    // String identifiers became bytes through the ANSI code page; back the same way.
    if (std::optional<opcua::NodeId> node = MakeNodeIdFromTag(tag)) name = text::AnsiToUtf16(node->toString());
  }
  return name;
}

}  // namespace

ConfigNode* BoundElement(const CTreeItem* item) {
  if (!item) return nullptr;
  // The constructors of these three classes set kind themselves, so it proves the class for the
  // cast; changing kind later would break that.
  switch (item->kind) {
    case kTreeLayer: return static_cast<const CTreeItemLayer*>(item)->element;
    case kTreeServer: return static_cast<const CTreeItemOPCServer*>(item)->element;
    case kTreeTag: return static_cast<const CTreeItemOPCTag*>(item)->element;
    default: return nullptr;
  }
}

std::u16string CutItemText(std::u16string text) {
  if (text.size() > kTreeItemTextMax) {
    size_t cut = kTreeItemTextMax;
    // For 300 units with a high surrogate at index 258, cut drops from 259 to 258.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep a pair whole
    text.resize(cut);
  }
  return text;
}

std::u16string DisplayNameText(std::u16string_view stored) {
  if (text::GetAnsiCodePage() == text::CodePage::Utf8) return std::u16string(stored);
  const std::string bytes = text::Utf16ToAnsi(stored);
  // With code page 1252, a stored "Ã¼" gives the bytes C3 BC and is read back as "ü". A real "ü"
  // gives FC, which is not valid UTF-8, and stays. The round trip rejects text with characters the
  // code page lacks.
  if (IsAscii(bytes) || text::AnsiToUtf16(bytes) != stored) return std::u16string(stored);
  std::u16string reread = text::Utf8ToUtf16(bytes);
  if (text::Utf16ToUtf8(reread) != bytes) return std::u16string(stored);  // not valid UTF-8
  return reread;
}

std::u16string TagItemText(const ConfigNode* e) {
  using namespace layeropc;
  std::u16string t;
  if (NameIs(e, kOPCDATag) || NameIs(e, kOPCDAArrayTag)) {
    t = e->GetAttribute(kName);
  } else if (NameIs(e, kOPCRESTTag)) {
    t = std::u16string(e->GetAttribute(kName)) + u"(" + e->GetAttribute(kShortName) + u") " + e->GetAttribute(kMes);
  } else if (NameIs(e, kOPCUATag)) {
    t = UaTagName(*e);
  } else if (NameIs(e, kOPCDAArrayElem)) {
    t = u"[" + text::FormatInt(e->GetAttributeInt(kElemIndex, 0)) + u"]";
  }
  return CutItemText(std::move(t));
}

bool IsTagElement(const ConfigNode* e) {
  using namespace layeropc;
  // OPCDAArrayElem is left out: InsertTagItem places those below their array tag.
  return NameIs(e, kOPCUATag) || NameIs(e, kOPCDATag) || NameIs(e, kOPCDAArrayTag) || NameIs(e, kOPCRESTTag);
}

bool IsServerElement(const ConfigNode* e) {
  using namespace layeropc;
  return NameIs(e, kOPCDAServer) || NameIs(e, kOPCUAServer) || NameIs(e, kOPCRESTServer);
}

std::u16string ServerItemText(const ConfigNode* server) {
  using namespace layeropc;
  if (!IsServerElement(server)) return {};
  const ConfigNode* params = nullptr;
  for (const ConfigNode* c = server->firstChild; c; c = c->nextSibling)
    if (NameIs(c, kConnectionParams)) params = c;  // the last one counts
  if (!params) return {};
  return CutItemText(params->GetAttribute(NameIs(server, kOPCDAServer) ? kProgID : kServerUrl));
}

}  // namespace qiro::admin
