/*
 * Turns the choices made in a server browser into new tag elements, and answers small questions
 * about server and tag elements. The three Add functions take the same path: index the server's
 * existing tags, skip or report unsuitable choices, take a free number, create the element, fill
 * in its identity and an empty binding, and enter it in the index. That last step catches a node
 * chosen twice in one command. Elements go straight into the document, so when the numbers run out
 * the tags already made remain and are returned.
 */
#include "admin/pages/ServerTagsEdit.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "admin/tree/TreeItem.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace lo = layeropc;

namespace {

// False for null and for nodes that are not elements, so loops can pass every child without
// testing it first.
bool NameIs(const ConfigNode* e, const char16_t* name) {
  return e && e->kind == kConfigElement && text::EqualsNoCase(e->GetName(), name);
}

// The tags of one kind on a server by an attribute, compared as
// EqualsNoCase compares: the server is walked once per add command, not once
// per new tag.
class TagsByAttribute {
 public:
  // The server must not be null. Keys are stored in lower case, and Holds() and Add() lower their
  // argument in the same way.
  TagsByAttribute(const ConfigNode* server, const char16_t* kind, const char16_t* attribute) {
    for (const ConfigNode* c = server->firstChild; c; c = c->nextSibling)
      if (NameIs(c, kind)) keys_.insert(text::ToLowerCopy(c->GetAttribute(attribute)));
  }
  bool Holds(std::u16string_view value) const { return keys_.count(text::ToLowerCopy(value)) != 0; }
  void Add(std::u16string_view value) { keys_.insert(text::ToLowerCopy(value)); }

 private:
  std::unordered_set<std::u16string> keys_;
};

// The binding of a new tag or array element: unbound, the layer database,
// no query, no fields.
void AddEmptyBinding(ConfigNode* e) {
  e->SetAttributeInt(lo::kQiroID, -1);
  e->SetAttributeInt(lo::kDestType, 0);
  e->SetAttributeInt(lo::kBaseID, -1);
  e->SetAttributeInt(lo::kQueryIndex, -1);
  e->SetAttribute(lo::kFieldName, u"");
  e->SetAttribute(lo::kFieldNameDT, u"");
  e->SetAttribute(lo::kFieldNameST, u"");
}

// The document the server element belongs to (its topmost ancestor).
const ConfigTree* DocumentOf(const ConfigNode* node) {
  while (node->GetParent()) node = node->GetParent();
  // Numbering gets the whole document and not just the server, so tags under other servers can be
  // taken into account.
  return node;
}

// A new tag element with a free number; null (and `result` told) when no
// number is left.
ConfigNode* NewTag(ConfigNode* server, const char16_t* name, FreeTagIds& ids, int32_t& highestTagId,
                   TagAddResult& result) {
  // The number is taken before the element is created, so running out leaves no half-made tag
  // behind.
  const std::optional<int32_t> id = ids.Take(highestTagId);
  if (!id) {
    result.noFreeTagId = true;
    return nullptr;
  }
  ConfigNode* tag = server->AddElement(name);
  tag->SetAttributeInt(lo::kTagId, *id);
  return tag;
}

// The node-id parts of an OPC UA tag's identity.
struct UaIdentity {
  std::u16string browseName;
  int32_t namespaceIndex = 0;
  int32_t type = 0;
  int32_t numeric = 0;
  std::u16string identifier;  // string and byte-string identifiers, through the ANSI code page
};

// Browse names are converted from UTF-8, identifiers through the ANSI code page. A numeric
// identifier above 2147483647 becomes negative, for example 4294967295 becomes -1; it is stored
// and compared in that form, so it still matches.
UaIdentity IdentityOf(const opcua::ReferenceDescription& ref) {
  const opcua::NodeId& node = ref.nodeId.nodeId;
  UaIdentity id;
  id.browseName = text::Utf8ToUtf16(ref.browseName.name);
  id.namespaceIndex = node.namespaceIndex;
  id.type = int32_t(node.idType);
  id.numeric = int32_t(node.numeric);
  if (node.idType == opcua::NodeId::IdType::String || node.idType == opcua::NodeId::IdType::ByteString)
    id.identifier = text::AnsiToUtf16(node.text);
  return id;
}

bool SameUaNode(const ConfigNode* tag, const UaIdentity& id) {
  // The default of -1 makes a tag without these attributes differ, because 0 is a valid namespace
  // index and a valid type.
  if (!text::EqualsNoCase(tag->GetAttribute(lo::kBrowseName), id.browseName) ||
      tag->GetAttributeInt(lo::kNamespaceIndex, -1) != id.namespaceIndex ||
      tag->GetAttributeInt(lo::kIdentifierType, -1) != id.type)
    return false;
  switch (id.type) {
    case lo::kIdentifierNumericType:
      // Presence is tested separately: a missing attribute would read as 0 and match a node whose
      // identifier really is 0.
      return tag->FindChild(kFindAttributes, lo::kIdentifierNumeric) &&
             tag->GetAttributeInt(lo::kIdentifierNumeric, 0) == id.numeric;
    case lo::kIdentifierStringType:
    case lo::kIdentifierByteStringType: {
      std::u16string_view stored = tag->GetAttribute(lo::kIdentifierString);
      // Two empty identifiers prove nothing and do not count as the same node.
      return !stored.empty() && !id.identifier.empty() && text::EqualsNoCase(stored, id.identifier);
    }
    default: return true;  // GUIDs: namespace and type suffice
  }
}

// The OPC UA tags of a server by browse name, so that the nodes a command
// adds are checked against the few tags of the same name only.
class UaTagsByName {
 public:
  explicit UaTagsByName(const ConfigNode* server) {
    for (const ConfigNode* t = server->firstChild; t; t = t->nextSibling)
      if (NameIs(t, lo::kOPCUATag)) Add(t);
  }
  bool Holds(const UaIdentity& id) const {
    // The lower-case name only narrows the search; SameUaNode() decides, so nodes with equal names
    // and different identifiers can stand side by side.
    const auto [first, last] = tags_.equal_range(text::ToLowerCopy(id.browseName));
    return std::any_of(first, last, [&](const auto& named) { return SameUaNode(named.second, id); });
  }
  // Reads the browse name from the element, so a new tag may be entered only after that attribute
  // is set.
  void Add(const ConfigNode* tag) { tags_.emplace(text::ToLowerCopy(tag->GetAttribute(lo::kBrowseName)), tag); }

 private:
  // Holds pointers into the document. The index lives for one AddUaTags() call, which removes no
  // elements.
  std::unordered_multimap<std::u16string, const ConfigNode*> tags_;
};

// The last eight bytes of a GUID as four 16-bit text units (low byte
// first); the text ends at a zero unit.
std::u16string GuidData4Text(const std::array<uint8_t, 8>& data4) {
  std::u16string t;
  for (size_t i = 0; i < 8; i += 2) {
    // The second byte is the high one: 0x34 followed by 0x12 gives the unit 0x1234.
    const char16_t unit = char16_t(data4[i] | (data4[i + 1] << 8));
    if (unit == 0) break;
    t.push_back(unit);
  }
  return t;
}

// Writes only the attributes that belong to the identifier's type, the same ones SameUaNode()
// reads for numbers and strings. The first GUID part is stored as a signed number, so values from
// 0x80000000 up appear negative.
void AddUaIdentifier(ConfigNode* tag, const opcua::NodeId& node, const UaIdentity& id) {
  switch (id.type) {
    case lo::kIdentifierNumericType: tag->SetAttributeInt(lo::kIdentifierNumeric, id.numeric); break;
    case lo::kIdentifierStringType:
    case lo::kIdentifierByteStringType: tag->SetAttribute(lo::kIdentifierString, id.identifier.c_str()); break;
    case lo::kIdentifierGuidType:
      tag->SetAttributeInt(lo::kIdentifierData1, int32_t(node.guid.data1));
      tag->SetAttributeInt(lo::kIdentifierData2, node.guid.data2);
      tag->SetAttributeInt(lo::kIdentifierData3, node.guid.data3);
      tag->SetAttribute(lo::kIdentifierData4, GuidData4Text(node.guid.data4).c_str());
      break;
    default: break;
  }
}

// At most this many bytes are shown.
constexpr size_t kShownIdentifierBytes = 32;

// For messages only: the bytes 0A and FF give "0A FF", and 33 bytes give the first 32 followed by
// " ...".
std::u16string HexBytes(std::string_view bytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (size_t i = 0; i < bytes.size() && i < kShownIdentifierBytes; ++i) {
    if (i) text += u' ';
    // The cast comes before the shift because char may be signed, and a negative value would index
    // outside the digits.
    text += kDigits[uint8_t(bytes[i]) >> 4];
    text += kDigits[uint8_t(bytes[i]) & 15];
  }
  if (bytes.size() > kShownIdentifierBytes) text += u" ...";
  return text;
}

}  // namespace

// Tells whether bytes come back unchanged after being stored as attribute text. With the bytes 41
// 00 42 the text is cut after "A", one byte returns instead of three, and the answer is false.
// Bytes that the code page cannot map back fail in the same way.
bool SurvivesAnsiText(std::string_view bytes) {
  std::u16string stored = text::AnsiToUtf16(bytes);
  if (const size_t nul = stored.find(u'\0'); nul != std::u16string::npos)
    stored.resize(nul);  // the attribute ends there
  return text::Utf16ToAnsi(stored) == bytes;
}

// Null or an element of another name gives no value; callers compare the optional directly, and an
// empty one equals no kind.
std::optional<ServerKind> ServerKindOf(const ConfigNode* server) {
  if (NameIs(server, lo::kOPCDAServer)) return kServerKindOpcDa;
  if (NameIs(server, lo::kOPCUAServer)) return kServerKindOpcUa;
  if (NameIs(server, lo::kOPCRESTServer)) return kServerKindRest;
  return std::nullopt;
}

// Gives a writable element even from a const server, as the page edits what it gets here.
ConfigNode* ConnectionParamsOf(const ConfigNode* server) {
  return server ? server->FindChild(kFindElements, lo::kConnectionParams) : nullptr;
}

TagAddResult AddDaTags(ConfigNode* server, const std::vector<DATagChoice>& choices, int32_t& highestTagId) {
  TagAddResult result;
  FreeTagIds ids(DocumentOf(server));
  // Plain and array tags are indexed apart, so the same ItemID may exist once as each.
  TagsByAttribute items(server, lo::kOPCDATag, lo::kName), arrays(server, lo::kOPCDAArrayTag, lo::kName);
  for (const DATagChoice& c : choices) {
    const char16_t* kind = c.ItemArray > 0 ? lo::kOPCDAArrayTag : lo::kOPCDATag;
    TagsByAttribute& named = c.ItemArray > 0 ? arrays : items;
    if (named.Holds(c.ItemID)) continue;
    ConfigNode* tag = NewTag(server, kind, ids, highestTagId, result);
    // Later choices would find no number either, so the loop ends here, while the tags already
    // made are still returned.
    if (!tag) break;
    tag->SetAttribute(lo::kName, c.ItemID.c_str());
    named.Add(c.ItemID);
    tag->SetAttribute(lo::kBrowseFolder, c.Folder.c_str());
    // An ItemArray of 3 gives three elements with the indexes 0, 1 and 2, each with its own
    // binding; the array tag itself gets none. A count above kMaxArrayCount is cut to it.
    if (c.ItemArray > 0) {
      // Numbered at the next load of the document.
      for (int32_t i = 0, n = std::min(c.ItemArray, kMaxArrayCount); i < n; ++i) {
        ConfigNode* elem = tag->AddElement(lo::kOPCDAArrayElem);
        elem->SetAttributeInt(lo::kElemIndex, i);
        AddEmptyBinding(elem);
      }
    } else {
      AddEmptyBinding(tag);
    }
    result.added.push_back(tag);
  }
  return result;
}

TagAddResult AddUaTags(ConfigNode* server, const std::vector<UATagChoice>& choices, int32_t& highestTagId) {
  TagAddResult result;
  FreeTagIds ids(DocumentOf(server));
  UaTagsByName named(server);
  for (const UATagChoice& c : choices) {
    // Objects, methods and other nodes that are not variables are passed over without a report.
    if (c.Reference.nodeClass != opcua::NodeClass::Variable) continue;
    const UaIdentity id = IdentityOf(c.Reference);
    const opcua::NodeId& node = c.Reference.nodeId.nodeId;
    // Checked before NewTag(), so an identifier that cannot be stored uses up no number. The bytes
    // are returned as hex for the message.
    if (node.idType == opcua::NodeId::IdType::ByteString && !SurvivesAnsiText(node.text)) {
      result.unstorable.push_back({id.browseName, HexBytes(node.text)});
      continue;
    }
    if (named.Holds(id)) {
      result.refused.push_back(id.browseName);
      continue;
    }
    ConfigNode* tag = NewTag(server, lo::kOPCUATag, ids, highestTagId, result);
    if (!tag) break;
    tag->SetAttribute(lo::kBrowseName, id.browseName.c_str());
    tag->SetAttributeInt(lo::kNamespaceIndex, id.namespaceIndex);
    tag->SetAttribute(lo::kDisplayName, text::Utf8ToUtf16(c.Reference.displayName.text).c_str());
    tag->SetAttributeInt(lo::kIdentifierType, id.type);
    AddUaIdentifier(tag, c.Reference.nodeId.nodeId, id);
    tag->SetAttribute(lo::kBrowseFolder, c.Folder.c_str());
    AddEmptyBinding(tag);
    // Must follow the attributes above, since the index reads the browse name from the element.
    // From here on the same node later in the choices is refused.
    named.Add(tag);
    result.added.push_back(tag);
  }
  return result;
}

TagAddResult AddRestTags(ConfigNode* server, const std::vector<RestTagChoice>& choices, int32_t& highestTagId) {
  TagAddResult result;
  FreeTagIds ids(DocumentOf(server));
  TagsByAttribute named(server, lo::kOPCRESTTag, lo::kFullName);
  for (const RestTagChoice& c : choices) {
    // The pair is the tag's identity: place 12 and type 3 give "12:3". The name plays no part, so
    // two choices may share one.
    const std::u16string fullName = text::FormatInt(c.PlaceId) + u":" + text::FormatInt(c.TypeId);
    if (named.Holds(fullName)) continue;
    ConfigNode* tag = NewTag(server, lo::kOPCRESTTag, ids, highestTagId, result);
    if (!tag) break;
    named.Add(fullName);
    tag->SetAttributeInt(lo::kPlaceId, c.PlaceId);
    tag->SetAttributeInt(lo::kTypeId, c.TypeId);
    tag->SetAttribute(lo::kFullName, fullName.c_str());
    tag->SetAttribute(lo::kName, c.Name.c_str());
    tag->SetAttribute(lo::kShortName, c.ShortName.c_str());
    tag->SetAttribute(lo::kMes, c.Mes.c_str());
    tag->SetAttribute(lo::kBrowseFolder, c.Folder.c_str());
    AddEmptyBinding(tag);
    // Set after the empty binding, which has no subscription values; DA and OPC UA tags are
    // created without these two.
    tag->SetAttributeInt(lo::kSubscriptionType, 1);
    tag->SetAttributeInt(lo::kRefreshRate, 60000);
    result.added.push_back(tag);
  }
  return result;
}

std::u16string TagQuestionName(const ConfigNode* tag) {
  // No separator is put between the two, so the folder text has to end with its own.
  return std::u16string(tag->GetAttribute(lo::kBrowseFolder)) + TagItemText(tag);
}

std::u16string ServerQuestionName(const ConfigNode* server) {
  const ConfigNode* params = ConnectionParamsOf(server);
  if (!params) return {};
  // A DA server is named by its ProgID, the other kinds by their URL; without ConnectionParams the
  // name is empty.
  return params->GetAttribute(ServerKindOf(server) == kServerKindOpcDa ? lo::kProgID : lo::kServerUrl);
}

bool IsDeletableTag(const ConfigNode* e) { return IsTagElement(e); }

// Removes the attributes instead of writing the unbound values that AddEmptyBinding() gives a new
// tag, so readers fall back on their defaults. The tag's number, names and identifier stay. Each
// name is removed until none is left, which also takes repeated attributes.
void ClearTagBinding(ConfigNode* tag) {
  for (const char16_t* name : {lo::kQiroID, lo::kDestType, lo::kBaseID, lo::kQueryIndex, lo::kFieldName,
                               lo::kFieldNameDT, lo::kFieldNameST, lo::kSubscriptionType, lo::kUpdateTheme,
                               lo::kAlwaysWriteData, lo::kWriteOnlyStats, lo::kStatsFunc, lo::kWriteHist})
    while (tag->RemoveAttribute(name)) {}
}

}  // namespace qiro::admin
