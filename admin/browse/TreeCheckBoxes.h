// The check-box behaviour the tag browsers share: a click on a box posts
// WM_TREECHECKCHANGE with the box's bits before the toggle; the handler
// keeps the boxes at "unchecked" (1) and "checked" (2), gives the item's
// descendants its state and checks every ancestor that has a checked child.
// A toggle by the keyboard changes only that item.
#pragma once

#include "platform/mfc/Tree.h"

namespace qiro::admin {

inline constexpr mfc::UINT WM_TREECHECKCHANGE = mfc::WM_USER + 100;

// NM_CLICK of the tree: when the cursor is on an item's check box, posts
// WM_TREECHECKCHANGE (wParam = the box's state bits now, lParam = the item)
// to `owner`. The tree toggles the box after this returns.
void PostTreeCheckChange(mfc::CTreeCtrl& tree, mfc::CWnd& owner);

// The handler of WM_TREECHECKCHANGE.
void OnTreeCheckChange(mfc::CTreeCtrl& tree, mfc::UINT oldBits, mfc::HTREEITEM item);

// value 0 unchecked, 1 checked.
void SetChildrenCheckState(mfc::CTreeCtrl& tree, mfc::HTREEITEM item, int value);
void UpdateParentCheckStates(mfc::CTreeCtrl& tree, mfc::HTREEITEM item, int value);

}  // namespace qiro::admin
