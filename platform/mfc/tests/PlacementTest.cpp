// Top-level windows placed inside the work area, first window sizes, and
// text wrapped to a width (each character 10 units wide here).
#include <gtest/gtest.h>

#include "platform/mfc/Placement.h"

namespace qiro::mfc {
namespace {

int TenEach(std::u16string_view text) { return int(text.size()) * 10; }

TEST(PlacementTest, CentredOnTheOwnerAndKeptInsideTheWorkArea) {
  const CRect screen(0, 0, 1280, 1024);
  const struct {
    CSize size;
    CRect owner;
    CRect expected;
  } cases[] = {
      {{400, 300}, {0, 0, 1280, 1024}, {440, 362, 840, 662}},  // centred on a maximized owner
      {{400, 300}, {}, {440, 362, 840, 662}},                  // no owner: the work area
      {{400, 300}, {-200, -100, 200, 100}, {0, 0, 400, 300}},  // owner partly off-screen
      {{400, 300}, {1100, 900, 1500, 1200}, {880, 724, 1280, 1024}},
      {{3200, 120}, {0, 0, 800, 600}, {0, 240, 1280, 360}},    // wider than the screen
      {{500, 2000}, {0, 0, 1280, 1024}, {390, 0, 890, 1024}},  // taller than the screen
  };
  for (const auto& c : cases) {
    CRect placed = PlaceInWorkArea(c.size, c.owner, screen);
    EXPECT_EQ(placed.left, c.expected.left);
    EXPECT_EQ(placed.top, c.expected.top);
    EXPECT_EQ(placed.right, c.expected.right);
    EXPECT_EQ(placed.bottom, c.expected.bottom);
  }
  // A work area that does not start at the origin (a panel on the left).
  CRect placed = PlaceInWorkArea({400, 300}, {}, CRect(60, 30, 1280, 1024));
  EXPECT_GE(placed.left, 60);
  EXPECT_GE(placed.top, 30);
}

TEST(PlacementTest, FirstWindowTakesAShareOfTheScreen) {
  EXPECT_EQ(FirstWindowSize({0, 0, 1280, 1024}, {632, 484}), CSize(960, 768));
  EXPECT_EQ(FirstWindowSize({0, 0, 800, 600}, {632, 484}), CSize(632, 484));
  EXPECT_EQ(FirstWindowSize({0, 0, 600, 400}, {632, 484}), CSize(600, 400));
}

TEST(PlacementTest, TextWrapsAtSpacesAndCutsWordsLongerThanALine) {
  const struct {
    std::u16string text;
    int width;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"short", 100, {u"short"}},
      {u"one two three four", 100, {u"one two", u"three four"}},
      {u"first\nsecond line here", 100, {u"first", u"second", u"line here"}},
      {u"Delete \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"?", 100, {u"Delete", u"\"ABCDEFGHI", u"JKLMNOPQRS", u"TUVWXYZ\"?"}},
      {u"", 100, {u""}},
      {u"a\n\nb", 100, {u"a", u"", u"b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WrapText(c.text, c.width, &TenEach), c.lines) << std::string(c.text.begin(), c.text.end());
  // A name of 400 characters: every line fits.
  std::u16string progId = u"Server." + std::u16string(400, u'X');
  for (const auto& line : WrapText(u"Delete the OPC server \"" + progId + u"\"?", 600, &TenEach))
    EXPECT_LE(TenEach(line), 600);
}

}  // namespace
}  // namespace qiro::mfc
