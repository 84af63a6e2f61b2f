/*
 * Checks the simulated address space directly through its C++ classes: walking and listing it,
 * matching names against wildcards, and changing item values over time. Each space is built afresh
 * from the shared fixture configuration, where index 0 is the hierarchical server and index 1 the
 * flat one. The browsing tests move a position and then list relative to it, so each expectation
 * depends on the moves before it. The timing tests call Start once and then Advance with growing
 * absolute times, and read items through pointers that the space owns.
 */
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "standins/opcda-sim/Browser.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::opcdasim {
namespace {

using Names = std::vector<std::u16string>;

// The parsed configuration is a temporary that is gone on return, so the built space has to stand
// on its own. `at` throws for an index past the fixture's three servers.
std::unique_ptr<AddressSpace> Space(size_t server) {
  return ParseSimConfig(testing::kPlantConfig).servers.at(server).space->Build();
}

TEST(Browser, WalksTheHierarchy) {
  auto space = Space(0);
  Browser b(*space);
  EXPECT_EQ(b.List(BrowseKind::Leaf, {}), (Names{u"A", u"B"}));
  EXPECT_EQ(b.List(BrowseKind::Branch, {}), (Names{u"X", u"W", u"Z"}));
  EXPECT_EQ(b.Move(BrowseMove::Up, u""), BrowseStatus::Failed);  // already at the root

  ASSERT_EQ(b.Move(BrowseMove::Down, u"X"), BrowseStatus::Ok);
  EXPECT_EQ(b.Position(), u"X");
  EXPECT_EQ(b.List(BrowseKind::Leaf, {}), (Names{u"x1"}));
  // Names resolve against the current position: a leaf or a branch gives its full dotted ID, an
  // empty name gives the position itself, and an unknown name gives no value.
  EXPECT_EQ(b.ItemId(u"x1"), u"X.x1");
  EXPECT_EQ(b.ItemId(u"Y"), u"X.Y");
  EXPECT_EQ(b.ItemId(u""), u"X");
  EXPECT_EQ(b.ItemId(u"nothing"), std::nullopt);
  ASSERT_EQ(b.Move(BrowseMove::Down, u"Y"), BrowseStatus::Ok);
  EXPECT_EQ(b.ItemId(u"y1"), u"X.Y.y1");
  ASSERT_EQ(b.Move(BrowseMove::Up, u""), BrowseStatus::Ok);
  ASSERT_EQ(b.Move(BrowseMove::Up, u""), BrowseStatus::Ok);
  EXPECT_EQ(b.Position(), u"");

  // W refuses entry, an unknown name is an invalid argument; neither moves.
  EXPECT_EQ(b.Move(BrowseMove::Down, u"W"), BrowseStatus::Failed);
  EXPECT_EQ(b.Move(BrowseMove::Down, u"Q"), BrowseStatus::InvalidArgument);
  EXPECT_EQ(b.Position(), u"");
  EXPECT_TRUE(b.List(BrowseKind::Leaf, {}).size() == 2);

  // To takes a full path from the root, not one relative to the position, and the empty path means
  // the root. Up from X.Y then lands on X, so the jump keeps the parent chain intact.
  ASSERT_EQ(b.Move(BrowseMove::To, u"X.Y"), BrowseStatus::Ok);
  ASSERT_EQ(b.Move(BrowseMove::Up, u""), BrowseStatus::Ok);
  EXPECT_EQ(b.Position(), u"X");
  EXPECT_EQ(b.Move(BrowseMove::To, u"W"), BrowseStatus::Failed);
  EXPECT_EQ(b.Move(BrowseMove::To, u"X.Nope"), BrowseStatus::InvalidArgument);
  ASSERT_EQ(b.Move(BrowseMove::To, u""), BrowseStatus::Ok);
  EXPECT_EQ(b.Position(), u"");

  ASSERT_EQ(b.Move(BrowseMove::Down, u"Z"), BrowseStatus::Ok);
  EXPECT_TRUE(b.List(BrowseKind::Leaf, {}).empty());
  EXPECT_TRUE(b.List(BrowseKind::Branch, {}).empty());
}

TEST(Browser, FlatListsAndFilters) {
  auto tree = Space(0);
  Browser b(*tree);
  // A flat list gives full IDs, with a branch's own leaves before those of its sub-branches. W.w1
  // appears although W refuses entry: that setting limits moves, not listing.
  EXPECT_EQ(b.List(BrowseKind::Flat, {}), (Names{u"A", u"B", u"X.x1", u"X.Y.y1", u"W.w1"}));
  ASSERT_EQ(b.Move(BrowseMove::Down, u"X"), BrowseStatus::Ok);
  // Flat lists start at the current position, but their IDs stay absolute: X.x1, not x1.
  EXPECT_EQ(b.List(BrowseKind::Flat, {}), (Names{u"X.x1", u"X.Y.y1"}));
  ASSERT_EQ(b.Move(BrowseMove::Up, u""), BrowseStatus::Ok);

  EXPECT_EQ(b.List(BrowseKind::Flat, {u"*1"}), (Names{u"X.x1", u"X.Y.y1", u"W.w1"}));
  EXPECT_EQ(b.List(BrowseKind::Leaf, {u"", 0x2003}), (Names{u"B"}));  // VT_ARRAY | VT_I4
  // The fixture gives B the rights 3, which contain bit 2. A states no rights and drops out, so
  // the default does not include writing.
  EXPECT_EQ(b.List(BrowseKind::Leaf, {u"", 0, 2}), (Names{u"B"}));    // writeable only
  EXPECT_EQ(b.List(BrowseKind::Branch, {u"[XZ]"}), (Names{u"X", u"Z"}));

  auto flat = Space(1);
  Browser f(*flat);
  // In the flat space the dot in Pump.Run is just part of the name: leaf and flat lists agree, no
  // branch Pump exists, and moving down fails.
  EXPECT_EQ(f.List(BrowseKind::Flat, {}), (Names{u"Flow", u"Level", u"Pump.Run"}));
  EXPECT_EQ(f.List(BrowseKind::Leaf, {}), (Names{u"Flow", u"Level", u"Pump.Run"}));
  EXPECT_TRUE(f.List(BrowseKind::Branch, {}).empty());
  EXPECT_EQ(f.Move(BrowseMove::Down, u"Pump"), BrowseStatus::Failed);
  EXPECT_EQ(f.ItemId(u"Pump.Run"), u"Pump.Run");
}

// The table fixes the less obvious rules: `#` takes one digit, `?` needs exactly one character,
// `[!...]` negates a set, an unclosed `[` stands for itself, and letter case counts.
TEST(MatchPattern, FollowsTheWildcardRules) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    bool match;
  };
  const Case cases[] = {
      {u"Pump1", u"Pump#", true}, {u"PumpA", u"Pump#", false}, {u"abc", u"a*", true},
      {u"abc", u"*c", true},      {u"abc", u"*b", false},      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},     {u"abc", u"[a-c]bc", true},  {u"dbc", u"[!a-c]bc", true},
      {u"abc", u"[!a]bc", false}, {u"a[c", u"a[c", true},      {u"", u"*", true},
      {u"", u"", true},           {u"x", u"", false},          {u"aXbXc", u"a*b*c", true},
      {u"abc", u"ABC", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPattern(c.text, c.pattern), c.match)
        << text::Utf16ToUtf8(c.text) << " ~ " << text::Utf16ToUtf8(c.pattern);
  }
}

TEST(AddressSpace, PatternsMoveOnTheirPeriod) {
  auto space = Space(0);
  // A fixed seed keeps the run repeatable.
  std::mt19937 rng(7);
  const uint64_t t0 = 1000 * kTicksPerMs;
  space->Start(t0);
  SimItem* a = space->FindItem(u"A");
  SimItem* y1 = space->FindItem(u"X.Y.y1");
  ASSERT_TRUE(a && y1);
  // The "bad" pattern already shows right after Start, before time has advanced.
  EXPECT_EQ(y1->quality, kQualityBad);

  // One millisecond short of A's period of 1000 ms nothing is due, so the count of touched items
  // is 0 and the value stays.
  EXPECT_EQ(space->Advance(t0 + 999 * kTicksPerMs, rng), 0u);
  EXPECT_EQ(a->value.numbers, std::vector<double>{1.5});

  // Ramp 1.5 -> 2.5 -> 3.5 wraps to the minimum 0.
  EXPECT_EQ(space->Advance(t0 + 1000 * kTicksPerMs, rng), 2u);  // A moved, y1 renewed its stamp
  EXPECT_EQ(a->value.numbers, std::vector<double>{2.5});
  EXPECT_EQ(a->timeStamp, t0 + 1000 * kTicksPerMs);
  space->Advance(t0 + 2000 * kTicksPerMs, rng);
  EXPECT_EQ(a->value.numbers, std::vector<double>{0});

  // A jump of many periods is bounded and lands on the last period.
  space->Advance(t0 + 3600000 * kTicksPerMs, rng);
  EXPECT_EQ(a->timeStamp, t0 + 3600000 * kTicksPerMs);
  EXPECT_EQ(space->FindItem(u"B")->timeStamp, t0);  // fixed items keep theirs
}

TEST(AddressSpace, RandomWalkStaysInRange) {
  auto space = Space(1);
  std::mt19937 rng(1);
  space->Start(0);
  SimItem* flow = space->FindItem(u"Flow");
  for (uint64_t t = 1; t <= 200; ++t) {
    space->Advance(t * 1000 * kTicksPerMs, rng);
    ASSERT_GE(flow->value.numbers[0], 0);
    ASSERT_LE(flow->value.numbers[0], 10);
    // Values are held as double, but the item is an r4: going through float and back must not
    // change the number, or clients would see a value other than the stored one.
    ASSERT_EQ(flow->value.numbers[0], static_cast<float>(flow->value.numbers[0]));  // R4 precision
  }
}

}  // namespace
}  // namespace qiro::opcdasim
