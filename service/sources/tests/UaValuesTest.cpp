// Tag keys to node ids and OPC UA values to VARIANTs, as tables.
#include <gtest/gtest.h>

#include <limits>

#include "platform/com/Memory.h"
#include "platform/text/Text.h"
#include "service/sources/UaValues.h"

namespace qiro::service {
namespace {

using opcua::NodeId;

TEST(ParseUaTagKey, NodeIdsOfTheKnownIdentifierTypes) {
  struct Case {
    std::u16string key;
    std::optional<NodeId> node;
  } cases[] = {
      {u"0:2:1001", NodeId::makeNumeric(2, 1001)},
      {u"0:2:-1", NodeId::makeNumeric(2, 4294967295u)},       // read as a signed number
      {u"0:2:-294967296", NodeId::makeNumeric(2, 4000000000u)},
      {u"0:70000:5", NodeId::makeNumeric(4464, 5)},           // the namespace keeps 16 bits
      {u"3:1:a:b:c", NodeId::makeString(1, "a:b:c")},         // the identifier keeps its ':'
      {u"3:1:Насос.Давление", NodeId::makeString(1, "Насос.Давление")},
      {u"3:1:", NodeId::makeString(1, "")},
      {u"5:3:AB\u00FF", NodeId::makeByteString(3, "AB\xC3\xBF")},
      {u"4:1:72962B91-FA75-4AE6-8D28-B404DC7DAF63", std::nullopt},  // GUIDs are not read
      {u"1:1:x", std::nullopt},
      {u"3:1", std::nullopt},
      {u"Plant.Pump", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<NodeId> node = ParseUaTagKey(c.key);
    ASSERT_EQ(node.has_value(), c.node.has_value()) << text::Utf16ToUtf8(c.key);
    if (node) {
      EXPECT_EQ(node->toString(), c.node->toString()) << text::Utf16ToUtf8(c.key);
    }
  }
}

TEST(ParseUaTagKey, StringIdentifiersUseTheAnsiCodePage) {
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  const std::optional<NodeId> node = ParseUaTagKey(u"3:1:Насос");
  text::SetAnsiCodePage(text::CodePage::Utf8);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->text, "\xCD\xE0\xF1\xEE\xF1");
}

struct Converted {
  VARTYPE vt;
  std::u16string text;  // BSTR contents, or the number as text
};

Converted Describe(const com::Variant& v) {
  const VARIANT& x = *v.Get();
  switch (x.vt) {
    case VT_BOOL: return {x.vt, text::FormatInt(x.boolVal)};
    case VT_I2: return {x.vt, text::FormatInt(x.iVal)};
    case VT_UI2: return {x.vt, text::FormatInt(x.uiVal)};
    case VT_INT: return {x.vt, text::FormatInt(x.intVal)};
    case VT_UINT: return {x.vt, text::FormatInt(x.uintVal)};
    case VT_I8: return {x.vt, text::FormatInt(x.llVal)};
    case VT_UI8: return {x.vt, text::FormatUInt(x.ullVal)};
    case VT_R8: return {x.vt, text::FormatDouble(x.dblVal)};
    case VT_BSTR: return {x.vt, std::u16string(com::BstrView(x.bstrVal))};
    default: return {x.vt, u""};
  }
}

opcua::DateTime Utc(int16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                    uint16_t ms) {
  opcua::DateTimeStruct t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.min = minute, t.sec = second, t.milliSec = ms;
  return opcua::DateTime::fromStruct(t);
}

TEST(UaValueToVariant, ScalarsOfEachType) {
  struct Case {
    const char* what;
    opcua::Variant value;
    VARTYPE vt;
    std::u16string text;
  } cases[] = {
      {"true", opcua::Variant(true), VT_BOOL, u"-1"},
      {"false", opcua::Variant(false), VT_BOOL, u"0"},
      {"Int16", opcua::Variant(int16_t(-1234)), VT_I2, u"-1234"},
      {"UInt16", opcua::Variant(uint16_t(54321)), VT_UI2, u"54321"},
      {"Int32", opcua::Variant(int32_t(-7)), VT_INT, u"-7"},
      {"UInt32", opcua::Variant(uint32_t(4000000000u)), VT_UINT, u"4000000000"},
      {"Int64", opcua::Variant(int64_t(-2)), VT_I8, u"-2"},
      {"UInt64", opcua::Variant(std::numeric_limits<uint64_t>::max()), VT_UI8, u"18446744073709551615"},
      {"Float", opcua::Variant(1.5f), VT_R8, u"1.5"},
      {"Double", opcua::Variant(3.25), VT_R8, u"3.25"},
      {"String", opcua::Variant(std::string("Температура воды")), VT_BSTR, u"Температура воды"},
      {"DateTime", opcua::Variant(Utc(2024, 2, 29, 13, 45, 30, 123)), VT_BSTR, u"29.02.2024 13:45:30"},
      {"DateTime 1601", opcua::Variant(opcua::DateTime{0}), VT_BSTR, u"01.01.1601 00:00:00"},
      {"DateTime max", opcua::Variant(opcua::DateTime{std::numeric_limits<int64_t>::max()}), VT_BSTR,
       u"Invalid DateTime"},
      {"DateTime before year 100", opcua::Variant(Utc(99, 12, 31, 0, 0, 0, 0)), VT_BSTR, u"Invalid DateTime"},
      {"SByte", opcua::Variant(int8_t(-12)), VT_EMPTY, u""},
      {"Byte", opcua::Variant(uint8_t(200)), VT_EMPTY, u""},
      {"Guid", opcua::Variant(opcua::Guid{}), VT_EMPTY, u""},
      {"ByteString", opcua::Variant(opcua::ByteString{"\x01\x02"}), VT_EMPTY, u""},
      {"LocalizedText", opcua::Variant(opcua::LocalizedText{"ru", "Насос"}), VT_EMPTY, u""},
      {"Int32[3]", opcua::Variant(std::vector<int32_t>{1, -2, 3}), VT_EMPTY, u""},
      {"Double[0]", opcua::Variant(std::vector<double>{}), VT_EMPTY, u""},
      {"empty", opcua::Variant(), VT_EMPTY, u""},
  };
  for (const Case& c : cases) {
    const Converted got = Describe(UaValueToVariant(c.value));
    EXPECT_EQ(got.vt, c.vt) << c.what;
    EXPECT_EQ(text::Utf16ToUtf8(got.text), text::Utf16ToUtf8(c.text)) << c.what;
  }
}

}  // namespace
}  // namespace qiro::service
