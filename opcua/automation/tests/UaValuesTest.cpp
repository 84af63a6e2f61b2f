// OPC UA values to VARIANTs, as a table.
#include <gtest/gtest.h>

#include <limits>

#include "opcua/automation/UaValues.h"
#include "platform/com/Memory.h"
#include "platform/text/Text.h"

namespace qiro::opcua {
namespace {

// Flattens a VARIANT to a tag and a text, so that one table can hold the expected results of all
// types.
struct Converted {
  VARTYPE vt;
  std::u16string text;  // BSTR contents, or the number as text
};

// Reads the union member that the tag names, so a value stored under the wrong tag shows up as a
// wrong text. Tags without a case, VT_R4 among them, give an empty text, which is why the R4 test
// reads `fltVal` itself.
Converted Describe(const com::Variant& v) {
  const VARIANT& x = *v.Get();
  switch (x.vt) {
    // VARIANT_TRUE is -1, hence the "-1" expected for true.
    case VT_BOOL: return {x.vt, text::FormatInt(x.boolVal)};
    case VT_I2: return {x.vt, text::FormatInt(x.iVal)};
    case VT_UI2: return {x.vt, text::FormatInt(x.uiVal)};
    case VT_INT: return {x.vt, text::FormatInt(x.intVal)};
    case VT_UINT: return {x.vt, text::FormatInt(x.uintVal)};
    case VT_I8: return {x.vt, text::FormatInt(x.llVal)};
    case VT_UI8: return {x.vt, text::FormatUInt(x.ullVal)};
    case VT_R8: return {x.vt, text::FormatDouble(x.dblVal)};
    // Copies the characters, since the caller's VARIANT is a temporary that is gone before the
    // text is compared.
    case VT_BSTR: return {x.vt, std::u16string(com::BstrView(x.bstrVal))};
    default: return {x.vt, u""};
  }
}

DateTime Utc(int16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms) {
  DateTimeStruct t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.min = minute, t.sec = second, t.milliSec = ms;
  return DateTime::fromStruct(t);
}

// Covers each convertible type with the default float mode, then types, arrays and an empty value
// that must give VT_EMPTY. The DateTime rows mark the limits: tick 0 is 01.01.1601 and still has a
// text, while year 99 and the largest tick count give the invalid text, still as VT_BSTR. The 123
// ms of the leap-day row don't appear in its text.
TEST(UaValueToVariant, ScalarsOfEachType) {
  struct Case {
    const char* what;
    Variant value;
    VARTYPE vt;
    std::u16string text;
  } cases[] = {
      {"true", Variant(true), VT_BOOL, u"-1"},
      {"false", Variant(false), VT_BOOL, u"0"},
      {"Int16", Variant(int16_t(-1234)), VT_I2, u"-1234"},
      {"UInt16", Variant(uint16_t(54321)), VT_UI2, u"54321"},
      {"Int32", Variant(int32_t(-7)), VT_INT, u"-7"},
      {"UInt32", Variant(uint32_t(4000000000u)), VT_UINT, u"4000000000"},
      {"Int64", Variant(int64_t(-2)), VT_I8, u"-2"},
      {"UInt64", Variant(std::numeric_limits<uint64_t>::max()), VT_UI8, u"18446744073709551615"},
      {"Float", Variant(1.5f), VT_R8, u"1.5"},
      {"Double", Variant(3.25), VT_R8, u"3.25"},
      {"String", Variant(std::string("Температура воды")), VT_BSTR, u"Температура воды"},
      {"DateTime", Variant(Utc(2024, 2, 29, 13, 45, 30, 123)), VT_BSTR, u"29.02.2024 13:45:30"},
      {"DateTime 1601", Variant(DateTime{0}), VT_BSTR, u"01.01.1601 00:00:00"},
      {"DateTime max", Variant(DateTime{std::numeric_limits<int64_t>::max()}), VT_BSTR, u"Invalid DateTime"},
      {"DateTime before year 100", Variant(Utc(99, 12, 31, 0, 0, 0, 0)), VT_BSTR, u"Invalid DateTime"},
      {"SByte", Variant(int8_t(-12)), VT_EMPTY, u""},
      {"Byte", Variant(uint8_t(200)), VT_EMPTY, u""},
      {"Guid", Variant(Guid{}), VT_EMPTY, u""},
      {"ByteString", Variant(ByteString{"\x01\x02"}), VT_EMPTY, u""},
      {"LocalizedText", Variant(LocalizedText{"ru", "Насос"}), VT_EMPTY, u""},
      {"Int32[3]", Variant(std::vector<int32_t>{1, -2, 3}), VT_EMPTY, u""},
      {"Double[0]", Variant(std::vector<double>{}), VT_EMPTY, u""},
      {"empty", Variant(), VT_EMPTY, u""},
  };
  for (const Case& c : cases) {
    const Converted got = Describe(UaValueToVariant(c.value));
    EXPECT_EQ(got.vt, c.vt) << c.what;
    // Compared as UTF-8 so that a mismatch, Cyrillic included, prints as ordinary text next to the
    // row's label.
    EXPECT_EQ(text::Utf16ToUtf8(got.text), text::Utf16ToUtf8(c.text)) << c.what;
  }
}

TEST(UaValueToVariant, FloatAsR4KeepsItsType) {
  const com::Variant v = UaValueToVariant(Variant(1.25f), UaFloatAs::R4);
  EXPECT_EQ(v.Type(), VT_R4);
  // Exact comparison is fine here because 1.25 has an exact binary form.
  EXPECT_EQ(v->fltVal, 1.25f);
  // The float mode affects Float scalars only.
  EXPECT_EQ(UaValueToVariant(Variant(2.5), UaFloatAs::R4).Type(), VT_R8) << "a Double stays VT_R8";
}

}  // namespace
}  // namespace qiro::opcua
