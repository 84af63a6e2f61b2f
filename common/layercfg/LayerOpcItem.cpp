/*
 * Loads and saves the OPC settings of a layer, a document tree kept as one item in the layer, and
 * hands out tag numbers. Loading copies the item through a memory stream, parses it, adds a
 * missing root or history element, numbers the tags and descrambles the passwords; the caller's
 * tree is replaced only at the end. Saving renders the tree with scrambled passwords and changes
 * the caller's tree only once the layer has accepted the item. Numbering and password handling
 * find their elements through the same walk over the servers, so a new server kind belongs in
 * IsServer.
 */
#include "common/layercfg/LayerOpcItem.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "common/config/SafeFile.h"
#include "common/config/StoredPassword.h"
#include "common/doc/ConfigReader.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

using com::ComPtr;

// Loading and saving share this limit, so an item too large to be read back is not written.
constexpr uint64_t kMaxItemBytes = kMaxConfigDocumentBytes;

bool NameIs(const ConfigNode* node, const char16_t* name) { return text::EqualsNoCase(node->GetName(), name); }

bool IsServer(const ConfigNode* node) {
  return node->kind == kConfigElement &&
         (NameIs(node, layeropc::kOPCDAServer) || NameIs(node, layeropc::kOPCUAServer) ||
          NameIs(node, layeropc::kOPCRESTServer));
}

bool IsSingleTag(const ConfigNode* node) {
  return node->kind == kConfigElement && (NameIs(node, layeropc::kOPCDATag) || NameIs(node, layeropc::kOPCUATag) ||
                                          NameIs(node, layeropc::kOPCRESTTag));
}

bool IsElementNamed(const ConfigNode* node, const char16_t* name) {
  return node->kind == kConfigElement && NameIs(node, name);
}

// Only direct children of the root are looked at, and without a document or root nothing is
// visited. The next sibling is read after fn returns, so fn must not remove the node it gets.
template <class Fn>
void ForEachServer(const ConfigTree* document, Fn fn) {
  const ConfigNode* root = FindLayerOpcRoot(document);
  for (ConfigNode* node = root ? root->firstChild : nullptr; node; node = node->nextSibling)
    if (IsServer(node)) fn(node);
}

// The password owners: the ConnectionParams of every server element.
void ForEachConnectionParams(const ConfigTree* document, const std::function<void(ConfigNode*)>& visit) {
  ForEachServer(document, [&](ConfigNode* server) {
    for (ConfigNode* node = server->firstChild; node; node = node->nextSibling)
      if (IsElementNamed(node, layeropc::kConnectionParams)) visit(node);
  });
}

// Every element that carries a tag number, in document order.
std::vector<ConfigNode*> NumberedTags(const ConfigTree* document) {
  std::vector<ConfigNode*> tags;
  ForEachServer(document, [&](ConfigNode* server) {
    for (ConfigNode* node = server->firstChild; node; node = node->nextSibling) {
      if (IsSingleTag(node)) {
        tags.push_back(node);
      } else if (IsElementNamed(node, layeropc::kOPCDAArrayTag)) {
        // An array tag is represented by its elements here; its own number is left out, and
        // FreeTagIds adds it separately.
        for (ConfigNode* elem = node->firstChild; elem; elem = elem->nextSibling)
          if (IsElementNamed(elem, layeropc::kOPCDAArrayElem)) tags.push_back(elem);
      }
    }
  });
  return tags;
}

ComPtr<IStream> NewMemoryStream() {
  ComPtr<IStream> stream;
  // TRUE ties the memory to the stream, which frees it on its last release.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()))) return {};
  return stream;
}

// The whole content of a stream; not read when it cannot be or is larger
// than `maxBytes`.
LayerItemContent StreamContent(IStream* stream, uint64_t maxBytes) {
  LayerItemContent content;
  STATSTG stat{};
  LARGE_INTEGER zero{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return content;
  // Tested before the buffer is allocated, and reported apart from other failures so that callers
  // can tell the two.
  if (stat.cbSize.QuadPart > maxBytes) {
    content.status = LayerItemRead::TooLarge;
    return content;
  }
  // Filling the stream moved its position, so reading has to start over from the front.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return content;
  std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
  ULONG read = 0;
  // A short read counts as a failure, so a cut document never reaches the parser. An empty stream
  // skips the read and succeeds with no bytes.
  if (!bytes.empty() && (FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != bytes.size()))
    return content;
  content.status = LayerItemRead::Read;
  content.bytes = std::move(bytes);
  return content;
}

ConfigNode* FindOrAppendElement(ConfigNode* parent, const char16_t* name) {
  ConfigNode* element = parent->FindChild(kFindElements, name);
  return element ? element : parent->AddElement(name);
}

}  // namespace

LayerItemContent ReadLayerItem(ILayer* layer, std::u16string_view name) {
  ComPtr<IStream> stream = NewMemoryStream();
  if (!stream) return {};
  layer->ReadItem(name, stream.Get(), 1);
  return StreamContent(stream.Get(), kMaxItemBytes);
}

std::optional<std::string> ReadLayerItemBytes(ILayer* layer, std::u16string_view name, bool* tooLarge) {
  LayerItemContent content = ReadLayerItem(layer, name);
  if (tooLarge) *tooLarge = content.status == LayerItemRead::TooLarge;
  if (content.status != LayerItemRead::Read) return std::nullopt;
  return std::move(content.bytes);
}

ConfigNode* FindLayerOpcRoot(const ConfigTree* document) {
  return document ? document->FindChild(kFindElements, layeropc::kQiroOPC) : nullptr;
}

int32_t NumberLayerTags(ConfigTree* document, int32_t& highestTagId) {
  // New numbers wait until all tags have been seen, since they must lie above the highest existing
  // one. With highestTagId 5 and tags numbered 7, none and 0, the highest becomes 7 and the last
  // two get 8 and 9. Numbers from 1 up stay as they are, duplicates included.
  std::vector<ConfigNode*> unnumbered;
  for (ConfigNode* tag : NumberedTags(document)) {
    const int32_t id = tag->GetAttributeInt(layeropc::kTagId, -1);
    if (id < 1)
      unnumbered.push_back(tag);
    else if (id > highestTagId)
      highestTagId = id;
  }
  int32_t left = 0;
  for (ConfigNode* tag : unnumbered) {
    if (highestTagId == std::numeric_limits<int32_t>::max()) {
      ++left;  // no number above the highest one: stays as it is
      continue;
    }
    tag->SetAttributeInt(layeropc::kTagId, ++highestTagId);
  }
  return left;
}

FreeTagIds::FreeTagIds(const ConfigTree* document, int32_t maxId) : maxId_(maxId) {
  auto use = [this](const ConfigNode* tag) {
    // Each used number points to the next one worth trying. The 64-bit sum lets even the largest
    // int32_t point past itself without overflow.
    if (const int32_t id = tag->GetAttributeInt(layeropc::kTagId, -1); id >= 1) nextCandidate_[id] = int64_t(id) + 1;
  };
  for (const ConfigNode* tag : NumberedTags(document)) use(tag);
  ForEachServer(document, [&](const ConfigNode* server) {
    for (const ConfigNode* node = server->firstChild; node; node = node->nextSibling)
      if (IsElementNamed(node, layeropc::kOPCDAArrayTag)) use(node);  // its own number too
  });
}

// Follows the links to the first free number, then points all the numbers it passed straight
// there, so a later search skips the run. With 1, 2 and 3 used, a search from 1 ends at 4, links
// all three to 4, takes 4 and links it to 5.
std::optional<int32_t> FreeTagIds::TakeFirstFreeFrom(int64_t id) {
  std::vector<int32_t> passed;
  // The limit is tested before the cast, so id fits int32_t whenever it is looked up.
  for (auto used = nextCandidate_.end();
       id <= maxId_ && (used = nextCandidate_.find(int32_t(id))) != nextCandidate_.end(); id = used->second)
    passed.push_back(int32_t(id));
  for (int32_t number : passed) nextCandidate_[number] = id;
  // The links are already updated at this point, so even a search that finds nothing shortens the
  // next one.
  if (id > maxId_) return std::nullopt;
  nextCandidate_[int32_t(id)] = id + 1;
  return int32_t(id);
}

// Gaps are used only once no number above the highest is left. With maxId 10, highestTagId 10 and
// 3 the lowest free number, the search from 11 fails and the one from 1 gives 3; highestTagId
// stays 10. A negative highestTagId counts as 0.
std::optional<int32_t> FreeTagIds::Take(int32_t& highestTagId) {
  if (std::optional<int32_t> above = TakeFirstFreeFrom(int64_t(std::max(highestTagId, 0)) + 1)) {
    highestTagId = *above;
    return above;
  }
  return TakeFirstFreeFrom(1);
}

LayerOpcLoad LoadLayerOpcItem(ILayer* layer, ConfigNodePtr& document, int32_t& highestTagId, std::string* readBytes) {
  LayerOpcLoad result;
  if (!layer) return result;
  const std::optional<std::string> bytes = ReadLayerItemBytes(layer, kLayerOpcItemName, &result.tooLarge);
  if (!bytes) return result;

  ConfigNodePtr loaded = MakeConfigTree();
  // On this failure the caller's document and highestTagId are still untouched.
  if (!LoadConfigTree(loaded.get(), kConfigDetectEncoding, bytes->data(), uint32_t(bytes->size()))) {
    result.tooDeep = true;
    return result;
  }
  FindOrAppendElement(FindOrAppendElement(loaded.get(), layeropc::kQiroOPC), layeropc::kOPCHistory);
  result.unnumberedTags = NumberLayerTags(loaded.get(), highestTagId);
  DescramblePasswords(loaded.get(), ForEachConnectionParams);
  document = std::move(loaded);
  // These are the bytes as the layer held them, without the added elements, new numbers or
  // descrambled passwords.
  if (readBytes) *readBytes = *bytes;
  result.loaded = true;
  return result;
}

bool SaveLayerOpcItem(ILayer* layer, ConfigTree* document, std::string* storedBytes) {
  if (!layer || !document) return false;
  // Everything up to WriteItem works on this rendered copy, so a failure on the way leaves the
  // stored item alone.
  const std::optional<std::string> bytes = RenderWithScrambledPasswords(document, ForEachConnectionParams);
  if (!bytes || bytes->size() > kMaxItemBytes) return false;
  ComPtr<IStream> stream = NewMemoryStream();
  if (!stream) return false;
  ULONG written = 0;
  if (FAILED(stream->Write(bytes->data(), ULONG(bytes->size()), &written)) || written != bytes->size()) return false;
  if (layer->WriteItem(kLayerOpcItemName, stream.Get(), 1) != VARIANT_TRUE) return false;
  // Runs only after the layer has taken the item; after a failed save the caller's tree keeps its
  // passwords as they were.
  CutPasswordsAsStored(document, ForEachConnectionParams);
  if (storedBytes) *storedBytes = *bytes;
  return true;
}

}  // namespace qiro
