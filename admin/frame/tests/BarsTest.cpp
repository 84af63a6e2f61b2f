// The bars' geometry without a display: the sizing edge's hit codes and
// the part left to the child, and where the caption puts icon and text.
#include <gtest/gtest.h>

#include "admin/frame/Bars.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// The sizing edge lies opposite the side the bar is docked to. With a width of 100 and an edge of
// 5, a left bar has it at x 95 to 99, so 96 hits HTRIGHT and 94 is client area. The right and
// bottom of the rectangle are exclusive, which puts x = 100 outside.
TEST(BarsGeometry, HitCodesOfTheSizingEdge) {
  const CRect bar(0, 0, 100, 50);
  struct Case {
    DWORD align;
    bool sizable;
    CPoint point;
    int hit;
  } cases[] = {
      {CBRS_ALIGN_LEFT, true, {96, 10}, HTRIGHT},
      {CBRS_ALIGN_LEFT, true, {94, 10}, HTCLIENT},
      {CBRS_ALIGN_TOP, true, {10, 46}, HTBOTTOM},
      {CBRS_ALIGN_TOP, true, {10, 44}, HTCLIENT},
      {CBRS_ALIGN_RIGHT, true, {4, 10}, HTLEFT},
      {CBRS_ALIGN_RIGHT, true, {5, 10}, HTCLIENT},
      {CBRS_ALIGN_BOTTOM, true, {10, 4}, HTTOP},
      {CBRS_ALIGN_BOTTOM, true, {10, 5}, HTCLIENT},
      {0, true, {1, 1}, HTCLIENT},
      {CBRS_ALIGN_LEFT, false, {99, 10}, HTNOWHERE},
      {CBRS_ALIGN_LEFT, true, {100, 10}, HTNOWHERE},
      {CBRS_ALIGN_BOTTOM, true, {10, -1}, HTNOWHERE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CustomBarHitTest(c.align, c.sizable, bar, 5, c.point), c.hit)
        << c.align << " " << c.point.x << "," << c.point.y;
}

TEST(BarsGeometry, TheChildGetsAllButTheEdge) {
  const CRect bar(0, 0, 100, 50);
  EXPECT_EQ(CustomBarClientRect(CBRS_ALIGN_LEFT, true, bar, 5), CRect(0, 0, 95, 50));
  EXPECT_EQ(CustomBarClientRect(CBRS_ALIGN_TOP, true, bar, 5), CRect(0, 0, 100, 45));
  EXPECT_EQ(CustomBarClientRect(CBRS_ALIGN_RIGHT, true, bar, 5), CRect(5, 0, 100, 50));
  EXPECT_EQ(CustomBarClientRect(CBRS_ALIGN_BOTTOM, true, bar, 5), CRect(0, 5, 100, 50));
  EXPECT_EQ(CustomBarClientRect(CBRS_ALIGN_LEFT, false, bar, 5), bar);
  // A bar narrower than its edge leaves an empty child, not a negative one: 3 - 5 is held at 0.
  EXPECT_EQ(CustomBarClientRect(CBRS_ALIGN_LEFT, true, CRect(0, 0, 3, 50), 5), CRect(0, 0, 0, 50));
}

TEST(BarsGeometry, CaptionIconAndText) {
  const CRect bar(0, 0, 300, 20);
  // A 16-pixel icon in a bar 20 high gets a margin of (20 - 16) / 2 = 2. The text starts at 20 + 8
  // = 28.
  CaptionLayout small = LayoutCaption(bar, true, 16);  // centred, text after the bar's height
  EXPECT_EQ(small.icon, CRect(2, 2, 18, 18));
  EXPECT_EQ(small.text, CRect(28, 0, 300, 20));
  // An icon taller than the bar has no margin to share out, and the text still starts at 28.
  CaptionLayout large = LayoutCaption(bar, true, 32);  // at the top left
  EXPECT_EQ(large.icon, CRect(0, 0, 32, 32));
  EXPECT_EQ(large.text.left, 28);
  CaptionLayout none = LayoutCaption(bar, false, 16);
  EXPECT_TRUE(none.icon.IsRectEmpty());
  // Without an icon just the gap of 8 is left before the text.
  EXPECT_EQ(none.text, CRect(8, 0, 300, 20));
}

}  // namespace
}  // namespace qiro::admin
