/*
 * Lays out and paints the frame's docked bars and turns a press on a bar's edge strip into a
 * resize request. Child placement, cursor and mouse presses pass the client rectangle and
 * alignment to two plain rectangle functions, which must agree on where the strip of m_nEdge
 * pixels lies. A bar does not resize itself: the press notifies the parent, which changes m_nSize
 * and lays out again, and CalcFixedLayout then reports that size. The caption bar stands apart and
 * repaints when its icon or text message arrives.
 */
#include "admin/frame/Bars.h"

#include "platform/mfc/Controls.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {

using namespace mfc;

namespace {
constexpr int kSmallIconSize = 16;  // SM_CXSMICON
constexpr UINT kCursorSizeNS = 100;
constexpr UINT kCursorSizeWE = 101;
constexpr BYTE kOutTtPrecis = 4;   // OUT_TT_PRECIS
constexpr BYTE kProofQuality = 2;  // PROOF_QUALITY
}  // namespace

int ScreenLogPixels() {
  // The toolkit scales for the screen itself; the layout works in its
  // logical pixels, 96 to the inch.
  return 96;
}

// With ScreenLogPixels() at 96 the result equals the input, 200 giving 200; MulDiv would round to
// the nearest pixel at another density.
int ScaleToScreen(int value) { return MulDiv(value, ScreenLogPixels(), 96); }

// The limits are half open, as in PtInRect: a left bar from 0 to 200 with an edge of 5 answers
// HTRIGHT for x from 195 to 199, and x = 200 is already outside.
int CustomBarHitTest(DWORD align, bool sizable, const CRect& window, int edge, CPoint p) {
  if (!sizable || !window.PtInRect(p)) return HTNOWHERE;
  if (align & CBRS_ALIGN_LEFT) return p.x >= window.right - edge ? HTRIGHT : HTCLIENT;
  if (align & CBRS_ALIGN_TOP) return p.y >= window.bottom - edge ? HTBOTTOM : HTCLIENT;
  if (align & CBRS_ALIGN_RIGHT) return p.x < window.left + edge ? HTLEFT : HTCLIENT;
  if (align & CBRS_ALIGN_BOTTOM) return p.y < window.top + edge ? HTTOP : HTCLIENT;
  return HTCLIENT;
}

// Has to cut the strip from the same side as CustomBarHitTest, or the child would cover the part
// that takes the drag. A left bar from 0 to 200 with an edge of 5 leaves 0 to 195.
CRect CustomBarClientRect(DWORD align, bool sizable, const CRect& window, int edge) {
  CRect r = window;
  if (!sizable) return r;
  if (align & CBRS_ALIGN_LEFT) {
    r.right -= edge;
  } else if (align & CBRS_ALIGN_TOP) {
    r.bottom -= edge;
  } else if (align & CBRS_ALIGN_RIGHT) {
    r.left += edge;
  } else if (align & CBRS_ALIGN_BOTTOM) {
    r.top += edge;
  }
  // A bar narrower than its edge would come out inverted: width 3 less 5 puts right at -2, which
  // is raised to left, so the child gets width 0.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// ---- CCustomBar ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomBar, CControlBar)
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_SETCURSOR()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CCustomBar::CCustomBar() : m_nEdge(ScaleToScreen(5)) {}

BOOL CCustomBar::Create(CWnd* parent, DWORD style, UINT id) {
  // The two masks are complements: the alignment bits and the rest of the low word stay with the
  // bar, together with one high bit that is kept out of the window style.
  m_dwStyle = style & 0x0040FFFF;
  return CreateEx(WS_EX_CONTROLPARENT, u"QiroCustomBar", u"", (style & 0xFFBF0000) | WS_CLIPCHILDREN, RECT{}, parent,
                  id);
}

void CCustomBar::FitChild() {
  if (!m_bFitChild) return;
  const auto& children = Children();
  if (children.empty()) return;
  CRect client;
  GetClientRect(&client);
  CRect r = CustomBarClientRect(m_dwStyle & CBRS_ALIGN_ANY, m_bSizable != 0, client, m_nEdge);
  children.front()->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER);
}

int CCustomBar::LeastSize() const {
  const auto& children = Children();
  int least = 0;
  if (m_bFitChild && !children.empty()) {
    const CSize child = children.front()->GetLeastSize();
    // The child's least size counts across the bar only. A child that needs 60 with an edge of 5
    // gives 65; a child that reports 0 adds no edge and the bar falls back to kMinBarSize.
    least = (m_dwStyle & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)) ? child.cx : child.cy;
    if (least > 0 && m_bSizable) least += m_nEdge;
  }
  return std::max(least, kMinBarSize);
}

void CCustomBar::OnSize(UINT, int, int) { FitChild(); }

void CCustomBar::OnPaint() {
  // The edge strip (what the child leaves) in the face colour.
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
}

int CCustomBar::HitTestClient(CPoint point) const {
  CRect client;
  GetClientRect(&client);
  return CustomBarHitTest(m_dwStyle & CBRS_ALIGN_ANY, m_bSizable != 0, client, m_nEdge, point);
}

BOOL CCustomBar::OnSetCursor(CWnd*, UINT, UINT) {
  CPoint p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  int hit = HitTestClient(p);
  // TRUE keeps the sizing cursor; FALSE elsewhere leaves the choice to the default handling. The
  // two cursors are loaded once, at the first hit on an edge.
  if (hit == HTLEFT || hit == HTRIGHT || hit == HTTOP || hit == HTBOTTOM) {
    static HCURSOR we = LoadCursorW(AfxGetResourceHandle(), kCursorSizeWE);
    static HCURSOR ns = LoadCursorW(AfxGetResourceHandle(), kCursorSizeNS);
    SetCursor((hit == HTLEFT || hit == HTRIGHT) ? we : ns);
    return TRUE;
  }
  return FALSE;
}

void CCustomBar::OnLButtonDown(UINT, CPoint point) {
  int hit = HitTestClient(point);
  // The sizing codes run from HTLEFT (10) to HTBOTTOMRIGHT (17), so HTCLIENT (1) and HTNOWHERE (0)
  // send nothing.
  if (hit < HTLEFT || hit > HTBOTTOMRIGHT) return;
  NMHDR hdr;
  NotifyParent(hdr, UINT(kBarSizingNotify));
}

// ---- tree and log bars ------------------------------------------------------------------------

CSize CTreeBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  CSize size = CControlBar::CalcFixedLayout(stretch, horz);
  size.cx = m_nSize;
  return size;
}

CSize CLogBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  CSize size = CControlBar::CalcFixedLayout(stretch, horz);
  size.cy = m_nSize;
  return size;
}

namespace {
// Notifications of the tree or the list inside a bar go to the frame.
BOOL RouteNotifications(CWnd& bar, UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info, bool& routed) {
  // The high word of the code holds the message. The separate flag tells "the parent did not
  // handle it" from "not a notification", so an unhandled one is not offered to the bar as well.
  routed = HIWORD(DWORD(code)) == WM_NOTIFY && bar.GetParent();
  return routed ? bar.GetParent()->OnCmdMsg(id, code, extra, info) : FALSE;
}
}  // namespace

BOOL CTreeBar::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  bool routed = false;
  BOOL handled = RouteNotifications(*this, id, code, extra, info, routed);
  return routed ? handled : CCustomBar::OnCmdMsg(id, code, extra, info);
}

BOOL CLogBar::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  bool routed = false;
  BOOL handled = RouteNotifications(*this, id, code, extra, info, routed);
  return routed ? handled : CCustomBar::OnCmdMsg(id, code, extra, info);
}

// ---- caption --------------------------------------------------------------------------------

CaptionLayout LayoutCaption(const CRect& client, bool hasIcon, int iconSize) {
  CaptionLayout out;
  int textLeft = client.left + 8;
  if (hasIcon) {
    const int h = client.Height();
    CPoint at(client.left, client.top);
    // In a bar 20 high an icon of 16 moves by (20 - 16) / 2 = 2 and covers 2 to 18, with the text
    // from 28. An icon as tall as the bar or taller stays in the corner.
    if (iconSize < h) at.Offset((h - iconSize) / 2, (h - iconSize) / 2);
    out.icon = CRect(at.x, at.y, at.x + iconSize, at.y + iconSize);
    textLeft = client.left + h + 8;
  }
  out.text = CRect(textLeft, client.top, client.right, client.bottom);
  return out;
}

BEGIN_MESSAGE_MAP(CCaptionBar, CControlBar)
  ON_MESSAGE(STM_SETICON, &CCaptionBar::OnSetIcon)
  ON_MESSAGE(WM_SETTEXT, &CCaptionBar::OnSetText)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CCaptionBar::CCaptionBar() : m_nHeight(MulDiv(20, kSmallIconSize, 16)), m_nIconSize(kSmallIconSize) {}

CCaptionBar::~CCaptionBar() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}

void CCaptionBar::CreateCaptionFont(BYTE charset) {
  // Frees the earlier font, so the method can be called again for another character set.
  m_font.DeleteObject();
  m_font.CreateFont(MulDiv(-12, kSmallIconSize, 16), 0, 0, 0, FW_BOLD, 0, 0, 0, charset, kOutTtPrecis,
                    CLIP_DEFAULT_PRECIS, kProofQuality, DEFAULT_PITCH | FF_SWISS, u"Arial");
}

BOOL CCaptionBar::Create(CWnd* parent, UINT id) {
  m_dwStyle = CBRS_ALIGN_TOP;
  return CreateEx(0, u"QiroCaptionBar", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, RECT{}, parent, id);
}

CSize CCaptionBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  CSize size = CControlBar::CalcFixedLayout(stretch, horz);
  size.cy = m_nHeight;
  return size;
}

void CCaptionBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNSHADOW));
  CaptionLayout layout = LayoutCaption(client, m_hIcon != nullptr, m_nIconSize);
  if (m_hIcon) dc.DrawIconEx(layout.icon.left, layout.icon.top, m_hIcon, m_nIconSize, m_nIconSize);
  // Covers a first paint that comes before any CreateCaptionFont call.
  if (!m_font.GetSafeHandle()) CreateCaptionFont(DEFAULT_CHARSET);
  CFont* old = dc.SelectObject(&m_font);
  dc.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(GetWindowText(), &layout.text, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  dc.SelectObject(old);
}

LRESULT CCaptionBar::OnSetIcon(WPARAM icon, LPARAM) {
  // The bar owns its icon, so a sender must hand over a fresh handle and not the one GetIcon()
  // returned. Null removes the icon.
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = reinterpret_cast<HICON>(icon);
  Invalidate(FALSE);
  return 0;
}

LRESULT CCaptionBar::OnSetText(WPARAM wParam, LPARAM text) {
  // The default procedure stores the text first; OnPaint reads it back with GetWindowText.
  LRESULT r = DefWindowProc(WM_SETTEXT, wParam, text);
  Invalidate(TRUE);
  return r;
}

}  // namespace qiro::admin
