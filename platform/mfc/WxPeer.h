// The peer of a layer window on a wx window: other wx views of the
// administrator (the property grid's) derive from it.
#pragma once

#include "platform/mfc/Controls.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/Wnd.h"

#include <map>
#include <memory>

#include <wx/timer.h>
#include <wx/window.h>

namespace qiro::mfc::wxb {

class WxPeer : public WindowPeer {
 public:
  WxPeer(CWnd* owner, wxWindow* window, ControlKind kind);
  ~WxPeer() override;

  static WxPeer* Of(const wxWindow* window);
  CWnd* Owner() const { return owner_; }
  wxWindow* Window() const { return window_; }

  void* Native() const override { return window_; }
  void Rebind(CWnd* owner) override { owner_ = owner; }
  CRect GetRect() const override;
  void SetRect(const CRect& rect) override;
  CSize GetClientSize() const override;
  CPoint ClientToScreenOrigin() const override;
  void Show(bool show) override;
  bool IsShown() const override;
  void Enable(bool enable) override;
  bool IsEnabled() const override;
  void SetText(std::u16string_view text) override;
  std::u16string GetText() const override;
  void SetFocus() override;
  void Invalidate(bool erase) override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  void StartTimer(UINT_PTR id, UINT ms) override;
  void StopTimer(UINT_PTR id) override;
  void StyleChanged(DWORD oldStyle, DWORD newStyle) override;
  void SetSizeLimits(CSize min, CSize max) override;
  void Freeze() override;
  void Thaw() override;
  bool ControlMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  CPoint DialogToPixels(CPoint dialogUnits) const override;
  CSize LeastSize() const override;
  void Destroy() override;
  std::unique_ptr<DcTarget> CreateDcTarget(bool paint) override;

  // Delivers a message to the owner through its window procedure, behind
  // the barrier; whether the default processing was reached.
  LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam, bool* reachedDefault = nullptr);
  // WM_COMMAND to the parent (control notifications).
  void NotifyCommand(UINT code);
  // Asks the parent for this control's colours (WM_CTLCOLOR*) and gives
  // them to the wx window; a change only when they differ.
  void ApplyControlColours();
  // A top-level window's tracking limits as its owner answers
  // WM_GETMINMAXINFO, handed to the toolkit (its size hints go to the
  // window manager); nothing when the owner sets none.
  void AskTrackLimits();

 protected:
  // Binds a handler that runs only while this peer lives.
  template <class Event, class F>
  void On(const wxEventTypeTag<Event>& type, F f) {
    auto ref = ref_;
    window_->Bind(type, [ref, f](Event& e) {
      if (WxPeer* self = *ref) {
        f(self, e);
      } else {
        e.Skip();
      }
    });
  }

 private:
  void BindWindowEvents();
  void BindPaintEvents();
  // After the window's background was drawn: its controls' colours.
  void ColourChildrenLater();
  void BindControlEvents();
  bool ItemMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  bool CommonControlMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

  CWnd* owner_;
  wxWindow* window_;
  ControlKind kind_;
  std::map<UINT_PTR, std::unique_ptr<wxTimer>> timers_;
  HICON icon_ = nullptr;
  int frozen_ = 0;
  int painting_ = 0;
  bool backgroundSet_ = false;
  bool foregroundSet_ = false;
  bool colouringQueued_ = false;
  bool askingLimits_ = false;
  CSize askedMin_, askedMax_;
  std::shared_ptr<WxPeer*> ref_;
};

// Frames: the menu bar and the menu commands' update.
class WxFramePeer : public WxPeer, public FramePeer {
 public:
  WxFramePeer(CWnd* owner, wxWindow* window);
  void SetMenu(HMENU menu) override;
};

// Runs `f` as the handling of one wx event: exception barrier, event scope,
// then the queue when no handler is left on the stack.
void HandleEvent(const std::function<void()>& f);

}  // namespace qiro::mfc::wxb
