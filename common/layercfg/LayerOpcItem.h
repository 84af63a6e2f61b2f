// Load and save of a layer's OPC configuration document, stored in the layer
// as the named item "_qv.opc". In memory the server passwords are plain; in
// the item they are scrambled. The functions take the layer and the document
// rather than an administrator class, so the service's reader shares them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/config/SafeFile.h"
#include "common/doc/ConfigNode.h"
#include "common/gis/GisMap.h"

namespace qiro {

inline constexpr char16_t kLayerOpcItemName[] = u"_qv.opc";
// The largest item read or written: far above any real configuration.
inline constexpr uint64_t kLayerOpcItemMaxBytes = kMaxConfigDocumentBytes;

// Message shown with the layer's name when a save fails.
inline constexpr uint32_t kStrSaveLayerFailed = 2087;

enum class LayerItemRead {
  Read,
  TooLarge,  // larger than kMaxConfigDocumentBytes (common/config/SafeFile.h)
  Failed,    // no memory stream, or the stream could not be read
};
struct LayerItemContent {
  LayerItemRead status = LayerItemRead::Failed;
  std::string bytes;
};

// The bytes of a layer item, read through a memory stream, or why they were
// not read; an absent item gives no bytes. Raises ComError (with ILayer's
// id) when the layer fails.
LayerItemContent ReadLayerItem(ILayer* layer, std::u16string_view name);

// The bytes of a layer item, read through a memory stream; an absent item
// gives no bytes. Nullopt when no memory stream can be made or the item is
// too large to be a configuration (`tooLarge` then set). Raises ComError
// (with ILayer's id) when the layer fails.
std::optional<std::string> ReadLayerItemBytes(ILayer* layer, std::u16string_view name, bool* tooLarge = nullptr);

// The first `QiroOPC` element, null when absent (or without a document).
ConfigNode* FindLayerOpcRoot(const ConfigTree* document);

// Gives every tag without a number (TagId below 1) the next number after
// `highestTagId`, in document order, and raises `highestTagId` to the highest
// number seen. Numbered are the OPCDATag, OPCUATag and OPCRESTTag children of
// the server elements and the OPCDAArrayElem children of their OPCDAArrayTag
// elements (not the array tag itself). Result: the number of tags left
// unnumbered because the numbers ran out.
int32_t NumberLayerTags(ConfigTree* document, int32_t& highestTagId);

// Numbers for the tags added to a layer document: never below 1 and never
// one that a tag, array tag or array element of the document already has.
class FreeTagIds {
 public:
  // The numbers in use in `document`; numbers end at `maxId`.
  explicit FreeTagIds(const ConfigTree* document, int32_t maxId = std::numeric_limits<int32_t>::max());
  // The next free number above `highestTagId` (which it becomes) while
  // there is one, else the lowest free number; nullopt when none is free.
  std::optional<int32_t> Take(int32_t& highestTagId);

 private:
  // The lowest free number from `id` on, taken; nullopt above `maxId_`.
  std::optional<int32_t> TakeFirstFreeFrom(int64_t id);

  // For each number in use: a number at or below the first free one above
  // it. A search points the numbers it passed at where it ended, so a run
  // of numbers in use is walked about once, not at every search.
  std::unordered_map<int32_t, int64_t> nextCandidate_;
  int32_t maxId_;
};

struct LayerOpcLoad {
  bool loaded = false;
  int32_t unnumberedTags = 0;  // tags that could not get a number
  bool tooDeep = false;        // not loaded: elements nest deeper than documents are read
  bool tooLarge = false;       // not loaded: the item is larger than a configuration can be
};

// Reads the item into a new document: the root `QiroOPC` and its
// `OPCHistory` appended when missing, the tags numbered, the server
// passwords descrambled (one that does not decode is kept as it was).
// `document` is replaced only on success. Not loaded without a layer or
// memory stream, for an item too large to be a configuration, or one whose
// elements nest deeper than documents are read. Raises
// ComError when the layer fails; `document` is then untouched. `readBytes`
// (when given) receives the item's bytes as read.
LayerOpcLoad LoadLayerOpcItem(ILayer* layer, ConfigNodePtr& document, int32_t& highestTagId,
                              std::string* readBytes = nullptr);

// Stores the document with its server passwords scrambled (in a copy: the
// document keeps them plain). True when the layer reports the item stored;
// the document is then cut as stored (passwords longer than a scrambled
// block holds), otherwise unchanged, and `storedBytes` (when given) receives
// the item's new bytes. Raises ComError when the layer fails.
bool SaveLayerOpcItem(ILayer* layer, ConfigTree* document, std::string* storedBytes = nullptr);

}  // namespace qiro
