// The tree facade without a display: items and navigation, the expansion
// and selection notifications with their vetoes, deletion order with the
// item data, and check boxes (NM_CLICK before the toggle, Space toggling).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Tree.h"

namespace qiro::mfc {
namespace {

// Drives CTreeCtrl through its program calls (InsertItem, Expand, SelectItem) and its simulated
// user actions (UserSelect, UserExpand, UserClick, UserKey), and checks what its owner hears.
// Notifications reach TreeOwner through the message map under this id; the handlers write them to
// a text log and may veto a change through the result. Tests compare that log, in order, with the
// state of the tree, so they clear it after any setup that notifies. TreeDestruction builds its
// own heap-allocated tree instead of using the owner's member, because it also destroys the tree
// object itself.
constexpr UINT kTreeId = 1128;

class TreeOwner : public CWnd {
 public:
  CTreeCtrl tree;
  std::vector<std::string> log;
  bool refuseSelection = false;
  bool refuseExpansion = false;
  HTREEITEM clickedBox = nullptr;
  UINT boxStateAtClick = 0;

  // Writes the item data as new/old: "selchanging 2/1" means going from the item with data 1 to
  // the one with data 2. A 0 stands where there is no item, so test items carry nonzero data.
  void Log(const char* what, NMHDR* hdr) {
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    log.push_back(std::string(what) + " " + std::to_string(nm->itemNew.lParam) + "/" +
                  std::to_string(nm->itemOld.lParam));
  }
  // A nonzero result vetoes the change, and the tree then sends no TVN_SELCHANGED.
  void OnSelChanging(NMHDR* hdr, LRESULT* result) {
    Log("selchanging", hdr);
    *result = refuseSelection ? 1 : 0;
  }
  void OnSelChanged(NMHDR* hdr, LRESULT*) { Log("selchanged", hdr); }
  void OnExpanding(NMHDR* hdr, LRESULT* result) {
    Log("expanding", hdr);
    // A branch is filled when it opens for the first time.
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    // Both conditions matter: the flag stops a refill on later openings, and the child check keeps
    // items that were inserted beforehand from gaining an extra one. The veto is set after the
    // fill, so a refused expansion still leaves the child with data 99.
    if (!(nm->itemNew.state & TVIS_EXPANDEDONCE) && !tree.GetChildItem(nm->itemNew.hItem))
      tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"child", 0, 0, 0, 0, 99, nm->itemNew.hItem, TVI_LAST);
    *result = refuseExpansion ? 1 : 0;
  }
  void OnExpanded(NMHDR* hdr, LRESULT*) { Log("expanded", hdr); }
  // For a deletion the data arrives in itemOld; itemNew, which the other handlers read, does not
  // describe the dying item.
  void OnDeleteItem(NMHDR* hdr, LRESULT*) {
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    log.push_back("delete " + std::to_string(nm->itemOld.lParam));
  }
  void OnClick(NMHDR*, LRESULT* result) {
    UINT flags = 0;
    POINT p{};
    // The point is always 0,0, yet the check-box test expects a hit on the box for one click and
    // none for the next. The answer therefore has to come from the click being simulated, not from
    // p.
    HTREEITEM hit = tree.HitTest(p, &flags);
    // Only a hit on the state icon is recorded, so clickedBox staying null means that the click
    // landed elsewhere.
    if (hit && (flags & TVHT_ONITEMSTATEICON)) {
      clickedBox = hit;
      boxStateAtClick = tree.GetItemState(hit, TVIS_STATEIMAGEMASK);
    }
    log.push_back("click");
    *result = 0;
  }
  void OnKeyDown(NMHDR* hdr, LRESULT*) {
    log.push_back("key " + std::to_string(reinterpret_cast<NMTVKEYDOWN*>(hdr)->wVKey));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TreeOwner, CWnd)
  ON_NOTIFY(TVN_SELCHANGING, kTreeId, &TreeOwner::OnSelChanging)
  ON_NOTIFY(TVN_SELCHANGED, kTreeId, &TreeOwner::OnSelChanged)
  ON_NOTIFY(TVN_ITEMEXPANDING, kTreeId, &TreeOwner::OnExpanding)
  ON_NOTIFY(TVN_ITEMEXPANDED, kTreeId, &TreeOwner::OnExpanded)
  ON_NOTIFY(TVN_DELETEITEM, kTreeId, &TreeOwner::OnDeleteItem)
  ON_NOTIFY(NM_CLICK, kTreeId, &TreeOwner::OnClick)
  ON_NOTIFY(TVN_KEYDOWN, kTreeId, &TreeOwner::OnKeyDown)
END_MESSAGE_MAP()

class TreeFixture : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp because the tree style differs: check boxes have to
  // be requested at creation.
  void Make(DWORD style) {
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    ASSERT_TRUE(owner.tree.Create(WS_VISIBLE | TVS_HASBUTTONS | style, RECT{0, 0, 200, 300}, &owner, kTreeId));
  }
  // The window goes before the owner's members do (they hear TVN_DELETEITEM).
  void TearDown() override {
    if (owner.GetSafeHwnd()) owner.DestroyWindow();
  }
  TreeOwner owner;
};

TEST_F(TreeFixture, ItemsNavigationImagesAndBold) {
  Make(0);
  CTreeCtrl& t = owner.tree;
  HTREEITEM a = t.InsertItem(u"Параметры службы", 0, 0);
  HTREEITEM b = t.InsertItem(u"Слои", 0, 0);
  HTREEITEM layer = t.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM,
                                 u"/maps/a.qlf", 1, 1, 0, 0, 7, b, TVI_LAST);
  // TVI_FIRST puts this item ahead of layer although it is inserted later, which the sibling
  // checks below rely on.
  HTREEITEM first = t.InsertItem(u"first", b, TVI_FIRST);
  EXPECT_EQ(t.GetRootItem(), a);
  EXPECT_EQ(t.GetNextSiblingItem(a), b);
  EXPECT_EQ(t.GetChildItem(b), first);
  EXPECT_EQ(t.GetNextSiblingItem(first), layer);
  EXPECT_EQ(t.GetPrevSiblingItem(layer), first);
  EXPECT_EQ(t.GetParentItem(layer), b);
  EXPECT_EQ(t.GetParentItem(b), nullptr);
  EXPECT_TRUE(t.ItemHasChildren(b));
  // TVIF_CHILDREN is in the insert mask, but this overload has no argument for the child count, so
  // the marker stays 0 until SetItem supplies it.
  EXPECT_FALSE(t.ItemHasChildren(layer));  // no marker given
  TVITEM marker;
  marker.mask = TVIF_CHILDREN;
  marker.hItem = layer;
  marker.cChildren = 1;
  t.SetItem(&marker);
  EXPECT_TRUE(t.ItemHasChildren(layer));
  EXPECT_EQ(t.GetItemData(layer), 7u);
  t.SetItemImage(layer, 2, 2);
  // The second argument holds the new bits and the third says which bits may change, so other
  // state is left alone.
  t.SetItemState(layer, TVIS_BOLD, TVIS_BOLD);
  int image = 0, selected = 0;
  t.GetItemImage(layer, image, selected);
  EXPECT_EQ(image, 2);
  EXPECT_EQ(t.GetItemState(layer, TVIS_BOLD), TVIS_BOLD);
  EXPECT_EQ(t.GetItemText(layer), u"/maps/a.qlf");
  // Two roots and two children of b: nested items count too.
  EXPECT_EQ(t.GetCount(), 4u);
}

TEST_F(TreeFixture, OnlyTheFirstExpansionByTheProgramIsNotified) {
  Make(0);
  CTreeCtrl& t = owner.tree;
  HTREEITEM layer = t.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN, u"layer", 0, 0, 0, 0, 3, TVI_ROOT, TVI_LAST);
  TVITEM m;
  m.mask = TVIF_CHILDREN;
  m.hItem = layer;
  m.cChildren = 1;
  t.SetItem(&m);
  // The marker set above makes the item expandable while it has no children; the handler adds one
  // during TVN_ITEMEXPANDING, in time for the expansion to succeed.
  EXPECT_TRUE(t.Expand(layer, TVE_EXPAND));
  EXPECT_EQ(owner.log, (std::vector<std::string>{"expanding 3/0", "expanded 3/0"}));
  EXPECT_EQ(t.GetItemState(layer, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDED | TVIS_EXPANDEDONCE);
  ASSERT_NE(t.GetChildItem(layer), nullptr);  // filled by the handler

  owner.log.clear();
  // TVIS_EXPANDEDONCE survives a plain collapse, so closing and reopening from code stays silent.
  t.Expand(layer, TVE_COLLAPSE);
  t.Expand(layer, TVE_EXPAND);
  EXPECT_TRUE(owner.log.empty());
  // A user's action is notified even with that flag set.
  EXPECT_TRUE(t.UserExpand(layer, false));
  EXPECT_EQ(owner.log, (std::vector<std::string>{"expanding 3/0", "expanded 3/0"}));

  // Closing resets: the children go and the next expansion is notified again.
  owner.log.clear();
  t.Expand(layer, TVE_COLLAPSE | TVE_COLLAPSERESET);
  EXPECT_EQ(t.GetChildItem(layer), nullptr);
  EXPECT_EQ(t.GetItemState(layer, TVIS_EXPANDEDONCE), 0u);
  owner.refuseExpansion = true;
  // The veto can only be heard because the reset cleared TVIS_EXPANDEDONCE; with the flag still
  // set, the program's expansion would send nothing to refuse.
  EXPECT_FALSE(t.Expand(layer, TVE_EXPAND));
  EXPECT_EQ(t.GetItemState(layer, TVIS_EXPANDED), 0u);
}

TEST_F(TreeFixture, SelectionChangeCanBeRefused) {
  Make(0);
  CTreeCtrl& t = owner.tree;
  HTREEITEM a = t.InsertItem(TVIF_TEXT | TVIF_PARAM, u"a", 0, 0, 0, 0, 1, TVI_ROOT, TVI_LAST);
  HTREEITEM b = t.InsertItem(TVIF_TEXT | TVIF_PARAM, u"b", 0, 0, 0, 0, 2, TVI_ROOT, TVI_LAST);
  EXPECT_TRUE(t.SelectItem(a));
  owner.refuseSelection = true;
  // A refused change logs selchanging 2/1 alone and leaves a selected, which is why the accepted
  // retry reports the old data 1 again.
  EXPECT_FALSE(t.UserSelect(b));
  EXPECT_EQ(t.GetSelectedItem(), a);
  owner.refuseSelection = false;
  EXPECT_TRUE(t.UserSelect(b));
  EXPECT_EQ(t.GetSelectedItem(), b);
  EXPECT_EQ(owner.log, (std::vector<std::string>{"selchanging 1/0", "selchanged 1/0", "selchanging 2/1",
                                                 "selchanging 2/1", "selchanged 2/1"}));
}

TEST_F(TreeFixture, DeletingSendsChildrenFirstAndRunsTheHook) {
  Make(0);
  CTreeCtrl& t = owner.tree;
  std::vector<LPARAM> hooked;
  t.SetDeleteHook([&](HTREEITEM, LPARAM data) { hooked.push_back(data); });
  HTREEITEM server = t.InsertItem(TVIF_TEXT | TVIF_PARAM, u"server", 0, 0, 0, 0, 5, TVI_ROOT, TVI_LAST);
  HTREEITEM folder = t.InsertItem(TVIF_TEXT | TVIF_PARAM, u"A", 0, 0, 0, 0, 6, server, TVI_LAST);
  t.InsertItem(TVIF_TEXT | TVIF_PARAM, u"T1", 0, 0, 0, 0, 7, folder, TVI_LAST);
  // Selects an item inside the branch to be deleted, so that the selection has to be dropped with
  // it. The expected log shows that no selection notification accompanies this.
  t.SelectItem(folder);
  owner.log.clear();
  EXPECT_TRUE(t.DeleteItem(server));
  // Depth first: the leaf 7, its folder 6, then the server 5. The hook sees the same order, so an
  // owner can free a child's data while the parent's still exists.
  EXPECT_EQ(owner.log, (std::vector<std::string>{"delete 7", "delete 6", "delete 5"}));
  EXPECT_EQ(hooked, (std::vector<LPARAM>{7, 6, 5}));
  EXPECT_EQ(t.GetSelectedItem(), nullptr);
  EXPECT_EQ(t.GetCount(), 0u);
  EXPECT_FALSE(t.SetItemText(server, u"gone"));  // a dead handle is refused
}

// However the tree goes, every item is announced, children first, and the
// deletion hook runs for each: owners free their item data.
TEST(TreeDestruction, EveryWayOfDestroyingTheTreeNotifiesEveryItem) {
  // Four routes to the same end: emptying the tree, destroying its window, destroying the parent
  // window, and deleting the C++ object with its window still open.
  enum class Way { DeleteAll, DestroyTree, DestroyParent, DeleteTreeObject };
  for (Way way : {Way::DeleteAll, Way::DestroyTree, Way::DestroyParent, Way::DeleteTreeObject}) {
    SCOPED_TRACE(int(way));
    TreeOwner owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"", WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0));
    auto* tree = new CTreeCtrl;
    ASSERT_TRUE(tree->Create(WS_VISIBLE, RECT{0, 0, 200, 300}, &owner, kTreeId));
    // The hook holds a reference to this vector, so the tree must be gone before the vector is;
    // the delete at the end of the loop body sees to that.
    std::vector<LPARAM> hooked;
    tree->SetDeleteHook([&](HTREEITEM, LPARAM data) { hooked.push_back(data); });
    HTREEITEM a = tree->InsertItem(TVIF_TEXT | TVIF_PARAM, u"a", 0, 0, 0, 0, 1, TVI_ROOT, TVI_LAST);
    HTREEITEM a1 = tree->InsertItem(TVIF_TEXT | TVIF_PARAM, u"a1", 0, 0, 0, 0, 2, a, TVI_LAST);
    tree->InsertItem(TVIF_TEXT | TVIF_PARAM, u"a11", 0, 0, 0, 0, 3, a1, TVI_LAST);
    tree->InsertItem(TVIF_TEXT | TVIF_PARAM, u"b", 0, 0, 0, 0, 4, TVI_ROOT, TVI_LAST);
    switch (way) {
      case Way::DeleteAll: tree->DeleteAllItems(); break;
      case Way::DestroyTree: tree->DestroyWindow(); break;
      case Way::DestroyParent: owner.DestroyWindow(); break;
      case Way::DeleteTreeObject:
        delete tree;
        tree = nullptr;
        break;
    }
    // A whole branch finishes before the next root: a11 (3), a1 (2), a (1), then b (4).
    EXPECT_EQ(owner.log, (std::vector<std::string>{"delete 3", "delete 2", "delete 1", "delete 4"}));
    EXPECT_EQ(hooked, (std::vector<LPARAM>{3, 2, 1, 4}));
    if (tree) {
      EXPECT_EQ(tree->GetCount(), 0u);
    }
    // After DeleteTreeObject this is a null pointer and does nothing. In the other cases it
    // destroys an already emptied tree, which must not announce its items again.
    delete tree;
    if (owner.GetSafeHwnd()) owner.DestroyWindow();
    EXPECT_EQ(owner.log.size(), 4u);  // nothing twice
  }
}

TEST_F(TreeFixture, CheckBoxClickNotifiesBeforeTheToggleAndSpaceToggles) {
  Make(TVS_CHECKBOXES);
  CTreeCtrl& t = owner.tree;
  HTREEITEM leaf = t.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Tag1", 0, 0, 0, 0, 1, TVI_ROOT, TVI_LAST);
  // With TVS_CHECKBOXES a new item starts at state image 1, unchecked; image 2 is checked. The
  // index sits in bits 12 to 15, so index 1 is 0x1000.
  EXPECT_EQ(t.GetItemState(leaf, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_FALSE(t.GetCheck(leaf));

  t.UserClick(leaf, true);
  EXPECT_EQ(owner.clickedBox, leaf);
  EXPECT_EQ(owner.boxStateAtClick, INDEXTOSTATEIMAGEMASK(1));  // the handler saw the old state
  EXPECT_TRUE(t.GetCheck(leaf));                               // then the box toggled

  owner.clickedBox = nullptr;
  t.UserClick(leaf, false);  // on the text: nothing toggles
  EXPECT_EQ(owner.clickedBox, nullptr);
  EXPECT_TRUE(t.GetCheck(leaf));

  // Space acts on the selected item, so the selection comes first; clearing the log then leaves
  // just the key entry. The missing "click" shows that the toggle does not pass through NM_CLICK.
  t.SelectItem(leaf);
  owner.log.clear();
  t.UserKey(VK_SPACE);
  EXPECT_FALSE(t.GetCheck(leaf));
  EXPECT_EQ(owner.log, (std::vector<std::string>{"key 32"}));
}

TEST_F(TreeFixture, ThreeStateImagesCycleThroughAll) {
  Make(TVS_CHECKBOXES);
  CTreeCtrl& t = owner.tree;
  BitmapResource strip;
  strip.width = 48;
  strip.height = 16;
  strip.pixels.assign(48 * 16, 0xFF00FF);
  CImageList states;
  // A strip 48 wide cut into frames of 16 gives three images, and that makes the cycle three
  // states long.
  ASSERT_TRUE(states.Attach(ImageList_FromPicture(strip, 16)));
  t.SetImageList(&states, TVSIL_STATE);
  HTREEITEM item = t.InsertItem(u"x");
  std::vector<UINT> seen;
  for (int i = 0; i < 3; ++i) {
    t.UserClick(item, true);
    seen.push_back(t.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12);
  }
  // The item starts at 1, so three clicks on the box give 2, 3 and then the wrap back to 1.
  EXPECT_EQ(seen, (std::vector<UINT>{2, 3, 1}));
  // states is local while the tree lives on until TearDown, so the list is detached before it
  // goes.
  t.SetImageList(nullptr, TVSIL_STATE);
}

}  // namespace
}  // namespace qiro::mfc
