/*
 * Builds wx menus from the layer's menus and carries command ids, update requests and key codes
 * between the two. Ids that would collide with those wx reserves are swapped for free ones when a
 * menu is built, and the same table turns them back when an event or popup choice arrives. The
 * table is shared by all menus and only grows, so a mapping holds for the program's whole run.
 */
#include "src/wx/WxMenus.h"
#include "platform/mfc/WxBinding.h"

#include <unordered_map>
#include <vector>

namespace qiro::mfc {

namespace {

// Layer ids from wxID_LOWEST up, by the wx id they were given.
struct CommandIds {
  static constexpr int kFirst = wxID_HIGHEST + 1;
  static constexpr int kEnd = 0x7FFF;
  std::unordered_map<UINT, int> toWx;
  std::vector<UINT> fromWx;  // index: wx id - kFirst
};

CommandIds& Ids() {
  static CommandIds ids;
  return ids;
}

// Ids below wxID_LOWEST mean the same on both sides and never enter the table.
bool PassesUnchanged(long id) { return id >= 0 && id < wxID_LOWEST; }

}  // namespace

// Repeated calls give the same wx id. The first id that needs mapping, say 32771, gets kFirst and
// the next new one kFirst + 1; wxID_ANY means the range is used up.
int ToWxCommandId(UINT id) {
  if (PassesUnchanged(long(id))) return int(id);
  CommandIds& ids = Ids();
  auto it = ids.toWx.find(id);
  if (it != ids.toWx.end()) return it->second;
  // Only a program with more distinct commands than wx has ids runs out.
  if (CommandIds::kFirst + int(ids.fromWx.size()) >= CommandIds::kEnd) return wxID_ANY;
  int wxId = CommandIds::kFirst + int(ids.fromWx.size());
  ids.fromWx.push_back(id);
  ids.toWx.emplace(id, wxId);
  return wxId;
}

UINT FromWxCommandId(int wxId) {
  if (PassesUnchanged(wxId)) return UINT(wxId);
  const CommandIds& ids = Ids();
  size_t index = size_t(wxId - CommandIds::kFirst);
  // A wx id that was never handed out, such as wxID_NONE, gives 0.
  return wxId >= CommandIds::kFirst && index < ids.fromWx.size() ? ids.fromWx[index] : 0;
}

}  // namespace qiro::mfc

namespace qiro::mfc::wxb {

namespace {

// Finds out whether a command shows a check mark: its update handler calls
// SetCheck.
class CheckProbe : public CCmdUI {
 public:
  bool checks = false;
  // Only notes the call, as there is no menu item yet to enable.
  void Enable(BOOL) override { m_bEnableChanged = TRUE; }
  void SetCheck(int) override { checks = true; }
  void SetText(LPCWSTR) override {}
};

// Runs the program's own update handler through OnCmdMsg while the menu is being built. Without a
// frame only the MF_CHECKED flag counts.
bool ShowsCheck(CFrameWnd* frame, const MenuEntry& e) {
  if (e.flags & MF_CHECKED) return true;
  if (!frame) return false;
  CheckProbe probe;
  probe.m_nID = e.id;
  frame->OnCmdMsg(e.id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
  return probe.checks;
}

// Recurses into submenus; AppendSubMenu hands each filled one to its parent, which deletes it.
void Fill(wxMenu* out, HMENU menu, CFrameWnd* frame) {
  for (const MenuEntry& e : menu->items) {
    if (e.flags & MF_SEPARATOR) {
      out->AppendSeparator();
    } else if ((e.flags & MF_POPUP) && e.sub) {
      auto* sub = new wxMenu;
      Fill(sub, e.sub, frame);
      out->AppendSubMenu(sub, ToWx(e.text));
    } else {
      // Has to be known before Append: wx fixes an item's kind at creation, and a normal item
      // cannot be checked later.
      bool check = ShowsCheck(frame, e);
      wxMenuItem* item =
          out->Append(ToWxCommandId(e.id), ToWx(e.text), wxString(), check ? wxITEM_CHECK : wxITEM_NORMAL);
      if (check) item->Check((e.flags & MF_CHECKED) != 0);
      if (e.flags & (MF_GRAYED | MF_DISABLED)) item->Enable(false);
    }
  }
}

// Passes the handler's answers to the wx event, from which the toolkit updates the item. It holds
// a reference, so it must not outlive the event.
class MenuCmdUI : public CCmdUI {
 public:
  explicit MenuCmdUI(wxUpdateUIEvent& e) : e_(e) {}
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    e_.Enable(on != FALSE);
  }
  void SetCheck(int check) override { e_.Check(check != 0); }
  void SetText(LPCWSTR text) override { e_.SetText(ToWx(text ? text : u"")); }

 private:
  wxUpdateUIEvent& e_;
};

}  // namespace

// An entry without a submenu still gets an empty menu, as a wx bar holds only menus. `menu` must
// not be null.
wxMenuBar* MenuBarFromMenu(HMENU menu, CFrameWnd* frame) {
  auto* bar = new wxMenuBar;
  for (const MenuEntry& e : menu->items) {
    auto* popup = new wxMenu;
    if (e.sub) Fill(popup, e.sub, frame);
    bar->Append(popup, ToWx(e.text));
  }
  return bar;
}

// The caller owns the returned menu.
wxMenu* PopupFromMenu(HMENU menu, CFrameWnd* frame) {
  auto* out = new wxMenu;
  Fill(out, menu, frame);
  return out;
}

void UpdateMenuItem(CFrameWnd* frame, wxUpdateUIEvent& event) {
  MenuCmdUI ui(event);
  // The handler expects the layer's id, so the wx id is mapped back first.
  ui.m_nID = FromWxCommandId(event.GetId());
  frame->UpdateMenuCommand(&ui);
}

// Letters fold to upper case because virtual key codes for letters and digits equal their ASCII
// capitals and digits: 'a' gives 65. F3 gives VK_F1 + 2. Keys without a mapping here, such as
// punctuation, give 0.
UINT KeyToVirtualKey(int k) {
  if (k >= 'a' && k <= 'z') return UINT(k - 'a' + 'A');
  if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return UINT(k);
  if (k >= WXK_F1 && k <= WXK_F24) return VK_F1 + UINT(k - WXK_F1);
  switch (k) {
    case WXK_BACK: return VK_BACK;
    case WXK_TAB: return VK_TAB;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_SPACE: return VK_SPACE;
    case WXK_LEFT: return VK_LEFT;
    case WXK_UP: return VK_UP;
    case WXK_RIGHT: return VK_RIGHT;
    case WXK_DOWN: return VK_DOWN;
    case WXK_INSERT: return VK_INSERT;
    case WXK_DELETE: return VK_DELETE;
    default: return 0;
  }
}

}  // namespace qiro::mfc::wxb
