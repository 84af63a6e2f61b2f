/*
 * Lays out docked bars around a window's client area and builds the status bar and frame window on
 * top of that. A size change leads to RecalcLayout, where RepositionBars asks the visible bars for
 * their sizes, passes them to the plain geometry of DockLayout, moves the windows in one batch and
 * gives the pane what is left. Key presses run through PreTranslateMessage against the table taken
 * in LoadFrame and come back as WM_COMMAND, and commands the frame does not handle go on to the
 * application. When the window is gone, PostNcDestroy ends the program's loop for the main window
 * and deletes the frame.
 */
#include "platform/mfc/Frame.h"

#include <algorithm>

#include "platform/mfc/App.h"
#include "platform/mfc/Resources.h"

namespace qiro::mfc {

// ---- geometry ------------------------------------------------------------------------------------

DockResult DockLayout(const CRect& client, const std::vector<DockBar>& bars) {
  // Each bar takes its strip from what the earlier ones left, so the order of the bars decides who
  // gets the corners. In a 100 by 100 client a top bar 20 high gets (0,0,100,20), a left bar 30
  // wide after it gets (0,20,30,100), and the rest is (30,20,100,100).
  DockResult out;
  CRect rest = client;
  for (const DockBar& bar : bars) {
    CRect r;
    if (bar.align & CBRS_ALIGN_TOP) {
      // A bar asking for 50 when 30 are left gets 30, so the strip cannot run past the opposite
      // edge.
      LONG h = std::clamp<LONG>(bar.size.cy, 0, rest.Height());
      r = CRect(rest.left, rest.top, rest.right, rest.top + h);
      rest.top += h;
    } else if (bar.align & CBRS_ALIGN_BOTTOM) {
      LONG h = std::clamp<LONG>(bar.size.cy, 0, rest.Height());
      r = CRect(rest.left, rest.bottom - h, rest.right, rest.bottom);
      rest.bottom -= h;
    } else if (bar.align & CBRS_ALIGN_LEFT) {
      LONG w = std::clamp<LONG>(bar.size.cx, 0, rest.Width());
      r = CRect(rest.left, rest.top, rest.left + w, rest.bottom);
      rest.left += w;
    } else if (bar.align & CBRS_ALIGN_RIGHT) {
      LONG w = std::clamp<LONG>(bar.size.cx, 0, rest.Width());
      r = CRect(rest.right - w, rest.top, rest.right, rest.bottom);
      rest.right -= w;
    } else {
      // A bar without an alignment still adds an empty rectangle, because the caller matches
      // results to bars by index.
      r = CRect(rest.left, rest.top, rest.left, rest.top);
    }
    out.bars.push_back(r);
  }
  out.rest = rest;
  return out;
}

// rectParam changes its meaning with flags: for reposExtra it holds four margins to take off the
// rest, for reposQuery it receives the rest and no window is moved.
void RepositionBars(CWnd* wnd, UINT first, UINT last, UINT leftOver, UINT flags, RECT* rectParam,
                    const RECT* rectClient, BOOL stretch) {
  CRect client;
  if (rectClient) {
    client = *rectClient;
  } else {
    wnd->GetClientRect(&client);
  }
  std::vector<CControlBar*> laid;
  std::vector<DockBar> bars;
  for (CWnd* c : wnd->Children()) {
    // As an unsigned number an id of -1 becomes 0xFFFFFFFF and falls outside a range that ends at
    // 0xFFFF.
    UINT id = UINT(c->GetDlgCtrlID());
    auto* bar = dynamic_cast<CControlBar*>(c);
    if (!bar || id < first || id > last || id == leftOver || !(bar->GetStyle() & WS_VISIBLE)) continue;
    DWORD align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
    BOOL horz = (align & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)) != 0;
    laid.push_back(bar);
    // Both vectors grow together, so result.bars[i] belongs to laid[i].
    bars.push_back(DockBar{align, bar->CalcFixedLayout(stretch, horz)});
  }
  DockResult result = DockLayout(client, bars);
  CRect rest = result.rest;
  if (flags == reposExtra && rectParam)
    rest.DeflateRect(rectParam->left, rectParam->top, rectParam->right, rectParam->bottom);
  if (flags == reposQuery) {
    if (rectParam) *rectParam = rest;
    return;
  }
  {
    // The inner braces bound the life of the batch: it ends after the bars and the pane have been
    // given their places.
    DeferredPositions batch(wnd);
    for (size_t i = 0; i < laid.size(); ++i) {
      const CRect& r = result.bars[i];
      laid[i]->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (CWnd* pane = wnd->GetDlgItem(int(leftOver)))
      pane->SetWindowPos(nullptr, rest.left, rest.top, rest.Width(), rest.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// ---- bars -----------------------------------------------------------------------------------------

CSize CControlBar::CalcFixedLayout(BOOL, BOOL horz) { return horz ? CSize(32767, 0) : CSize(0, 32767); }

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  // The alignment and 0x0F00 bits are kept in m_dwStyle and taken out of the style the window is
  // created with.
  m_dwStyle = style & (CBRS_ALIGN_ANY | 0x0F00);
  return CreateEx(0, u"msctls_statusbar32", u"", (style & ~(CBRS_ALIGN_ANY | 0x0F00)) | WS_CHILD, RECT{}, parent, id);
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  // A count of zero still leaves one empty pane. An id of 0, or one whose string does not load,
  // leaves its pane empty.
  panes_.assign(size_t(std::max(count, 1)), std::u16string());
  for (int i = 0; i < count; ++i) {
    CString text;
    if (ids[i] && text.LoadString(ids[i])) panes_[size_t(i)] = text.str();
  }
  if (!panes_.empty()) SetWindowText(panes_[0].c_str());
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, LPCWSTR text, BOOL) {
  if (index < 0 || size_t(index) >= panes_.size()) return FALSE;
  panes_[size_t(index)] = text ? text : u"";
  if (index == 0) SetWindowText(text);
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  if (index < 0 || size_t(index) >= panes_.size()) return CString();
  return CString(panes_[size_t(index)]);
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL) {
  // The toolkit's status bar knows its height; a message-only one uses 20.
  CRect r;
  GetWindowRect(&r);
  LONG height = Peer() && r.Height() > 0 ? r.Height() : 20;
  return CSize(32767, height);
}

// ---- CFrameWnd --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // Must be set before DestroyWindow, since PostNcDestroy would otherwise delete the frame a
  // second time.
  deleting_ = true;
  if (m_hWnd) DestroyWindow();
  if (menu_) DestroyMenu(menu_);
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent) {
  CString title;
  if (title.LoadString(id)) {
    // The title is the part before the first line feed: "Editor\nText" gives "Editor".
    int lf = title.Find(u'\n');
    if (lf >= 0) title = title.Left(lf);
  }
  const ResourceSet* set = FindModuleResources(AfxGetResourceHandle());
  if (const AcceleratorTable* accel = set ? set->FindAccelerators(id) : nullptr) accelerators_ = accel->entries;
  m_nIDHelp = id;
  if (!CreateEx(0, u"QiroFrame", title, style & ~FWS_ADDTOTITLE, RECT{0, 0, 800, 600}, parent, 0)) return FALSE;
  // A menu that was set by now is kept; the resource menu is just the fallback.
  if (!menu_) {
    if (HMENU menu = LoadMenuW(nullptr, id)) SetMenu(menu);
  }
  RecalcLayout();
  return TRUE;
}

// The frame owns its menu. The old one is destroyed after the peer has switched to the new one,
// and setting the same handle again returns early, as it would otherwise be destroyed while in
// use.
BOOL CFrameWnd::SetMenu(HMENU menu) {
  if (menu == menu_) return TRUE;
  HMENU old = menu_;
  menu_ = menu;
  if (auto* fp = dynamic_cast<FramePeer*>(Peer())) fp->SetMenu(menu);
  if (old) DestroyMenu(old);
  return TRUE;
}

void CFrameWnd::RecalcLayout(BOOL) {
  // Moving the bars can lead back here through size messages; the flag turns such a nested call
  // into nothing.
  if (inRecalc_) return;
  inRecalc_ = true;
  RepositionBars(this, 0, 0xFFFF, AFX_IDW_PANE_FIRST);
  inRecalc_ = false;
}

void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  message.LoadString(id);
  int lf = message.Find(u'\n');
  if (lf >= 0) message = message.Left(lf);
}

CWnd* CFrameWnd::GetMessageBar() const { return GetDlgItem(int(AFX_IDW_STATUS_BAR)); }

void CFrameWnd::SetMessageText(LPCWSTR text) {
  // Going through the status bar keeps its stored pane 0 and its window text in step.
  if (auto* bar = dynamic_cast<CStatusBar*>(GetMessageBar())) {
    bar->SetPaneText(0, text);
  } else if (CWnd* w = GetMessageBar()) {
    w->SetWindowText(text);
  }
}

void CFrameWnd::SetMessageText(UINT id) {
  CString text;
  GetMessageString(id, text);
  SetMessageText(text);
}

BOOL CFrameWnd::TranslateAccelerator(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  BYTE mods = FVIRTKEY;
  if (GetKeyState(VK_CONTROL) < 0) mods |= FCONTROL;
  if (GetKeyState(VK_SHIFT) < 0) mods |= FSHIFT;
  if (GetKeyState(VK_MENU) < 0) mods |= FALT;
  for (const ACCEL& a : accelerators_) {
    // The modifiers must match exactly: with Ctrl and Shift held, an entry for Ctrl alone does not
    // fire. Entries lacking FVIRTKEY are compared as virtual keys too.
    if (a.key == WORD(msg->wParam) && (a.fVirt | FVIRTKEY) == mods) {
      // The 1 in the high word marks the command as coming from an accelerator. The key counts as
      // used whether or not a handler takes the command.
      SendMessage(WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) { return TranslateAccelerator(msg); }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

void CFrameWnd::UpdateMenuCommand(CCmdUI* ui) { ui->DoUpdate(this, m_bAutoMenuEnable); }

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A minimised frame keeps its last layout instead of squeezing the bars into no space.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::PostNcDestroy() {
  // The main window going ends the program's loop.
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    app->QuitLoop();
  }
  // Has to stay last, as no member may be touched afterwards. A frame whose window is destroyed
  // outside its destructor must therefore have been made with new.
  if (!deleting_) delete this;
}

}  // namespace qiro::mfc
