// Values as qiro-layer reads them from its command line and standard input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "standins/gis/tool/RecordLines.h"

namespace qiro::gisstore {
namespace {

using namespace std::string_literals;

struct ValueCase {
  const char* name;
  std::string text;
  Value value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class Values : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Values, AreReadWhole) { EXPECT_EQ(ParseValue(GetParam().text), GetParam().value); }

const ValueCase kValueCases[] = {
    {"Null", "null", std::monostate{}},
    {"Empty", "", ""s},
    {"Whole", "-42", int64_t(-42)},
    {"Largest", "9223372036854775807", int64_t(9223372036854775807)},
    {"TooLargeForWhole", "99999999999999999999", 1e20},
    {"Decimal", "2.5", 2.5},
    {"Text", "Tank 5", "Tank 5"s},
    {"NumberThenText", "5x", "5x"s},
    {"NulInsideAWhole", "12\0x"s, "12\0x"s},
    {"NulInsideADecimal", "1.5\0"s, "1.5\0"s},
};

INSTANTIATE_TEST_SUITE_P(Table, Values, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordLines, OneCallPerNonEmptyLine) {
  std::istringstream in("5\tTank\n\n6\tnull\t2.5\n7");
  std::vector<std::vector<Value>> records;
  ReadRecordLines(in, [&](const std::vector<Value>& values) { records.push_back(values); });
  const std::vector<std::vector<Value>> expected = {
      {int64_t(5), "Tank"s}, {int64_t(6), std::monostate{}, 2.5}, {int64_t(7)}};
  EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace qiro::gisstore
