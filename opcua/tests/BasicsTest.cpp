// Status code names, date and time helpers, log names, node id texts.

#include <gtest/gtest.h>

#include "opcua/DateTime.h"
#include "opcua/Log.h"
#include "opcua/Messages.h"
#include "opcua/StatusCode.h"
#include "opcua/Types.h"

namespace qiro::opcua {
namespace {

// The rows cover three kinds of lookup: published codes, a known code with extra low bits set, and
// codes without a name of their own. The last kind falls back to the severity held in the top two
// bits: 00 gives Good, 01 Uncertain and 10 Bad, so 0x40FF0000 reads as Uncertain.
TEST(StatusCodeNames, PublishedCodesAndSeverityClasses) {
  const struct {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0x00000000, "Good"},
      {0x800A0000, "BadTimeout"},
      {0x80340000, "BadNodeIdUnknown"},
      {0x80260000, "BadSessionClosed"},
      {0x801A0000, "BadCertificateUntrusted"},
      {0x80120000, "BadCertificateInvalid"},
      {0x80140000, "BadCertificateTimeInvalid"},
      {0x801D0000, "BadCertificateRevoked"},
      {0x80AC0000, "BadConnectionRejected"},
      {0x408F0000, "UncertainNoCommunicationLastUsableValue"},
      {0x00960000, "GoodLocalOverride"},
      {0x80340480, "BadNodeIdUnknown"},  // info bits do not change the name
      {0x40000000, "Uncertain"},
      {0x40FF0000, "Uncertain"},  // not published: its class
      {0x80FE0000, "Bad"},
      {0x00FE0000, "Good"},
  };
  // The names are C strings, so the text is compared and not the pointer; std::hex prints a
  // failing code the way the table writes it.
  for (const auto& c : cases) EXPECT_STREQ(StatusCode(c.code).name(), c.name) << std::hex << c.code;
  EXPECT_TRUE(StatusCode(0x40920000).isUncertain());
  EXPECT_TRUE(status::BadTimeout.isBad());
  EXPECT_TRUE(status::Good.isGood());
}

TEST(DateTimeFields, BreaksDownAndBuildsUp) {
  const struct {
    DateTimeStruct fields;
    int64_t unixMs;
  } cases[] = {
      {{0, 0, 123, 30, 45, 13, 29, 2, 2024}, 1709214330123}, {{0, 0, 0, 0, 0, 0, 1, 1, 1970}, 0},
      {{0, 0, 999, 59, 59, 23, 31, 12, 1969}, -1},           {{0, 0, 0, 0, 0, 0, 1, 1, 1601}, -11644473600000},
      {{0, 0, 0, 0, 0, 0, 1, 3, 2100}, 4107542400000},
  };
  // The rows are the edges of the calendar code: a leap day, the zero of both epochs, and 1 March
  // 2100, which follows 28 February because 2100 is no leap year. The row for -1 needs division
  // that rounds down: one millisecond before 1970 is 23:59:59.999 of the day before, not a
  // negative fraction of 1 January.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unixMs);
    const DateTime t = DateTime::fromUnixMilliseconds(c.unixMs);
    const DateTimeStruct s = t.toStruct();
    EXPECT_EQ(s.year, c.fields.year);
    EXPECT_EQ(s.month, c.fields.month);
    EXPECT_EQ(s.day, c.fields.day);
    EXPECT_EQ(s.hour, c.fields.hour);
    EXPECT_EQ(s.min, c.fields.min);
    EXPECT_EQ(s.sec, c.fields.sec);
    EXPECT_EQ(s.milliSec, c.fields.milliSec);
    EXPECT_EQ(DateTime::fromStruct(c.fields), t);
    EXPECT_EQ(t.toUnixMilliseconds(), c.unixMs);
  }
  // One tick is 100 ns, so 1234567 ticks are 123.4567 ms, which split into 123 ms, 456 us and 700
  // ns.
  const DateTimeStruct fine = DateTime{DateTime::kUnixEpoch + 1234567}.toStruct();
  EXPECT_EQ(fine.milliSec, 123);
  EXPECT_EQ(fine.microSec, 456);
  EXPECT_EQ(fine.nanoSec, 700);
  EXPECT_EQ(DateTime{0}.toStruct().year, 1601);
  // The offset is whole minutes within a day.
  const int64_t offset = localTimeUtcOffset();
  EXPECT_EQ(offset % (60 * DateTime::kTicksPerSecond), 0);
  // The sign depends on the time zone of the machine that runs the test, so the bound is put on
  // the magnitude.
  EXPECT_LT(std::abs(offset), 24 * 3600 * DateTime::kTicksPerSecond);
}

TEST(DateTimeFields, FarEndAndFieldsPastTheirEnds) {
  const DateTimeStruct last = DateTime{INT64_MAX}.toStruct();  // 30828-09-14 02:48:05.477
  EXPECT_EQ(last.year, 30828);
  EXPECT_EQ(last.month, 9);
  EXPECT_EQ(last.day, 14);
  EXPECT_EQ(last.hour, 2);
  EXPECT_EQ(last.milliSec, 477);
  // Gives midnight of the date, so that the comparisons below depend on how day and month carry
  // over and on nothing else.
  const auto at = [](uint16_t day, uint16_t month, int16_t year) {
    return DateTime::fromStruct({0, 0, 0, 0, 0, 0, day, month, year});
  };
  // February 2023 has 28 days, so day 31 runs three days into March. In the same way month 13
  // becomes January of the next year and month 0 December of the year before.
  EXPECT_EQ(at(31, 2, 2023), at(3, 3, 2023));
  EXPECT_EQ(at(1, 13, 2023), at(1, 1, 2024));
  EXPECT_EQ(at(1, 0, 2024), at(1, 12, 2023));

  // The wire's lowest values lie further back than ticks since 1970 hold:
  // they count as the earliest time that can be given.
  for (int64_t ticks : {INT64_MIN, INT64_MIN + DateTime::kUnixEpoch - 1}) {
    // Taking kUnixEpoch off either value would overflow: the second one is the highest for which
    // this holds, since it would land exactly one below INT64_MIN.
    const DateTimeStruct first = DateTime{ticks}.toStruct();
    EXPECT_EQ(first.year, -27258) << ticks;
    EXPECT_LT(first.milliSec, 1000) << ticks;
    // The division cuts towards zero and the smallest value is no multiple of a millisecond, so
    // the extra -1 turns the result into one rounded down.
    EXPECT_EQ(DateTime{ticks}.toUnixMilliseconds(), INT64_MIN / DateTime::kTicksPerMillisecond - 1) << ticks;
  }
}

TEST(Names, ByteStringNodeIdsInBase64) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", "b="}, {"a", "b=YQ=="}, {"abc", "b=YWJj"}, {"abcd", "b=YWJjZA=="}, {std::string("\xff\xfe\0", 3), "b=//4A"},
  };
  // The lengths 1, 3 and 4 cover two padding signs, none, and a second group. The last row passes
  // its length because its final zero byte would otherwise end the string. Namespace 0 is left out
  // of the text, hence no ns= in front.
  for (const auto& c : cases) EXPECT_EQ(NodeId::makeByteString(0, c.bytes).toString(), c.text) << c.text;
}

TEST(Names, LogLevelsCategoriesTypesAndNodeIds) {
  EXPECT_STREQ(logLevelName(LogLevel::Warning), "warn");
  EXPECT_STREQ(logLevelName(LogLevel::Fatal), "fatal");
  EXPECT_STREQ(logCategoryName(LogCategory::SecureChannel), "channel");
  EXPECT_STREQ(logCategoryName(LogCategory::SecurityPolicy), "securitypolicy");
  EXPECT_STREQ(builtinTypeName(BuiltinType::LocalizedText), "LocalizedText");
  EXPECT_STREQ(builtinTypeName(Variant(2.5).type()), "Double");
  EXPECT_STREQ(applicationTypeName(ApplicationType::DiscoveryServer), "DISCOVERYSERVER");
  EXPECT_STREQ(messageSecurityModeName(MessageSecurityMode::SignAndEncrypt), "SignAndEncrypt");
  // A mode outside the enum, as a peer could send it, must still give a printable name.
  EXPECT_STREQ(messageSecurityModeName(static_cast<MessageSecurityMode>(9)), "Invalid");

  EXPECT_EQ(NodeId::makeNumeric(0, 84).toString(), "i=84");
  EXPECT_EQ(NodeId::makeString(2, "Plant.T").toString(), "ns=2;s=Plant.T");
  EXPECT_EQ(NodeId::makeByteString(1, "ab").toString(), "ns=1;b=YWI=");
  EXPECT_EQ(NodeId::makeGuid(1, Guid{0x72962B91, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}})
                .toString(),
            "ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63");
  EXPECT_TRUE(NodeId().isNull());
  EXPECT_FALSE(NodeId::makeString(0, "x").isNull());
  // The kind of identifier is part of the comparison: the same namespace and the same byte do not
  // make a string id equal to a byte string id.
  EXPECT_NE(NodeId::makeString(1, "x"), NodeId::makeByteString(1, "x"));

  Variant array(std::vector<uint16_t>{1, 2, 3});
  EXPECT_TRUE(array.isArray());
  EXPECT_FALSE(array.isScalar());
  EXPECT_EQ(array.arrayLength(), 3u);
  EXPECT_EQ(array.type(), BuiltinType::UInt16);
  Variant scalar(uint16_t{1});
  EXPECT_TRUE(scalar.isScalar());
  // A scalar reports length 0, not 1, so the length alone does not tell it from an empty array.
  EXPECT_EQ(scalar.arrayLength(), 0u);
  // Access is by exact type: a uint16_t asked for as int16_t gives a null pointer and no
  // conversion.
  EXPECT_EQ(scalar.scalar<int16_t>(), nullptr);
}

}  // namespace
}  // namespace qiro::opcua
