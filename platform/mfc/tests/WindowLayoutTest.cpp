// Dialog layout: the anchor maths as a table, and the layout hook on
// message-only windows (sizes, minimised windows, the minimum clamp, nested
// controls in their parent's coordinates).
#include <gtest/gtest.h>

#include "platform/mfc/WindowLayout.h"

namespace qiro::mfc {
namespace {

// Checks resizing at two levels: AnchorRect as pure arithmetic, then CDWindowLayout hooked to a
// dialog whose size changes. The layout takes the dialog's size as the initial one, keeps an item
// with anchor flags per control, and moves the controls on WM_SIZE. Flags have to be set before
// the resize that is to use them. Expected rectangles are in the coordinates of a control's own
// parent.
struct AnchorCase {
  WORD flags;
  CSize to;        // container size after the resize (from 300 x 200)
  CRect expected;  // the control started at (100, 50, 140, 70)
};

TEST(AnchorRect, OneResizeFromTheInitialSize) {
  const CRect start(100, 50, 140, 70);
  const CSize initial(300, 200);
  // The cases show the bits: 1 left, 2 top, 4 right, 8 bottom, 0x10 and 0x20 centring. One side
  // alone moves the control, two opposite sides stretch it. Growing by 40 x 30, flag 4 moves
  // 100..140 to 140..180, while 5 gives 100..180. Centring shifts by half, and a side flag
  // overrides it for that edge: 0x10 with 4 gives 120..180. Halves are cut off: 41 / 2 is 20.
  const AnchorCase cases[] = {
      {12, {340, 230}, {140, 80, 180, 100}},   // moves with the lower right corner
      {15, {340, 230}, {100, 50, 180, 100}},   // stretches both ways
      {9, {340, 230}, {100, 80, 140, 100}},    // moves down
      {13, {340, 230}, {100, 80, 180, 100}},   // stretches horizontally, stays at the bottom
      {5, {340, 230}, {100, 50, 180, 70}},     // stretches horizontally
      {4, {340, 230}, {140, 50, 180, 70}},     // moves right
      {0x10, {340, 230}, {120, 50, 160, 70}},  // centred horizontally
      {0x20, {340, 230}, {100, 65, 140, 85}},  // centred vertically
      {0x10 | 4, {340, 200}, {120, 50, 180, 70}}, {0x10 | 1, {341, 200}, {100, 50, 160, 70}},
      {3, {340, 230}, {100, 50, 140, 70}},  // left and top: stays
      {12, {260, 170}, {60, 20, 100, 40}},  // shrinking moves back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnchorRect(c.flags, start, start, initial, initial, c.to), c.expected) << "flags " << c.flags;
  }
}

TEST(AnchorRect, CentringStaysRelativeToTheInitialSize) {
  const CRect initialRect(100, 50, 140, 70);
  CRect r = initialRect;
  CSize old(300, 200);
  for (CSize next : {CSize(340, 200), CSize(333, 200), CSize(301, 200), CSize(500, 200)}) {
    r = AnchorRect(0x10, r, initialRect, CSize(300, 200), old, next);
    old = next;
    // Shifts are 20, 16, 0 and 100, taken from the initial 300. Halving each step instead would
    // drift: 40 / 2 = 20, then -7 / 2 = -3, giving 17 where 16 is right.
    LONG shift = (next.cx - 300) / 2;
    EXPECT_EQ(r, CRect(100 + shift, 50, 140 + shift, 70)) << next.cx;
  }
}

class LayoutFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.CreateEx(0, u"Dialog", u"", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    ASSERT_TRUE(button.Create(u"Button", u"OK", WS_VISIBLE, RECT{100, 50, 140, 70}, &dialog, 1000));
    layout.HookWindow(&dialog);
  }
  CRect RectOf(CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    w.GetParent()->ScreenToClient(&r);
    return r;
  }
  // Members are destroyed in reverse order, so the layout goes before the windows it works on.
  CWnd dialog;
  CWnd button;
  CDWindowLayout layout;
};

TEST_F(LayoutFixture, ResizeMovesAnchoredControlsAndMinimisingMovesNothing) {
  ASSERT_TRUE(layout.SetAnchor(1000, 12));
  EXPECT_EQ(layout.m_szInitial, CSize(300, 200));
  dialog.MoveWindow(0, 0, 340, 230);
  EXPECT_EQ(RectOf(button), CRect(140, 80, 180, 100));
  // Taking the 0 x 0 size at face value would shift the button by -340 and spoil m_szCurrent, the
  // base for the next resize.
  dialog.SendMessage(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
  EXPECT_EQ(RectOf(button), CRect(140, 80, 180, 100));
  EXPECT_EQ(layout.m_szCurrent, CSize(340, 230));
  dialog.MoveWindow(0, 0, 300, 200);
  EXPECT_EQ(RectOf(button), CRect(100, 50, 140, 70));
}

TEST_F(LayoutFixture, MinimumWidthClampsTheLayout) {
  layout.SetAnchor(1000, 4);
  layout.SetLimits(320, 0, 0, 0);
  dialog.MoveWindow(0, 0, 300, 200);  // no size change: nothing sent
  dialog.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
  // The width of 300 is raised to the minimum of 320, so flag 4 shifts the button by 20.
  EXPECT_EQ(RectOf(button), CRect(120, 50, 160, 70));
  MINMAXINFO info{};
  dialog.SendMessage(WM_GETMINMAXINFO, 0, LPARAM(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 320);
  // info starts zeroed, so this shows that a limit of 0 writes no maximum.
  EXPECT_EQ(info.ptMaxTrackSize.x, 0);
}

TEST_F(LayoutFixture, NestedControlsMoveInTheirParentsCoordinates) {
  CWnd group;
  ASSERT_TRUE(group.Create(u"Static", u"", WS_VISIBLE, RECT{10, 100, 210, 190}, &dialog, 1032));
  CWnd inner;
  ASSERT_TRUE(inner.Create(u"Button", u"...", WS_VISIBLE, RECT{150, 10, 190, 30}, &group, 1004));
  CDWindowLayout::CLayoutItem* innerItem = layout.GetItem(&inner);
  ASSERT_NE(innerItem, nullptr);
  EXPECT_EQ(innerItem->m_pParent, layout.GetItem(&group));
  // innerItem is used after another GetItem call, so items must keep their address while the
  // layout adds more.
  innerItem->m_nFlags = 4;
  layout.GetItem(&group)->m_nFlags = 5;
  dialog.MoveWindow(0, 0, 340, 200);
  EXPECT_EQ(RectOf(group), CRect(10, 100, 250, 190));
  // The group stretches from 200 to 240 wide, and the inner button follows that growth of 40, not
  // the dialog's: 150 becomes 190 within the group.
  EXPECT_EQ(RectOf(inner), CRect(190, 10, 230, 30));

  CWnd stranger;
  ASSERT_TRUE(stranger.CreateEx(0, u"Other", u"", 0, RECT{0, 0, 5, 5}, nullptr, 0));
  EXPECT_EQ(layout.GetItem(&stranger), nullptr);
}

TEST_F(LayoutFixture, ControlsWithoutFlagsStayAndDestroyedOnesAreSkipped) {
  auto* gone = new CWnd;
  ASSERT_TRUE(gone->Create(u"Edit", u"", WS_VISIBLE, RECT{0, 0, 10, 10}, &dialog, 1016));
  // With flags 15 the edit would be stretched by the resize if it still existed, so its item
  // really is put to the test.
  layout.GetItem(gone)->m_nFlags = 15;
  layout.GetItem(&button);  // flags 0
  delete gone;
  dialog.MoveWindow(0, 0, 400, 300);
  EXPECT_EQ(RectOf(button), CRect(100, 50, 140, 70));
}

}  // namespace
}  // namespace qiro::mfc
