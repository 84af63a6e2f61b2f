// Menus as data: what LoadMenu, CreateMenu and the menu calls work on. The
// wx binding turns a menu into a wx menu bar or popup when it is shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/Resources.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;

struct MenuEntry {
  std::u16string text;
  UINT id = 0;
  UINT flags = MF_STRING;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
  HMENU sub = nullptr;     // owned by the menu that holds the entry
};

class CMenu;

struct MenuData {
  std::vector<MenuEntry> items;
  bool popup = false;
  std::unique_ptr<CMenu> wrapper;  // the CMenu that FromHandle gives out
  ~MenuData();
};

// A menu from the resources of `module` (null: the resource module); null
// when there is none. The caller destroys it.
HMENU LoadMenuW(HINSTANCE module, UINT id);
HMENU MenuFromTemplate(const MenuTemplate& menu);
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);  // with its popups
BOOL IsMenu(HMENU menu);
int GetMenuItemCount(HMENU menu);  // -1 for a null menu
// The command id at `pos`; -1 (as UINT) for a popup, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int pos);
HMENU GetSubMenu(HMENU menu, int pos);
// The item's text (cut to max - 1) and its length; 0 when there is none.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags);
// The whole entry, or null.
const MenuEntry* GetMenuEntry(HMENU menu, UINT item, UINT flags);
// `idOrSub` is the command id, or the HMENU of a popup with MF_POPUP (the
// menu takes it over). `pos` -1 (as UINT) appends.
BOOL InsertMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR idOrSub, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSub, LPCWSTR text);
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);

// Popup menus. TrackPopupMenu shows `menu` at a screen point for `owner`:
// the chosen command goes to the owner as WM_COMMAND, or with
// TPM_RETURNCMD is returned (0 when none was chosen).
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RETURNCMD = 0x0100;
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect = nullptr);
// Who shows popup menus (the binding; tests script the choice): answers the
// chosen command, 0 for none.
using PopupMenuHandler = std::function<UINT(HMENU menu, POINT at, HWND owner)>;
PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler);

// The class library's menu object over a handle.
class CMenu {
 public:
  CMenu() = default;
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;

  // A wrapper that does not own the handle, valid while the menu lives.
  static CMenu* FromHandle(HMENU menu);
  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }

  BOOL LoadMenu(UINT id);
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL DestroyMenu();

  int GetMenuItemCount() const { return qiro::mfc::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int pos) const { return qiro::mfc::GetMenuItemID(m_hMenu, pos); }
  CMenu* GetSubMenu(int pos) const;
  UINT EnableMenuItem(UINT item, UINT enable) { return qiro::mfc::EnableMenuItem(m_hMenu, item, enable); }
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr) {
    return qiro::mfc::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner, rect);
  }

 private:
  bool owned_ = true;
};

}  // namespace qiro::mfc
