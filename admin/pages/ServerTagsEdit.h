// The server and tags page's document edits: new tag elements from the
// choices of the three tag browsers, the texts of its questions, and the
// removal of a tag's binding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/browse/DaTagTree.h"
#include "admin/browse/RestTagTree.h"
#include "admin/servers/OpcUaConnection.h"
#include "admin/servers/ServerParams.h"
#include "common/doc/ConfigNode.h"

namespace qiro::admin {

// The kind of a server element by its name; nullopt for other elements.
std::optional<ServerKind> ServerKindOf(const ConfigNode* server);

// The server's first ConnectionParams child element; null without one.
ConfigNode* ConnectionParamsOf(const ConfigNode* server);

// The elements appended to the server, in the order of the choices; only
// these are announced to the frame (not the elements of an array tag).
// An OPC UA node whose byte-string identifier the ANSI code page cannot
// carry unchanged (bytes that are no text in it, a NUL byte): stored, it
// would name another node.
struct UnstorableIdentifier {
  std::u16string browseName;
  std::u16string bytes;  // in hexadecimal, "FF 10 80 C3"
};

struct TagAddResult {
  std::vector<ConfigNode*> added;
  std::vector<std::u16string> refused;  // OPC UA browse names already in use
  std::vector<UnstorableIdentifier> unstorable;
  bool noFreeTagId = false;  // no number was left for a tag: it and the rest were not added
};

// Each new tag (and array tag) gets the next free TagId above highestTagId
// (raised to it), else the lowest free one; when none is left, it and the
// choices after it are not added (`noFreeTagId`). Choices already present
// are skipped: OPC DA by Name, REST by FullName (ignoring case); OPC UA
// duplicates are listed in `refused`, and nodes other than Variables are
// skipped without a word; byte-string identifiers that the ANSI code page
// cannot carry unchanged are listed in `unstorable` and not added. Array
// element counts are kept within 1..100.
TagAddResult AddDaTags(ConfigNode* server, const std::vector<DATagChoice>& choices, int32_t& highestTagId);
TagAddResult AddUaTags(ConfigNode* server, const std::vector<UATagChoice>& choices, int32_t& highestTagId);
TagAddResult AddRestTags(ConfigNode* server, const std::vector<RestTagChoice>& choices, int32_t& highestTagId);

// True when the identifier's bytes come back unchanged from the text they
// are stored as (through the ANSI code page, up to the first NUL).
bool SurvivesAnsiText(std::string_view bytes);

// A tag's name in the questions: its folder and its tree text.
std::u16string TagQuestionName(const ConfigNode* tag);
// A server's name in the delete question: ProgID (OPC DA) or ServerUrl.
std::u16string ServerQuestionName(const ConfigNode* server);

// True for the tags the delete button removes (not array elements).
bool IsDeletableTag(const ConfigNode* element);

// Removes the binding attributes of an OPC UA tag; its identity, names,
// folder, RefreshRate and StatsWriteInterval stay.
void ClearTagBinding(ConfigNode* tag);

}  // namespace qiro::admin
