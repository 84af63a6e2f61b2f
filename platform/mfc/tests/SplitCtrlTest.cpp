// The splitter: the acceptance rule, the notification payload, and the
// event-driven drag on message-only windows (ends on left-up, right-down
// and lost capture).
#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/Cursors.h"
#include "platform/mfc/SplitCtrl.h"

namespace qiro::mfc {
namespace {

// Checks the splitter in two layers: SplitMove as plain geometry, then whole drags sent as mouse
// messages to a CSplitCtrlVert standing between two panes. The fixture's owner records the
// SPLN_MOVED notifications it receives, so a test can compare pane positions with the announced
// deltas. A drag has to begin with a left-button press, which fixes the point where the bar is
// held; later moves count only until the drag ends.
TEST(SplitMove, AcceptsOnlyWhenBothMinimumsHold) {
  SplitGeometry g{{0, 0, 150, 200}, {150, 0, 156, 200}, {156, 0, 400, 200}};
  // The bar keeps its width of 6, so its left edge at 180 puts the right pane at 186, leaving it
  // 400 - 186 = 214.
  auto moved = SplitMove(g, 180, 100, 100);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->left, CRect(0, 0, 180, 200));
  EXPECT_EQ(moved->splitter, CRect(180, 0, 186, 200));
  EXPECT_EQ(moved->right, CRect(186, 0, 400, 200));
  EXPECT_TRUE(SplitMove(g, 100, 100, 100));   // exactly the minimum
  EXPECT_FALSE(SplitMove(g, 99, 100, 100));   // left too narrow
  // 294 + 6 = 300 leaves 400 - 300 = 100, so both minimums are inclusive.
  EXPECT_TRUE(SplitMove(g, 294, 100, 100));   // right exactly 100
  EXPECT_FALSE(SplitMove(g, 295, 100, 100));  // right too narrow
}

constexpr UINT kSplitterId = 1040;

class Owner : public CWnd {
 public:
  std::vector<int> deltas;
  std::vector<int> reserved;
  // The cast relies on NMSPLITTER starting with its NMHDR; the message map must send only
  // SPLN_MOVED here.
  void OnSplit(NMHDR* hdr, LRESULT* result) {
    auto* note = reinterpret_cast<NMSPLITTER*>(hdr);
    deltas.push_back(note->delta);
    reserved.push_back(note->reserved);
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CWnd)
  ON_NOTIFY(SPLN_MOVED, kSplitterId, &Owner::OnSplit)
END_MESSAGE_MAP()

class SplitterDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    // The owner starts at screen x 50, hence the 50 added to or taken from coordinates in the
    // tests.
    ASSERT_TRUE(owner.CreateEx(0, u"Dialog", u"", WS_VISIBLE, RECT{50, 20, 450, 220}, nullptr, 0));
    ASSERT_TRUE(left.Create(u"Tree", u"", WS_VISIBLE, RECT{0, 0, 150, 200}, &owner, 1001));
    ASSERT_TRUE(split.Create(u"", WS_VISIBLE, RECT{150, 0, 156, 200}, &owner, kSplitterId));
    ASSERT_TRUE(right.Create(u"Grid", u"", WS_VISIBLE, RECT{156, 0, 400, 200}, &owner, 1208));
    split.m_hwndLeft = &left;
    split.m_hwndRight = &right;
    split.m_nMinLeft = 100;
    split.m_nMinRight = 100;
  }
  // The pointer at a screen x; messages carry splitter client coordinates.
  LPARAM At(int screenX) {
    // Call this afresh for each message: the bar moves during a drag, so the same screen x gives a
    // different client x. To the left of the bar that value is negative, and the WORD cast keeps
    // its low 16 bits.
    POINT p{screenX, 30};
    SetCursorPosForTest(p);
    split.ScreenToClient(&p);
    return MAKELPARAM(WORD(p.x), WORD(p.y));
  }
  int LeftWidth() {
    CRect r;
    left.GetWindowRect(&r);
    return r.Width();
  }

  Owner owner;
  CWnd left, right;
  CSplitCtrlVert split;
};

TEST_F(SplitterDrag, AcceptedMovesNotifyAndLeftUpEndsTheDrag) {
  EXPECT_EQ(split.SendMessage(WM_NCHITTEST, 0, 0), HTCLIENT);
  EXPECT_EQ(split.SendMessage(WM_SETCURSOR, WPARAM(&split), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));

  split.SendMessage(WM_LBUTTONDOWN, 1, At(50 + 153));  // 3 pixels into the bar
  EXPECT_TRUE(split.IsDragging());
  EXPECT_EQ(CWnd::GetCapture(), &split);
  // The grab offset of 3 is kept: 183 - 3 = 180, a delta of 30 from 150.
  split.SendMessage(WM_MOUSEMOVE, 1, At(50 + 183));
  EXPECT_EQ(LeftWidth(), 180);
  split.SendMessage(WM_MOUSEMOVE, 1, At(50 + 353));  // the right pane would get 44
  EXPECT_EQ(LeftWidth(), 180);
  // 123 - 3 = 120. The delta counts from the last accepted position, 120 - 180 = -60; the refused
  // move in between adds nothing.
  split.SendMessage(WM_MOUSEMOVE, 1, At(50 + 123));
  EXPECT_EQ(LeftWidth(), 120);
  split.SendMessage(WM_LBUTTONUP, 0, At(50 + 123));
  EXPECT_FALSE(split.IsDragging());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // With the drag still on, this would be an acceptable move to 197, so an unchanged 120 proves
  // that it ended.
  split.SendMessage(WM_MOUSEMOVE, 0, At(50 + 200));
  EXPECT_EQ(LeftWidth(), 120);

  EXPECT_EQ(owner.deltas, (std::vector<int>{30, -60}));
  EXPECT_EQ(owner.reserved, (std::vector<int>{0, 0}));
  CRect s, r;
  split.GetWindowRect(&s);
  right.GetWindowRect(&r);
  EXPECT_EQ(s.left - 50, 120);
  EXPECT_EQ(s.Width(), 6);
  EXPECT_EQ(r.left - 50, 126);
  EXPECT_EQ(r.right - 50, 400);
}

TEST_F(SplitterDrag, RightButtonAndLostCaptureEndTheDrag) {
  split.SendMessage(WM_LBUTTONDOWN, 1, At(50 + 153));
  split.SendMessage(WM_RBUTTONDOWN, 2, At(50 + 153));
  EXPECT_FALSE(split.IsDragging());

  split.SendMessage(WM_LBUTTONDOWN, 1, At(50 + 153));
  ASSERT_TRUE(split.IsDragging());
  right.SetCapture();  // someone else takes the mouse
  EXPECT_FALSE(split.IsDragging());
  split.SendMessage(WM_MOUSEMOVE, 1, At(50 + 183));
  EXPECT_EQ(LeftWidth(), 150);
  EXPECT_TRUE(owner.deltas.empty());
  // Gives the capture back so that it does not stay with a pane of this test.
  ReleaseCapture();
}

}  // namespace
}  // namespace qiro::mfc
