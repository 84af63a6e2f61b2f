/*
 * Carries one click on a check box through the tree in two steps. The first posts the bits from
 * before the toggle; the second, run when that message is delivered, compares them with the
 * present bits, settles the box and spreads its value down and then up. State image n stands for
 * value n - 1.
 */
#include "admin/browse/TreeCheckBoxes.h"

namespace qiro::admin {

using namespace mfc;

namespace {

UINT StateImage(CTreeCtrl& tree, HTREEITEM item) { return tree.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12; }

void SetStateImage(CTreeCtrl& tree, HTREEITEM item, UINT image) {
  tree.SetItemState(item, INDEXTOSTATEIMAGEMASK(image), TVIS_STATEIMAGEMASK);
}

// -1 for an item without a check box.
int CheckValue(CTreeCtrl& tree, HTREEITEM item) { return int(StateImage(tree, item)) - 1; }

}  // namespace

void PostTreeCheckChange(CTreeCtrl& tree, CWnd& owner) {
  POINT point{};
  GetCursorPos(&point);
  tree.ScreenToClient(&point);
  UINT flags = 0;
  HTREEITEM item = tree.HitTest(point, &flags);
  if (item != nullptr && (flags & TVHT_ONITEMSTATEICON))
    owner.PostMessage(WM_TREECHECKCHANGE, tree.GetItemState(item, TVIS_STATEIMAGEMASK), reinterpret_cast<LPARAM>(item));
}

void OnTreeCheckChange(CTreeCtrl& tree, UINT oldBits, HTREEITEM item) {
  UINT newBits = tree.GetItemState(item, TVIS_STATEIMAGEMASK);
  if (newBits == oldBits) return;
  // Where the control cycles through three images, 2 to 3 is turned into unchecked and 3 to 1 into
  // checked.
  if (newBits == INDEXTOSTATEIMAGEMASK(3))
    SetStateImage(tree, item, 1);
  else if (newBits == INDEXTOSTATEIMAGEMASK(1) && oldBits == INDEXTOSTATEIMAGEMASK(3))
    SetStateImage(tree, item, 2);
  // Expanding comes first so that a level made on demand exists before the check spreads; its new
  // items would miss it otherwise.
  tree.Expand(item, TVE_EXPAND);
  int value = CheckValue(tree, item);
  SetChildrenCheckState(tree, item, value);
  UpdateParentCheckStates(tree, item, value);
}

void SetChildrenCheckState(CTreeCtrl& tree, HTREEITEM item, int value) {
  for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
    SetStateImage(tree, child, UINT(value + 1));
    SetChildrenCheckState(tree, child, value);
  }
}

void UpdateParentCheckStates(CTreeCtrl& tree, HTREEITEM item, int value) {
  for (HTREEITEM parent = tree.GetParentItem(item); parent; item = parent, parent = tree.GetParentItem(item)) {
    for (HTREEITEM sibling = tree.GetChildItem(parent); sibling; sibling = tree.GetNextSiblingItem(sibling)) {
      // Value 1 wins: unchecking one child while a sibling is checked leaves the parent checked,
      // and every higher ancestor with it.
      if (sibling != item && CheckValue(tree, sibling) != value) {
        value = 1;
        break;
      }
    }
    SetStateImage(tree, parent, UINT(value + 1));
  }
}

}  // namespace qiro::admin
