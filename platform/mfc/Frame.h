// Frames and control bars: CFrameWnd (menu, accelerators and title from the
// resources, command routing, status prompts), control bars laid out around
// the pane area by pure geometry (DockLayout, RepositionBars), the status bar.
#pragma once

#include <vector>

#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

// ---- control-bar styles ------------------------------------------------------------------
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

// RepositionBars modes.
constexpr UINT reposDefault = 0;
constexpr UINT reposQuery = 1;
constexpr UINT reposExtra = 2;

// ---- dock geometry ------------------------------------------------------------------------
struct DockBar {
  DWORD align = 0;  // one CBRS_ALIGN_* bit
  CSize size;       // the bar's own size (height for top/bottom, width for left/right)
};
struct DockResult {
  std::vector<CRect> bars;  // in the order given
  CRect rest;               // what is left for the pane
};
// Each bar in turn takes its side of what is left: top and bottom bars the
// whole remaining width, left and right bars the whole remaining height.
// A bar never takes more than is left; a bar without alignment gets an
// empty rectangle.
DockResult DockLayout(const CRect& client, const std::vector<DockBar>& bars);

class CFrameWnd;

class CControlBar : public CWnd {
 public:
  // The size the bar wants: 32767 in the stretched direction.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {}
  DWORD GetBarStyle() const { return m_dwStyle; }
  DWORD m_dwStyle = 0;  // CBRS_* bits
};

class CStatusBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  BOOL SetIndicators(const UINT* ids, int count);
  BOOL SetPaneText(int index, LPCWSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;

 private:
  std::vector<std::u16string> panes_{u""};
};

// What a frame's peer adds: the menu bar, the icon.
class FramePeer {
 public:
  virtual ~FramePeer() = default;
  virtual void SetMenu(HMENU menu) = 0;  // null removes it
};

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // Title (string id, up to a line feed), menu and accelerator table `id`.
  virtual BOOL LoadFrame(UINT id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr);
  virtual void RecalcLayout(BOOL notify = TRUE);
  // The prompt of a command: its string up to the first line feed.
  virtual void GetMessageString(UINT id, CString& message) const;
  void SetMessageText(LPCWSTR text);
  void SetMessageText(UINT id);
  CWnd* GetMessageBar() const;
  bool IsFrameWnd() const override { return true; }

  BOOL SetMenu(HMENU menu);  // the frame owns it from now on
  HMENU GetMenu() const { return menu_; }
  // Accelerators of the frame (from the resources); TRUE when the key was
  // turned into a command.
  BOOL TranslateAccelerator(const MSG* msg);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // Updates a menu command: its update handler, else enabled exactly when
  // it has a command handler.
  void UpdateMenuCommand(CCmdUI* ui);

  BOOL m_bAutoMenuEnable = TRUE;
  UINT m_nIDHelp = 0;

  void OnSize(UINT type, int cx, int cy);
  void OnClose();

 protected:
  // Frames live on the heap and delete themselves when their window goes.
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  bool deleting_ = false;
  HMENU menu_ = nullptr;
  std::vector<ACCEL> accelerators_;
  bool inRecalc_ = false;
};

// Lays out the control bars with ids in [first, last] among the window's
// children (in z-order) and gives what is left to the child `leftOver`.
// reposQuery only writes the left-over rectangle to `rectParam`;
// reposExtra deflates it by `rectParam` (left, top, right, bottom borders).
// `rectClient` replaces the client rectangle when given.
void RepositionBars(CWnd* wnd, UINT first, UINT last, UINT leftOver, UINT flags = reposDefault,
                    RECT* rectParam = nullptr, const RECT* rectClient = nullptr, BOOL stretch = TRUE);

}  // namespace qiro::mfc
