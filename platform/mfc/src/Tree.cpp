/*
 * Implements a tree control whose items live in this process as TreeItemData nodes, with item
 * handles being plain pointers to them. The Model holds the nodes, the selection and the set of
 * live items; an optional TreeView is told what to redraw. The User calls send notifications that
 * the parent can often refuse, then change the state. Handlers may delete items while they run, so
 * handles are checked again through Valid after many notifications.
 */
#include "platform/mfc/Tree.h"

#include <algorithm>
#include <unordered_set>

namespace qiro::mfc {

struct CTreeCtrl::Model : ControlState {
  TreeItemData root;  // hidden; its children are the top-level items
  // Holds each inserted item until its deletion. The hidden root is not in it, so Valid rejects
  // the root and code that accepts it must compare with &root separately.
  std::unordered_set<const TreeItemData*> live;
  TreeItemData* selected = nullptr;
  TreeItemData* dropHilite = nullptr;
  HIMAGELIST normal = nullptr;
  HIMAGELIST state = nullptr;
  CImageList* normalList = nullptr;
  CImageList* stateList = nullptr;
  TreeView* view = nullptr;
  std::function<void(HTREEITEM, LPARAM)> deleteHook;
  HTREEITEM lastHit = nullptr;
  UINT lastHitFlags = TVHT_NOWHERE;
  bool inClick = false;  // a click's notification is being sent

  // Frees the nodes silently. The deletions that notify the parent happen earlier, on WM_DESTROY.
  ~Model() override { Free(&root); }
  static void Free(TreeItemData* item) {
    for (TreeItemData* c : item->children) {
      Free(c);
      delete c;
    }
    item->children.clear();
  }
  // Gives the number of states a box cycles through. A state image list decides it if present;
  // otherwise the checkbox style gives two, and without either there is nothing to toggle.
  int StateImageCount(DWORD style) const {
    if (state) return std::max(1, ImageList_GetImageCount(state));
    return (style & TVS_CHECKBOXES) ? 2 : 0;
  }
};

CTreeCtrl::Model& CTreeCtrl::M() const {
  // The model is created on first use, even from a const getter, so callers never have to test for
  // it.
  auto* m = dynamic_cast<Model*>(GetControlState());
  if (!m) {
    auto fresh = std::make_unique<Model>();
    m = fresh.get();
    const_cast<CTreeCtrl*>(this)->SetControlState(std::move(fresh));
  }
  return *m;
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"SysTreeView32", u"", style, rect, parent, id);
}

void CTreeCtrl::SetView(TreeView* view) { M().view = view; }

// Compares the pointer with the live set without reading through it, so a handle to a deleted item
// can be tested.
bool CTreeCtrl::Valid(HTREEITEM item) const { return item && M().live.count(item); }

void CTreeCtrl::Changed(HTREEITEM item) {
  if (M().view && Valid(item)) M().view->Changed(item);
}

LRESULT CTreeCtrl::Notify(UINT code, UINT action, HTREEITEM oldItem, HTREEITEM newItem) {
  NMTREEVIEW nm;
  nm.action = action;
  // The parent receives the handle, state and data of each item but no text. With a null item,
  // only the mask and the null handle are set.
  auto fill = [](TVITEM& t, HTREEITEM h) {
    t.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    t.hItem = h;
    if (h) {
      t.state = h->state;
      t.lParam = h->data;
    }
  };
  fill(nm.itemOld, oldItem);
  fill(nm.itemNew, newItem);
  GetCursorPos(&nm.ptDrag);
  return NotifyParent(nm.hdr, code);
}

// ---- items ---------------------------------------------------------------------------------

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCT* ins) {
  if (!ins || !m_hWnd) return nullptr;
  Model& m = M();
  // A null parent or TVI_ROOT means the top level, which is stored as the children of the hidden
  // root.
  TreeItemData* parent = (!ins->hParent || ins->hParent == TVI_ROOT) ? &m.root : ins->hParent;
  if (parent != &m.root && !Valid(parent)) return nullptr;
  auto* item = new TreeItemData;
  const TVITEM& t = ins->item;
  item->parent = parent;
  if (t.mask & TVIF_TEXT) item->text = t.pszText ? t.pszText : u"";
  if (t.mask & TVIF_IMAGE) item->image = t.iImage;
  // Without an image of its own for the selected state, the item keeps its normal one when
  // selected.
  item->selectedImage = (t.mask & TVIF_SELECTEDIMAGE) ? t.iSelectedImage : item->image;
  // Selection and expansion cannot be set at insertion, since they also involve the model's
  // selected pointer and the view.
  if (t.mask & TVIF_STATE) item->state = t.state & t.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
  if (t.mask & TVIF_CHILDREN) item->childrenMarker = t.cChildren;
  if (t.mask & TVIF_PARAM) item->data = t.lParam;
  // State image 1 is the empty box, so a new item in a checkbox tree starts unchecked unless the
  // caller chose a state image.
  if ((GetStyle() & TVS_CHECKBOXES) && !(item->state & TVIS_STATEIMAGEMASK)) item->state |= INDEXTOSTATEIMAGEMASK(1);
  auto& siblings = parent->children;
  auto at = siblings.end();
  if (ins->hInsertAfter == TVI_FIRST) {
    at = siblings.begin();
  } else if (ins->hInsertAfter && ins->hInsertAfter != TVI_LAST) {
    auto after = std::find(siblings.begin(), siblings.end(), ins->hInsertAfter);
    // If the given sibling is not under this parent, the item goes to the end.
    if (after != siblings.end()) at = after + 1;
  }
  siblings.insert(at, item);
  // Registered before the view hears of it, so that the handle already counts as valid there.
  m.live.insert(item);
  if (m.view) m.view->Inserted(item);
  return item;
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM data, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT ins;
  ins.hParent = parent;
  ins.hInsertAfter = after;
  ins.item.mask = mask;
  ins.item.pszText = const_cast<LPWSTR>(text);
  ins.item.iImage = image;
  ins.item.iSelectedImage = selectedImage;
  ins.item.state = state;
  ins.item.stateMask = stateMask;
  ins.item.lParam = data;
  return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
}

// Deletes a live item and everything below it, deepest first. The caller must take the item out of
// its parent's child list; this function leaves that list alone.
void CTreeCtrl::DeleteTree(HTREEITEM item) {
  Model& m = M();
  // Children go first, dropped from `item` together so that a wide branch
  // goes in linear time; one a handler deleted meanwhile is skipped.
  std::vector<TreeItemData*> children;
  children.swap(item->children);
  for (TreeItemData* c : children)
    if (m.live.count(c)) DeleteTree(c);
  // The parent learns about the item while it still exists.
  Notify(TVN_DELETEITEM, 0, item, nullptr);
  if (m.deleteHook) CallGuarded([&] { m.deleteHook(item, item->data); });
  // The model's own pointers to the item are dropped before the memory goes. No selection change
  // is announced for this.
  if (m.selected == item) m.selected = nullptr;
  if (m.dropHilite == item) m.dropHilite = nullptr;
  if (m.lastHit == item) m.lastHit = nullptr;
  m.live.erase(item);
  delete item;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  if (item == TVI_ROOT || !item) return DeleteAllItems();
  if (!Valid(item)) return FALSE;
  // Fetched now because the item is gone after DeleteTree.
  TreeItemData* parent = item->parent;
  if (M().view) M().view->Deleting(item);
  DeleteTree(item);
  if (parent != &M().root && !Valid(parent)) return TRUE;  // a handler took the branch
  auto& siblings = parent->children;
  // Only the pointer's value is compared here; the item itself has already been freed.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  if (parent != &M().root && parent->children.empty()) {
    // An item that lost its last child cannot stay open, so it is closed and redrawn.
    parent->state &= ~TVIS_EXPANDED;
    Changed(parent);
  }
  return TRUE;
}

void CTreeCtrl::DeleteTopItems() {
  Model& m = M();
  std::vector<TreeItemData*> top;
  // The list is emptied before any handler runs, so handlers that change the top level do not
  // disturb this loop. Items they delete meanwhile are caught by the live check.
  top.swap(m.root.children);
  for (TreeItemData* item : top) {
    if (!m.live.count(item)) continue;
    if (m.view) m.view->Deleting(item);
    DeleteTree(item);
  }
}

BOOL CTreeCtrl::DeleteAllItems() {
  DeleteTopItems();
  return TRUE;
}

CTreeCtrl::~CTreeCtrl() {
  // While this is still a tree, so that its items are notified.
  if (m_hWnd) DestroyWindow();
}

LRESULT CTreeCtrl::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Items go while the window can still notify its parent. Testing GetControlState first avoids
  // creating a model just to destroy it.
  if (msg == WM_DESTROY && GetControlState()) DeleteTopItems();
  return CWnd::DefWindowProc(msg, wParam, lParam);
}

// ---- navigation ---------------------------------------------------------------------------------

HTREEITEM CTreeCtrl::GetRootItem() const {
  auto& top = M().root.children;
  return top.empty() ? nullptr : top.front();
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  // Null and TVI_ROOT both ask for the first top-level item, as GetRootItem does.
  const TreeItemData* parent = (!item || item == TVI_ROOT) ? &M().root : item;
  if (parent != &M().root && !Valid(item)) return nullptr;
  return parent->children.empty() ? nullptr : parent->children.front();
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  if (!Valid(item)) return nullptr;
  auto& s = item->parent->children;
  // An item does not store its position, so finding a neighbour takes time proportional to the
  // number of siblings.
  auto it = std::find(s.begin(), s.end(), item);
  return it + 1 != s.end() ? *(it + 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  if (!Valid(item)) return nullptr;
  auto& s = item->parent->children;
  auto it = std::find(s.begin(), s.end(), item);
  return it != s.begin() ? *(it - 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
  // The hidden root is never handed out, so a top-level item reports no parent.
  if (!Valid(item) || item->parent == &M().root) return nullptr;
  return item->parent;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    case TVGN_CARET: return GetSelectedItem();
    case TVGN_DROPHILITE: return GetDropHilightItem();
    default: return nullptr;
  }
}

HTREEITEM CTreeCtrl::GetSelectedItem() const { return M().selected; }
HTREEITEM CTreeCtrl::GetDropHilightItem() const { return M().dropHilite; }

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  // The marker lets an item count as a parent before its children are inserted, which supports
  // filling a branch when it is first opened.
  return Valid(item) && (!item->children.empty() || item->childrenMarker != 0);
}

UINT CTreeCtrl::GetCount() const { return UINT(M().live.size()); }

// ---- item fields ---------------------------------------------------------------------------------

CString CTreeCtrl::GetItemText(HTREEITEM item) const { return Valid(item) ? CString(item->text) : CString(); }

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
  if (!Valid(item)) return FALSE;
  item->text = text ? text : u"";
  Changed(item);
  return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (!Valid(item)) return FALSE;
  image = item->image;
  selectedImage = item->selectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (!Valid(item)) return FALSE;
  item->image = image;
  item->selectedImage = selectedImage;
  Changed(item);
  return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const { return Valid(item) ? DWORD_PTR(item->data) : 0; }

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  if (!Valid(item)) return FALSE;
  item->data = LPARAM(data);
  return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const { return Valid(item) ? item->state & mask : 0; }

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  if (!Valid(item)) return FALSE;
  // Selection and expansion have their own calls.
  UINT own = mask & ~(TVIS_SELECTED | TVIS_EXPANDED | TVIS_DROPHILITED);
  // Only the bits in own are replaced. Drop highlighting and expansion are routed to their
  // functions below, and a selected bit in the mask is ignored; use SelectItem for that.
  item->state = (item->state & ~own) | (state & own);
  if (mask & TVIS_DROPHILITED) SelectDropTarget((state & TVIS_DROPHILITED) ? item : nullptr);
  if (mask & TVIS_EXPANDED) SetExpandedState(item, (state & TVIS_EXPANDED) != 0, false);
  Changed(item);
  return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEM* t) const {
  if (!t || !Valid(t->hItem)) return FALSE;
  HTREEITEM item = t->hItem;
  if (t->mask & TVIF_TEXT) {
    if (t->pszText && t->cchTextMax > 0) {
      // Leaves room for the closing zero: with cchTextMax 4, at most three units of text are
      // copied.
      size_t n = std::min(item->text.size(), size_t(t->cchTextMax - 1));
      std::copy_n(item->text.data(), n, t->pszText);
      t->pszText[n] = 0;
    }
  }
  if (t->mask & TVIF_IMAGE) t->iImage = item->image;
  if (t->mask & TVIF_SELECTEDIMAGE) t->iSelectedImage = item->selectedImage;
  // A zero stateMask asks for all state bits.
  if (t->mask & TVIF_STATE) t->state = item->state & (t->stateMask ? t->stateMask : ~0u);
  // Real children outweigh the marker, which counts only while the item has none.
  if (t->mask & TVIF_CHILDREN) t->cChildren = item->children.empty() ? item->childrenMarker : 1;
  if (t->mask & TVIF_PARAM) t->lParam = item->data;
  return TRUE;
}

BOOL CTreeCtrl::SetItem(const TVITEM* t) {
  if (!t || !Valid(t->hItem)) return FALSE;
  HTREEITEM item = t->hItem;
  if (t->mask & TVIF_TEXT) item->text = t->pszText ? t->pszText : u"";
  if (t->mask & TVIF_IMAGE) item->image = t->iImage;
  if (t->mask & TVIF_SELECTEDIMAGE) item->selectedImage = t->iSelectedImage;
  if (t->mask & TVIF_CHILDREN) item->childrenMarker = t->cChildren;
  if (t->mask & TVIF_PARAM) item->data = t->lParam;
  // State comes last because SetItemState redraws the item itself, which saves a second redraw.
  if (t->mask & TVIF_STATE) return SetItemState(item, t->state, t->stateMask);
  Changed(item);
  return TRUE;
}

BOOL CTreeCtrl::GetCheck(HTREEITEM item) const {
  // The state image index sits in bits 12 to 15, so 0x2000 gives 2, the checked box, and 0x1000
  // gives 1, the empty one.
  return Valid(item) && ((item->state & TVIS_STATEIMAGEMASK) >> 12) == 2;
}

BOOL CTreeCtrl::SetCheck(HTREEITEM item, BOOL check) {
  return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK);
}

void CTreeCtrl::ToggleCheck(HTREEITEM item) {
  // The item must be valid; callers check that. With two states the index goes 1, 2, 1, and with
  // three it goes 1, 2, 3, 1. Index 0 means the item has no box and stays as it is.
  int count = M().StateImageCount(GetStyle());
  UINT index = (item->state & TVIS_STATEIMAGEMASK) >> 12;
  if (index == 0 || count == 0) return;
  UINT next = index % UINT(count) + 1;
  item->state = (item->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(next);
  Changed(item);
}

// ---- selection --------------------------------------------------------------------------------------

BOOL CTreeCtrl::UserSelectionChanging(HTREEITEM item, UINT action) {
  // A null item is allowed and means that the selection is to be cleared. A nonzero answer from
  // the parent refuses the change.
  if (item && !Valid(item)) return FALSE;
  return Notify(TVN_SELCHANGING, action, M().selected, item) == 0;
}

void CTreeCtrl::UserSelectionChanged(HTREEITEM item, UINT action) {
  Model& m = M();
  HTREEITEM old = m.selected;
  if (old && Valid(old)) old->state &= ~TVIS_SELECTED;
  // A handler may have deleted the item after the change was agreed; the selection then becomes
  // empty.
  m.selected = Valid(item) ? item : nullptr;
  if (m.selected) m.selected->state |= TVIS_SELECTED;
  // Selections made by code pass TVC_UNKNOWN and do not open or close branches.
  if (action != TVC_UNKNOWN && (GetStyle() & TVS_SINGLEEXPAND) && m.selected) {
    UserExpand(m.selected, true);
    // The old branch closes unless it leads to the new item.
    bool ancestor = false;
    // Climbs from the new item to the top looking for the old one. Selecting a child therefore
    // keeps its parent open, while selecting an item in another branch closes the old item.
    for (HTREEITEM p = m.selected; p && p != &m.root; p = p->parent)
      if (p == old) ancestor = true;
    if (old && Valid(old) && !ancestor) SetExpandedState(old, false, false);
  }
  Notify(TVN_SELCHANGED, action, old, m.selected);
}

BOOL CTreeCtrl::UserSelect(HTREEITEM item, UINT action) {
  // Selecting the current item again succeeds without any notification.
  if (item == M().selected) return TRUE;
  if (!UserSelectionChanging(item, action)) return FALSE;
  UserSelectionChanged(item, action);
  // The view is given the model's selection rather than the argument, since a handler may have
  // changed it.
  if (M().view) M().view->Selected(M().selected);
  return TRUE;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  if (item && !Valid(item)) return FALSE;
  // Opens closed ancestors first. That can run parent handlers, so the item is validated again in
  // UserSelectionChanging.
  if (item) EnsureVisible(item);
  return UserSelect(item, TVC_UNKNOWN);
}

BOOL CTreeCtrl::Select(HTREEITEM item, UINT code) {
  if (code == TVGN_DROPHILITE) return SelectDropTarget(item);
  return SelectItem(item);
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
  Model& m = M();
  HTREEITEM old = m.dropHilite;
  if (old && Valid(old)) old->state &= ~TVIS_DROPHILITED;
  m.dropHilite = Valid(item) ? item : nullptr;
  if (m.dropHilite) m.dropHilite->state |= TVIS_DROPHILITED;
  // Changed ignores null, so both calls also work when the highlight appears or disappears
  // entirely. The parent is not notified.
  if (old != m.dropHilite) {
    Changed(old);
    Changed(m.dropHilite);
  }
  return TRUE;
}

// ---- expansion --------------------------------------------------------------------------------------------

void CTreeCtrl::SetExpandedState(HTREEITEM item, bool expand, bool reset) {
  if (!Valid(item)) return;
  if (expand) {
    // Changes the state without notifying the parent. TVIS_EXPANDEDONCE outlasts a normal collapse
    // and makes Expand skip the notification next time.
    item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    item->state &= ~TVIS_EXPANDED;
  }
  if (M().view) M().view->Expanded(item, expand);
  if (reset) {
    // Iterates over a copy because DeleteItem edits the child list. Clearing the flag below makes
    // the next expansion notify again, so the parent can refill the branch.
    for (TreeItemData* c : std::vector<TreeItemData*>(item->children)) DeleteItem(c);
    item->state &= ~TVIS_EXPANDEDONCE;
  }
}

BOOL CTreeCtrl::UserExpanding(HTREEITEM item, bool expand) {
  if (!Valid(item)) return FALSE;
  return Notify(TVN_ITEMEXPANDING, expand ? TVE_EXPAND : TVE_COLLAPSE, nullptr, item) == 0;
}

void CTreeCtrl::UserExpanded(HTREEITEM item, bool expand) {
  if (!Valid(item)) return;
  if (expand) {
    // The state is already updated when TVN_ITEMEXPANDED goes out. Telling the view is left to the
    // caller.
    item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  } else {
    item->state &= ~TVIS_EXPANDED;
  }
  Notify(TVN_ITEMEXPANDED, expand ? TVE_EXPAND : TVE_COLLAPSE, nullptr, item);
}

BOOL CTreeCtrl::UserExpand(HTREEITEM item, bool expand) {
  // Nothing to do if the item is already in the wanted state: true for a valid item, false for a
  // stale one.
  if (!Valid(item) || expand == ((item->state & TVIS_EXPANDED) != 0)) return Valid(item);
  // An item with only the children marker passes, so a TVN_ITEMEXPANDING handler can insert the
  // real children.
  if (expand && !ItemHasChildren(item)) return FALSE;
  if (!UserExpanding(item, expand)) return FALSE;
  UserExpanded(item, expand);
  // The TVN_ITEMEXPANDED handler may have deleted the item, hence the second check.
  if (Valid(item) && M().view) M().view->Expanded(item, expand);
  return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (!Valid(item)) return FALSE;
  bool expanded = (item->state & TVIS_EXPANDED) != 0;
  // The low two bits hold the action, and TVE_COLLAPSERESET is a separate flag. A code of 0x8001
  // thus collapses the item and also deletes its children.
  UINT action = code & 0x3;
  if (action == TVE_TOGGLE) action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
  if (action == TVE_EXPAND) {
    if (expanded) return TRUE;
    // Only the first expansion is notified, as the tree control does.
    if (!(item->state & TVIS_EXPANDEDONCE)) return UserExpand(item, true);
    if (!ItemHasChildren(item)) return FALSE;
    SetExpandedState(item, true, false);
    return TRUE;
  }
  if (action == TVE_COLLAPSE) SetExpandedState(item, false, (code & TVE_COLLAPSERESET) != 0);
  return TRUE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  if (!Valid(item)) return FALSE;
  // Opens ancestors from the nearest upwards. GetParentItem validates its argument, so the climb
  // stops if a handler deletes an ancestor. A refused expansion is not treated as a failure.
  for (HTREEITEM p = GetParentItem(item); p; p = GetParentItem(p)) Expand(p, TVE_EXPAND);
  if (M().view) M().view->EnsureVisible(item);
  return TRUE;
}

HTREEITEM CTreeCtrl::HitTest(POINT point, UINT* flags) {
  Model& m = M();
  // While a click is announced, its item is what the pointer hit, whether a
  // person clicked or a script did (a script's pointer is elsewhere).
  if (m.view && !m.inClick) return m.view->HitTest(point, flags);
  // Reached during a click or without a view. The remembered item is cleared when it is deleted,
  // and then the answer is TVHT_NOWHERE.
  if (flags) *flags = m.lastHit ? m.lastHitFlags : TVHT_NOWHERE;
  return m.lastHit;
}

// ---- images ---------------------------------------------------------------------------------------------------

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  Model& m = M();
  // Both the list object and its handle are stored, and neither is owned here. The previous object
  // is returned to the caller.
  CImageList* old = which == TVSIL_STATE ? m.stateList : m.normalList;
  (which == TVSIL_STATE ? m.stateList : m.normalList) = list;
  (which == TVSIL_STATE ? m.state : m.normal) = list ? list->GetSafeHandle() : nullptr;
  if (m.view) m.view->ImagesChanged();
  return old;
}

HIMAGELIST CTreeCtrl::GetImageList(int which) const { return which == TVSIL_STATE ? M().state : M().normal; }

// There is one hook; setting another replaces it. DeleteTree calls it after TVN_DELETEITEM, while
// the item still exists.
void CTreeCtrl::SetDeleteHook(std::function<void(HTREEITEM, LPARAM)> hook) { M().deleteHook = std::move(hook); }

// ---- the user --------------------------------------------------------------------------------------------------

void CTreeCtrl::UserClick(HTREEITEM item, bool onStateIcon) {
  if (!Valid(item)) return;
  Model& m = M();
  // Remembered before the notification so that a handler calling HitTest finds the clicked item
  // and whether its box was hit.
  m.lastHit = item;
  m.lastHitFlags = onStateIcon ? TVHT_ONITEMSTATEICON : TVHT_ONITEMLABEL;
  NMHDR hdr;
  m.inClick = true;
  LRESULT refused = NotifyParent(hdr, NM_CLICK);
  m.inClick = false;
  // The box toggles after the parent heard of the click.
  if (!refused && onStateIcon && Valid(item)) ToggleCheck(item);
}

void CTreeCtrl::UserRightClick(HTREEITEM item) {
  HTREEITEM old = M().dropHilite;
  // The item is highlighted as drop target while the parent handles the click, so the handler can
  // find it through GetDropHilightItem. The earlier highlight returns afterwards if its item still
  // exists.
  if (Valid(item)) SelectDropTarget(item);
  NMHDR hdr;
  NotifyParent(hdr, NM_RCLICK);
  SelectDropTarget(Valid(old) ? old : nullptr);
}

void CTreeCtrl::UserDoubleClick(HTREEITEM item) {
  if (Valid(item)) M().lastHit = item;
  NMHDR hdr;
  NotifyParent(hdr, NM_DBLCLK);
}

void CTreeCtrl::UserKey(UINT vk) {
  HTREEITEM selected = M().selected;
  // Here the box toggles before the parent hears of the key, so a TVN_KEYDOWN handler reads the
  // new state, unlike an NM_CLICK handler.
  if (vk == VK_SPACE && Valid(selected)) ToggleCheck(selected);
  NMTVKEYDOWN key;
  key.wVKey = WORD(vk);
  NotifyParent(key.hdr, TVN_KEYDOWN);
}

}  // namespace qiro::mfc
