// Numbers typed into grid cells: the whole text, inside the range.
#include <gtest/gtest.h>

#include "admin/pages/CellNumbers.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

TEST(CellNumbers, TakesOnlyAWholeNumberInsideTheRange) {
  struct Case {
    const char16_t* text;
    NumberRange range;
    std::optional<int32_t> number;
  };
  // Zero is taken by one range and refused by another, which pins both lower bounds. 2147483648 is
  // one above the largest int32_t and must be refused, not wrapped to a negative number. The last
  // entry needs a parser that does not build the positive value in 32 bits first, because
  // 2147483648 would not fit there.
  const Case cases[] = {
      {u"500", kPeriodRange, 500},
      {u" 500 ", kPeriodRange, 500},
      {u"+7", kPeriodRange, 7},
      {u"0", kPeriodRange, 0},
      {u"2147483647", kPeriodRange, 2147483647},
      {u"2147483648", kPeriodRange, std::nullopt},
      {u"99999999999999", kPeriodRange, std::nullopt},
      {u"-5", kPeriodRange, std::nullopt},
      {u"0", kPositiveRange, std::nullopt},
      {u"xyz", kPositiveRange, std::nullopt},
      {u"12abc", kPositiveRange, std::nullopt},
      {u"1.5", kPositiveRange, std::nullopt},
      {u"1e3", kPositiveRange, std::nullopt},
      {u"0x10", kPositiveRange, std::nullopt},
      {u"", kPeriodRange, std::nullopt},
      {u" ", kPeriodRange, std::nullopt},
      {u"1 2", kPeriodRange, std::nullopt},
      {u"\uFF15", kPeriodRange, std::nullopt},  // a full-width digit
      {u"65535", kPortRange, 65535},
      {u"65536", kPortRange, std::nullopt},
      {u"-2147483648", NumberRange{INT32_MIN, 0}, INT32_MIN},
  };
  for (const Case& c : cases) {
    // The expectation below does not stop the loop, so the trace tells which text failed.
    SCOPED_TRACE(text::Utf16ToUtf8(c.text));
    EXPECT_EQ(ParseCellNumber(c.text, c.range), c.number);
  }
}

}  // namespace
}  // namespace qiro::admin
