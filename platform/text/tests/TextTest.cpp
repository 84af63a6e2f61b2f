/*
 * Pins the behaviour of the text kit one function group at a time: both Unicode conversions, the
 * Windows-1251 code page, case-insensitive comparison, character classes, number parsing and
 * number formatting. The larger groups run a table of inputs and expected results through one
 * loop. The ANSI code page is process-wide and outlives a test, so the test that changes it puts
 * UTF-8 back. Windows-1251 is also compared with iconv, so that a mistake in the kit's own table
 * cannot confirm itself.
 */
#include "platform/text/Text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <climits>
#include <cstdint>
#include <string>

namespace qiro::text {
namespace {

constexpr char16_t R = 0xFFFD;

// The number of R in a result matters as much as their place. A lead byte and the continuations
// that may legally follow it share one replacement, so E2 82 before 'A' gives a single R, while E0
// 80 80 gives three because 80 may not follow E0.
TEST(Utf8ToUtf16, DecodesValidAndReplacesInvalidSequences) {
  struct Case {
    std::string in;
    u16 out;
  };
  const Case cases[] = {
      {"abc", u"abc"},
      {std::string("a\0b", 3), u16(u"a\0b", 3)},
      {"\xC3\xA9", u"\u00E9"},
      {"\xD0\x9F\xD1\x80", u"\u041F\u0440"},
      {"\xEF\xBF\xBD", {R}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"\x80", {R}},  // stray continuation
      {"\xFF"
       "a",
       {R, u'a'}},                         // byte never used
      {"\xC0\x80", {R, R}},                // overlong lead
      {"\xE0\x80\x80", {R, R, R}},         // overlong 3-byte
      {"\xED\xA0\x80", {R, R, R}},         // encoded surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
      {"\xE2\x82"
       "A",
       {R, u'A'}},            // truncated, resumes
      {"\xF0\x9F\x98", {R}},  // truncated at end
      {"\xC3", {R}},
      {"\xC3\xC3\xA9", {R, 0x00E9}},
  };
  // The length is printed instead of the text, as the inputs include a NUL and broken UTF-8.
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

// A high surrogate without its partner costs one replacement and the unit after it is still read:
// D83D 'a' gives EF BF BD, then 'a'. A pair in the wrong order counts as two lone units.
TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
  struct Case {
    u16 in;
    std::string out;
  };
  const Case cases[] = {
      {u"abc", "abc"},
      {u"\u041F", "\xD0\x9F"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{0xD83D, u'a'},
       "\xEF\xBF\xBD"
       "a"},
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(Utf8ToUtf16, EveryCodePointRoundTrips) {
  u16 all;
  // Takes each value below 0x10000 and a sample in steps of 97 above it.
  for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
    // A lone surrogate would come back as U+FFFD and break the equality.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      // Splits the 20 bits above 0x10000 into a pair: for U+1F600 the rest is 0xF600, so the units
      // are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

// The system's iconv tables are an independent reference for Windows-1251;
// they leave 0x98 unassigned, which we map to U+0098.
char16_t IconvCp1251(unsigned char b) {
  // Naming the byte order keeps iconv from writing a byte order mark before the character.
  iconv_t cd = iconv_open("UTF-16LE", "CP1251");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(b)};
  unsigned char out[4] = {};
  // iconv moves the pointers it is given, so it gets its own while `out` still marks the start of
  // the result.
  char* pin = in;
  char* pout = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
  iconv_close(cd);
  // A byte that iconv rejects yields 0. Otherwise two little-endian bytes are joined: 0xC0 gives
  // 10 04, hence 0x0410.
  return rc == static_cast<size_t>(-1) ? 0 : static_cast<char16_t>(out[0] | (out[1] << 8));
}

TEST(Windows1251, AllBytesRoundTripAndMatchTheReferenceTable) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const u16 text = BytesToUtf16(bytes, CodePage::Windows1251);
  // Fatal on failure, because the checks below index `text` up to 255.
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(Utf16ToBytes(text, CodePage::Windows1251), bytes);
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;
    EXPECT_EQ(text[b], IconvCp1251(static_cast<unsigned char>(b))) << "byte " << b;
  }
  EXPECT_EQ(text[0x98], 0x0098);
  // 0xC0 to 0xFF run in step with U+0410 to U+044F, 0x3F apart at both ends; the letter at 0xA8
  // lies outside that run.
  EXPECT_EQ(text[0xC0], 0x0410);
  EXPECT_EQ(text[0xFF], 0x044F);
  EXPECT_EQ(text[0xA8], 0x0401);
}

// A surrogate pair counts as one character, so U+1F600 yields one '*' and not two.
TEST(Windows1251, CharactersWithoutByteBecomeTheDefaultChar) {
  EXPECT_EQ(Utf16ToBytes(u"a\u4E00b", CodePage::Windows1251), "a?b");
  EXPECT_EQ(Utf16ToBytes(u"\U0001F600", CodePage::Windows1251, '*'), "*");
  EXPECT_EQ(Utf16ToBytes(u16{0xD800}, CodePage::Windows1251), "?");
}

TEST(AnsiCodePage, DefaultsToUtf8AndFollowsTheSetting) {
  // Holds only if nothing earlier in the process has left another setting behind.
  EXPECT_EQ(GetAnsiCodePage(), CodePage::Utf8);
  EXPECT_EQ(AnsiToUtf16("\xD0\x9F"), u"\u041F");
  SetAnsiCodePage(CodePage::Windows1251);
  EXPECT_EQ(AnsiToUtf16("\xCF\xF0"), u"\u041F\u0440");
  EXPECT_EQ(Utf16ToAnsi(u"\u041F\u0440"), "\xCF\xF0");
  // Later tests in this process rely on the default again.
  SetAnsiCodePage(CodePage::Utf8);
  EXPECT_EQ(Utf16ToAnsi(u"\u041F"), "\xD0\x9F");
}

// Order is decided on folded units, and a text that is a prefix of the other sorts first. '['
// (0x5B) sorts before 'A' because 'A' folds down to 0x61; folding to upper case would reverse the
// result.
TEST(CompareNoCase, FoldsLatinGreekAndCyrillic) {
  struct Case {
    u16 a, b;
    int sign;
  };
  const Case cases[] = {
      {u"Port", u"port", 0},
      {u"ConnectionParams", u"CONNECTIONPARAMS", 0},
      {u"\u00C4rger", u"\u00E4RGER", 0},                    // Latin-1
      {u"\u0141\u00F3d\u017A", u"\u0142\u00D3D\u0179", 0},  // Latin Extended-A
      {u"\u0178", u"\u00FF", 0},                            // Y diaeresis
      {u"\u041F\u0440\u0438\u0432\u0435\u0442", u"\u043F\u0420\u0418\u0412\u0415\u0422", 0},
      {u"\u0401\u043B\u043A\u0430", u"\u0451\u041B\u041A\u0410", 0},  // Io
      {u"\u0490\u0404\u0407\u0406", u"\u0491\u0454\u0457\u0456", 0},  // Ukrainian letters
      {u"\u03A3\u03BF\u03C6\u03AF\u03B1", u"\u03C3\u039F\u03A6\u038A\u0391", 0},
      {u"stra\u00DFe", u"STRASSE", 1},  // no multi-unit folding
      {u"a", u"b", -1},
      {u"B", u"a", 1},
      {u"ab", u"a", 1},
      {u"", u"a", -1},
      {u"", u"", 0},
      {u"\u0430", u"\u0431", -1},
      {u"z", u"\u0430", -1},  // ASCII against Cyrillic
      {u"[", u"A", -1},       // folded: '[' lies between the two letter ranges
  };
  for (const auto& c : cases) {
    const int r = CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign is promised.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0);
  }
}

// The limit counts units: "Layer1" and "LAYER2" agree over 5 and differ at the sixth. A text that
// ends before the limit sorts first, and a limit of 0 makes any two texts equal.
TEST(CompareNoCase, BoundedAndPrefixForms) {
  EXPECT_EQ(CompareNoCaseN(u"Layer1", u"LAYER2", 5), 0);
  EXPECT_LT(CompareNoCaseN(u"Layer1", u"LAYER2", 6), 0);
  EXPECT_GT(CompareNoCaseN(u"Layers", u"LAYER", 6), 0);
  EXPECT_EQ(CompareNoCaseN(u"abc", u"xyz", 0), 0);
  EXPECT_TRUE(StartsWithNoCase(u"ConnectionParams", u"connection"));
  EXPECT_TRUE(StartsWithNoCase(u"\u0421\u0435\u0440\u0432\u0435\u0440", u"\u0441\u0415\u0440"));
  EXPECT_FALSE(StartsWithNoCase(u"Conn", u"Connection"));
  EXPECT_EQ(ToLowerCopy(u"AbC\u0416\u0401"), u"abc\u0436\u0451");
}

TEST(Classification, LettersOfAnyScriptAndDigits) {
  // Wrapping the literal in u16 drops its terminating NUL, which a loop over the bare array would
  // also visit. U+0661 is a digit of another script: it passes here but fails IsDigit below.
  for (char16_t c : u16(u"aZ09\u00DF\u0416\u0451\u03A9\u05D0\u4E00\u0661")) EXPECT_TRUE(IsAlnum(c)) << int(c);
  for (char16_t c : u16(u"_-. !~/:@[`{\x7F\u2116\u00A0\uFFFD\u0301")) EXPECT_FALSE(IsAlnum(c)) << int(c);
  for (char16_t c : u16(u"@[`{")) EXPECT_FALSE(IsAlpha(c)) << int(c);
  EXPECT_TRUE(IsAlpha(u'\u0416'));
  EXPECT_FALSE(IsAlpha(u'5'));
  EXPECT_TRUE(IsDigit(u'7'));
  EXPECT_FALSE(IsDigit(u'\u0661'));
  for (char16_t c : u16(u" \t\r\n\v\f")) EXPECT_TRUE(IsSpace(c));
  EXPECT_FALSE(IsSpace(u'x'));
  // The upper case of U+00FF lies outside Latin-1, so the usual distance of 0x20 does not apply;
  // it would give U+00DF.
  EXPECT_EQ(ToUpper(u'\u00FF'), u'\u0178');
  EXPECT_EQ(ToUpper(u'\u0451'), u'\u0401');
  EXPECT_EQ(ToLower(u'\u0401'), u'\u0451');
  EXPECT_EQ(ToUpper(u'\u00DF'), u'\u00DF');
}

// `consumed` includes white space and sign, so "  -42" gives 5, and it goes on counting digits
// after the value has saturated. "0x" with no hex digit behind it is read as the number 0 and
// stops at the 'x', giving 1. Base 0 picks the base from the prefix: "0x10" is 16 and "010" is 8.
TEST(ParseInt32, FollowsWcstolWithA32BitLong) {
  struct Case {
    u16 in;
    int base;
    int32_t value;
    size_t consumed;
  };
  const Case cases[] = {
      {u"123", 10, 123, 3},
      {u"  -42", 10, -42, 5},
      {u"\t\n+7", 10, 7, 4},
      {u"12abc", 10, 12, 2},
      {u"abc", 10, 0, 0},
      {u"", 10, 0, 0},
      {u"-", 10, 0, 0},
      {u"  ", 10, 0, 0},
      {u"2147483647", 10, INT32_MAX, 10},
      {u"2147483648", 10, INT32_MAX, 10},
      {u"99999999999", 10, INT32_MAX, 11},
      {u"999999999999999999999999", 10, INT32_MAX, 24},
      {u"-2147483648", 10, INT32_MIN, 11},
      {u"-2147483649", 10, INT32_MIN, 11},
      {u"-99999999999", 10, INT32_MIN, 12},
      {u"0x1F", 10, 0, 1},
      {u"1F", 16, 31, 2},
      {u"0x1F", 16, 31, 4},
      {u"0X1f", 16, 31, 4},
      {u"0x", 16, 0, 1},
      {u"0xg", 16, 0, 1},
      {u"-0x10", 16, -16, 5},
      {u"7FFFFFFF", 16, INT32_MAX, 8},
      {u"0xFFFFFFFF", 16, INT32_MAX, 10},
      {u"0x0", 16, 0, 3},
      {u"0x10", 0, 16, 4},
      {u"010", 0, 8, 3},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a call that leaves it unwritten fails even where 0 is
    // due.
    size_t consumed = 99;
    EXPECT_EQ(ParseInt32(c.in, c.base, &consumed), c.value) << Utf16ToUtf8(c.in) << " base " << c.base;
    EXPECT_EQ(consumed, c.consumed) << Utf16ToUtf8(c.in) << " base " << c.base;
  }
}

TEST(ParseUInt32, FollowsWcstoul) {
  EXPECT_EQ(ParseUInt32(u"4294967295"), UINT32_MAX);
  EXPECT_EQ(ParseUInt32(u"4294967296"), UINT32_MAX);
  // Negation is modulo 2^32: 0 - 1 becomes 4294967295, which is a wrapped value and not
  // saturation.
  EXPECT_EQ(ParseUInt32(u"-1"), UINT32_MAX);
  EXPECT_EQ(ParseUInt32(u"-2"), UINT32_MAX - 1);
  EXPECT_EQ(ParseUInt32(u"0xFFFFFFFF", 16), 0xFFFFFFFFu);
  size_t consumed = 9;
  EXPECT_EQ(ParseUInt32(u"x", 10, &consumed), 0u);
  EXPECT_EQ(consumed, 0u);
}

TEST(ParseStrict, AcceptsOnlyAWholeNumber) {
  EXPECT_EQ(ParseInt64Strict(u"123"), 123);
  EXPECT_EQ(ParseInt64Strict(u"-5"), -5);
  EXPECT_EQ(ParseInt64Strict(u"+5"), 5);
  // The magnitude is one more than INT64_MAX, so it is valid only with the minus sign; the same
  // digits without it are refused below.
  EXPECT_EQ(ParseInt64Strict(u"-9223372036854775808"), INT64_MIN);
  for (const u16 bad : {u"", u"12a", u" 1", u"1 ", u"+", u"--1", u"+-1", u"9223372036854775808", u"\u0661"})
    EXPECT_FALSE(ParseInt64Strict(bad).has_value()) << Utf16ToUtf8(bad);

  EXPECT_EQ(ParseDoubleStrict(u"1.5"), 1.5);
  EXPECT_EQ(ParseDoubleStrict(u"-2e3"), -2000.0);
  EXPECT_EQ(ParseDoubleStrict(u"+.25"), 0.25);
  // Words such as "inf" and "nan" are refused, and so is a comma as decimal point.
  for (const u16 bad : {u"", u"abc", u"1,5", u"inf", u"nan", u"1.5x", u" 1", u"+-1", u"+"})
    EXPECT_FALSE(ParseDoubleStrict(bad).has_value()) << Utf16ToUtf8(bad);
}

TEST(Format, IntegersHexAndDoubles) {
  EXPECT_EQ(FormatInt(0), u"0");
  EXPECT_EQ(FormatInt(-5), u"-5");
  EXPECT_EQ(FormatInt(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(FormatUInt(UINT64_MAX), u"18446744073709551615");
  EXPECT_EQ(FormatHex(0), u"0");
  EXPECT_EQ(FormatHex(255), u"FF");
  EXPECT_EQ(FormatHex(255, 4), u"00FF");
  // The width is a minimum: longer values keep all their digits.
  EXPECT_EQ(FormatHex(0x1234, 2), u"1234");
  EXPECT_EQ(FormatHex(0xDEADBEEFu, 8), u"DEADBEEF");
  EXPECT_EQ(FormatDouble(0.1), u"0.1");
  EXPECT_EQ(FormatDouble(-2.5), u"-2.5");
  // Checks the round trip instead of the digits; 5e-324 is the smallest positive double.
  for (double v : {0.1 + 0.2, 1e300, -1.0 / 3, 5e-324}) EXPECT_EQ(ParseDoubleStrict(FormatDouble(v)), v);
}

}  // namespace
}  // namespace qiro::text
