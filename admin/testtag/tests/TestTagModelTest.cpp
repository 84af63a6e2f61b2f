// The test-tag window's plain part: what it reads from the document, the
// period, the status labels and the reply rows of both kinds of servers.
#include <gtest/gtest.h>

#include <limits>

#include "admin/res/TestTagDialog.h"
#include "admin/testtag/TestTagModel.h"
#include "common/doc/ConfigNode.h"
#include "platform/com/DateTime.h"
#include "platform/com/SafeArray.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

// A layer document's server with (optionally) its ConnectionParams and one tag.
struct Document {
  // The pointers below are nodes inside the tree that this holds, so they are for use only while
  // the Document lives.
  ConfigNodePtr root = MakeConfigTree();
  ConfigNode* server = nullptr;
  // Stays null when the constructor is told to leave ConnectionParams out; such a test may touch
  // only `server` and `tag`.
  ConfigNode* params = nullptr;
  ConfigNode* tag = nullptr;

  Document(const char16_t* serverElement, const char16_t* tagElement, bool withParams = true) {
    server = root->AddElement(serverElement);
    if (withParams) params = server->AddElement(u"ConnectionParams");
    tag = server->AddElement(tagElement);
  }
};

// Builds the expected grid from plain literal pairs. The vectors are compared element by element,
// so the order of the pairs is checked as strictly as their texts.
std::vector<GridRow> Rows(std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows) {
  std::vector<GridRow> result;
  for (const auto& [name, value] : rows) result.push_back({name, value});
  return result;
}

// Reads one fully filled server, then changes the same document and reads it again to see the two
// rows that depend on a stored value: Remote and Password.
TEST(ReadTestTagSetup, OpcDaServerRowsWithTheMaskedPassword) {
  Document doc(u"OPCDAServer", u"OPCDATag");
  doc.params->AddAttributeText(u"ProgID", u"Qiro.SimDA.Flat.1");
  doc.params->AddAttributeInt(u"Remote", 1);
  doc.params->AddAttributeText(u"Host", u"plant-b");
  doc.params->AddAttributeInt(u"Authentication", 1);
  doc.params->AddAttributeText(u"UserName", u"оператор");
  doc.params->AddAttributeText(u"Password", u"s3cret");
  doc.params->AddAttributeText(u"Domain", u"PLANT");
  doc.tag->AddAttributeText(u"Name", u"Pump.Run");
  doc.tag->AddAttributeInt(u"RefreshRate", 250);
  const TestTagSetup s = ReadTestTagSetup(doc.tag);
  EXPECT_EQ(s.kind, TestTagKind::OpcDa);
  // Flags are shown as words, not numbers: a stored 1 gives "Remote" and "Authentication". The
  // mask has eight characters for a password of six, so its length does not follow the password's.
  EXPECT_EQ(s.parameterRows, Rows({{u"ProgID", u"Qiro.SimDA.Flat.1"},
                                   {u"Remote", u"Remote"},
                                   {u"Host", u"plant-b"},
                                   {u"Authentication", u"Authentication"},
                                   {u"UserName", u"оператор"},
                                   {u"Password", u"********"},
                                   {u"Domain", u"PLANT"},
                                   {u"Tag name", u"Pump.Run"}}));
  EXPECT_EQ(s.password, u"s3cret") << "kept for the connection, never shown";
  EXPECT_EQ(s.period, 250);
  // The tag has no SubscriptionType here, so 0 is the default.
  EXPECT_EQ(s.readMode, 0);

  doc.params->SetAttributeInt(u"Remote", 0);
  doc.params->SetAttribute(u"Password", u"");
  const TestTagSetup local = ReadTestTagSetup(doc.tag);
  // Rows 1 and 5 are Remote and Password in the order checked above. An empty password leaves its
  // row in place with an empty value, so the rows after it keep their positions.
  EXPECT_EQ(local.parameterRows[1].value, u"Local");
  EXPECT_EQ(local.parameterRows[5].value, u"") << "no password, no mask";
}

TEST(ReadTestTagSetup, OpcDaTagsReadByEitherOfTheirTwoModes) {
  // Any stored mode but 0 runs as a blocking read, the mode the list shows.
  const std::pair<int32_t, int32_t> modes[] = {{0, 0}, {1, 1}, {2, 1}, {7, 1}, {-1, 1}};
  for (const char16_t* element : {u"OPCDATag", u"OPCDAArrayTag"}) {
    for (const auto& [stored, mode] : modes) {
      // A new document for each pair, so that each tag carries just the one SubscriptionType under
      // test.
      Document doc(u"OPCDAServer", element);
      doc.tag->AddAttributeInt(u"SubscriptionType", stored);
      EXPECT_EQ(ReadTestTagSetup(doc.tag).readMode, mode) << stored;
    }
  }
  // The mode is an index into this list: 0 picks 5140 and 1 picks 5141. The OPC UA list has three
  // entries in another order, so a mode number means something only together with its kind.
  EXPECT_EQ(ReadModeStringIds(TestTagKind::OpcDa), (std::vector<uint32_t>{5140, 5141}));
}

// First the user name and password form, then the same document with AuthenticationCert added,
// which changes what two of the stored attributes mean.
TEST(ReadTestTagSetup, OpcUaServerRowsByAuthenticationKind) {
  Document doc(u"OPCUAServer", u"OPCUATag");
  doc.params->AddAttributeText(u"ServerUrl", u"opc.tcp://127.0.0.1:4840");
  doc.params->AddAttributeInt(u"Authentication", 1);
  doc.params->AddAttributeText(u"UserName", u"оператор");
  doc.params->AddAttributeText(u"Password", u"s3cret");
  doc.params->AddAttributeInt(u"Encrypt", 1);
  doc.params->AddAttributeText(u"Certificate", u"/pki/own/client.der");
  doc.params->AddAttributeText(u"PrivateKey", u"/pki/own/client.key");
  doc.tag->AddAttributeText(u"browseName", u"Температура");
  doc.tag->AddAttributeInt(u"SubscriptionType", 2);
  const TestTagSetup s = ReadTestTagSetup(doc.tag);
  EXPECT_EQ(s.kind, TestTagKind::OpcUa);
  EXPECT_EQ(s.parameterRows, Rows({{u"ServerUrl", u"opc.tcp://127.0.0.1:4840"},
                                   {u"Authentication", u"Authentication"},
                                   {u"UserName", u"оператор"},
                                   {u"Password", u"********"},
                                   {u"Encrypt", u"Encrypt"},
                                   {u"Certificate", u"/pki/own/client.der"},
                                   {u"Private key", u"/pki/own/client.key"},
                                   {u"Node name", u"Температура"}}));
  EXPECT_EQ(s.readMode, 2) << "the third entry, blocking reads";
  // The tag stores no RefreshRate, so the period falls back to 1000.
  EXPECT_EQ(s.period, 1000);
  // Blocking reads, 5141, are entry 2 here but entry 1 for OPC DA, since 5142 comes in between.
  EXPECT_EQ(ReadModeStringIds(TestTagKind::OpcUa), (std::vector<uint32_t>{5140, 5142, 5141}));

  // Certificate authentication: the password field holds the key's path.
  doc.params->AddAttributeInt(u"AuthenticationCert", 1);
  // The attribute names stay UserName and Password; only AuthenticationCert tells that they now
  // hold two file paths.
  doc.params->SetAttribute(u"UserName", u"/pki/user.der");
  doc.params->SetAttribute(u"Password", u"/pki/user.key");
  const TestTagSetup cert = ReadTestTagSetup(doc.tag);
  EXPECT_EQ(cert.parameterRows[2], (GridRow{u"Certificate", u"/pki/user.der"}));
  // Shown in full, unlike the password this same attribute gave before. A change to the masking
  // has to look at the authentication kind, not just at the attribute's name.
  EXPECT_EQ(cert.parameterRows[3], (GridRow{u"Private key", u"/pki/user.key"}));
}

// The kind comes from the tag's own element, even where its server does not fit: an OPCDATag under
// an OPCUAServer is still OpcDa. Rows, mode and period are read only when the server matches and
// has its ConnectionParams.
TEST(ReadTestTagSetup, WithoutConnectionParamsOrItsServerNothingIsRead) {
  struct Case {
    const char16_t* server;
    const char16_t* tag;
    bool params;
    TestTagKind kind;
  } cases[] = {
      {u"OPCDAServer", u"OPCDATag", false, TestTagKind::OpcDa},
      {u"OPCUAServer", u"OPCUATag", false, TestTagKind::OpcUa},
      {u"OPCUAServer", u"OPCDATag", true, TestTagKind::OpcDa},  // a DA tag under a UA server
      {u"OPCRESTServer", u"OPCRESTTag", true, TestTagKind::None},
  };
  for (const Case& c : cases) {
    Document doc(c.server, c.tag, c.params);
    // Mode 1 and period 50 differ from the defaults on purpose: the 0 and 1000 expected below
    // prove that the tag's attributes were not taken over.
    doc.tag->AddAttributeInt(u"SubscriptionType", 1);
    doc.tag->AddAttributeInt(u"RefreshRate", 50);
    const TestTagSetup s = ReadTestTagSetup(doc.tag);
    EXPECT_EQ(s.kind, c.kind) << text::Utf16ToUtf8(c.tag);
    EXPECT_TRUE(s.parameterRows.empty());
    EXPECT_EQ(s.readMode, 0);
    EXPECT_EQ(s.period, 1000);
  }
  // A null tag is valid input and gives the kind None.
  EXPECT_EQ(ReadTestTagSetup(nullptr).kind, TestTagKind::None);
}

// The text is read as a leading signed number and then limited to 10 up to 2147483647. Leading
// blanks and a trailing unit are passed over, so "250мс" gives 250. Text without a number ends at
// 10, as does a negative one, which must not wrap to a huge unsigned period. 99999999999 stops at
// the upper limit.
TEST(TestPeriodFromText, AtLeastTheShortestTimer) {
  const std::pair<const char16_t*, uint32_t> cases[] = {
      {u"1000", 1000},
      {u"10", 10},
      {u"9", 10},
      {u"0", 10},
      {u"", 10},
      {u"abc", 10},
      {u"-5", 10},
      {u"250мс", 250},
      {u" 42", 42},
      {u"-2147483648", 10},
      {u"99999999999", uint32_t(std::numeric_limits<int32_t>::max())},
  };
  for (const auto& [textIn, ms] : cases) EXPECT_EQ(TestPeriodFromText(textIn), ms) << text::Utf16ToUtf8(textIn);
}

// A node needs a stored namespace index that is not negative and an identifier type that is read.
TEST(TestTagNodeId, ByIdentifierTypeWhenTheNamespaceIsSet) {
  struct Case {
    int32_t ns;  // -2: attribute missing
    // Picks the attribute the identifier comes from: 0 takes `numeric`, 3 takes the text as a
    // string and 5 takes it as bytes. Type 4 gives no node.
    int32_t type;
    const char16_t* identifier;
    int32_t numeric;
    std::optional<opcua::NodeId> node;
  } cases[] = {
      {1, 3, u"Plant.Double", 0, opcua::NodeId::makeString(1, "Plant.Double")},
      {1, 3, u"Насос", 0, opcua::NodeId::makeString(1, "Насос")},
      {2, 0, u"", 1001, opcua::NodeId::makeNumeric(2, 1001)},
      {3, 5, u"AB", 0, opcua::NodeId::makeByteString(3, "AB")},
      {1, 4, u"72962B91-FA75-4AE6-8D28-B404DC7DAF63", 0, std::nullopt},  // GUIDs are not read
      {-1, 3, u"Plant.Double", 0, std::nullopt},
      {-2, 3, u"Plant.Double", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    Document doc(u"OPCUAServer", u"OPCUATag");
    // The -1 case stores a negative index while -2 stores none at all; both must end without a
    // node.
    if (c.ns != -2) doc.tag->AddAttributeInt(u"namespaceIndex", c.ns);
    doc.tag->AddAttributeInt(u"identifierType", c.type);
    doc.tag->AddAttributeText(u"identifierString", c.identifier);
    doc.tag->AddAttributeInt(u"identifierNumeric", c.numeric);
    const std::optional<opcua::NodeId> node = TestTagNodeId(doc.tag);
    // Must stop the test on a mismatch: the comparison below dereferences `c.node`, which is set
    // only if both sides agree.
    ASSERT_EQ(node.has_value(), c.node.has_value()) << text::Utf16ToUtf8(c.identifier);
    if (node) {
      EXPECT_EQ(node->toString(), c.node->toString());
    }
  }
}

// The top two bits decide the label: 0 is Good, 1 is Uncertain, 2 and 3 are Bad. For example,
// 0x408F0000 >> 30 is 1 and 0xC0000000 >> 30 is 3. The lower bits change only the hex number.
TEST(UaStatusText, LabelledBySeverity) {
  const std::pair<uint32_t, const char16_t*> cases[] = {
      {0x00000000, u"0x00000000 (Good)"},      {0x00A90000, u"0x00A90000 (Good)"},
      {0x40000000, u"0x40000000 (Uncertain)"}, {0x408F0000, u"0x408F0000 (Uncertain)"},
      {0x80340000, u"0x80340000 (Bad)"},  // BadNodeIdUnknown
      {0xC0000000, u"0xC0000000 (Bad)"},
  };
  for (const auto& [status, label] : cases) EXPECT_EQ(UaStatusText(status), label) << std::hex << status;
}

// Severity alone does not decide. Status 0 is shown even without a value, 0x40000000 only with
// one. 0x00A90000 is held back although UaStatusText labels it Good, and 0x40F00000 is shown while
// 0x40F10000 is not.
TEST(IsShownReadResult, GoodOrUncertainWithAValue) {
  struct Case {
    uint32_t status;
    bool hasValue;
    bool shown;
  } cases[] = {
      {0, true, true},           {0, false, true},           {0x40000000, true, true},
      {0x40F00000, true, true},  {0x40000000, false, false}, {0x40F10000, true, false},
      {0x80340000, true, false}, {0x00A90000, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShownReadResult(c.status, c.hasValue), c.shown) << std::hex << c.status;
}

// ---- reply rows ----

FILETIME TimeStamp(int year, int month, int day, int hour, int minute, int second, int ms) {
  // The result is dereferenced without a check, so the parts must form a real date.
  return *com::FileTimeFromParts({year, month, day, hour, minute, second, ms});
}

// Makes a one-dimensional array variant with lower bound 0. `T` has to be the C type that belongs
// to `type`, because SafeArrayPutElement copies as many bytes as the array's element type has.
template <class T>
com::Variant Vector(VARTYPE type, std::initializer_list<T> values) {
  com::Variant v;
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, ULONG(values.size()));
  LONG i = 0;
  for (T value : values) {
    SafeArrayPutElement(array, &i, &value);
    ++i;
  }
  // VT_ARRAY is 8192 and is added to the element type, which gives the numbers in the type rows:
  // VT_R8 is 5, so an array of doubles shows 8197.
  v->vt = VARTYPE(VT_ARRAY | type);
  v->parray = array;
  return v;
}

// `set` writes the union member that belongs to `vt`; the type is stored after it, once the value
// is in place.
template <class Set>
com::Variant Scalar(VARTYPE vt, Set set) {
  com::Variant v;
  set(*v.Get());
  v->vt = vt;
  return v;
}

TEST(DaReplyRows, ValueQualityTimeAndVariantType) {
  const FILETIME stamp = TimeStamp(2024, 2, 29, 13, 45, 30, 123);
  const std::vector<GridRow> rows = DaReplyRows(*Vector<double>(VT_R8, {1, 2.5}).Get(), 192, stamp);
  // Each array element is followed by "; ", the last one too, hence the trailing blank. The time
  // row starts with the year and keeps the milliseconds.
  EXPECT_EQ(rows, Rows({{u"Значение", u"1; 2.5; "},
                        {u"Качество", u"192"},
                        {u"Дата/время", u"2024-02-29 13:45:30.123"},
                        {u"Тип данных", u"VARIANT_TYPE: 8197"}}));

  DECIMAL dec{};
  // The value is Lo64 divided by 10 to the power of `scale`, with the sign kept apart: 12345 with
  // scale 2 and DECIMAL_NEG is -123.45.
  dec.scale = 2;
  dec.sign = DECIMAL_NEG;
  dec.Lo64 = 12345;
  com::Variant error = Scalar(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; });
  com::Variant null = Scalar(VT_NULL, [](VARIANT&) {});
  com::Variant decimal;
  // A DECIMAL covers the whole variant including the place of `vt`, so the type must be written
  // after it. In the other order the zeroed reserved field of `dec` would turn the variant back
  // into VT_EMPTY.
  decimal->decVal = dec;
  decimal->vt = VT_DECIMAL;
  struct Case {
    const char* what;
    com::Variant value;
    const char16_t* text;
    // The type is reported even where the value cannot be shown: the byte array has an empty text
    // but still 8209, which is 8192 + 17.
    int type;
  } cases[] = {
      {"empty", com::Variant(), u"VARIANT_EMPTY", 0},
      {"null", null, u"VARIANT_NULL", 1},
      {"error", error, u"VARIANT_ERROR", 10},
      {"I2", Scalar(VT_I2, [](VARIANT& v) { v.iVal = -7; }), u"-7", 2},
      {"R4", Scalar(VT_R4, [](VARIANT& v) { v.fltVal = 2.5f; }), u"2.5", 4},
      {"BOOL", com::Variant::Bool(true), u"-1", 11},
      {"BSTR", com::Variant::String(u"Насос №2"), u"Насос №2", 8},
      {"I8", Scalar(VT_I8, [](VARIANT& v) { v.llVal = -9000000000LL; }), u"-9000000000", 20},
      {"UI8", Scalar(VT_UI8, [](VARIANT& v) { v.ullVal = 18446744073709551615ULL; }), u"18446744073709551615", 21},
      {"DATE",
       Scalar(VT_DATE,
              [](VARIANT& v) {
                // A date as the value is printed day first, 29.02.2024, unlike the year-first time
                // row of the same reply.
                v.date = *com::DateFromParts({2024, 2, 29, 13, 45, 30, 0});
              }),
       u"29.02.2024 13:45:30", 7},
      {"DECIMAL", decimal, u"-123.45", 14},
      {"I4[]", Vector<LONG>(VT_I4, {1, -2, 3}), u"1; -2; 3; ", 8195},
      {"DATE[]", Vector<DATE>(VT_DATE, {*com::DateFromParts({2025, 1, 2, 3, 4, 5, 0})}), u"02.01.2025 03:04:05; ",
       8199},
      {"BOOL[]", Vector<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE}), u"-1; 0; ", 8203},
      {"UI1[]", Vector<BYTE>(VT_UI1, {1, 2}), u"", 8209},  // not an element type that is shown
      {"UNKNOWN", Scalar(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), u"Unsupported value", 13},
  };
  for (const Case& c : cases) {
    // Quality 0 and the stamp are only fillers here; rows 0 and 3, value and type, are the ones
    // checked.
    const std::vector<GridRow> r = DaReplyRows(*c.value.Get(), 0, stamp);
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(text::Utf16ToUtf8(r[0].value), text::Utf16ToUtf8(c.text)) << c.what;
    EXPECT_EQ(r[3].value, u"VARIANT_TYPE: " + text::FormatInt(c.type)) << c.what;
  }
}

// The order differs from the OPC DA rows: value, type, status, time. Code that picks a row by its
// index has to know the kind.
TEST(UaReplyRows, ValueTypeStatusAndArrival) {
  win32::SYSTEMTIME arrival{};
  // Weekday and milliseconds stay zero; the row shows whole seconds and neither of them.
  arrival.wYear = 2026, arrival.wMonth = 3, arrival.wDay = 7, arrival.wHour = 9, arrival.wMinute = 5,
  arrival.wSecond = 4;
  EXPECT_EQ(UaReplyRows(opcua::Variant(1.5f), 0, arrival), Rows({{u"Значение", u"1.5"},
                                                                 {u"Тип данных", u"Float"},
                                                                 {u"Статус данных", u"0x00000000 (Good)"},
                                                                 {u"Дата/время", u"07.03.2026 09:05:04"}}));
  struct Case {
    opcua::Variant value;
    uint32_t status;
    const char16_t* text;
    const char16_t* type;
    const char16_t* statusText;
  } cases[] = {
      {opcua::Variant(std::string("Котельная №1")), 0, u"Котельная №1", u"String", u"0x00000000 (Good)"},
      {opcua::Variant(int32_t(-42)), 0x40000000, u"-42", u"Int32", u"0x40000000 (Uncertain)"},
      {opcua::Variant(), 0x80340000, u"", u"", u"0x80340000 (Bad)"},
      {opcua::Variant(std::vector<double>{1, 2}), 0, u"", u"Double", u"0x00000000 (Good)"},
  };
  for (const Case& c : cases) {
    const std::vector<GridRow> r = UaReplyRows(c.value, c.status, arrival);
    // An empty variant leaves both value and type empty, while an array leaves only the value
    // empty and names its element type, Double.
    EXPECT_EQ(text::Utf16ToUtf8(r[0].value), text::Utf16ToUtf8(c.text));
    EXPECT_EQ(r[1].value, c.type);
    EXPECT_EQ(r[2].value, c.statusText);
  }
}

// Only the status cell is replaced, and its index depends on the kind: row 2 for OPC UA, row 1,
// the quality, for OPC DA. The remaining rows must come back unchanged, captions included.
TEST(ConnectionLostRows, TheLastValueAndTimeStayTheStatusSaysTheServerIsGone) {
  const std::vector<GridRow> ua = {{u"Значение", u"42"},
                                   {u"Тип данных", u"UInt32"},
                                   {u"Статус данных", u"0x00000000 (Good)"},
                                   {u"Дата/время", u"18.12.2026 00:30:00"}};
  std::vector<GridRow> lost = ConnectionLostRows(ua, TestTagKind::OpcUa, u"gone");
  // Checked first because the lines below index into the rows.
  ASSERT_EQ(lost.size(), 4u);
  EXPECT_EQ(lost[2].value, u"0x80AE0000 (Bad) - gone");
  for (size_t i : {0u, 1u, 3u}) EXPECT_EQ(lost[i], ua[i]);

  const std::vector<GridRow> da = {{u"Значение", u"7"},
                                   {u"Качество", u"192"},
                                   {u"Дата/время", u"2026-12-18 00:30:00.000"},
                                   {u"Тип данных", u"VARIANT_TYPE: 5"}};
  lost = ConnectionLostRows(da, TestTagKind::OpcDa, u"gone");
  // The quality turns from 192 into 8 and, as for OPC UA, the reason follows after " - ".
  EXPECT_EQ(lost[1].value, u"8 - gone");
  for (size_t i : {0u, 2u, 3u}) EXPECT_EQ(lost[i], da[i]);

  // With no rows shown yet there is no status to replace, and none is made up.
  EXPECT_TRUE(ConnectionLostRows({}, TestTagKind::OpcUa, u"gone").empty());
}

TEST(UaConnectFailedRows, NoValueAndTheStatusWithWhy) {
  // SYSTEMTIME has the weekday between month and day: the 5 is Friday and the 18 is the day.
  const win32::SYSTEMTIME at{2026, 12, 5, 18, 7, 5, 9, 0};
  // All four captions are there in the order of UaReplyRows, with value and type empty, so the
  // status is still found at row 2.
  EXPECT_EQ(UaConnectFailedRows(0x80AC0000u, u"no: BadConnectionRejected", at),
            (std::vector<GridRow>{{u"Значение", u""},
                                  {u"Тип данных", u""},
                                  {u"Статус данных", u"0x80AC0000 (Bad) - no: BadConnectionRejected"},
                                  {u"Дата/время", u"18.12.2026 07:05:09"}}));
}

}  // namespace
}  // namespace qiro::admin
