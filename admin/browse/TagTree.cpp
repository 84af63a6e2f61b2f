/*
 * Wraps item insertion and derives an item's folder path by climbing its parents, so no path is
 * stored with the items.
 */
#include "admin/browse/TagTree.h"

namespace qiro::admin {

using namespace mfc;

HTREEITEM InsertTagTreeItem(CTreeCtrl& tree, HTREEITEM parent, std::u16string_view text, int image, int selectedImage,
                            bool hasChildren, LPARAM data) {
  // A view need not end in a null character, and pszText wants a writable, terminated string.
  std::u16string copy(text);
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  insert.item.pszText = copy.data();
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  insert.item.cChildren = hasChildren ? 1 : 0;
  insert.item.lParam = data;
  return tree.InsertItem(&insert);
}

std::u16string TagFolderOf(const CTreeCtrl& tree, HTREEITEM root, HTREEITEM item) {
  std::u16string folder;
  // Climbing runs from the inside out, so each name goes in front: for a leaf in A within B, "A\"
  // becomes "B\A\" next.
  for (HTREEITEM parent = tree.GetParentItem(item); parent && parent != root; parent = tree.GetParentItem(parent))
    folder = std::u16string(tree.GetItemText(parent).view()) + u"\\" + folder;
  return folder;
}

}  // namespace qiro::admin
