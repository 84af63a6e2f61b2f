/*
 * Builds a tree of folders and reading leaves, then gathers the checked leaves as choices. Folder
 * items carry null data while a leaf's data is a heap-allocated choice with just its two ids, and
 * this difference is how collection tells them apart. Names come from the type map twice, once for
 * the leaf text and again on collection. The builder must be constructed before readings are
 * inserted, since its constructor installs the hook that frees their choices.
 */
#include "admin/browse/RestTagTree.h"

#include "admin/browse/TagTree.h"

namespace qiro::admin {

using namespace mfc;

namespace {

// A handle is the tree item itself in another type, so it is good just as long as that item
// exists.
HTREEITEM ItemOf(rest::RestTreeItem item) { return reinterpret_cast<HTREEITEM>(item); }
rest::RestTreeItem HandleOf(HTREEITEM item) { return reinterpret_cast<rest::RestTreeItem>(item); }

const RestTagChoice* ChoiceOf(CTreeCtrl& tree, HTREEITEM item) {
  return reinterpret_cast<const RestTagChoice*>(tree.GetItemData(item));
}

void Collect(CTreeCtrl& tree, HTREEITEM root, HTREEITEM parent, const std::map<int32_t, rest::RestReadingType>& types,
             std::vector<RestTagChoice>& result) {
  for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
    // The state image index sits in bits 12 to 15: image 1, the empty box, gives 0 and is passed
    // over; image 2, the ticked box, gives 1.
    int checkValue = int(tree.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) - 1;
    if (const RestTagChoice* data = ChoiceOf(tree, item); data && checkValue != 0) {
      RestTagChoice choice{data->TypeId, data->PlaceId, {}, {}, {}, TagFolderOf(tree, root, item)};
      // An id missing from the map still yields a choice, with its ids and folder set and the
      // three texts empty.
      if (auto type = types.find(data->TypeId); type != types.end()) {
        choice.Name = type->second.name;
        choice.ShortName = type->second.shortName;
        choice.Mes = type->second.mes;
      }
      result.push_back(std::move(choice));
    }
    Collect(tree, root, item, types, result);
  }
}

}  // namespace

std::u16string RestReadingLeafText(const std::map<int32_t, rest::RestReadingType>& types, int32_t typeId) {
  rest::RestReadingType type;
  if (auto it = types.find(typeId); it != types.end()) type = it->second;
  std::u16string text = type.name + u"(" + type.shortName + u") " + type.mes;
  if (text.size() > kRestLeafTextMax) {
    size_t cut = kRestLeafTextMax;
    // If the unit at index 258 is a high surrogate, its partner at 259 would be cut off, so the
    // text ends at 258 units instead.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep the pair whole
    text.resize(cut);
  }
  return text;
}

HTREEITEM InsertRestRoot(CTreeCtrl& tree, const std::u16string& serverUrl) {
  return InsertTagTreeItem(tree, TVI_ROOT, serverUrl, kRestFolderImage, kRestFolderOpenImage, false);
}

RestTagTreeBuilder::RestTagTreeBuilder(CTreeCtrl& tree, HTREEITEM root,
                                       const std::map<int32_t, rest::RestReadingType>& types)
    : tree_(tree), root_(root), types_(types) {
  // The hook captures nothing, so it does not depend on the builder's lifetime. For folders it
  // deletes a null pointer, which does nothing.
  tree_.SetDeleteHook([](HTREEITEM, LPARAM data) { delete reinterpret_cast<RestTagChoice*>(data); });
}

HTREEITEM RestTagTreeBuilder::InsertFolder(HTREEITEM parent, const std::u16string& text) {
  return InsertTagTreeItem(tree_, parent, text, kRestFolderImage, kRestFolderOpenImage, true);
}

rest::RestTreeItem RestTagTreeBuilder::InsertObject(const std::u16string& name) {
  return HandleOf(InsertFolder(root_, name));
}

rest::RestTreeItem RestTagTreeBuilder::InsertPlace(rest::RestTreeItem object, const std::u16string& name) {
  return HandleOf(InsertFolder(ItemOf(object), name));
}

void RestTagTreeBuilder::InsertReading(rest::RestTreeItem place, int32_t typeId, int32_t placeId) {
  // The unique_ptr keeps the choice until the insertion has succeeded, so a null item lets it be
  // freed on return.
  auto choice = std::make_unique<RestTagChoice>();
  choice->TypeId = typeId;
  choice->PlaceId = placeId;
  std::u16string text = RestReadingLeafText(types_, typeId);
  HTREEITEM item = InsertTagTreeItem(tree_, ItemOf(place), text, kRestReadingImage, kRestReadingImage, false,
                                     reinterpret_cast<LPARAM>(choice.get()));
  if (item) choice.release();  // the item owns it now
}

void RestTagTreeBuilder::DeleteItem(rest::RestTreeItem item) { tree_.DeleteItem(ItemOf(item)); }

std::vector<RestTagChoice> CollectCheckedTags(CTreeCtrl& tree, HTREEITEM root,
                                              const std::map<int32_t, rest::RestReadingType>& types) {
  std::vector<RestTagChoice> result;
  if (root) Collect(tree, root, root, types, result);
  return result;
}

}  // namespace qiro::admin
