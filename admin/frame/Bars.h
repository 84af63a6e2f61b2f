// The main frame's control bars: the caption over the page area (icon and
// name of the selected item), and the tree and log bars, whose edge facing
// the page can be dragged to resize them.
#pragma once

#include <string>

#include "platform/mfc/Frame.h"
#include "platform/mfc/Gdi.h"

namespace qiro::admin {

// Code of the notification a bar sends its frame when its edge is pressed.
inline constexpr int kBarSizingNotify = -1101;
inline constexpr int kMinBarSize = 32;

// LOGPIXELSX of the screen, read once per process.
int ScreenLogPixels();
// Pixels for `value` at 96 dots per inch on this screen.
int ScaleToScreen(int value);

// What a point of a bar is, by the bar's alignment: the edge strip facing the
// page answers HTRIGHT (left bar), HTBOTTOM (top), HTLEFT (right), HTTOP
// (bottom); the rest HTCLIENT. Outside the window or for a bar that is not
// sizable: HTNOWHERE. `window` and `point` in the same coordinates.
int CustomBarHitTest(mfc::DWORD align, bool sizable, const mfc::CRect& window, int edge, mfc::CPoint point);
// The part of `window` left to the child: without the edge strip.
mfc::CRect CustomBarClientRect(mfc::DWORD align, bool sizable, const mfc::CRect& window, int edge);

// A bar with an optional sizing edge on the side facing the page; its first
// child fills the rest.
class CCustomBar : public mfc::CControlBar {
 public:
  CCustomBar();
  mfc::BOOL Create(mfc::CWnd* parent, mfc::DWORD style, mfc::UINT id);
  // Places the first child in the part left by the edge.
  void FitChild();
  // The least width (side bar) or height of the bar: kMinBarSize, or more
  // when the child placed in it cannot be drawn smaller.
  int LeastSize() const;

  int m_bSizable = 0;
  int m_bFitChild = 0;
  int m_nEdge;

  void OnSize(mfc::UINT type, int cx, int cy);
  void OnPaint();
  mfc::BOOL OnSetCursor(mfc::CWnd* wnd, mfc::UINT hitTest, mfc::UINT message);
  void OnLButtonDown(mfc::UINT flags, mfc::CPoint point);

 protected:
  int HitTestClient(mfc::CPoint point) const;
  DECLARE_MESSAGE_MAP()
};

// Tree and log bars: their size is the tree's width or the log's height;
// the notifications of the tree or list inside go on to the frame.
class CTreeBar : public CCustomBar {
 public:
  int m_nSize = 200;
  mfc::CSize CalcFixedLayout(mfc::BOOL stretch, mfc::BOOL horz) override;
  mfc::BOOL OnCmdMsg(mfc::UINT id, int code, void* extra, mfc::AFX_CMDHANDLERINFO* info) override;
};

class CLogBar : public CCustomBar {
 public:
  int m_nSize = 100;
  mfc::CSize CalcFixedLayout(mfc::BOOL stretch, mfc::BOOL horz) override;
  mfc::BOOL OnCmdMsg(mfc::UINT id, int code, void* extra, mfc::AFX_CMDHANDLERINFO* info) override;
};

// Where the caption's icon and text go in a bar of `client`: the icon at
// the left edge, centred in the height when it is smaller; the text from
// left + 8, or left + height + 8 with an icon.
struct CaptionLayout {
  mfc::CRect icon;  // empty without an icon
  mfc::CRect text;
};
CaptionLayout LayoutCaption(const mfc::CRect& client, bool hasIcon, int iconSize);

class CCaptionBar : public mfc::CControlBar {
 public:
  CCaptionBar();
  ~CCaptionBar() override;
  mfc::BOOL Create(mfc::CWnd* parent, mfc::UINT id);
  mfc::CSize CalcFixedLayout(mfc::BOOL stretch, mfc::BOOL horz) override;

  // The bar takes over the icon (STM_SETICON).
  mfc::HICON GetIcon() const { return m_hIcon; }
  int Height() const { return m_nHeight; }

  mfc::LRESULT OnSetIcon(mfc::WPARAM icon, mfc::LPARAM);
  mfc::LRESULT OnSetText(mfc::WPARAM, mfc::LPARAM text);
  void OnPaint();
  // The bold Arial of the caption in the character set of the interface
  // language.
  void CreateCaptionFont(mfc::BYTE charset);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  int m_nHeight;
  int m_nIconSize;
  mfc::HICON m_hIcon = nullptr;
  mfc::CFont m_font;
};

}  // namespace qiro::admin
