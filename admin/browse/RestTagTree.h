// The REST tag browser's tree: root = the server's URL, then objects, their
// places and one reading leaf per reading type measured there. Each leaf owns
// a `RestTagChoice` holding its two ids; the checked leaves become the
// browser's result.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "admin/browse/TagTree.h"
#include "admin/rest/RestTelemetryClient.h"
#include "platform/mfc/Tree.h"

namespace qiro::admin {

struct RestTagChoice {
  int32_t TypeId = 0;
  int32_t PlaceId = 0;
  std::u16string Name;
  std::u16string ShortName;
  std::u16string Mes;
  std::u16string Folder;  // "object\place\"
};

inline constexpr int kRestFolderImage = kTagFolderImage;
inline constexpr int kRestFolderOpenImage = kTagFolderOpenImage;
inline constexpr int kRestReadingImage = kTagLeafImage;
inline constexpr size_t kRestLeafTextMax = 259;

// name + "(" + short + ") " + mes of the reading type (empty texts for an
// unknown id), at most 259 characters, never half a surrogate pair.
std::u16string RestReadingLeafText(const std::map<int32_t, rest::RestReadingType>& types, int32_t typeId);

// Builds objects, places and leaves under `root`. The leaves' choices are
// freed by the tree when their items go (its delete hook is taken).
class RestTagTreeBuilder : public rest::RestTreeBuilder {
 public:
  RestTagTreeBuilder(mfc::CTreeCtrl& tree, mfc::HTREEITEM root, const std::map<int32_t, rest::RestReadingType>& types);
  rest::RestTreeItem InsertObject(const std::u16string& name) override;
  rest::RestTreeItem InsertPlace(rest::RestTreeItem object, const std::u16string& name) override;
  void InsertReading(rest::RestTreeItem place, int32_t typeId, int32_t placeId) override;
  void DeleteItem(rest::RestTreeItem item) override;

 private:
  mfc::HTREEITEM InsertFolder(mfc::HTREEITEM parent, const std::u16string& text);
  mfc::CTreeCtrl& tree_;
  mfc::HTREEITEM root_;
  const std::map<int32_t, rest::RestReadingType>& types_;
};

// The root item (text = the server's URL).
mfc::HTREEITEM InsertRestRoot(mfc::CTreeCtrl& tree, const std::u16string& serverUrl);

// Every checked item below `root` that carries a choice, depth first, with
// the names of its reading type and its folder path.
std::vector<RestTagChoice> CollectCheckedTags(mfc::CTreeCtrl& tree, mfc::HTREEITEM root,
                                              const std::map<int32_t, rest::RestReadingType>& types);

}  // namespace qiro::admin
