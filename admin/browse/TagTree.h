// Tree operations every tag browser shares: items with the children
// marker, and the folder path of an item.
#pragma once

#include <string>
#include <string_view>

#include "platform/mfc/Tree.h"

namespace qiro::admin {

// Images of bitmap strip 100: closed and open folder, tag.
inline constexpr int kTagFolderImage = 3;
inline constexpr int kTagFolderOpenImage = 4;
inline constexpr int kTagLeafImage = 10;

// A new last child of `parent`; `hasChildren` shows the expand button before
// any child exists.
mfc::HTREEITEM InsertTagTreeItem(mfc::CTreeCtrl& tree, mfc::HTREEITEM parent, std::u16string_view text, int image,
                                 int selectedImage, bool hasChildren, mfc::LPARAM data = 0);

// The texts of the item's ancestors below `root`, outermost first, each
// followed by "\" (empty for a child of the root).
std::u16string TagFolderOf(const mfc::CTreeCtrl& tree, mfc::HTREEITEM root, mfc::HTREEITEM item);

}  // namespace qiro::admin
