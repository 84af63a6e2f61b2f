/*
 * Menus are trees of heap-allocated MenuData, and a locked registry of live handles decides
 * whether a handle may be followed. Handles enter the registry in NewMenu and leave it in
 * DestroyMenu, and the functions taking a handle check it through IsMenu before reading items. A
 * menu owns its submenus, so destroying the root frees the whole tree. Showing a popup is left to
 * an installed handler, and CMenu wraps handles either as owner or as a borrowed view.
 */
#include "platform/mfc/Menu.h"

#include "platform/mfc/Wnd.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace qiro::mfc {

namespace {

// Live menus, so that a stale handle is refused instead of followed.
std::mutex g_lock;
// The set is allocated once and never freed, so it stays usable while other static objects are
// being destroyed. Callers hold g_lock around each access.
std::unordered_set<HMENU>& LiveMenus() {
  static auto* live = new std::unordered_set<HMENU>;
  return *live;
}

HMENU NewMenu(bool popup) {
  auto* m = new MenuData;
  m->popup = popup;
  std::lock_guard g(g_lock);
  LiveMenus().insert(m);
  return m;
}

// Finds an entry by position or by command id and, when asked, reports the menu that directly
// holds it and its index there. InsertMenuW needs both, as a command may sit in a submenu. The
// pointer returned goes into the items vector, so adding items to that menu can invalidate it.
MenuEntry* EntryOf(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr, size_t* index = nullptr) {
  if (!IsMenu(menu)) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (index) *index = item;
    return &menu->items[item];
  }
  // By command: the first item with that id, searched depth-first.
  for (size_t i = 0; i < menu->items.size(); ++i) {
    MenuEntry& e = menu->items[i];
    // Popups and separators never match by id; otherwise their stored 0 could be mistaken for a
    // command with id 0.
    if (!(e.flags & (MF_POPUP | MF_SEPARATOR)) && e.id == item) {
      if (owner) *owner = menu;
      if (index) *index = i;
      return &e;
    }
    if (e.sub)
      if (MenuEntry* found = EntryOf(e.sub, item, flags, owner, index)) return found;
  }
  return nullptr;
}

// Copies template items into the menu, building each submenu completely before its entry is added
// to the parent.
void Fill(HMENU menu, const std::vector<MenuTemplateItem>& items) {
  for (const auto& t : items) {
    MenuEntry e{t.text, t.id, t.flags, nullptr};
    if (t.IsPopup()) {
      e.sub = NewMenu(true);
      Fill(e.sub, t.items);
    }
    menu->items.push_back(std::move(e));
  }
}

}  // namespace

MenuData::~MenuData() = default;

HMENU MenuFromTemplate(const MenuTemplate& t) {
  HMENU m = NewMenu(false);
  Fill(m, t.items);
  return m;
}

// A null module means the current resource handle. An unknown module or menu id gives null.
HMENU LoadMenuW(HINSTANCE module, UINT id) {
  const ResourceSet* set = FindModuleResources(module ? module : AfxGetResourceHandle());
  const MenuTemplate* t = set ? set->FindMenu(id) : nullptr;
  return t ? MenuFromTemplate(*t) : nullptr;
}

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL IsMenu(HMENU menu) {
  if (!menu) return FALSE;
  std::lock_guard g(g_lock);
  return LiveMenus().count(menu) ? TRUE : FALSE;
}

// Submenus go first, each through its own liveness check. The lock is taken only around the erase:
// the recursive calls lock g_lock themselves, and the mutex is not recursive.
BOOL DestroyMenu(HMENU menu) {
  if (!IsMenu(menu)) return FALSE;
  for (auto& e : menu->items)
    if (e.sub) DestroyMenu(e.sub);
  {
    std::lock_guard g(g_lock);
    LiveMenus().erase(menu);
  }
  delete menu;
  return TRUE;
}

int GetMenuItemCount(HMENU menu) { return IsMenu(menu) ? int(menu->items.size()) : -1; }

// UINT(-1) stands for both a bad position and a popup, while a separator gives 0, so 0 does not
// name a command here.
UINT GetMenuItemID(HMENU menu, int pos) {
  if (!IsMenu(menu) || pos < 0 || size_t(pos) >= menu->items.size()) return UINT(-1);
  const MenuEntry& e = menu->items[size_t(pos)];
  if (e.flags & MF_POPUP) return UINT(-1);
  if (e.flags & MF_SEPARATOR) return 0;
  return e.id;
}

HMENU GetSubMenu(HMENU menu, int pos) {
  if (!IsMenu(menu) || pos < 0 || size_t(pos) >= menu->items.size()) return nullptr;
  return menu->items[size_t(pos)].sub;
}

const MenuEntry* GetMenuEntry(HMENU menu, UINT item, UINT flags) { return EntryOf(menu, item, flags); }

// Without a buffer the full length is returned, which lets a caller size one. Otherwise the text
// is cut to fit and always terminated: "Window" with max 5 copies "Wind" and returns 4, not
// counting the terminator.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags) {
  const MenuEntry* e = EntryOf(menu, item, flags);
  if (!e) return 0;
  if (!buffer || max <= 0) return int(e->text.size());
  size_t n = std::min(e->text.size(), size_t(max - 1));
  std::copy_n(e->text.data(), n, buffer);
  buffer[n] = 0;
  return int(n);
}

BOOL InsertMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR idOrSub, LPCWSTR text) {
  if (!IsMenu(menu)) return FALSE;
  // MF_BYPOSITION only says how to read pos, so it is not kept among the entry's own flags.
  MenuEntry e{text ? text : u"", 0, flags & ~MF_BYPOSITION, nullptr};
  if (flags & MF_POPUP) {
    // With MF_POPUP the value is a menu handle, not an id. It must be live, and from here on the
    // parent's destruction also destroys it.
    e.sub = reinterpret_cast<HMENU>(idOrSub);
    if (!IsMenu(e.sub)) return FALSE;
    e.sub->popup = true;
  } else if (!(flags & MF_SEPARATOR)) {
    e.id = UINT(idOrSub);
  }
  size_t at = menu->items.size();
  if (flags & MF_BYPOSITION) {
    at = std::min(size_t(pos), menu->items.size());
  } else if (pos != UINT(-1)) {
    // By command, the new entry goes in front of the item found, in the very menu that holds it,
    // so the target may change from the root to a submenu. An unknown id inserts nothing.
    HMENU owner = nullptr;
    size_t index = 0;
    if (!EntryOf(menu, pos, MF_BYCOMMAND, &owner, &index)) return FALSE;
    menu = owner;
    at = index;
  }
  menu->items.insert(menu->items.begin() + std::ptrdiff_t(at), std::move(e));
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSub, LPCWSTR text) {
  // Read as a position, UINT(-1) is beyond any menu's end and is clamped to the item count, which
  // appends.
  return InsertMenuW(menu, UINT(-1), flags | MF_BYPOSITION, idOrSub, text);
}

namespace {
// Replaces only the bits in mask and returns their former value; UINT(-1) means the item was not
// found.
UINT SetFlag(HMENU menu, UINT item, UINT flags, UINT mask, UINT value) {
  MenuEntry* e = EntryOf(menu, item, flags);
  if (!e) return UINT(-1);
  UINT before = e->flags & mask;
  e->flags = (e->flags & ~mask) | (value & mask);
  return before;
}
}  // namespace

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  // The one argument carries both the lookup mode and the new state. SetFlag masks out the lookup
  // bit, and an argument without either state bit enables the item.
  return SetFlag(menu, item, enable, MF_GRAYED | MF_DISABLED, enable);
}

// ---- popups -----------------------------------------------------------------------

namespace {
PopupMenuHandler& Popups() {
  static auto* h = new PopupMenuHandler;
  return *h;
}
}  // namespace

PopupMenuHandler SetPopupMenuHandler(PopupMenuHandler handler) {
  PopupMenuHandler old = std::move(Popups());
  Popups() = std::move(handler);
  return old;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu) || !IsWindow(owner)) return FALSE;
  // The handler is copied before the call, so it can install another one while it runs without
  // destroying itself.
  PopupMenuHandler handler = Popups();
  UINT chosen = handler ? handler(menu, POINT{x, y}, owner) : 0;
  // With TPM_RETURNCMD the choice is only returned, and 0 means nothing was chosen. Otherwise the
  // owner gets a WM_COMMAND and the result merely says that the popup was run.
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  if (chosen) owner->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(chosen), 0), 0);
  return TRUE;
}

// ---- CMenu ---------------------------------------------------------------------

CMenu::~CMenu() {
  if (owned_) DestroyMenu();
}

// The wrapper is created once and stored in the menu, so repeated calls give the same pointer,
// which is valid until the menu is destroyed.
CMenu* CMenu::FromHandle(HMENU menu) {
  if (!IsMenu(menu)) return nullptr;
  if (!menu->wrapper) {
    menu->wrapper = std::make_unique<CMenu>();
    menu->wrapper->m_hMenu = menu;
    // The menu owns this wrapper, so the wrapper must not own the menu: its destructor would
    // otherwise try to destroy the menu that is deleting it.
    menu->wrapper->owned_ = false;
  }
  return menu->wrapper.get();
}

BOOL CMenu::LoadMenu(UINT id) { return Attach(LoadMenuW(nullptr, id)); }
BOOL CMenu::CreateMenu() { return Attach(qiro::mfc::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(qiro::mfc::CreatePopupMenu()); }

BOOL CMenu::Attach(HMENU menu) {
  if (!menu) return FALSE;
  m_hMenu = menu;
  owned_ = true;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU m = m_hMenu;
  m_hMenu = nullptr;
  return m;
}

// Detaches first, so the object holds no handle once the menu is gone and a second call simply
// returns FALSE.
BOOL CMenu::DestroyMenu() {
  HMENU m = Detach();
  return m ? qiro::mfc::DestroyMenu(m) : FALSE;
}

CMenu* CMenu::GetSubMenu(int pos) const { return FromHandle(qiro::mfc::GetSubMenu(m_hMenu, pos)); }

}  // namespace qiro::mfc
