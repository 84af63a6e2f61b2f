/*
 * Lets several hook objects see a window's messages before its original procedure does. The map
 * holds the newest hook for each window, and m_pNext leads to the older ones. SubclassHookWndProc
 * starts at the newest; CSubclassHook::WindowProc passes the message down the chain and finally to
 * the saved procedure.
 */
#include "platform/mfc/SubclassHook.h"

namespace qiro::mfc {

CSubclassHookMap theSubclassHookMap;

CSubclassHook::~CSubclassHook() {
  if (m_hWnd) theSubclassHookMap.RemoveHook(this);
}

BOOL CSubclassHook::HookWindow(CWnd* wnd) {
  if (!wnd || !wnd->GetSafeHwnd()) {
    if (m_hWnd) {
      theSubclassHookMap.RemoveHook(this);
      OnHookChanged();
    }
    return TRUE;
  }
  // Leaving the old chain first matters when the same window is hooked again: otherwise Lookup
  // could return this very hook and the chain would loop.
  if (m_hWnd) theSubclassHookMap.RemoveHook(this);
  HWND hwnd = wnd->GetSafeHwnd();
  m_pNext = theSubclassHookMap.Lookup(hwnd);
  theSubclassHookMap.Add(hwnd, this);
  if (m_pNext) {
    // The window procedure is replaced only for the first hook. Later ones copy the saved
    // original, so each hook in the chain can reach it.
    m_pOldWndProc = m_pNext->m_pOldWndProc;
  } else {
    m_pOldWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassHookWndProc)));
  }
  m_hWnd = hwnd;
  OnHookChanged();
  return TRUE;
}

HWND CSubclassHook::Unhook() {
  HWND hwnd = m_hWnd;
  if (hwnd) {
    theSubclassHookMap.RemoveHook(this);
    OnHookChanged();
  }
  return hwnd;
}

LRESULT CSubclassHook::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_pNext) return m_pNext->WindowProc(msg, wParam, lParam);
  return CallWindowProcW(m_pOldWndProc, m_hWnd, msg, wParam, lParam);
}

LRESULT CSubclassHook::Default() {
  const MSG* m = AfxGetCurrentMessage();
  if (!m) return 0;
  // The qualified call skips a derived class's override, so a handler that calls Default moves on
  // down the chain instead of entering itself again.
  return CSubclassHook::WindowProc(m->message, m->wParam, m->lParam);
}

// ---- the map -----------------------------------------------------------------------

CSubclassHook* CSubclassHookMap::Lookup(HWND hwnd) const {
  auto it = map_.find(hwnd);
  return it == map_.end() ? nullptr : it->second;
}

void CSubclassHookMap::Add(HWND hwnd, CSubclassHook* hook) { map_[hwnd] = hook; }

void CSubclassHookMap::RemoveHook(CSubclassHook* hook) {
  HWND hwnd = hook->m_hWnd;
  if (!hwnd) return;
  CSubclassHook* newest = Lookup(hwnd);
  if (newest == hook) {
    if (hook->m_pNext) {
      map_[hwnd] = hook->m_pNext;
    } else {
      map_.erase(hwnd);
      // The last hook has left, so the original procedure goes back, provided the window still
      // exists.
      if (IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_pOldWndProc));
    }
  } else {
    for (CSubclassHook* h = newest; h; h = h->m_pNext) {
      if (h->m_pNext == hook) {
        h->m_pNext = hook->m_pNext;
        break;
      }
    }
  }
  hook->m_hWnd = nullptr;
  hook->m_pOldWndProc = nullptr;
  hook->m_pNext = nullptr;
}

LRESULT SubclassHookWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CurrentMessageScope current(hwnd, msg, wParam, lParam);
  CSubclassHook* hook = theSubclassHookMap.Lookup(hwnd);
  if (!hook) return AfxWndProc(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    // Read before the loop, because unhooking clears the field. The hooks are detached first and
    // do not receive WM_NCDESTROY; only the original procedure does.
    WNDPROC original = hook->m_pOldWndProc;
    while (CSubclassHook* h = theSubclassHookMap.Lookup(hwnd)) h->Unhook();
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
  }
  return hook->WindowProc(msg, wParam, lParam);
}

}  // namespace qiro::mfc
