/*
 * Joins a CWnd of the layer to the wx window that shows it. Events of the wx window become window
 * messages to the owner or notifications to its parent, run through HandleEvent; in the other
 * direction, method calls and control messages are turned into calls on the widget. A map from wx
 * window to peer serves the lookups, and a shared back pointer tells queued work whether the peer
 * still lives. The wx window can go before the peer does; window_ is then null, and the methods
 * test it before use. WxFramePeer adds the menu bar, menu commands and status prompts.
 */
#include "platform/mfc/WxPeer.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/WxBinding.h"
#include "src/wx/WxGdi.h"
#include "src/wx/WxImages.h"
#include "src/wx/WxMenus.h"
#include "src/wx/WxToolkit.h"

#include <unordered_map>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

namespace qiro::mfc::wxb {

namespace {

// The toolkit knows where a window is only once it is realized (and says so
// on the standard error when asked earlier). The origin is asked of the
// nearest window with a realized drawing area of its own and the positions
// below it are added up (exact for the native controls, which have none);
// before the top-level window is realized it starts from its position, so
// rectangles mapped between windows of one dialog still agree while it is
// being laid out.
wxPoint ClientOriginOnScreen(const wxWindow* window) {
  // Once the window is realized the toolkit's own answer is used. Before that, a button at (10,
  // 20) in a panel at (0, 30) of a top-level window at (100, 100), with client origins of zero,
  // gives (110, 150).
  if (window->GTKGetDrawingWindow()) return window->ClientToScreen(wxPoint(0, 0));
  wxPoint origin = window->GetPosition() + window->GetClientAreaOrigin();
  const wxWindow* parent = window->GetParent();
  if (window->IsTopLevel() || !parent) return origin;
  return origin + ClientOriginOnScreen(parent);
}

// Client areas narrower or lower than this are the toolkit's provisional
// sizes of a top-level window (see the size event).
constexpr int kProvisionalSize = 4;

// The map is allocated once and not freed, so a peer destroyed while the program exits can still
// take its entry out.
std::unordered_map<const wxWindow*, WxPeer*>& Peers() {
  static auto* peers = new std::unordered_map<const wxWindow*, WxPeer*>;
  return *peers;
}

// The button and modifier word that goes with a mouse message as wParam: the left button with Ctrl
// held gives 0x0009.
UINT MouseFlags(const wxMouseEvent& e) {
  UINT f = 0;
  if (e.LeftIsDown()) f |= 0x0001;
  if (e.RightIsDown()) f |= 0x0002;
  if (e.ShiftDown()) f |= 0x0004;
  if (e.ControlDown()) f |= 0x0008;
  return f;
}

// Each coordinate is cut to 16 bits with its sign kept, as positions can be negative: (-5, 10)
// packs to 0x000AFFFB, and the receiver must sign-extend the halves.
LPARAM PackPoint(wxPoint p) { return MAKELPARAM(WORD(int16_t(p.x)), WORD(int16_t(p.y))); }

// Null for a widget without a list of items, which is how ItemMessage tells that a message is not
// its business.
wxItemContainer* Items(wxWindow* w) { return dynamic_cast<wxItemContainer*>(w); }

bool HoldsFocus(wxWindow* window) {
  wxWindow* focus = wxWindow::FindFocus();
  return focus && (focus == window || window->IsDescendant(focus));
}

// A child window that holds the focus and is hidden gives it to its parent,
// as Windows does: the toolkit would leave no window with the
// focus, and the keys (the accelerators with them) would reach no window.
void GiveFocusToParent(wxWindow* parent) {
  // A parent that is going away or not visible is passed over, and so is one whose focus is
  // already on itself or another child.
  if (parent && !parent->IsBeingDeleted() && parent->IsShownOnScreen() && !HoldsFocus(parent)) parent->SetFocus();
}

// Under a window manager the toolkit would show the first top-level window
// only once the manager reports its frame, realized meanwhile at two pixels
// by one: the menu bar and the pages would be laid out in that size, and the
// manager would grow it to the minimum size first. A client size set before
// the show has it shown at once, at its own size. (Only for a window with a
// sizing border: on one without, the toolkit would keep that client size as
// its least size for good.)
void ShowWindow(wxWindow* window, bool show) {
  if (show && window->IsTopLevel() && window->HasFlag(wxRESIZE_BORDER) && !window->IsShown())
    window->SetClientSize(window->GetClientSize());
  // Asked before the window is hidden, because afterwards the toolkit may already have dropped the
  // focus and the answer would be lost.
  const bool passFocus = !show && !window->IsTopLevel() && window->IsShown() && HoldsFocus(window);
  window->Show(show);
  if (passFocus) GiveFocusToParent(window->GetParent());
}

}  // namespace

// Runs a handler on behalf of a toolkit event. The inner block ends the scope before InEvent is
// asked, so a nested call still sees the outer event and leaves the waking to the outermost one.
void HandleEvent(const std::function<void()>& f) {
  {
    EventScope scope;
    CallGuarded(f);
  }
  // Work that waited for the handlers to unwind (deferred actions held back
  // in a nested loop) gets the loop's attention again; it never runs in the
  // middle of code that merely raised this event.
  if (!EventScope::InEvent() && HasQueuedWork()) WakeQueue();
}

// The window must not be null: binding the events already asks it for its kind. The map entry and
// the shared pointer are in place before the first handler is bound.
WxPeer::WxPeer(CWnd* owner, wxWindow* window, ControlKind kind) : owner_(owner), window_(window), kind_(kind) {
  Peers()[window_] = this;
  ref_ = std::make_shared<WxPeer*>(this);
  BindWindowEvents();
  BindControlEvents();
  BindPaintEvents();
}

// Does not destroy the wx window; that is Destroy's work. When window_ is already null, its map
// entry was removed at the time it was cleared.
WxPeer::~WxPeer() {
  *ref_ = nullptr;  // events of a window that outlives us find no peer
  if (window_) Peers().erase(window_);
}

// Compares addresses without touching the window; a window that has no peer gives null.
WxPeer* WxPeer::Of(const wxWindow* window) {
  auto it = Peers().find(window);
  return it == Peers().end() ? nullptr : it->second;
}

// Sends a message to the owner and reports through reachedDefault whether it got as far as the
// default handling, which callers use to decide whether the toolkit should act too. An owner
// without a live window counts as default reached, with result 0.
LRESULT WxPeer::Deliver(UINT msg, WPARAM wParam, LPARAM lParam, bool* reachedDefault) {
  HWND hwnd = owner_ ? owner_->GetSafeHwnd() : nullptr;
  if (!IsWindow(hwnd)) {
    if (reachedDefault) *reachedDefault = true;
    return 0;
  }
  // The flag is shared by nested deliveries: a handler may cause another event before it returns.
  // Saving, clearing and restoring it keeps the inner message's answer out of the outer one's.
  bool saved = DefaultReached();
  DefaultReached() = false;
  LRESULT result = 0;
  HandleEvent([&] { result = SendMessageW(hwnd, msg, wParam, lParam); });
  if (reachedDefault) *reachedDefault = DefaultReached();
  DefaultReached() = saved;
  return result;
}

// Tells the parent about a control as WM_COMMAND: the control id in the low word, the code in the
// high word, the control itself as lParam. Nothing is sent while a NotificationsOff is active,
// which keeps programmatic changes quiet.
void WxPeer::NotifyCommand(UINT code) {
  if (NotificationsOff::Active() || !owner_ || !owner_->GetSafeHwnd()) return;
  CWnd* parent = owner_->GetParent();
  if (!parent) return;
  CWnd* self = owner_;
  HandleEvent(
      [&] { parent->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(self->GetDlgCtrlID()), WORD(code)), LPARAM(self)); });
}

void WxPeer::BindWindowEvents() {
  On(wxEVT_DESTROY, [](WxPeer* self, wxWindowDestroyEvent& e) {
    e.Skip();
    // Destroy events travel up from child windows, so one that is not about this window must not
    // clear the peer.
    if (e.GetEventObject() != self->window_) return;
    // The toolkit took the window away on its own (our own Destroy clears
    // the window first, so its event does not get here).
    Peers().erase(self->window_);
    // Cleared before the owner hears of it, so that calls it makes on this peer meanwhile do
    // nothing. The timers go as well, since they send their events to the lost window.
    self->window_ = nullptr;
    self->timers_.clear();
    if (self->owner_ && self->owner_->GetSafeHwnd()) {
      CWnd* owner = self->owner_;
      HandleEvent([owner] { owner->OnPeerDestroyed(); });
    }
  });
  On(wxEVT_SIZE, [](WxPeer* self, wxSizeEvent& e) {
    e.Skip();
    if (e.GetEventObject() != self->window_) return;
    // WM_SIZE carries the client size, so it is asked of the window instead of being taken from
    // the event, which holds the outer size.
    wxSize s = self->window_->GetClientSize();
    // While a window manager maps a top-level window the toolkit reports a
    // provisional client area of a pixel or two: no size a layout should
    // follow (the frame would grow from it to its minimum and stay so).
    if (self->window_->IsTopLevel() && (s.x < kProvisionalSize || s.y < kProvisionalSize)) return;
    WPARAM type = SIZE_RESTORED;
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(self->window_)) {
      if (tlw->IsIconized())
        type = SIZE_MINIMIZED;
      else if (tlw->IsMaximized())
        type = SIZE_MAXIMIZED;
    }
    self->Deliver(WM_SIZE, type, MAKELPARAM(WORD(s.x), WORD(s.y)));
    // The limits may depend on the new state, so they are asked for again; unchanged answers end
    // there without touching the window.
    self->AskTrackLimits();
  });
  On(wxEVT_SET_CURSOR, [](WxPeer* self, wxSetCursorEvent& e) {
    LRESULT handled = self->Deliver(WM_SETCURSOR, WPARAM(self->owner_), MAKELPARAM(WORD(HTCLIENT), WORD(WM_MOUSEMOVE)));
    // A handler that answers TRUE has set the cursor it wants.
    if (handled && GetCursor()) {
      e.SetCursor(CursorToWx(GetCursor()));
    } else {
      e.Skip();
    }
  });
  // Makes the handler for one mouse message. The event is skipped so that the widget keeps its own
  // behaviour, and the cursor position and modifier keys are recorded before delivery so that a
  // handler asking for them sees the state of this event.
  auto mouse = [](UINT msg) {
    return [msg](WxPeer* self, wxMouseEvent& e) {
      e.Skip();
      wxPoint screen = wxGetMousePosition();
      SetCursorPosForTest(POINT{screen.x, screen.y});
      SetModifierKeys(e.ControlDown(), e.ShiftDown(), e.AltDown());
      self->Deliver(msg, MouseFlags(e), PackPoint(e.GetPosition()));
    };
  };
  On(wxEVT_LEFT_DOWN, mouse(WM_LBUTTONDOWN));
  On(wxEVT_LEFT_UP, mouse(WM_LBUTTONUP));
  On(wxEVT_LEFT_DCLICK, mouse(WM_LBUTTONDBLCLK));
  On(wxEVT_RIGHT_DOWN, mouse(WM_RBUTTONDOWN));
  On(wxEVT_RIGHT_UP, mouse(WM_RBUTTONUP));
  On(wxEVT_MOTION, mouse(WM_MOUSEMOVE));
  // Does not skip: wx expects a window that captures the mouse to handle this event and asserts
  // otherwise.
  On(wxEVT_MOUSE_CAPTURE_LOST, [](WxPeer* self, wxMouseCaptureLostEvent&) {
    CWnd* owner = self->owner_;
    HandleEvent([owner] { NotifyCaptureLost(owner); });
  });
  // The id is the one StartTimer gave the wxTimer, so it returns as the wParam of WM_TIMER.
  On(wxEVT_TIMER, [](WxPeer* self, wxTimerEvent& e) { self->Deliver(WM_TIMER, WPARAM(e.GetId()), 0); });
  On(wxEVT_SET_FOCUS, [](WxPeer* self, wxFocusEvent& e) {
    e.Skip();
    if (e.GetEventObject() == self->window_) self->Deliver(WM_SETFOCUS, WPARAM(WndOfWx(e.GetWindow())), 0);
    // An edit control's parent learns of the focus through a notification, in addition to the
    // message sent to the control.
    if (self->kind_ == ControlKind::Edit) self->NotifyCommand(EN_SETFOCUS);
  });
  On(wxEVT_KILL_FOCUS, [](WxPeer* self, wxFocusEvent& e) {
    e.Skip();
    if (e.GetEventObject() == self->window_) self->Deliver(WM_KILLFOCUS, WPARAM(WndOfWx(e.GetWindow())), 0);
    if (self->kind_ == ControlKind::Edit) self->NotifyCommand(EN_KILLFOCUS);
  });
  On(wxEVT_CONTEXT_MENU, [](WxPeer* self, wxContextMenuEvent& e) {
    wxPoint p = e.GetPosition();
    // A menu asked for by keyboard has no position; the pointer's place stands in. The point stays
    // in screen coordinates.
    if (p == wxDefaultPosition) p = wxGetMousePosition();
    bool def = true;
    self->Deliver(WM_CONTEXTMENU, WPARAM(WndOfWx(dynamic_cast<wxWindow*>(e.GetEventObject()))), PackPoint(p), &def);
    if (def) e.Skip();  // the parent gets it, as DefWindowProc would
  });
  // Closing, activation and the key hook concern whole top-level windows, so children do not bind
  // them.
  if (window_->IsTopLevel()) {
    On(wxEVT_CLOSE_WINDOW, [](WxPeer* self, wxCloseEvent& e) {
      // Taken before the delivery, because the handler may destroy the window; afterwards only
      // this copy is used, not the peer.
      CWnd* owner = self->owner_;
      self->Deliver(WM_CLOSE, 0, 0);
      // The window procedure decided: destroyed, or kept.
      if (IsWindow(owner) && e.CanVeto()) e.Veto();
    });
    On(wxEVT_ACTIVATE, [](WxPeer* self, wxActivateEvent& e) {
      e.Skip();
      self->Deliver(WM_ACTIVATE, e.GetActive() ? WA_ACTIVE : WA_INACTIVE, 0);
      // Windows gives an activated window the focus, which its WM_SETFOCUS
      // handler passes on; the toolkit only gives it back to the child that
      // had it, and to none when that child was hidden or destroyed since.
      // Without a focus no key would reach the window or its accelerators.
      if (e.GetActive()) {
        wxWindow* window = self->window_;
        // Deferred until the toolkit has finished its own return of the focus, so that HoldsFocus
        // sees the outcome. The peer is looked up anew, since it may have been destroyed in the
        // meantime.
        window->CallAfter([window] {
          WxPeer* peer = WxPeer::Of(window);
          auto* top = dynamic_cast<wxTopLevelWindow*>(window);
          if (peer && top && top->IsActive() && !HoldsFocus(window)) peer->Deliver(WM_SETFOCUS, 0, 0);
        });
      }
    });
    // The hook sees a key before the focused widget does, which gives PreTranslateMessage the
    // first say, as accelerators and dialog keys need.
    On(wxEVT_CHAR_HOOK, [](WxPeer* self, wxKeyEvent& e) {
      SetModifierKeys(e.ControlDown(), e.ShiftDown(), e.AltDown());
      MSG msg;
      msg.message = WM_KEYDOWN;
      msg.wParam = KeyToVirtualKey(e.GetKeyCode());
      msg.hwnd = CWnd::GetFocus() ? CWnd::GetFocus() : self->owner_;
      bool consumed = false;
      // A key that has no virtual key is left to the toolkit without asking the windows.
      if (msg.wParam) {
        HandleEvent([&] {
          // Goes from the focused window up through its parents and stops after the first that is
          // not a child. With the focus in an edit on a page of a dialog, the edit, the page and
          // the dialog are asked, but not the frame that owns the dialog.
          for (CWnd* w = msg.hwnd; w && !consumed; w = w->GetParent()) {
            if (w->PreTranslateMessage(&msg)) consumed = true;
            if (!(w->GetStyle() & WS_CHILD)) break;
          }
        });
      }
      // Skipping lets the key go on to the focused widget; a consumed key ends here, so it does
      // not act twice.
      if (!consumed) e.Skip();
    });
  }
  On(wxEVT_IDLE, [](WxPeer* self, wxIdleEvent& e) {
    e.Skip();
    // Idle events are frequent, so the message goes just to owners whose message map has an entry
    // for it.
    if (self->owner_ && self->owner_->GetSafeHwnd() && self->owner_->FindMessageEntry(WM_IDLEUPDATECMDUI))
      self->Deliver(WM_IDLEUPDATECMDUI, TRUE, 0);
  });
}

// Maps the widget's own events to the notification codes a Windows control of that kind sends.
// Kinds not listed bind nothing here.
void WxPeer::BindControlEvents() {
  switch (kind_) {
    case ControlKind::PushButton:
      On(wxEVT_BUTTON, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(BN_CLICKED); });
      break;
    case ControlKind::CheckBox:
      On(wxEVT_CHECKBOX, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(BN_CLICKED); });
      break;
    case ControlKind::RadioButton:
      On(wxEVT_RADIOBUTTON, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(BN_CLICKED); });
      break;
    case ControlKind::Edit:
      On(wxEVT_TEXT, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(EN_CHANGE); });
      break;
    case ControlKind::DropDownList:
      On(wxEVT_CHOICE, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(CBN_SELCHANGE); });
      break;
    case ControlKind::ComboBox:
      On(wxEVT_COMBOBOX, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(CBN_SELCHANGE); });
      On(wxEVT_TEXT, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(CBN_EDITCHANGE); });
      On(wxEVT_COMBOBOX_DROPDOWN, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(CBN_DROPDOWN); });
      break;
    case ControlKind::UpDown:
      On(wxEVT_SPIN, [](WxPeer* self, wxSpinEvent& e) {
        // The same guard as NotifyCommand has, needed here because the position goes to the buddy
        // and not through a WM_COMMAND.
        if (e.GetEventObject() != self->window_ || !self->owner_ || !self->owner_->GetSafeHwnd()) return;
        CWnd* owner = self->owner_;
        int pos = e.GetPosition();
        HandleEvent([owner, pos] { UpdateSpinBuddy(owner, pos); });
      });
      break;
    case ControlKind::Tab:
      On(wxEVT_NOTEBOOK_PAGE_CHANGED, [](WxPeer* self, wxBookCtrlEvent& e) {
        // Tabs notify with a NMHDR instead of WM_COMMAND, so the checks of NotifyCommand are
        // repeated here.
        if (NotificationsOff::Active() || e.GetEventObject() != self->window_ || !self->owner_ ||
            !self->owner_->GetSafeHwnd())
          return;
        CWnd* owner = self->owner_;
        HandleEvent([owner] {
          NMHDR hdr{};
          owner->NotifyParent(hdr, TCN_SELCHANGE);
        });
      });
      break;
    case ControlKind::ListBox:
      On(wxEVT_LISTBOX, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(LBN_SELCHANGE); });
      On(wxEVT_LISTBOX_DCLICK, [](WxPeer* self, wxCommandEvent&) { self->NotifyCommand(LBN_DBLCLK); });
      break;
    default: break;
  }
}

// ---- geometry and state ----------------------------------------------------------------------

CRect WxPeer::GetRect() const {
  if (!window_) return {};
  wxRect r = window_->GetRect();
  return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

void WxPeer::SetRect(const CRect& r) {
  // Without the flag wx reads -1 as "keep the present value", and a window moved to left -1 would
  // stay where it was.
  if (window_) window_->SetSize(r.left, r.top, r.Width(), r.Height(), wxSIZE_ALLOW_MINUS_ONE);
}

CSize WxPeer::GetClientSize() const {
  if (!window_) return {};
  wxSize s = window_->GetClientSize();
  return CSize(s.x, s.y);
}

CPoint WxPeer::ClientToScreenOrigin() const {
  if (!window_) return {};
  wxPoint p = ClientOriginOnScreen(window_);
  return CPoint(p.x, p.y);
}

void WxPeer::Show(bool show) {
  if (!window_) return;
  // Asked before the window appears, so that it is first shown with its limits in force.
  if (show) AskTrackLimits();
  ShowWindow(window_, show);
}

void WxPeer::AskTrackLimits() {
  // A handler of WM_GETMINMAXINFO may resize the window, and the size event would ask again from
  // inside the question; askingLimits_ breaks that circle.
  if (!window_ || !window_->IsTopLevel() || askingLimits_ || !owner_ || !owner_->GetSafeHwnd()) return;
  askingLimits_ = true;
  MINMAXINFO info{};
  Deliver(WM_GETMINMAXINFO, 0, LPARAM(&info));
  askingLimits_ = false;
  const CSize min(info.ptMinTrackSize.x, info.ptMinTrackSize.y), max(info.ptMaxTrackSize.x, info.ptMaxTrackSize.y);
  // An answer with nothing above zero sets no limits, and one equal to the last needs no work.
  if ((min.cx <= 0 && min.cy <= 0 && max.cx <= 0 && max.cy <= 0) || (min == askedMin_ && max == askedMax_)) return;
  // Remembered before they are applied: if setting the limits resizes the window, the size event
  // asks again, finds the same answer and stops.
  askedMin_ = min;
  askedMax_ = max;
  SetSizeLimits(min, max);
}
// True only when the parents are shown as well.
bool WxPeer::IsShown() const { return window_ && window_->IsShownOnScreen(); }
void WxPeer::Enable(bool enable) {
  if (window_) window_->Enable(enable);
}
// The window's own state, even when a disabled parent blocks it, as the WS_DISABLED style works.
bool WxPeer::IsEnabled() const { return window_ && window_->IsThisEnabled(); }

void WxPeer::SetText(std::u16string_view text) {
  if (!window_) return;
  wxString t = ToWx(text);
  // What counts as the text depends on the widget: the content of an edit or combo box, the
  // selected item of a choice, the label of the rest. GetText goes through the same kinds in the
  // same order, so the two must be changed together.
  if (auto* edit = dynamic_cast<wxTextCtrl*>(window_)) {
    edit->SetValue(t);  // raises wxEVT_TEXT: EN_CHANGE unless notifications are off
  } else if (auto* combo = dynamic_cast<wxComboBox*>(window_)) {
    combo->SetValue(t);
  } else if (auto* choice = dynamic_cast<wxChoice*>(window_)) {
    // Selects an item that already exists; the text is not added to the list.
    choice->SetStringSelection(t);
  } else if (auto* status = dynamic_cast<wxStatusBar*>(window_)) {
    status->SetStatusText(t);  // a status bar's label is not what it shows
  } else {
    window_->SetLabel(t);
  }
}

std::u16string WxPeer::GetText() const {
  if (!window_) return {};
  if (auto* edit = dynamic_cast<wxTextCtrl*>(window_)) return FromWx(edit->GetValue());
  if (auto* combo = dynamic_cast<wxComboBox*>(window_)) return FromWx(combo->GetValue());
  if (auto* choice = dynamic_cast<wxChoice*>(window_)) return FromWx(choice->GetStringSelection());
  if (auto* status = dynamic_cast<wxStatusBar*>(window_)) return FromWx(status->GetStatusText());
  return FromWx(window_->GetLabel());
}

void WxPeer::SetFocus() {
  if (window_) window_->SetFocus();
}
void WxPeer::Invalidate(bool erase) {
  if (window_) window_->Refresh(erase);
}
void WxPeer::CaptureMouse() {
  // wx asserts when a window captures the mouse twice, or releases it without holding it, so both
  // calls ask first.
  if (window_ && !window_->HasCapture()) window_->CaptureMouse();
}
void WxPeer::ReleaseMouse() {
  if (window_ && window_->HasCapture()) window_->ReleaseMouse();
}

void WxPeer::StartTimer(UINT_PTR id, UINT ms) {
  if (!window_) return;
  // Starting a known id again restarts its timer with the new interval, so an id has at most one
  // timer.
  auto& t = timers_[id];
  if (!t) t = std::make_unique<wxTimer>(window_, int(id));
  t->Start(int(ms));
}

// Destroying the wxTimer stops it; an id that is not running is ignored.
void WxPeer::StopTimer(UINT_PTR id) { timers_.erase(id); }

void WxPeer::StyleChanged(DWORD oldStyle, DWORD newStyle) {
  if (!window_) return;
  // The exclusive or picks out the bits that changed, so a change of another style neither enables
  // nor shows the window again.
  if ((oldStyle ^ newStyle) & WS_DISABLED) window_->Enable(!(newStyle & WS_DISABLED));
  if ((oldStyle ^ newStyle) & WS_VISIBLE) ShowWindow(window_, (newStyle & WS_VISIBLE) != 0);
}

void WxPeer::SetSizeLimits(CSize min, CSize max) {
  if (!window_) return;
  // Zero or less means no limit, which wx writes as -1: a minimum of (200, 0) holds the width at
  // 200 or more and leaves the height free.
  window_->SetSizeHints(min.cx > 0 ? min.cx : -1, min.cy > 0 ? min.cy : -1, max.cx > 0 ? max.cx : -1,
                        max.cy > 0 ? max.cy : -1);
}

void WxPeer::Freeze() {
  // A hidden window is not frozen and not counted, so frozen_ holds just the freezes that Thaw or
  // Destroy must undo.
  if (window_ && window_->IsShownOnScreen()) {
    window_->Freeze();
    ++frozen_;
  }
}

void WxPeer::Thaw() {
  if (window_ && frozen_ > 0) {
    --frozen_;
    window_->Thaw();
  }
}

CSize WxPeer::LeastSize() const {
  if (!window_) return {};
  wxSize least = ToolkitLeastSize(window_);
  return CSize(least.x, least.y);
}

CPoint WxPeer::DialogToPixels(CPoint du) const {
  // Without a window a fixed base unit of 6 by 13 pixels serves, four dialog units across and
  // eight down: (40, 16) becomes (60, 26).
  if (!window_) return CPoint(MulDiv(du.x, 6, 4), MulDiv(du.y, 13, 8));
  wxPoint p = window_->ConvertDialogToPixels(wxPoint(du.x, du.y));
  return CPoint(p.x, p.y);
}

// ---- painting --------------------------------------------------------------------------------------

void WxPeer::BindPaintEvents() {
  // Windows of the layer's own (pages, bars, frames) paint through
  // WM_ERASEBKGND and WM_PAINT; native controls draw themselves.
  if (kind_ != ControlKind::Other || dynamic_cast<wxStatusBar*>(window_)) return;
  // wx sends erase events to a window with this style; without it WM_ERASEBKGND would not be
  // raised.
  window_->SetBackgroundStyle(wxBG_STYLE_ERASE);
  On(wxEVT_ERASE_BACKGROUND, [](WxPeer* self, wxEraseEvent& e) {
    bool byDefault = true;
    LRESULT erased = 0;
    if (wxDC* dc = e.GetDC()) {
      // Wraps the toolkit's DC for this message only: the handle in wParam is good until the block
      // ends.
      CDC cdc(DcTargetOn(dc));
      erased = self->Deliver(WM_ERASEBKGND, WPARAM(cdc.GetSafeHdc()), 0, &byDefault);
    }
    if (byDefault || !erased) e.Skip();  // the toolkit's background
    // The parent's repaint is the moment to ask the children's colours again, but setting them has
    // to wait until the drawing is over.
    self->ColourChildrenLater();
  });
  On(wxEVT_PAINT, [](WxPeer* self, wxPaintEvent& e) {
    bool byDefault = true;
    // Tells CreateDcTarget that a paint event is running. It is a count, so a paint nested in
    // another does not end the outer one's state.
    ++self->painting_;
    self->Deliver(WM_PAINT, 0, 0, &byDefault);
    --self->painting_;
    if (byDefault) e.Skip();
  });
}

// Gives the layer something to draw on, or null: native controls draw themselves, and a window not
// on screen has nothing to draw on outside a paint event.
std::unique_ptr<DcTarget> WxPeer::CreateDcTarget(bool paint) {
  if (!window_ || kind_ != ControlKind::Other) return nullptr;
  // A wxPaintDC is valid only inside a paint event, hence both conditions; a request for painting
  // at another time gets a client DC instead.
  if (paint && painting_) return DcTargetOwning(std::make_unique<wxPaintDC>(window_));
  if (!window_->IsShownOnScreen()) return nullptr;
  return DcTargetOwning(std::make_unique<wxClientDC>(window_));
}

void WxPeer::ColourChildrenLater() {
  // Not inside the toolkit's drawing: colours change the controls' styles.
  if (colouringQueued_ || !window_) return;
  // Several erase events before the queue runs end in a single pass over the children.
  colouringQueued_ = true;
  // The copy keeps the shared pointer alive, not the peer; the peer's destructor sets it to null,
  // and the callback then does nothing.
  auto ref = ref_;
  window_->CallAfter([ref] {
    WxPeer* self = *ref;
    if (!self) return;
    self->colouringQueued_ = false;
    CWnd* owner = self->owner_;
    if (!owner || !owner->GetSafeHwnd()) return;
    HandleEvent([owner] {
      // Walks a copy, as the colour handlers run application code that may add or destroy
      // children; those destroyed on the way are dropped by the IsWindow test.
      for (CWnd* child : std::vector<CWnd*>(owner->Children())) {
        if (!IsWindow(child)) continue;
        if (auto* peer = WxPeer::Of(WxWindowOf(child))) peer->ApplyControlColours();
      }
    });
  });
}

// Asks the owner for its colours and applies only what differs, since each change repaints the
// control.
void WxPeer::ApplyControlColours() {
  if (!window_ || !owner_ || !owner_->GetSafeHwnd()) return;
  ControlColours c = QueryControlColours(owner_);
  // A push button keeps the toolkit's face; the rest shows what was asked.
  wxColour background = c.hasBackground && kind_ != ControlKind::PushButton ? ColourToWx(c.background) : wxColour();
  wxColour foreground = c.hasText ? ColourToWx(c.text) : wxColour();
  // backgroundSet_ records that the layer put a colour there. The first answer is therefore
  // applied even if it equals the present colour, and the toolkit's default is restored once when
  // the owner stops giving one. The text colour below works alike.
  if (background.IsOk() && (!backgroundSet_ || window_->GetBackgroundColour() != background)) {
    window_->SetBackgroundColour(background);
    window_->Refresh();
    backgroundSet_ = true;
  } else if (!background.IsOk() && backgroundSet_) {
    window_->SetBackgroundColour(wxNullColour);
    window_->Refresh();
    backgroundSet_ = false;
  }
  if (foreground.IsOk() && (!foregroundSet_ || window_->GetForegroundColour() != foreground)) {
    window_->SetForegroundColour(foreground);
    window_->Refresh();
    foregroundSet_ = true;
  } else if (!foreground.IsOk() && foregroundSet_) {
    window_->SetForegroundColour(wxNullColour);
    window_->Refresh();
    foregroundSet_ = false;
  }
}

void WxPeer::Destroy() {
  if (!window_) return;
  wxWindow* w = window_;
  Peers().erase(w);
  window_ = nullptr;  // our own destruction: the destroy event is not news
  // The timers send their events to the window, so they must go before it does.
  timers_.clear();
  // wx asserts when a window is destroyed while it holds the capture.
  if (w->HasCapture()) w->ReleaseMouse();
  // Undoes the freezes still counted, so the window is not destroyed in a frozen state.
  while (frozen_ > 0) {
    --frozen_;
    w->Thaw();
  }
  // wx may delete a top-level window later than this call; with the map entry already gone, Of
  // finds no peer for it in between.
  w->Destroy();
}

// ---- control messages ----------------------------------------------------------------------------

bool WxPeer::ItemMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Combo boxes, choices and list boxes share the wxItemContainer interface, which is why the CB_
  // and LB_ messages are handled in pairs.
  wxItemContainer* items = Items(window_);
  if (!items) return false;
  auto text = [&] { return ToWx(lParam ? reinterpret_cast<const char16_t*>(lParam) : u""); };
  unsigned count = items->GetCount();
  // wParam is unsigned, so -1 becomes a huge value and is invalid. This is what lets CB_SETCURSEL
  // with -1 clear the selection and answer CB_ERR.
  bool valid = wParam < count;
  auto* combo = dynamic_cast<wxComboBox*>(window_);
  switch (msg) {
    case CB_ADDSTRING:
    case LB_ADDSTRING: *result = items->Append(text()); return true;
    case CB_INSERTSTRING:
    // An index of -1 or past the end appends: with 3 items, both -1 and 7 insert at 3.
    case LB_INSERTSTRING:
      *result = items->Insert(text(), int(wParam) < 0 || wParam > count ? count : unsigned(wParam));
      return true;
    case CB_DELETESTRING:
    case LB_DELETESTRING:
      if (!valid) {
        *result = CB_ERR;
        return true;
      }
      items->Delete(unsigned(wParam));
      *result = items->GetCount();
      return true;
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
      items->Clear();
      // Clearing the list leaves the edit field alone, so it is emptied separately; ChangeValue
      // does this without raising a text event.
      if (combo) combo->ChangeValue(wxString());
      *result = 0;
      return true;
    case CB_GETCOUNT:
    case LB_GETCOUNT: *result = count; return true;
    case CB_GETCURSEL:
    // With no selection wx gives -1, the same value as CB_ERR.
    case LB_GETCURSEL: *result = items->GetSelection(); return true;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
      items->SetSelection(valid ? int(wParam) : wxNOT_FOUND);
      *result = valid ? LRESULT(wParam) : CB_ERR;
      return true;
    case CB_GETLBTEXT:
    case LB_GETTEXT: {
      if (!valid) {
        *result = CB_ERR;
        return true;
      }
      std::u16string t = FromWx(items->GetString(unsigned(wParam)));
      // The caller's buffer must have room for the text and its terminating zero; the length
      // message gives the size to provide, without the zero. A null buffer just gets the length.
      if (auto* out = reinterpret_cast<char16_t*>(lParam)) {
        std::copy(t.begin(), t.end(), out);
        out[t.size()] = 0;
      }
      *result = LRESULT(t.size());
      return true;
    }
    case CB_GETLBTEXTLEN:
    // Counted in UTF-16 units after conversion, so it matches what the text message copies even
    // for characters that take two units.
    case LB_GETTEXTLEN:
      *result = valid ? LRESULT(FromWx(items->GetString(unsigned(wParam))).size()) : CB_ERR;
      return true;
    case CB_FINDSTRINGEXACT:
    // Matches whole items and ignores case.
    case LB_FINDSTRINGEXACT: *result = items->FindString(text(), false); return true;
    case CB_GETITEMDATA:
    case LB_GETITEMDATA:
      *result = valid ? LRESULT(reinterpret_cast<intptr_t>(items->GetClientData(unsigned(wParam)))) : CB_ERR;
      return true;
    case CB_SETITEMDATA:
    case LB_SETITEMDATA:
      // The value is stored as an untyped pointer that the widget neither reads nor frees; the
      // caller keeps ownership of what it may point to.
      if (valid) items->SetClientData(unsigned(wParam), reinterpret_cast<void*>(lParam));
      *result = valid ? 0 : CB_ERR;
      return true;
    default: return false;
  }
}

bool WxPeer::CommonControlMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (auto* spin = dynamic_cast<wxSpinButton*>(window_)) {
    switch (msg) {
      case UDM_SETRANGE32:
        // The ends may come in either order: 100 and 0 still make the range 0 to 100.
        spin->SetRange(std::min(int(wParam), int(lParam)), std::max(int(wParam), int(lParam)));
        *result = 0;
        return true;
      case UDM_GETRANGE32:
        // Either pointer may be null when the caller wants just one end.
        if (wParam) *reinterpret_cast<int*>(wParam) = spin->GetMin();
        if (lParam) *reinterpret_cast<int*>(lParam) = spin->GetMax();
        *result = 0;
        return true;
      case UDM_SETPOS32:
        *result = spin->GetValue();
        // The answer is the position before the change. The new one is held inside the range, so
        // 15 in a range of 0 to 10 becomes 10, and the buddy is given that held value.
        spin->SetValue(std::clamp(int(lParam), spin->GetMin(), spin->GetMax()));
        UpdateSpinBuddy(owner_, spin->GetValue());
        return true;
      case UDM_GETPOS32: *result = spin->GetValue(); return true;
      default: return false;
    }
  }
  auto* book = dynamic_cast<wxNotebook*>(window_);
  if (!book) return false;
  // Lasts until the method returns, so a page change caused by these messages does not come back
  // to the owner as TCN_SELCHANGE.
  NotificationsOff programmatic;
  size_t count = book->GetPageCount();
  switch (msg) {
    case TCM_INSERTITEMW: {
      auto* item = reinterpret_cast<const TCITEM*>(lParam);
      // As with list items, -1 or an index past the end adds the tab after the last one.
      size_t at = int(wParam) < 0 || wParam > count ? count : wParam;
      wxString text = ToWx(item && (item->mask & TCIF_TEXT) && item->pszText ? item->pszText : u"");
      // The pages are the owner's child windows over the display area;
      // the notebook's own pages stay empty.
      book->InsertPage(at, new wxPanel(book), text, count == 0);
      *result = LRESULT(at);
      return true;
    }
    case TCM_GETITEMCOUNT: *result = LRESULT(count); return true;
    case TCM_GETCURSEL: *result = book->GetSelection(); return true;
    // ChangeSelection returns the page selected before and, unlike SetSelection, raises no page
    // event.
    case TCM_SETCURSEL: *result = wParam < count ? book->ChangeSelection(wParam) : -1; return true;
    case TCM_ADJUSTRECT:
      if (auto* r = reinterpret_cast<RECT*>(lParam)) {
        // The borders around a page; the tabs are at the top.
        wxSize frame = book->CalcSizeFromPage(wxSize(0, 0));
        // Half the extra width is one side border, and what remains of the height after the bottom
        // border belongs to the tabs. An extra of (8, 36) gives side 4 and top 32, so (0, 0, 300,
        // 200) shrinks to (4, 32, 296, 196).
        int side = std::max(frame.x / 2, 0);
        int top = std::max(frame.y - side, 0);
        // A wParam of zero turns the control's rectangle into the display area; any other value
        // goes the opposite way and grows it.
        int d = wParam ? -1 : 1;
        r->left += side * d;
        r->right -= side * d;
        r->top += top * d;
        r->bottom -= side * d;
      }
      *result = 0;
      return true;
    default: return false;
  }
}

bool WxPeer::ControlMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Translates a control message into calls on the widget. List and common controls are tried
  // first; false means that this widget does not answer the message, which includes a message
  // meant for another kind of control.
  if (!window_) return false;
  if (ItemMessage(msg, wParam, lParam, result)) return true;
  if (CommonControlMessage(msg, wParam, lParam, result)) return true;
  switch (msg) {
    case BM_GETCHECK:
      if (auto* c = dynamic_cast<wxCheckBox*>(window_)) {
        *result = c->Get3StateValue() == wxCHK_UNDETERMINED ? BST_INDETERMINATE
                  : c->GetValue()                           ? BST_CHECKED
                                                            : BST_UNCHECKED;
        return true;
      }
      if (auto* r = dynamic_cast<wxRadioButton*>(window_)) {
        *result = r->GetValue() ? BST_CHECKED : BST_UNCHECKED;
        return true;
      }
      return false;
    case BM_SETCHECK:
      if (auto* c = dynamic_cast<wxCheckBox*>(window_)) {
        // A box with two states cannot show the undetermined mark, so it ends up unchecked.
        if (wParam == WPARAM(BST_INDETERMINATE) && c->Is3State()) {
          c->Set3StateValue(wxCHK_UNDETERMINED);
        } else {
          c->SetValue(wParam == WPARAM(BST_CHECKED));
        }
        *result = 0;
        return true;
      }
      if (auto* r = dynamic_cast<wxRadioButton*>(window_)) {
        // GTK keeps one radio of a group checked: unchecking means leaving it.
        if (wParam == WPARAM(BST_CHECKED)) r->SetValue(true);
        *result = 0;
        return true;
      }
      return false;
    case BM_CLICK:
      if (auto* b = dynamic_cast<wxButton*>(window_)) {
        // A made-up button event passes through the same binding as a real click, so the parent
        // receives BN_CLICKED.
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->ProcessWindowEvent(click);
        *result = 0;
        return true;
      }
      return false;
    case BM_SETIMAGE:
      if (auto* b = dynamic_cast<wxAnyButton*>(window_)) {
        // The widget keeps a bitmap, not the handle, so icon_ remembers the handle in order to
        // return it as the previous one next time.
        HICON old = icon_;
        icon_ = reinterpret_cast<HICON>(lParam);
        b->SetBitmap(IconToWx(icon_));
        *result = LRESULT(old);
        return true;
      }
      return false;
    case STM_SETICON:
      if (auto* s = dynamic_cast<wxStaticBitmap*>(window_)) {
        HICON old = icon_;
        icon_ = reinterpret_cast<HICON>(wParam);
        s->SetBitmap(IconToWx(icon_));
        *result = LRESULT(old);
        return true;
      }
      return false;
    case STM_GETICON: *result = LRESULT(icon_); return true;
    case EM_SETREADONLY:
      if (auto* t = dynamic_cast<wxTextCtrl*>(window_)) {
        // wParam says read-only, while wx asks for editable, hence the negation.
        t->SetEditable(!wParam);
        *result = TRUE;
        return true;
      }
      return false;
    case EM_LIMITTEXT:
      if (auto* t = dynamic_cast<wxTextCtrl*>(window_)) {
        t->SetMaxLength(unsigned(wParam));
        *result = 0;
        return true;
      }
      return false;
    case EM_SETSEL:
      if (auto* t = dynamic_cast<wxTextCtrl*>(window_)) {
        long from = long(wParam), to = long(lParam);
        // From 0 to -1 is the Windows way to select everything; other ranges are passed on as they
        // are.
        if (from == 0 && to == -1)
          t->SelectAll();
        else
          t->SetSelection(from, to);
        *result = 0;
        return true;
      }
      return false;
    case PBM_SETRANGE32:
      if (auto* g = dynamic_cast<wxGauge*>(window_)) {
        g->SetRange(int(lParam - LPARAM(wParam)));
        *result = 0;
        return true;
      }
      return false;
    case PBM_SETPOS:
      if (auto* g = dynamic_cast<wxGauge*>(window_)) {
        *result = g->GetValue();
        // Held between 0 and the gauge's range, as wx asserts on a value outside it; the answer is
        // the old position.
        g->SetValue(std::clamp(int(wParam), 0, g->GetRange()));
        return true;
      }
      return false;
    case PBM_GETPOS:
      if (auto* g = dynamic_cast<wxGauge*>(window_)) {
        *result = g->GetValue();
        return true;
      }
      return false;
    default: return false;
  }
}

// ---- frames ----------------------------------------------------------------------------------------

WxFramePeer::WxFramePeer(CWnd* owner, wxWindow* window) : WxPeer(owner, window, ControlKind::Other) {
  On(wxEVT_MENU, [](WxPeer* self, wxCommandEvent& e) {
    UINT id = FromWxCommandId(e.GetId());
    // A translated id of 0 from a nonzero wx id marks a command that is not the layer's own.
    if (!id && e.GetId() != 0) {
      e.Skip();  // not one of the layer's commands
      return;
    }
    self->Deliver(WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
  });
  On(wxEVT_UPDATE_UI, [](WxPeer* self, wxUpdateUIEvent& e) {
    // Other windows raise update events too; only those of menu items go through the frame's
    // command routing.
    if (!dynamic_cast<wxMenu*>(e.GetEventObject())) {
      e.Skip();
      return;
    }
    auto* frame = dynamic_cast<CFrameWnd*>(self->Owner());
    if (!frame || !frame->GetSafeHwnd()) return;
    HandleEvent([&] { UpdateMenuItem(frame, e); });
  });
  On(wxEVT_MENU_HIGHLIGHT, [](WxPeer* self, wxMenuEvent& e) {
    auto* frame = dynamic_cast<CFrameWnd*>(self->Owner());
    if (!frame || !frame->GetSafeHwnd()) return;
    HandleEvent([&] {
      CString prompt;
      // An entry without a command of its own leaves the prompt empty, which clears the previous
      // one from the status bar.
      if (UINT id = e.GetMenuId() > 0 ? FromWxCommandId(e.GetMenuId()) : 0) frame->GetMessageString(id, prompt);
      frame->SetMessageText(prompt);
    });
  });
  On(wxEVT_MENU_CLOSE, [](WxPeer* self, wxMenuEvent& e) {
    e.Skip();
    auto* frame = dynamic_cast<CFrameWnd*>(self->Owner());
    // Puts the idle message back, since the last prompt would otherwise stay after the menu is
    // gone.
    if (frame && frame->GetSafeHwnd()) HandleEvent([&] { frame->SetMessageText(AFX_IDS_IDLEMESSAGE); });
  });
}

void WxFramePeer::SetMenu(HMENU menu) {
  auto* frame = dynamic_cast<wxFrame*>(Window());
  auto* owner = dynamic_cast<CFrameWnd*>(Owner());
  if (!frame) return;
  wxMenuBar* bar = menu ? MenuBarFromMenu(menu, owner) : nullptr;
  // SetMenuBar detaches the old bar without deleting it, so it is fetched first and deleted after
  // the exchange, when the frame no longer uses it. A null menu leaves the frame without a bar.
  wxMenuBar* old = frame->GetMenuBar();
  frame->SetMenuBar(bar);
  delete old;
}

}  // namespace qiro::mfc::wxb
