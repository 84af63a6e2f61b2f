// The configuration tree's items on the window layer's tree control: items
// that own their records, the lookups by record and by element, and the
// browse-folder paths of tags. Plain code over CTreeCtrl, so it runs
// without a display.
#pragma once

#include <memory>
#include <string_view>

#include "admin/tree/TreeItem.h"
#include "platform/mfc/Tree.h"

namespace qiro::admin {

// Makes the tree free every item's record when the item goes.
void OwnTreeItemRecords(mfc::CTreeCtrl& tree);

// Appends (or inserts after `after`) an item that takes over `record`
// (null: an item without a record). Text = the record's text unless `text`
// is given; cut to kTreeItemTextMax. Null when the tree refused the item;
// the record is then freed.
mfc::HTREEITEM InsertRecordItem(mfc::CTreeCtrl& tree, mfc::HTREEITEM parent, std::unique_ptr<CTreeItem> record,
                                int image, int selectedImage, bool childrenMarker,
                                mfc::HTREEITEM after = mfc::TVI_LAST);
mfc::HTREEITEM InsertFolderItem(mfc::CTreeCtrl& tree, mfc::HTREEITEM parent, std::u16string_view text);

// The record of an item, null for none (browse folders) or no item.
CTreeItem* RecordOf(const mfc::CTreeCtrl& tree, mfc::HTREEITEM item);

// The first item, in a pre-order walk of the whole tree, whose record is
// `record` / whose record is bound to `element` (BoundElement). Null: none.
mfc::HTREEITEM FindItemByData(const mfc::CTreeCtrl& tree, const CTreeItem* record);
mfc::HTREEITEM FindItemByNode(const mfc::CTreeCtrl& tree, const ConfigNode* element);

// Walks the "\"-separated `path` (empty parts skipped) down from `start`:
// each part reuses the last child whose text equals it ignoring case, or
// appends a browse-folder item. The item of the last part; `start` for an
// empty path.
mfc::HTREEITEM FindOrAddFolderPath(mfc::CTreeCtrl& tree, mfc::HTREEITEM start, std::u16string_view path);

}  // namespace qiro::admin
