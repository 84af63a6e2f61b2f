/*
 * Pins down how a ConfigString grows, appends, sets and frees. The string is a plain pointer to
 * zero-terminated UTF-16, null while unset, and the calls under test may replace it, so an address
 * saved earlier serves only for comparison. An append answers the new total length, or 0 when the
 * size would overflow.
 */
#include "common/doc/ConfigString.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace qiro {
namespace {

// Frees the string when the test ends, also after a failed ASSERT. It may be null by then, as in
// the last test, which frees it by hand.
struct StringHolder {
  ConfigString s = nullptr;
  ~StringHolder() { ConfigStringFree(s); }
};

TEST(ConfigString, UnsetReadsAsEmpty) {
  ConfigString s = nullptr;
  EXPECT_EQ(ConfigStringText(s), std::u16string());
  EXPECT_TRUE(ConfigStringView(s).empty());
  EXPECT_EQ(ConfigStringLength(s), 0);
  EXPECT_EQ(ConfigStringCapacity(s), 0);
}

// An append keeps its block while length + 5 fits the capacity; otherwise the new capacity is
// length + 260 rounded down to a multiple of 16. A first append of 251 gives 511, so 496.
TEST(ConfigString, GrowsByTheCapacityRule) {
  struct Case {
    std::vector<int> appends;
    int32_t capacity;
    bool reallocatedByLast;
  };
  const Case cases[] = {
      {{0}, 256, true},                                   // an unset string starts at 256 units
      {{0, 251}, 256, false},                             // 251 + 5 still fits 256
      {{0, 200, 51}, 256, false}, {{0, 252}, 512, true},  // 252 regrows
      {{0, 251, 1}, 512, true},   {{300}, 560, true},     // (300 + 260) rounded down to 16
      {{0, 300}, 560, true},      {{251}, 496, true},    {{1000}, 1248, true}, {{256, 0}, 512, false},
  };
  const std::u16string source(2000, u'x');
  for (const auto& c : cases) {
    StringHolder h;
    std::u16string expected;
    const char16_t* before = nullptr;
    for (int n : c.appends) {
      // Ends up as the address ahead of the last append, which a kept block must still have.
      before = h.s;
      EXPECT_EQ(ConfigStringAppend(h.s, source.c_str(), n), static_cast<int32_t>(expected.size()) + n);
      expected.append(source, 0, n);
    }
    ASSERT_NE(h.s, nullptr);
    EXPECT_EQ(ConfigStringCapacity(h.s), c.capacity) << ::testing::PrintToString(c.appends);
    EXPECT_EQ(ConfigStringView(h.s), expected);
    EXPECT_EQ(h.s[expected.size()], 0);
    if (!c.reallocatedByLast) {
      EXPECT_EQ(h.s, before);
    }
  }
}

TEST(ConfigString, NegativeCountAppendsUpToTheTerminator) {
  StringHolder h;
  EXPECT_EQ(ConfigStringAppend(h.s, u"abc", -1), 3);
  EXPECT_EQ(ConfigStringAppend(h.s, u"\u0416\u0451", -1), 5);
  EXPECT_EQ(ConfigStringView(h.s), u"abc\u0416\u0451");
  EXPECT_EQ(ConfigStringAppend(h.s, nullptr, 10), 5);  // null text appends nothing
}

TEST(ConfigString, OversizedAppendFailsAndLeavesTheStringUnchanged) {
  StringHolder h;
  ConfigStringAppend(h.s, u"ab", 2);
  const char16_t* before = h.s;
  // The count alone is checked; the text is never read.
  EXPECT_EQ(ConfigStringAppend(h.s, u"x", INT32_MAX), 0);
  // 2 + (INT32_MAX - 259) still fits an int32_t, but the 260 units of headroom push it past the
  // limit.
  EXPECT_EQ(ConfigStringAppend(h.s, u"x", INT32_MAX - 259), 0);
  EXPECT_EQ(h.s, before);
  EXPECT_EQ(ConfigStringView(h.s), u"ab");
  EXPECT_EQ(ConfigStringCapacity(h.s), 256);
}

TEST(ConfigString, AppendsAndSetsFromItsOwnText) {
  StringHolder h;
  const std::u16string part(251, u'q');
  ConfigStringAppend(h.s, part.c_str(), -1);
  // The block moves while the source text lies inside it.
  EXPECT_EQ(ConfigStringAppend(h.s, h.s, -1), 502);
  EXPECT_EQ(ConfigStringView(h.s), part + part);

  // The source is the string's own tail: units 500 and 501, then the terminator.
  EXPECT_EQ(ConfigStringSet(h.s, h.s + 500, -1), 2);
  EXPECT_EQ(ConfigStringView(h.s), u"qq");
  EXPECT_EQ(ConfigStringSet(h.s, u"", -1), 0);
  EXPECT_NE(h.s, nullptr);  // set, empty
  ConfigStringFree(h.s);
  EXPECT_EQ(h.s, nullptr);
}

}  // namespace
}  // namespace qiro
