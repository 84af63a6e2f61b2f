// Formatting of log texts and the fixed line formats of the catalogue.
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "service/log/LocalClock.h"
#include "service/log/LogMessages.h"
#include "service/log/TextFormat.h"

namespace qiro::service {
namespace {

using text::Utf16ToUtf8;

// Checks the texts that go into the log before any file is involved. The first table runs Format
// on single conversions, the second runs the logmsg builders, and the third turns a time zone bias
// into its short text. Each result is UTF-16 and is compared as UTF-8, so a failure prints
// readable text.
TEST(TextFormat, ConversionsBehaveAsPrintf) {
  // Format has results where printf has none: a missing argument gives an empty string, an unknown
  // conversion such as %q is copied as it stands, and so is a lone % at the end. The sign counts
  // toward the width, so %03d turns -5 into "-05" and %02ld leaves it "-5". Integers follow the
  // conversion, not the type passed: %u shows -1 as 4294967295.
  struct Case {
    std::u16string got;
    const char* want;
  } cases[] = {
      {Format(u"%02ld", -5), "-5"},
      {Format(u"%03d", -5), "-05"},
      {Format(u"%02ld", 3), "03"},
      {Format(u"%08ld", 5032024), "05032024"},
      {Format(u"0x%08X", 0xABCDu), "0x0000ABCD"},
      {Format(u"%x", 255), "ff"},
      {Format(u"%d", 0xFFFFFFFFu), "-1"},
      {Format(u"%u", -1), "4294967295"},
      {Format(u"%d", INT32_MIN), "-2147483648"},
      {Format(u"[%-4d|%4d]", 7, 7), "[7   |   7]"},
      {Format(u"%s and %s", u"one"), "one and "},
      {Format(u"100%% %s", std::u16string(u"done")), "100% done"},
      {Format(u"%+d %+d", 3, -3), "+3 -3"},
      {Format(u"trailing %"), "trailing %"},
      {Format(u"%q"), "%q"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.got), c.want);
}

TEST(LogMessages, LinesKeepTheirFormats) {
  // writeHistory and elem are left alone here: the expected line then says "WriteHistory: Off" and
  // has no Elem part.
  logmsg::BindingFields b;
  b.tagId = 4;
  b.layerId = 1;
  b.sys = 2;
  b.baseId = 3;
  b.queryIndex = 0;
  b.field = u"Value";
  // An empty field is still printed, as a pair of quotes, so the parts of the line keep their
  // places.
  b.fieldDT = u"";
  b.fieldST = u"State";
  b.updateTheme = true;
  // The same binding with an element number, which adds "Elem: 2" right after the TagID and
  // changes nothing else.
  logmsg::BindingFields e = b;
  e.elem = 2;

  // These are complete expected lines, including blanks at the end and doubled colons, so a change
  // to a builder's punctuation shows up here.
  struct Case {
    std::u16string got;
    const char* want;
  } cases[] = {
      {logmsg::OpenLayer(u"C:/maps/a.map", true, 3), "100: \"C:/maps/a.map\": Open Layer: OK: LayerID: 3"},
      {logmsg::OpenLayer(u"x", false, 3), "100: \"x\": Open Layer: Error"},
      {logmsg::ReopenLayer(u"x", false, 0), "101: \"x\": Reopen Layer: Error"},
      {logmsg::LayerLost(7), "103: LayerID: 7 "},
      {logmsg::DaServerConnected(1, 2, u"Sim.1", 3), "201: OPCID: 1: HostID 2: ProgID: \"Sim.1\": SessionID: 3"},
      {logmsg::DaSyncReadComError(1, 2, u"Failed", 0x80004005u),
       "207: OPCID: 1: TagID: 2: Failed: Error code: 0x80004005"},
      {logmsg::UaConnectFailed(5, 0x80AB0000u), "301: OPCID: 5: Error code 0x80AB0000"},
      {logmsg::UaDataChange(1, 7, 9, false), "304: OPCID: 1: SubID: 7: TagID: 9 "},
      {logmsg::UaDataChange(1, 7, 9, true), "304: OPCID: 1: SubID: 7: TagID: 9 : NoData"},
      {logmsg::UaReadResponseFailed(-1, 9, 11, u": NoData", u"BadTimeout"),
       "306: OPCID: -1: TagID: 9: ReqID: 11: : NoData: BadTimeout"},
      {logmsg::TagRegistered(2, u"ns=2;s=A", 12), "400: OPCID: 2: Tag identifier: \"ns=2;s=A\": Register TagID: 12"},
      {logmsg::TagBinding(b),
       "402: TagID: 4: LayerID: 1: Sys: 2: BaseID: 3: QueryIndex: 0: Field: \"Value\": FieldDT: \"\": FieldST: "
       "\"State\": UpdateTheme: On: WriteHistory: Off"},
      {logmsg::TagBinding(e),
       "402: TagID: 4: Elem: 2: LayerID: 1: Sys: 2: BaseID: 3: QueryIndex: 0: Field: \"Value\": FieldDT: \"\": "
       "FieldST: \"State\": UpdateTheme: On: WriteHistory: Off"},
      {logmsg::WritePrefixElem(1, 4, 2) + logmsg::WriteErrorPiece(0x80004005u, u"Unspecified"),
       "403: QlID: 1: TagID: 4: Elem: 2: Error: 0x80004005 \"Unspecified\": "},
      {logmsg::WritePrefix(0, 2147483647), "403: QlID: 0: TagID: 2147483647: "},
      {logmsg::WritePrefixElem(-2147483647 - 1, -45, 10), "403: QlID: -2147483648: TagID: -45: Elem: 10: "},
      {logmsg::ValueNotWritten(4, u"VT_NULL", 1), "404: TagID: 4: VT_NULL: 1"},
      {logmsg::StartLine(u"GMT+03", u"QiroOPCService/10.0.0.1u.x64"), "GMT+03 START QiroOPCService/10.0.0.1u.x64"},
      {logmsg::ShutdownLine(u"QiroOPCService/10.0.0.1u.x64"), "QiroOPCService/10.0.0.1u.x64 SHUTDOWN"},
      {logmsg::ListenerLine(u"HTTPS", 6478), "HTTPS listener on port 6478"},
      {logmsg::UaStackLine(u"info", u"client", u"Connected"), "[OPC UA] info/client\t Connected"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.got), c.want);
}

// The bias is in minutes and has the opposite sign of the text: -180 gives "GMT+03". Part hours
// are cut toward zero, so -330 gives 5 and -765 gives 12, and -30 becomes plain "GMT00" without a
// sign. Behind GMT the minus takes one of the two places: 300 gives "GMT-5", 600 gives "GMT-10".
TEST(TimeZoneText, HoursOfTheBiasTruncated) {
  struct Case {
    int32_t bias;
    const char* want;
  } cases[] = {
      {-180, "GMT+03"}, {-330, "GMT+05"}, {600, "GMT-10"}, {300, "GMT-5"},
      {0, "GMT00"},     {-30, "GMT00"},   {-60, "GMT+01"}, {-765, "GMT+12"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(TimeZoneText(c.bias)), c.want) << c.bias;
}

}  // namespace
}  // namespace qiro::service
