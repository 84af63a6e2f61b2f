/*
 * Creates tree items, ties them to their records and finds them again. OwnTreeItemRecords has to
 * run before items are deleted, as the hook it sets is what frees their records. InsertRecordItem
 * hands a record over to its item, while InsertFolderItem makes items without one, so code that
 * walks the tree must accept a null record.
 */
#include "admin/tree/TreeModel.h"

#include "platform/text/Text.h"

namespace qiro::admin {

using mfc::CTreeCtrl;
using mfc::HTREEITEM;

void OwnTreeItemRecords(CTreeCtrl& tree) {
  // Browse folder items have no record, and deleting null does nothing. The virtual destructor
  // lets the base pointer free the derived record.
  tree.SetDeleteHook([](HTREEITEM, mfc::LPARAM data) { delete TreeItemOf(data); });
}

HTREEITEM InsertRecordItem(CTreeCtrl& tree, HTREEITEM parent, std::unique_ptr<CTreeItem> record, int image,
                           int selectedImage, bool childrenMarker, HTREEITEM after) {
  mfc::TVINSERTSTRUCT ins;
  ins.hParent = parent;
  ins.hInsertAfter = after;
  // pszText points into this local copy, which must live until InsertItem returns; the record
  // keeps its uncut text.
  const std::u16string text = CutItemText(record ? record->text : std::u16string());
  ins.item.mask = mfc::TVIF_TEXT | mfc::TVIF_IMAGE | mfc::TVIF_SELECTEDIMAGE | mfc::TVIF_CHILDREN | mfc::TVIF_PARAM;
  ins.item.pszText = const_cast<char16_t*>(text.c_str());
  ins.item.iImage = image;
  ins.item.iSelectedImage = selectedImage;
  ins.item.cChildren = childrenMarker ? 1 : 0;
  // Ownership stays with the unique_ptr until the insert succeeds, so the record of a refused item
  // is freed on return.
  ins.item.lParam = reinterpret_cast<mfc::LPARAM>(record.get());
  HTREEITEM item = tree.InsertItem(&ins);
  if (item) record.release();  // the item owns it now
  return item;
}

HTREEITEM InsertFolderItem(CTreeCtrl& tree, HTREEITEM parent, std::u16string_view text) {
  mfc::TVINSERTSTRUCT ins;
  ins.hParent = parent;
  ins.hInsertAfter = mfc::TVI_LAST;
  const std::u16string cut = CutItemText(std::u16string(text));
  ins.item.mask = mfc::TVIF_TEXT | mfc::TVIF_IMAGE | mfc::TVIF_SELECTEDIMAGE | mfc::TVIF_CHILDREN;
  ins.item.pszText = const_cast<char16_t*>(cut.c_str());
  ins.item.iImage = kImageFolder;
  ins.item.iSelectedImage = kImageFolderOpen;
  ins.item.cChildren = 1;
  return tree.InsertItem(&ins);
}

CTreeItem* RecordOf(const CTreeCtrl& tree, HTREEITEM item) {
  return item ? TreeItemOf(mfc::LPARAM(tree.GetItemData(item))) : nullptr;
}

namespace {

// Pre-order walk from `item` over it, its children and its later siblings.
template <class Match>
HTREEITEM FindFrom(const CTreeCtrl& tree, HTREEITEM item, const Match& match) {
  for (; item; item = tree.GetNextSiblingItem(item)) {
    if (match(RecordOf(tree, item))) return item;
    if (HTREEITEM found = FindFrom(tree, tree.GetChildItem(item), match)) return found;
  }
  return nullptr;
}

}  // namespace

HTREEITEM FindItemByData(const CTreeCtrl& tree, const CTreeItem* record) {
  // Browse folder items have a null record, so a search for null would match the first of them.
  if (!record) return nullptr;
  return FindFrom(tree, tree.GetRootItem(), [record](const CTreeItem* r) { return r == record; });
}

HTREEITEM FindItemByNode(const CTreeCtrl& tree, const ConfigNode* element) {
  if (!element) return nullptr;
  return FindFrom(tree, tree.GetRootItem(), [element](const CTreeItem* r) { return BoundElement(r) == element; });
}

HTREEITEM FindOrAddFolderPath(CTreeCtrl& tree, HTREEITEM start, std::u16string_view path) {
  HTREEITEM current = start;
  size_t pos = 0;
  while (current && pos <= path.size()) {
    size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    // Empty parts are passed over: "Plant\Line1\" yields Plant and Line1, and an empty path gives
    // back start.
    if (part.empty()) continue;
    HTREEITEM match = nullptr;
    for (HTREEITEM c = tree.GetChildItem(current); c; c = tree.GetNextSiblingItem(c))
      if (text::EqualsNoCase(tree.GetItemText(c).view(), part)) match = c;  // the last one counts
    // A refused insert makes current null, which ends the loop and is the result; folders added
    // before it stay.
    current = match ? match : InsertFolderItem(tree, current, part);
  }
  return current;
}

}  // namespace qiro::admin
