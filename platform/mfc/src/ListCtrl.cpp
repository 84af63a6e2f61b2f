/*
 * The list control keeps its rows, columns and image lists in a Model stored as the window's
 * control state, and an optional ListView mirrors it. Each edit changes the model first and then
 * tells the view which row changed, or resets it, so the view reads current data. SetItemState
 * also reports real state changes to the parent as LVN_ITEMCHANGED. The User functions are the
 * entry points for input: selection runs through SetItemState, while clicks become notifications.
 */
#include "platform/mfc/ListCtrl.h"

#include <algorithm>

namespace qiro::mfc {

// The view and the CImageList pointers are borrowed: nothing here deletes them, so whoever sets
// them must keep them alive or clear them first.
struct CListCtrl::Model : ControlState {
  std::vector<Row> rows;
  std::vector<std::pair<std::u16string, int>> columns;  // heading, width
  HIMAGELIST small = nullptr;
  HIMAGELIST normal = nullptr;
  CImageList* smallList = nullptr;
  CImageList* normalList = nullptr;
  ListView* view = nullptr;
};

// Creates the model on first use, so even const getters work before anything was stored. The cast
// also fails when the control state is of another type, and that state is then replaced by an
// empty model.
CListCtrl::Model& CListCtrl::M() const {
  auto* m = dynamic_cast<Model*>(GetControlState());
  if (!m) {
    auto fresh = std::make_unique<Model>();
    m = fresh.get();
    const_cast<CListCtrl*>(this)->SetControlState(std::move(fresh));
  }
  return *m;
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"SysListView32", u"", style, rect, parent, id);
}

void CListCtrl::SetView(ListView* view) { M().view = view; }
bool CListCtrl::Valid(int index) const { return index >= 0 && size_t(index) < M().rows.size(); }
const std::vector<CListCtrl::Row>& CListCtrl::Rows() const { return M().rows; }

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int, int width, int) {
  auto& cols = M().columns;
  // Out-of-range positions are clamped instead of refused: with two columns, -1 inserts at 0 and 9
  // appends at 2. The position really used is returned.
  size_t at = std::min(size_t(std::max(column, 0)), cols.size());
  cols.insert(cols.begin() + std::ptrdiff_t(at), {heading ? heading : u"", width});
  if (M().view) M().view->Reset();
  return int(at);
}

int CListCtrl::GetColumnWidth(int column) const {
  auto& cols = M().columns;
  return column >= 0 && size_t(column) < cols.size() ? cols[size_t(column)].second : 0;
}

// Only the fields named in the mask are read; the others keep the Row defaults. The wanted index
// is clamped to 0..count, so a huge index appends, and the return value tells where the row
// landed. Without a window or an item the answer is -1.
int CListCtrl::InsertItem(const LVITEM* item) {
  if (!item || !m_hWnd) return -1;
  Model& m = M();
  Row row;
  if (item->mask & LVIF_TEXT) row.text = item->pszText ? item->pszText : u"";
  if (item->mask & LVIF_IMAGE) row.image = item->iImage;
  if (item->mask & LVIF_PARAM) row.data = item->lParam;
  size_t at = std::min(size_t(std::max(item->iItem, 0)), m.rows.size());
  bool single = GetStyle() & 0x0004;  // LVS_SINGLESEL
  // Old selections are cleared before the new row goes in, so in a single-selection list the new
  // row ends up as the selected one.
  if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED) && (item->state & LVIS_SELECTED) && single)
    for (auto& r : m.rows) r.state &= ~LVIS_SELECTED;
  // Bits outside stateMask are dropped, since a new row has no earlier state to merge them with.
  if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
  m.rows.insert(m.rows.begin() + std::ptrdiff_t(at), std::move(row));
  if (m.view) m.view->Inserted(int(at));
  return int(at);
}

int CListCtrl::InsertItem(int index, LPCWSTR text, int image) {
  LVITEM item;
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = image;
  return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int index) {
  if (!Valid(index)) return FALSE;
  M().rows.erase(M().rows.begin() + index);
  if (M().view) M().view->Deleted(index);
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  M().rows.clear();
  if (M().view) M().view->Reset();
  return TRUE;
}

int CListCtrl::GetItemCount() const { return int(M().rows.size()); }

// Rows hold a single text, so only subitem 0 has content; other subitems and bad indexes give an
// empty string.
CString CListCtrl::GetItemText(int index, int subItem) const {
  return Valid(index) && subItem == 0 ? CString(M().rows[size_t(index)].text) : CString();
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCWSTR text) {
  if (!Valid(index) || subItem != 0) return FALSE;
  M().rows[size_t(index)].text = text ? text : u"";
  if (M().view) M().view->Changed(index);
  return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int index) const { return Valid(index) ? DWORD_PTR(M().rows[size_t(index)].data) : 0; }

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  if (!Valid(index)) return FALSE;
  M().rows[size_t(index)].data = LPARAM(data);
  return TRUE;
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
  return Valid(index) ? M().rows[size_t(index)].state & mask : 0;
}

// Equal states are filtered out here, so callers may report every update without checking for a
// change. The row's data travels in lParam, and a row that is no longer valid sends 0.
void CListCtrl::NotifyChanged(int row, UINT oldState, UINT newState) {
  if (oldState == newState) return;
  NMLISTVIEW nm;
  nm.iItem = row;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = Valid(row) ? M().rows[size_t(row)].data : 0;
  NotifyParent(nm.hdr, LVN_ITEMCHANGED);
}

// Index -1 applies the change to every row in order, and any other index must exist. The mask
// picks the bits to change; the remaining ones survive.
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  Model& m = M();
  bool single = GetStyle() & 0x0004;  // LVS_SINGLESEL
  auto apply = [&](int i) {
    Row& r = m.rows[size_t(i)];
    UINT old = r.state;
    // With old state 1, state 2 and mask 2 this gives (1 & ~2) | (2 & 2) = 3: bit 1 is set and bit
    // 0 is untouched.
    r.state = (r.state & ~mask) | (state & mask);
    // In a single-selection list, selecting a row deselects the others first, so the parent hears
    // of each lost selection before it hears of the new one.
    if (single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED))
      for (size_t k = 0; k < m.rows.size(); ++k)
        if (int(k) != i && (m.rows[k].state & LVIS_SELECTED)) {
          UINT before = m.rows[k].state;
          m.rows[k].state &= ~LVIS_SELECTED;
          if (m.view) m.view->Changed(int(k));
          NotifyChanged(int(k), before, m.rows[k].state);
        }
    if (m.view) m.view->Changed(i);
    NotifyChanged(i, old, r.state);
  };
  if (index == -1) {
    for (int i = 0; i < GetItemCount(); ++i) apply(i);
    return TRUE;
  }
  if (!Valid(index)) return FALSE;
  apply(index);
  return TRUE;
}

// The search begins after start, so -1 includes row 0. LVNI_SELECTED is the only flag that narrows
// it; without it the next row of any state is returned, and -1 means there is none.
int CListCtrl::GetNextItem(int start, UINT flags) const {
  for (int i = start + 1; i < GetItemCount(); ++i)
    if (!(flags & LVNI_SELECTED) || (M().rows[size_t(i)].state & LVIS_SELECTED)) return i;
  return -1;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  int first = GetNextItem(-1, LVNI_SELECTED);
  // A position is the row index plus one, because row 0 would otherwise look like the null that
  // ends the iteration.
  return first < 0 ? nullptr : reinterpret_cast<POSITION>(intptr_t(first + 1));
}

// Returns the row that pos stands for and moves pos to the next selected one. With rows 0 and 3
// selected, pos 1 returns 0 and becomes 4; the next call returns 3 and sets pos to null. Looking
// ahead happens here, so a selection changed between calls can affect the walk.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
  int index = int(reinterpret_cast<intptr_t>(pos)) - 1;
  int next = GetNextItem(index, LVNI_SELECTED);
  pos = next < 0 ? nullptr : reinterpret_cast<POSITION>(intptr_t(next + 1));
  return index;
}

int CListCtrl::GetSelectedCount() const {
  return int(std::count_if(M().rows.begin(), M().rows.end(), [](const Row& r) { return r.state & LVIS_SELECTED; }));
}

BOOL CListCtrl::EnsureVisible(int index, BOOL) {
  if (!Valid(index)) return FALSE;
  if (M().view) M().view->EnsureVisible(index);
  return TRUE;
}

// Returns the earlier list of that slot, so the caller can restore or free it. Any value other
// than LVSIL_SMALL selects the normal slot. The handle is read from the list once, here, and
// GetImageList returns that stored value.
CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  Model& m = M();
  CImageList*& slot = which == LVSIL_SMALL ? m.smallList : m.normalList;
  CImageList* old = slot;
  slot = list;
  (which == LVSIL_SMALL ? m.small : m.normal) = list ? list->GetSafeHandle() : nullptr;
  if (m.view) m.view->Reset();
  return old;
}

HIMAGELIST CListCtrl::GetImageList(int which) const { return which == LVSIL_SMALL ? M().small : M().normal; }

// Makes index the sole selected row, and -1 clears the selection. Only rows whose selection
// differs are touched, so choosing the row that is already selected alone notifies nobody.
void CListCtrl::UserSelect(int index) {
  if (index >= 0 && !Valid(index)) return;
  for (int i = 0; i < GetItemCount(); ++i) {
    bool want = i == index;
    if (bool(GetItemState(i, LVIS_SELECTED)) != want) SetItemState(i, want ? LVIS_SELECTED : 0, LVIS_SELECTED);
  }
}

// A click outside the rows is still reported, with item -1, so the parent can tell empty space
// from a row.
void CListCtrl::UserClick(int index) {
  NMLISTVIEW nm;
  nm.iItem = Valid(index) ? index : -1;
  NotifyParent(nm.hdr, NM_CLICK);
}

void CListCtrl::UserDoubleClick(int index) {
  NMLISTVIEW nm;
  nm.iItem = Valid(index) ? index : -1;
  NotifyParent(nm.hdr, NM_DBLCLK);
}

}  // namespace qiro::mfc
