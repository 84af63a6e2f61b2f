// The list facade without a display: rows with text, image and data,
// single selection with LVN_ITEMCHANGED, the selection positions.
#include <gtest/gtest.h>

#include "platform/mfc/ListCtrl.h"

namespace qiro::mfc {
namespace {

// Drives a list control through an owner window that writes down what it is told. The control
// notifies its parent, and the owner's message map passes on only notifications with this id, so
// the same id must be used in the map and in Create. The handlers append to vectors, which the
// test compares after acting as the user.
constexpr UINT kList = 1112;

class ListOwner : public CWnd {
 public:
  CListCtrl list;
  // Row and new state, in order of arrival; a state of 0 means the row lost its selection.
  std::vector<std::pair<int, UINT>> changes;
  std::vector<int> doubleClicks;
  void OnChanged(NMHDR* hdr, LRESULT*) {
    // NMHDR is the first member of NMLISTVIEW, which makes the cast valid for this notification.
    auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
    changes.push_back({nm->iItem, nm->uNewState});
  }
  void OnDblClk(NMHDR* hdr, LRESULT*) { doubleClicks.push_back(reinterpret_cast<NMLISTVIEW*>(hdr)->iItem); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListOwner, CWnd)
  ON_NOTIFY(LVN_ITEMCHANGED, kList, &ListOwner::OnChanged)
  ON_NOTIFY(NM_DBLCLK, kList, &ListOwner::OnDblClk)
END_MESSAGE_MAP()

TEST(ListCtrl, RowsSelectionAndNotifications) {
  ListOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
  ASSERT_TRUE(owner.list.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, RECT{0, 0, 300, 200},
                                &owner, kList));
  CListCtrl& l = owner.list;
  l.InsertColumn(0, u"", LVCFMT_LEFT, 2000);
  EXPECT_EQ(l.GetColumnWidth(0), 2000);
  EXPECT_EQ(l.InsertItem(0, u"/maps/a.qlf", 1), 0);
  EXPECT_EQ(l.InsertItem(l.GetItemCount(), u"/maps/b.qlf", 1), 1);
  LVITEM item;
  // Only fields named in the mask count: without LVIF_STATE the row would not arrive selected.
  item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  item.iItem = 2;
  item.pszText = const_cast<LPWSTR>(u"строка");
  item.lParam = 42;
  item.state = item.stateMask = LVIS_SELECTED;
  EXPECT_EQ(l.InsertItem(&item), 2);
  EXPECT_EQ(l.GetItemCount(), 3);
  EXPECT_EQ(l.GetItemText(2, 0), u"строка");
  EXPECT_EQ(l.GetItemData(2), 42u);

  POSITION pos = l.GetFirstSelectedItemPosition();
  ASSERT_NE(pos, nullptr);
  // Moves pos on as it returns the row, leaving null after the last one.
  EXPECT_EQ(l.GetNextSelectedItem(pos), 2);
  EXPECT_EQ(pos, nullptr);

  // One selection at a time: the old row is told first.
  l.UserSelect(0);
  // The whole record is compared, so inserting row 2 already selected must not have notified the
  // owner.
  EXPECT_EQ(owner.changes, (std::vector<std::pair<int, UINT>>{{2, 0u}, {0, LVIS_SELECTED}}));
  EXPECT_EQ(l.GetSelectedCount(), 1);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0);
  l.UserDoubleClick(0);
  EXPECT_EQ(owner.doubleClicks, (std::vector<int>{0}));

  EXPECT_TRUE(l.DeleteItem(0));
  // Deleting the selected row does not pass the selection to its neighbour.
  EXPECT_EQ(l.GetFirstSelectedItemPosition(), nullptr);
  EXPECT_TRUE(l.DeleteAllItems());
  EXPECT_EQ(l.GetItemCount(), 0);
  EXPECT_FALSE(l.EnsureVisible(0, TRUE));
}

}  // namespace
}  // namespace qiro::mfc
