/*
 * Checks the text helpers behind the REST requests: Base64, percent encoding and reading ids from
 * text. Each test compares fixed inputs with exact results, with the edge cases beside the plain
 * ones.
 */
#include <gtest/gtest.h>

#include <climits>

#include "admin/rest/RestText.h"

namespace qiro::admin::rest {
namespace {

// Three bytes become four characters and "=" fills a short last group. FF FE FD splits into the
// six-bit values 63, 63, 59, 61, hence "//79"; sign-extended bytes would break this row.
TEST(RestText, Base64FollowsRfc4648) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {":", "Og=="},
                                                       {"\xFF\xFE\xFD", "//79"}};
  for (auto [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
}

// A space becomes %20, not "+", and a real "+" becomes %2B. Other text is encoded per UTF-8 byte,
// so "П" gives %D0%9F.
TEST(RestText, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncode("a&b#c d+e=/?%"), "a%26b%23c%20d%2Be%3D%2F%3F%25");
  EXPECT_EQ(PercentEncode(WideToUtf8(u"Пароль")), "%D0%9F%D0%B0%D1%80%D0%BE%D0%BB%D1%8C");
}

// Reading stops at the first character that is not a digit, so "0x10" gives 0 and "  12x" gives
// 12.
TEST(RestText, IdsAreDecimalPrefixesSaturatedAt32Bits) {
  const std::pair<const char16_t*, int32_t> cases[] = {{u"", 0},
                                                       {u"abc", 0},
                                                       {u"12", 12},
                                                       {u"  12x", 12},
                                                       {u"-3", -3},
                                                       {u"+7", 7},
                                                       {u"0x10", 0},
                                                       {u"99999999999", INT32_MAX},
                                                       {u"-99999999999", INT32_MIN}};
  for (auto [in, out] : cases) EXPECT_EQ(DecimalPrefix(in), out);
}

}  // namespace
}  // namespace qiro::admin::rest
