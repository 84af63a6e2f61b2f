// The tree facade on screen: a click on an item's check box with the mouse
// sends NM_CLICK while the box still shows its old state, then the box
// toggles; selecting with the mouse sends the selection notifications.
#include <gtest/gtest.h>

#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/Tree.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

namespace qiro::mfc {
namespace {

using testing::Pump;
using testing::PumpUntil;

// The tree is created with this id, and both message map entries match on it, so the notifications
// reach Browser only while the two agree.
constexpr UINT kTree = 1128;

// Parent of the tree that records what each notification saw at the moment it arrived, so the test
// can tell the state during NM_CLICK from the state afterwards.
class Browser : public CWnd {
 public:
  CTreeCtrl tree;
  std::vector<UINT> boxAtClick;
  std::vector<UINT> hitFlags;
  int selChanged = 0;
  void OnClick(NMHDR*, LRESULT* result) {
    // The handler uses nothing from the header, so the click position is taken from the mouse
    // pointer and turned into tree coordinates for the hit test. The pointer must still be where
    // the click happened.
    POINT p;
    GetCursorPos(&p);
    tree.ScreenToClient(&p);
    UINT flags = 0;
    HTREEITEM hit = tree.HitTest(p, &flags);
    hitFlags.push_back(flags);
    // The state image index sits in bits 12 to 15: 0x1000 >> 12 is 1, unchecked, and 0x2000 >> 12
    // is 2, checked. A click beside the items adds flags but no box state.
    if (hit) boxAtClick.push_back(tree.GetItemState(hit, TVIS_STATEIMAGEMASK) >> 12);
    *result = 0;
  }
  void OnSelChanged(NMHDR*, LRESULT*) { ++selChanged; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Browser, CWnd)
  ON_NOTIFY(NM_CLICK, kTree, &Browser::OnClick)
  ON_NOTIFY(TVN_SELCHANGED, kTree, &Browser::OnSelChanged)
END_MESSAGE_MAP()

TEST(TreeOnScreen, CheckBoxClickNotifiesThenToggles) {
  Browser owner;
  ASSERT_TRUE(
      owner.CreateEx(0, u"Browser", u"Выбор тегов", WS_CAPTION | WS_VISIBLE, RECT{100, 100, 420, 400}, nullptr, 0));
  ASSERT_TRUE(owner.tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_CHECKBOXES,
                                RECT{0, 0, 300, 280}, &owner, kTree));
  HTREEITEM root = owner.tree.InsertItem(u"Сервер");
  HTREEITEM leaf = owner.tree.InsertItem(u"Температура", root);
  // The leaf must be visible, because GetBoundingRect below fails for an item inside a collapsed
  // parent.
  owner.tree.Expand(root, TVE_EXPAND);
  wxWindow* frame = WxWindowOf(&owner);
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }));
  Pump(300);

  auto* tree = dynamic_cast<wxTreeCtrl*>(WxWindowOf(&owner.tree));
  ASSERT_NE(tree, nullptr);
  // Find the leaf's check box on screen.
  wxTreeItemId leafId;
  wxTreeItemIdValue cookie;
  // Walks from the wx root to its first child, the server item, and then over that item's
  // children. The last child stays in leafId; here there is just one.
  for (wxTreeItemId id = tree->GetFirstChild(tree->GetFirstChild(tree->GetRootItem(), cookie), cookie); id.IsOk();
       id = tree->GetNextSibling(id))
    leafId = id;
  ASSERT_TRUE(leafId.IsOk());
  wxRect label;
  // With true the rectangle covers the text alone, so label.x is the right-hand limit for the
  // search for the box.
  ASSERT_TRUE(tree->GetBoundingRect(leafId, label, true));
  int y = label.y + label.height / 2;
  int boxX = -1;
  // Tries each x from the left edge at the middle height of the row until the hit test reports the
  // leaf's state icon. The 3 extra pixels put the click inside the box and not on its border.
  for (int x = 0; x < label.x; ++x) {
    int flags = 0;
    if (tree->HitTest(wxPoint(x, y), flags) == leafId && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
      boxX = x + 3;
      break;
    }
  }
  ASSERT_GE(boxX, 0);

  // The simulator works in screen coordinates, while the hit test used client ones.
  wxPoint screen = tree->ClientToScreen(wxPoint(boxX, y));
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
  Pump(100);
  sim.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return !owner.boxAtClick.empty(); }, 3000));
  // The wait above ends as soon as NM_CLICK is recorded; the toggle comes after it and needs more
  // events to run.
  Pump(100);
  EXPECT_EQ(owner.boxAtClick.front(), 1u);  // NM_CLICK saw the box unchecked
  EXPECT_TRUE(owner.hitFlags.front() & TVHT_ONITEMSTATEICON);
  EXPECT_TRUE(owner.tree.GetCheck(leaf));    // then it toggled
  EXPECT_EQ(tree->GetItemState(leafId), 1);  // and the view shows it checked

  // A click on the text selects the item.
  wxPoint text = tree->ClientToScreen(wxPoint(label.x + 5, y));
  sim.MouseMove(text);
  Pump(50);
  sim.MouseClick();
  // Waits on the facade's own selection, so this also shows that the user's choice in the wx
  // control gets back to it.
  ASSERT_TRUE(PumpUntil([&] { return owner.tree.GetSelectedItem() == leaf; }, 3000));
  EXPECT_GE(owner.selChanged, 1);
  EXPECT_TRUE(owner.tree.GetCheck(leaf));  // text clicks leave the box alone
  owner.DestroyWindow();
  Pump(50);
}

TEST(ListOnScreen, RowsShowAndTheUsersSelectionReachesTheRows) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, u"Log", u"Журнал", WS_CAPTION | WS_VISIBLE, RECT{100, 100, 420, 300}, nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, RECT{0, 0, 300, 180},
                          &owner, 1112));
  list.InsertColumn(0, u"", LVCFMT_LEFT, 2000);
  list.InsertItem(0, u"Соединение установлено");
  list.InsertItem(1, u"Тег T1 = 21.5");
  list.EnsureVisible(1, TRUE);
  WxWindowOf(&owner)->Show();
  Pump(200);
  auto* view = dynamic_cast<wxListCtrl*>(WxWindowOf(&list));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetItemCount(), 2);
  EXPECT_EQ(FromWx(view->GetItemText(1)), u"Тег T1 = 21.5");
  // The selection is set on the wx control, not through the facade, so the checks below prove that
  // it travels from the view to the list.
  view->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  ASSERT_TRUE(PumpUntil([&] { return list.GetSelectedCount() == 1; }, 2000));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  list.DeleteAllItems();
  EXPECT_EQ(view->GetItemCount(), 0);
  owner.DestroyWindow();
  Pump(50);
}

}  // namespace
}  // namespace qiro::mfc
