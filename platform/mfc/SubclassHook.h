// Several independent objects intercepting the messages of one window: a
// chain of hooks per window behind one shared window procedure. The newest
// hook sees a message first and passes it on with the base WindowProc or
// Default; on WM_NCDESTROY every hook is unhooked before the window's own
// procedure handles the message.
#pragma once

#include <unordered_map>

#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

class CSubclassHook : public CObject {
 public:
  CSubclassHook() = default;
  ~CSubclassHook() override;
  CSubclassHook(const CSubclassHook&) = delete;
  CSubclassHook& operator=(const CSubclassHook&) = delete;

  // The hook becomes the newest on the window (a handle is the window
  // object); null, or a window object without a window, unhooks. Always TRUE.
  virtual BOOL HookWindow(CWnd* wnd);
  // The window that was hooked, null when none.
  virtual HWND Unhook();
  virtual BOOL IsHooked() const { return m_hWnd != nullptr; }
  // After every hook and unhook.
  virtual void OnHookChanged() {}
  // By default: the next hook's WindowProc, or the previous procedure for
  // the oldest hook.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // WindowProc of the next hook (or the previous procedure) with the message
  // now being handled.
  LRESULT Default();

 protected:
  HWND m_hWnd = nullptr;
  WNDPROC m_pOldWndProc = nullptr;
  CSubclassHook* m_pNext = nullptr;

  friend class CSubclassHookMap;
  friend LRESULT SubclassHookWndProc(HWND, UINT, WPARAM, LPARAM);
};

// Window -> its newest hook.
class CSubclassHookMap {
 public:
  CSubclassHook* Lookup(HWND hwnd) const;
  void Add(HWND hwnd, CSubclassHook* hook);
  // Unlinks the hook from its window's chain; the window's procedure goes
  // back to the original when the last hook goes.
  void RemoveHook(CSubclassHook* hook);

 private:
  std::unordered_map<HWND, CSubclassHook*> map_;
};

extern CSubclassHookMap theSubclassHookMap;

// The procedure installed on hooked windows.
LRESULT SubclassHookWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace qiro::mfc
