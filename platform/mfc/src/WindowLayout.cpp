/*
 * Keeps a window's controls anchored to its edges while the window is resized. Hooking a window
 * records its client size; SetAnchor then builds a tree of items that mirrors the nesting of the
 * controls, and a WM_SIZE walks that tree to place them. Edge anchors move a control by the change
 * since the last pass, while centred ones are worked out from the initial rectangles. The root
 * item also carries the size limits, which go to the window's peer and into WM_GETMINMAXINFO.
 */
#include "platform/mfc/WindowLayout.h"

namespace qiro::mfc {

// ---- tree ---------------------------------------------------------------------------

tree::~tree() {
  DeleteChildren();
  Unlink();
}

void tree::AppendChild(tree* child) {
  child->Unlink();
  child->m_pParent = this;
  child->m_pPrev = m_pLastChild;
  if (m_pLastChild) {
    m_pLastChild->m_pNext = child;
  } else {
    m_pFirstChild = child;
  }
  m_pLastChild = child;
}

void tree::Unlink() {
  if (!m_pParent) return;
  if (m_pPrev) {
    m_pPrev->m_pNext = m_pNext;
  } else {
    m_pParent->m_pFirstChild = m_pNext;
  }
  if (m_pNext) {
    m_pNext->m_pPrev = m_pPrev;
  } else {
    m_pParent->m_pLastChild = m_pPrev;
  }
  m_pParent = m_pNext = m_pPrev = nullptr;
}

void tree::DeleteChildren() {
  while (m_pFirstChild) delete m_pFirstChild;  // each unlinks itself
}

// ---- anchor maths -------------------------------------------------------------------------

namespace {

// One axis: [lo, hi) of the control.
void AnchorAxis(bool centre, bool far, bool near, LONG& lo, LONG& hi, LONG initLo, LONG initHi, LONG initialExtent,
                LONG oldExtent, LONG newExtent) {
  // Centred axes start from the initial rectangle, so halving errors don't add up over many
  // resizes. With a control at 10 to 50 and a container grown from 100 to 140, centre alone gives
  // 30 to 70, centre with far 30 to 90, and centre with near 10 to 70.
  if (centre) {
    LONG shift = (newExtent - initialExtent) / 2;
    lo = initLo + shift;
    hi = initHi + shift;
    if (far) {
      hi = initHi + newExtent - initialExtent;
    } else if (near) {
      lo = initLo;
    }
  } else if (far) {
    // Without centring, far and near together stretch the control and far alone shifts it; near
    // alone leaves it where it is.
    LONG d = newExtent - oldExtent;
    hi += d;
    if (!near) lo += d;
  }
}

}  // namespace

CRect AnchorRect(WORD flags, const CRect& current, const CRect& initial, CSize initialContainer, CSize oldSize,
                 CSize newSize) {
  CRect r = current;
  AnchorAxis(flags & LAYOUT_CENTER_H, flags & LAYOUT_RIGHT, flags & LAYOUT_LEFT, r.left, r.right, initial.left,
             initial.right, initialContainer.cx, oldSize.cx, newSize.cx);
  AnchorAxis(flags & LAYOUT_CENTER_V, flags & LAYOUT_BOTTOM, flags & LAYOUT_TOP, r.top, r.bottom, initial.top,
             initial.bottom, initialContainer.cy, oldSize.cy, newSize.cy);
  return r;
}

// ---- the layout hook --------------------------------------------------------------------------

CDWindowLayout::~CDWindowLayout() {
  FreeItems();
  if (IsHooked()) Unhook();
}

BOOL CDWindowLayout::HookWindow(CWnd* wnd) {
  BOOL ok = CSubclassHook::HookWindow(wnd);
  if (wnd && wnd->GetSafeHwnd()) {
    CRect client;
    wnd->GetClientRect(&client);
    // The client size at this moment is the reference for centring and the start of the first
    // resize step.
    m_szInitial = m_szCurrent = client.Size();
    ApplyLimits();
  }
  return ok;
}

CDWindowLayout::CLayoutItem* CDWindowLayout::Find(const CLayoutItem* under, HWND hwnd) const {
  for (CLayoutItem* i = under->FirstChild(); i; i = i->Next()) {
    if (i->m_hWnd == hwnd) return i;
    if (CLayoutItem* found = Find(i, hwnd)) return found;
  }
  return nullptr;
}

CDWindowLayout::CLayoutItem* CDWindowLayout::GetItem(CWnd* control) {
  if (!control || !m_hWnd) return nullptr;
  if (CLayoutItem* found = Find(&m_root, control)) return found;
  CWnd* parent = control->GetParent();
  if (!parent) return nullptr;
  // The parent chain gets items first, so the tree nests as the windows do; a control outside the
  // hooked window runs out of parents and gets none.
  CLayoutItem* container = parent == m_hWnd ? &m_root : GetItem(parent);
  if (!container) return nullptr;
  auto* item = new CLayoutItem;
  item->m_hWnd = control;
  container->AppendChild(item);
  return item;
}

BOOL CDWindowLayout::SetAnchor(int id, WORD flags) {
  CLayoutItem* item = m_hWnd ? GetItem(m_hWnd->GetDlgItem(id)) : nullptr;
  if (!item) return FALSE;
  item->m_nFlags = flags;
  return TRUE;
}

void CDWindowLayout::SetLimits(int minWidth, int maxWidth, int minHeight, int maxHeight) {
  m_root.m_nMinWidth = minWidth;
  m_root.m_nMaxWidth = maxWidth;
  m_root.m_nMinHeight = minHeight;
  m_root.m_nMaxHeight = maxHeight;
  ApplyLimits();
}

void CDWindowLayout::ApplyLimits() {
  // Before a window is hooked the limits are only stored; HookWindow applies them later.
  if (!m_hWnd) return;
  MINMAXINFO info{};
  info.ptMinTrackSize = {m_root.m_nMinWidth, m_root.m_nMinHeight};
  info.ptMaxTrackSize = {m_root.m_nMaxWidth, m_root.m_nMaxHeight};
  SetWindowSizeLimits(m_hWnd, info);
}

int CDWindowLayout::CountLive(const CLayoutItem* under) const {
  int n = 0;
  for (CLayoutItem* i = under->FirstChild(); i; i = i->Next())
    if (IsWindow(i->m_hWnd)) n += 1 + CountLive(i);
  return n;
}

void CDWindowLayout::Layout(CSize newSize) {
  if (CountLive(&m_root) == 0) return;
  // The minimum applies to the window, so the client size is raised by what
  // the window lacks.
  CRect window, client;
  m_hWnd->GetWindowRect(&window);
  m_hWnd->GetClientRect(&client);
  CSize frame(window.Width() - client.Width(), window.Height() - client.Height());
  // With a minimum of 300, a frame of 16 and a client width of 250, the window lacks 34, so the
  // layout works with 284.
  if (m_root.m_nMinWidth > 0 && newSize.cx + frame.cx < m_root.m_nMinWidth)
    newSize.cx += m_root.m_nMinWidth - (newSize.cx + frame.cx);
  if (m_root.m_nMinHeight > 0 && newSize.cy + frame.cy < m_root.m_nMinHeight)
    newSize.cy += m_root.m_nMinHeight - (newSize.cy + frame.cy);
  DeferredPositions batch(m_hWnd);
  for (CLayoutItem* i = m_root.FirstChild(); i; i = i->Next()) MoveItem(i, m_szInitial, m_szCurrent, newSize);
  // The raised size is what the controls were placed for, so the next pass measures its change
  // from here.
  m_szCurrent = newSize;
}

void CDWindowLayout::MoveItem(CLayoutItem* item, CSize containerInitial, CSize oldSize, CSize newSize) {
  CWnd* wnd = item->m_hWnd;
  // An item without flags stops the walk, so controls nested in it stay put too.
  if (!IsWindow(wnd) || item->m_nFlags == 0) return;
  CRect r;
  wnd->GetWindowRect(&r);
  if (CWnd* parent = wnd->GetParent()) parent->ScreenToClient(&r);
  if (!item->HasInitial()) item->m_rcInitial = r;
  CRect moved = AnchorRect(item->m_nFlags, r, item->m_rcInitial, containerInitial, oldSize, newSize);
  if (!(moved == r))
    wnd->SetWindowPos(nullptr, moved.left, moved.top, moved.Width(), moved.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  // Nested controls depend only on this item's size, so a plain move needs no recursion.
  if (!(moved.Size() == r.Size())) {
    CSize initial = CRect(item->m_rcInitial).Size();
    for (CLayoutItem* c = item->FirstChild(); c; c = c->Next()) MoveItem(c, initial, r.Size(), moved.Size());
  }
}

LRESULT CDWindowLayout::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A minimised window is left out, or its controls would be laid out for a collapsed size.
  if (msg == WM_SIZE && (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)) {
    Layout(CSize(LOWORD(DWORD_PTR(lParam)), HIWORD(DWORD_PTR(lParam))));
  } else if (msg == WM_GETMINMAXINFO && lParam) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // Zero or less means no limit and leaves the value already in the structure.
    if (m_root.m_nMinWidth > 0) info->ptMinTrackSize.x = m_root.m_nMinWidth;
    if (m_root.m_nMinHeight > 0) info->ptMinTrackSize.y = m_root.m_nMinHeight;
    if (m_root.m_nMaxWidth > 0) info->ptMaxTrackSize.x = m_root.m_nMaxWidth;
    if (m_root.m_nMaxHeight > 0) info->ptMaxTrackSize.y = m_root.m_nMaxHeight;
  }
  return Default();
}

}  // namespace qiro::mfc
