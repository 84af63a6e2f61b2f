// The OPC DA tag tree without a display, over a browse tree shaped as the
// bridge builds it: lazy levels, check boxes through clicks, the collected
// choices with their folders, and the element count of arrays.
#include <gtest/gtest.h>

#include <vector>

#include "admin/browse/DaTagTree.h"
#include "admin/browse/TreeCheckBoxes.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

using namespace mfc;

constexpr UINT kTreeId = 1128;

// Owns the tree and handles its notifications: expansion creates a level, a click posts the check
// change, and the posted message applies it.
class DaBrowserWindow : public CWnd {
 public:
  CTreeCtrl tree;
  // Counts the levels filled rather than the expansions requested.
  int expansions = 0;
  void OnExpanding(NMHDR* hdr, LRESULT* result) {
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    HTREEITEM item = nm->itemNew.hItem;
    // TVIS_EXPANDEDONCE stays set after a collapse, so reopening an item skips the insertion that
    // would duplicate its children.
    if (nm->action == TVE_EXPAND && !(tree.GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE)) {
      ++expansions;
      InsertDaChildren(tree, item);
    }
    *result = 0;
  }
  void OnClickTree(NMHDR*, LRESULT* result) {
    PostTreeCheckChange(tree, *this);
    *result = 0;
  }
  LRESULT OnCheckChange(WPARAM oldBits, LPARAM item) {
    OnTreeCheckChange(tree, UINT(oldBits), reinterpret_cast<HTREEITEM>(item));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DaBrowserWindow, CWnd)
  ON_NOTIFY(TVN_ITEMEXPANDING, kTreeId, &DaBrowserWindow::OnExpanding)
  ON_NOTIFY(NM_CLICK, kTreeId, &DaBrowserWindow::OnClickTree)
  ON_MESSAGE(WM_TREECHECKCHANGE, &DaBrowserWindow::OnCheckChange)
END_MESSAGE_MAP()

ConfigNode* Leaf(ConfigNode* parent, const char16_t* name, const char16_t* itemId) {
  ConfigNode* leaf = parent->AddElement(u"OPC_LEAF");
  ConfigStringSet(leaf->value, name);
  // A null id leaves the attribute absent, which makes IsDaTag refuse the leaf.
  if (itemId) leaf->SetAttribute(u"ItemID", itemId);
  leaf->SetAttributeInt(u"ItemArray", 0);
  return leaf;
}

// The element name is a parameter so that a branch can be written in another letter case.
ConfigNode* Branch(ConfigNode* parent, const char16_t* name, const char16_t* elementName = u"OPC_BRANCH") {
  ConfigNode* branch = parent->AddElement(elementName);
  ConfigStringSet(branch->value, name);
  return branch;
}

class DaTagTreeTest : public ::testing::Test {
 protected:
  // Root: leaf L0, branch B (branch A (leaf L1), leaf L2), a leaf without
  // an item id, branch "Пусто" written in lower case.
  void SetUp() override {
    ASSERT_TRUE(window_.CreateEx(0, u"Browser", u"", WS_VISIBLE, RECT{0, 0, 400, 400}, nullptr, 0));
    // The id must match the one in the message map, or the handlers above would not receive the
    // tree's notifications. TVS_CHECKBOXES supplies the boxes that the clicks toggle.
    ASSERT_TRUE(tree().Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_CHECKBOXES, RECT{0, 0, 300, 300}, &window_, kTreeId));
    space_ = MakeConfigTree();
    ConfigNode* space = space_.get();
    Leaf(space, u"L0", u"Plant.L0");
    ConfigNode* b = Branch(space, u"B");
    Leaf(Branch(b, u"A"), u"L1", u"Plant.B.A.L1");
    Leaf(b, u"L2", u"Plant.B.L2");
    Leaf(space, u"NoId", nullptr);
    Branch(space, u"Пусто", u"opc_branch");
    root_ = InsertDaRoot(tree(), u"Qiro.SimDA.Tree.1", space);
    // Opens the first level through OnExpanding, so each test starts with the root's four children
    // present and everything deeper still missing.
    tree().Expand(root_, TVE_EXPAND);
  }
  void TearDown() override {
    // Items hold raw pointers into space_, which is declared after window_ and so destroyed before
    // it. Clearing the tree here leaves no item pointing at freed nodes.
    tree().DeleteAllItems();
    window_.DestroyWindow();
  }
  CTreeCtrl& tree() { return window_.tree; }
  // Matches item texts level by level below the root. It sees just the items that exist, so null
  // can also mean a level not opened yet; an empty path gives the root.
  HTREEITEM Find(const std::vector<const char16_t*>& path) {
    HTREEITEM item = root_;
    for (const char16_t* name : path) {
      HTREEITEM child = tree().GetChildItem(item);
      while (child && tree().GetItemText(child) != name) child = tree().GetNextSiblingItem(child);
      if (!child) return nullptr;
      item = child;
    }
    return item;
  }
  // The levels above the named item must be open already, or Find has no item to give.
  void Expand(const std::vector<const char16_t*>& path) { tree().UserExpand(Find(path), true); }
  void Click(const std::vector<const char16_t*>& path) {
    tree().UserClick(Find(path), true);
    // The click only posts WM_TREECHECKCHANGE; without pumping, the check would not have spread to
    // children and parents when the test looks at the tree.
    PumpQueuedMessages();
  }

  DaBrowserWindow window_;
  ConfigNodePtr space_;
  HTREEITEM root_ = nullptr;
};

TEST_F(DaTagTreeTest, LevelsAppearOnceWhenOpened) {
  EXPECT_EQ(tree().GetCount(), 5u) << "root and its four children; attributes are not shown";
  EXPECT_EQ(Find({u"B", u"A"}), nullptr) << "lower levels wait for their expansion";
  EXPECT_TRUE(tree().ItemHasChildren(Find({u"B"})));
  EXPECT_TRUE(tree().ItemHasChildren(Find({u"Пусто"}))) << "branch names in any letter case";
  EXPECT_FALSE(tree().ItemHasChildren(Find({u"L0"})));
  int image = 0, selected = 0;
  tree().GetItemImage(Find({u"L0"}), image, selected);
  EXPECT_EQ(std::pair(image, selected), std::pair(10, 10));
  tree().GetItemImage(Find({u"B"}), image, selected);
  EXPECT_EQ(std::pair(image, selected), std::pair(3, 4));

  // Opening B adds A and L2, and opening A adds L1: 5 + 2 + 1 = 8.
  Expand({u"B"});
  Expand({u"B", u"A"});
  EXPECT_EQ(tree().GetCount(), 8u);
  tree().UserExpand(Find({u"B"}), false);
  Expand({u"B"});
  EXPECT_EQ(tree().GetCount(), 8u) << "a second expansion makes no second set of children";
  // The root, B and A were filled once each; reopening B did not count.
  EXPECT_EQ(window_.expansions, 3);
}

TEST_F(DaTagTreeTest, CheckedTagsWithTheirFolders) {
  struct Case {
    const char* name;
    std::vector<std::vector<const char16_t*>> expand, click;
    std::vector<DATagChoice> expected;
  };
  // In the second case the click on L1 also checks A, B and the root, yet branches are no tags and
  // L2 stays unchecked, so two choices remain. In the third, the click itself opens B and checks A
  // and L2; L1 does not exist, because A was not opened.
  const Case cases[] = {
      {"nothing checked", {}, {}, {}},
      {"leaves at two depths and one without an item id",
       {{u"B"}, {u"B", u"A"}},
       {{u"L0"}, {u"B", u"A", u"L1"}, {u"NoId"}},
       {{0, u"", u"Plant.L0"}, {0, u"B\\A\\", u"Plant.B.A.L1"}}},
      {"a branch checks what exists below it, not unopened levels", {}, {{u"B"}}, {{0, u"B\\", u"Plant.B.L2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so each case first removes the present tree and
    // then builds a fresh one. The last one is left to the framework's own TearDown.
    TearDown();
    SetUp();
    for (auto& path : c.expand) Expand(path);
    for (auto& path : c.click) Click(path);
    EXPECT_EQ(CollectCheckedDaTags(tree(), root_), c.expected);
  }
}

TEST_F(DaTagTreeTest, TheArrayCountOfALeafIsCollected) {
  Click({u"L0"});
  // Set after the click to show that the count is read from the node at collection, not kept from
  // insertion or checking.
  DaNodeOf(tree(), Find({u"L0"}))->SetAttributeInt(u"ItemArray", 5);
  EXPECT_EQ(CollectCheckedDaTags(tree(), root_), (std::vector<DATagChoice>{{5, u"", u"Plant.L0"}}));
}

TEST(ArrayCountFromText, StaysWithinOneToHundred) {
  // The rows reach each return of the function: "" holds nothing to parse, "abc" starts with no
  // number, the long runs of nines overflow in either direction, and the others are clamped, such
  // as 500 to 100 and -3 to 1.
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"5", 5},
      {u"1", 1},
      {u"100", 100},
      {u"0", 1},
      {u"-3", 1},
      {u"500", 100},
      {u"abc", 1},
      {u"", 1},
      {u" 7 ", 7},
      {u"12abc", 12},
      {u"99999999999999999999", 100},
      {u"-99999999999999999999", 1},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(ArrayCountFromText(text), count) << text::Utf16ToUtf8(text);
}

}  // namespace
}  // namespace qiro::admin
