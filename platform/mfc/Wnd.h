// Windows and their messages.
//
// A window handle is the window object (HWND = CWnd*). Every window has a
// current window procedure (a plain WNDPROC, settable through
// SetWindowLongPtrW(GWLP_WNDPROC) and callable with CallWindowProcW); the
// default procedure calls the virtual CWnd::WindowProc, which runs the
// message map and then DefWindowProc. Every message delivered to a window
// (SendMessage, PostMessage when dispatched, and the toolkit's events
// translated into WM_SIZE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_TIMER,
// WM_NCDESTROY ...) goes through its current procedure.
//
// What a window is on screen comes from its peer (the wx binding). A window
// without a peer is message-only: it keeps its own geometry, text and state,
// which is what the headless tests run on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/CString.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

class CWnd;
struct ControlModel;
class DcTarget;

// State a control keeps in the layer (tree items, list rows); it moves with
// the window when another object takes the window over.
struct ControlState {
  virtual ~ControlState() = default;
};

// ---- the peer: a window on screen ------------------------------------------------------
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void* Native() const = 0;  // the toolkit's window
  virtual void Rebind(CWnd* owner) = 0;
  // Window rectangle in the parent's client coordinates (screen for top-level).
  virtual CRect GetRect() const = 0;
  virtual void SetRect(const CRect& rect) = 0;
  virtual CSize GetClientSize() const = 0;
  virtual CPoint ClientToScreenOrigin() const = 0;  // screen position of client (0,0)
  virtual void Show(bool show) = 0;
  virtual bool IsShown() const = 0;
  virtual void Enable(bool enable) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void SetText(std::u16string_view text) = 0;
  virtual std::u16string GetText() const = 0;
  virtual void SetFocus() = 0;
  virtual void Invalidate(bool erase) = 0;
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
  virtual void StartTimer(UINT_PTR id, UINT ms) = 0;
  virtual void StopTimer(UINT_PTR id) = 0;
  virtual void StyleChanged(DWORD oldStyle, DWORD newStyle) = 0;
  // Minimum and maximum window size (0 = none): the toolkit's size hints.
  virtual void SetSizeLimits(CSize min, CSize max) = 0;
  // A batch of moves among the children shows once, at the end.
  virtual void Freeze() = 0;
  virtual void Thaw() = 0;
  // Control messages (BM_*, CB_*, LB_*, EM_*, STM_* ...) for the widget;
  // false when the message is not one of its kind.
  virtual bool ControlMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // Dialog units to pixels with the window's font.
  virtual CPoint DialogToPixels(CPoint dialogUnits) const = 0;
  // The least size the toolkit draws the window in, whatever size it was
  // given (0: no least size).
  virtual CSize LeastSize() const { return {}; }
  // The toolkit's window goes; the CWnd stays.
  virtual void Destroy() = 0;
  // Where a DC of the window draws: inside the toolkit's paint event of
  // this window what is being painted (`paint`), else the client area.
  // Null: the DC draws nothing.
  virtual std::unique_ptr<DcTarget> CreateDcTarget(bool paint);
};

using PeerFactory = std::function<std::unique_ptr<WindowPeer>(CWnd* wnd, const CREATESTRUCT& cs)>;
// Installed by the wx binding; without one every window is message-only.
void SetPeerFactory(PeerFactory factory);

// ---- window procedures -------------------------------------------------------------------
// The default procedure of every window: CWnd::WindowProc.
LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);  // safe from any thread

// The message being handled on this thread (the class library's last sent
// message), null outside a dispatch.
const MSG* AfxGetCurrentMessage();
// Sets the current message for a scope and restores the previous one.
class CurrentMessageScope {
 public:
  CurrentMessageScope(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  ~CurrentMessageScope();
  CurrentMessageScope(const CurrentMessageScope&) = delete;
  CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

 private:
  MSG current_;
  const MSG* saved_;
};

// ---- sending and posting --------------------------------------------------------------------
// On the GUI thread a direct call of the window's current procedure. From
// another thread the message is queued for the GUI thread and the sender
// waits until it was handled; it gets 0 when the window is destroyed first or
// the queue shuts down.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Queued for the GUI thread, in order with cross-thread sends. FALSE for a
// dead window or after shutdown.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// ---- CCmdUI ------------------------------------------------------------------------------------
// The state of one command in an update pass (a menu item or a control).
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  CWnd* m_pOther = nullptr;  // the control being updated, if any
  BOOL m_bEnableChanged = FALSE;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetText(LPCWSTR text);

  // Runs the update handler of `target`; without one, and when asked, the
  // command is disabled unless it has a command handler. TRUE when an
  // update handler ran.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// ---- CWnd -------------------------------------------------------------------------------------
class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;  // this while the window exists

  static CWnd* FromHandle(HWND hwnd) { return hwnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // ---- life ----
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, void* param = nullptr);
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // WM_DESTROY to this window, then its children are destroyed, then
  // WM_NCDESTROY goes through the current procedure, then PostNcDestroy.
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The peer of this window; the default asks the installed factory.
  virtual std::unique_ptr<WindowPeer> CreatePeer(const CREATESTRUCT& cs);

  // ---- messages ----
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // DefWindowProc with the message now being handled.
  LRESULT Default();
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(m_hWnd, msg, wParam, lParam);
  }
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return PostMessageW(m_hWnd, msg, wParam, lParam); }
  // WM_NOTIFY to the parent with this window's id; `hdr` is filled in.
  LRESULT NotifyParent(NMHDR& hdr, UINT code);
  WNDPROC GetWindowProc() const { return wndProc_; }

  // ---- the window tree ----
  CWnd* GetParent() const { return parent_; }
  CWnd* GetTopLevelParent() const;
  CWnd* GetParentFrame() const;  // the nearest frame window above
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return id_; }
  int SetDlgCtrlID(int id);
  CWnd* GetWindow(UINT cmd) const;  // GW_CHILD, GW_HWNDNEXT, GW_HWNDPREV, GW_HWNDFIRST, GW_HWNDLAST
  CWnd* GetNextWindow(UINT cmd = GW_HWNDNEXT) const { return GetWindow(cmd); }
  const std::vector<CWnd*>& Children() const { return children_; }  // in z-order
  virtual bool IsFrameWnd() const { return false; }
  // The idle update of a dialog's controls: each control's update handler in
  // `target`; with `disableIfNoHandler`, buttons (not auto check boxes,
  // auto radio buttons or group boxes) without either handler are disabled.
  void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);

  // ---- style and text ----
  DWORD GetStyle() const { return style_; }
  DWORD GetExStyle() const { return exStyle_; }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  // The class the window was created with ("Button", "Edit" ...).
  const std::u16string& GetClassName() const { return className_; }
  void SetWindowText(LPCWSTR text);
  void GetWindowText(CString& text) const;
  int GetWindowText(LPWSTR buffer, int max) const;
  CString GetWindowText() const;

  // ---- geometry ----
  void GetWindowRect(RECT* rect) const;  // screen coordinates
  void GetClientRect(RECT* rect) const;
  void ClientToScreen(POINT* p) const;
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const;
  void ScreenToClient(RECT* r) const;
  // Dialog units to pixels (the peer's font; without one a dialog font of
  // 6 x 13 base units).
  void MapDialogRect(RECT* rect) const;
  // The least size the toolkit draws the window in (0 without one, and
  // without a display): a layout that gives less gets drawing faults.
  CSize GetLeastSize() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow() {}

  // ---- focus, capture, timers ----
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* proc = nullptr);
  BOOL KillTimer(UINT_PTR id);

  // ---- the peer ----
  WindowPeer* Peer() const { return peer_.get(); }
  // Takes over the window of `other` (DDX_Control, SubclassDlgItem): its
  // place among its siblings, its peer, its children and state. `other` is
  // deleted when the layer owns it, else left without a window.
  BOOL SubclassWindow(HWND other);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  // Called by the binding when the toolkit destroyed the native window on
  // its own: the window is destroyed here too (the peer's Destroy then has
  // nothing left to do).
  void OnPeerDestroyed();
  ControlState* GetControlState() const { return state_.get(); }
  void SetControlState(std::unique_ptr<ControlState> state) { state_ = std::move(state); }
  // The layer deletes this object in PostNcDestroy (controls it made).
  void SetAutoDelete(bool on) { autoDelete_ = on; }

  // ---- default handlers (each does the default processing) ----
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);
  void OnClose();
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnContextMenu(CWnd* wnd, CPoint pos);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  // WM_CTLCOLOR*: the brush a control is drawn with (null: the toolkit's
  // colours); `ctlColor` is CTLCOLOR_* (see Gdi.h).
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  LRESULT OnNcHitTest(CPoint point);
  void OnNcLButtonDown(UINT hitTest, CPoint point);
  void OnNcLButtonDblClk(UINT hitTest, CPoint point);
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
  void OnNcPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  void OnShowWindow(BOOL show, UINT status);

 protected:
  DECLARE_MESSAGE_MAP()

  // Attaches this object to a new window (no peer, no messages yet).
  void AttachNewWindow(LPCWSTR className, LPCWSTR windowName, DWORD style, DWORD exStyle, const RECT& rect,
                       CWnd* parent, UINT id);
  void SetPeer(std::unique_ptr<WindowPeer> peer);

 private:
  friend LONG_PTR SetWindowLongPtrW(HWND, int, LONG_PTR);
  friend LONG_PTR GetWindowLongPtrW(HWND, int);
  void DetachFromParent();
  CPoint ClientOriginOnScreen() const;

  WNDPROC wndProc_;
  CWnd* parent_ = nullptr;
  std::vector<CWnd*> children_;
  int id_ = 0;
  DWORD style_ = 0;
  DWORD exStyle_ = 0;
  std::u16string className_;
  std::u16string text_;  // without a peer
  CRect rect_;           // without a peer: in the parent's client coordinates
  LONG_PTR userData_ = 0;
  std::unique_ptr<WindowPeer> peer_;
  std::unique_ptr<ControlModel> model_;  // without a peer
  std::unique_ptr<ControlState> state_;
  std::vector<UINT_PTR> timers_;
  bool destroying_ = false;
  bool autoDelete_ = false;
};

// The tracking limits of a window (ptMinTrackSize, ptMaxTrackSize; 0 = none),
// kept by the toolkit (there is no WM_GETMINMAXINFO from it).
void SetWindowSizeLimits(HWND hwnd, const MINMAXINFO& limits);

// BeginDeferWindowPos / EndDeferWindowPos: the moves inside the scope are
// shown together.
class DeferredPositions {
 public:
  explicit DeferredPositions(HWND hwnd);
  ~DeferredPositions();
  DeferredPositions(const DeferredPositions&) = delete;
  DeferredPositions& operator=(const DeferredPositions&) = delete;

 private:
  HWND hwnd_;
};

// Per thread: set whenever DefWindowProc runs. The binding clears it before
// it delivers a toolkit event and lets the toolkit's own handling go on when
// the window procedure reached the default.
bool& DefaultReached();

BOOL ReleaseCapture();
// The cursor position in screen coordinates (the binding's pointer, or the
// last position the layer saw).
BOOL GetCursorPos(POINT* p);
// The binding keeps it current from the toolkit's mouse events; tests set it.
void SetCursorPosForTest(POINT p);

// The state of the modifier keys (VK_CONTROL, VK_SHIFT, VK_MENU): 0x8000
// while down. The binding keeps them current from key events; tests set them.
int16_t GetKeyState(int vk);
void SetModifierKeys(bool control, bool shift, bool alt);

// The focus as the binding sees it; without a binding the layer's own.
void SetFocusQuery(std::function<CWnd*()> query);
// Notified when the capture is released or taken over (the binding
// forwards the toolkit's capture-lost here).
void NotifyCaptureLost(CWnd* wnd);

}  // namespace qiro::mfc
