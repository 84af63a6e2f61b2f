/*
 * Drives the password scrambler from both ends: passwords are scrambled and measured, and good,
 * plain, forged and damaged values are descrambled. Scrambled text is a 5-character marker
 * followed by 8-byte cipher blocks written out at 6 bits a character, and the tests reach into
 * each of these layers. The cases share one scrambler with the built-in key; a second key appears
 * where a mismatch is wanted. Output strings are often filled before a call, because a failure
 * must leave the caller's text as it was.
 */
#include "common/config/PasswordScramble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/Text.h"

namespace qiro {
namespace {

using text::U;

const PasswordScrambler& Builtin() {
  static const PasswordScrambler scrambler(PasswordScrambler::BuiltInKey());
  return scrambler;
}

// Cuts by length without looking at the marker. A value shorter than the marker would make substr
// throw, so callers pass scrambled text.
std::u16string Body(const std::u16string& scrambled) { return scrambled.substr(kScrambleMarker.size()); }

// Gives 0 for text that does not decode. No table row expects that size, so a decoding failure
// shows up as a failed comparison.
size_t BlockBytes(const std::u16string& scrambled) {
  auto bytes = DecodeScrambleText(Body(scrambled));
  return bytes ? bytes->size() : 0;
}

std::u16string Repeat(std::u16string_view unit, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

struct RoundTripCase {
  const char* name;
  std::u16string password;
  size_t blockBytes;
  // Shorter than the password where the 63-byte cut or an embedded zero applies.
  std::u16string decoded;
};

// Test names show the case, never the bytes of the record.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ScrambleRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ScrambleRoundTrip, BlockSizeAndDecodedText) {
  const auto& c = GetParam();
  const std::u16string scrambled = Builtin().Scramble(c.password);
  ASSERT_TRUE(HasScrambleMarker(scrambled));
  EXPECT_EQ(BlockBytes(scrambled), c.blockBytes);
  // 5 marker characters plus 96 for the largest block of 72 bytes.
  EXPECT_LE(scrambled.size(), 101u);

  // Filled beforehand so that the empty password shows that a success replaces old text even with
  // nothing.
  std::u16string out = u"stale";
  EXPECT_EQ(Builtin().Descramble(scrambled, out), DescrambleResult::Descrambled);
  EXPECT_EQ(out, c.decoded);
  EXPECT_EQ(Builtin().Scramble(c.password), scrambled) << "deterministic";
}

const std::u16string kCyrillic = U("Пароль");             // 12 UTF-8 bytes
const std::u16string kLongCyrillic = Repeat(U("Ж"), 40);  // 80 UTF-8 bytes
const std::u16string kEmoji = U("\xF0\x9F\x98\x80");      // 4 UTF-8 bytes, 2 units

// Block sizes follow from 8 header bytes, the UTF-8 text and one zero byte, rounded up to a
// multiple of 8: 7 bytes give 8+7+1 = 16, 8 bytes give 17 and so 24, 63 bytes give exactly 72.
// Longer text is cut to at most 63 bytes between characters: 61 letters plus a 4-byte character
// make 65, so that character goes as a whole, while 59 plus 4 just fit.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrambleRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", u"", 16, u""}, RoundTripCase{"SevenBytes", u"abcdefg", 16, u"abcdefg"},
                      RoundTripCase{"EightBytes", u"abcdefgh", 24, u"abcdefgh"},
                      RoundTripCase{"SixtyThreeBytes", Repeat(u"x", 63), 72, Repeat(u"x", 63)},
                      RoundTripCase{"SeventyAsciiCutTo63", Repeat(u"y", 70), 72, Repeat(u"y", 63)},
                      RoundTripCase{"Cyrillic", kCyrillic, 24, kCyrillic},
                      // 63 bytes would split the 32nd letter: the cut keeps 31 whole letters.
                      RoundTripCase{"CyrillicCutOnBoundary", kLongCyrillic, 72, Repeat(U("Ж"), 31)},
                      RoundTripCase{"FourByteCharCutWhole", Repeat(u"a", 61) + kEmoji, 72, Repeat(u"a", 61)},
                      RoundTripCase{"FourByteCharFits", Repeat(u"a", 59) + kEmoji, 72, Repeat(u"a", 59) + kEmoji},
                      RoundTripCase{"EmbeddedZeroEndsText", std::u16string(u"ab\0cd", 5), 16, u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrambleText, CharactersPerBlockSize) {
  // Six bits a character, rounded up: 16 bytes are 128 bits and need 22 characters, 24 bytes are
  // 192 bits and need exactly 32.
  const size_t expected[] = {22, 32, 43, 54, 64, 75, 86, 96};
  for (size_t i = 0; i < 8; ++i) {
    const std::vector<uint8_t> block(16 + 8 * i, 0xA5);
    EXPECT_EQ(EncodeScrambleText(block.data(), block.size()).size(), expected[i]) << block.size();
  }
}

TEST(ScrambleText, DecodeInvertsEncodeForEveryTailLength) {
  // Three bytes fill four characters, so lengths 0 to 10 meet the remainders 0, 1 and 2 several
  // times, and the empty input as well.
  for (size_t n = 0; n <= 10; ++n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(0x9D * (i + 1));
    const std::string encoded = EncodeScrambleText(bytes.data(), n);
    auto decoded = DecodeScrambleText(U(encoded));
    ASSERT_TRUE(decoded) << n;
    EXPECT_EQ(*decoded, bytes) << n;
  }
}

TEST(ScrambleText, LowestBitsFirst) {
  // 0x000001 -> values 1,0,0,0; one byte 0xFF -> 63 then 3.
  const uint8_t one[3] = {1, 0, 0};
  EXPECT_EQ(EncodeScrambleText(one, 3), "/...");
  const uint8_t ff[1] = {0xFF};
  EXPECT_EQ(EncodeScrambleText(ff, 1), "z1");
}

TEST(Scramble, KnownTextOfBuiltInKey) {
  // Files written by earlier installations must keep reading back: this pins
  // the S-box, key derivation, check word, block layout and alphabet.
  EXPECT_EQ(Builtin().Scramble(u"secret"), u"$qs3$nSyie5tikVaaJ5NUkwVWY.");
}

TEST(Descramble, MarkerInAnyCase) {
  const std::u16string body = Body(Builtin().Scramble(u"pw"));
  for (const char16_t* marker : {u"$qs3$", u"$QS3$", u"$Qs3$", u"$qS3$"}) {
    std::u16string out;
    EXPECT_EQ(Builtin().Descramble(marker + body, out), DescrambleResult::Descrambled) << text::Utf16ToUtf8(marker);
    EXPECT_EQ(out, u"pw");
  }
}

// Empty leaves the output alone, while Plain copies the value into it. The last row has a body of
// 22 characters, the length of a 16-byte block, and differs from scrambled text in one marker
// character, so the marker alone decides.
TEST(Descramble, PlainAndEmptyValues) {
  struct Case {
    std::u16string value;
    DescrambleResult result;
    std::u16string out;
  } cases[] = {
      {u"", DescrambleResult::Empty, u"keep"},
      {u"typed by hand", DescrambleResult::Plain, u"typed by hand"},
      {u"$qs", DescrambleResult::Plain, u"$qs"},
      {u"$qs4$abcdefghijklmnopqrstuv", DescrambleResult::Plain, u"$qs4$abcdefghijklmnopqrstuv"},
  };
  for (const auto& c : cases) {
    std::u16string out = u"keep";
    EXPECT_EQ(Builtin().Descramble(c.value, out), c.result);
    EXPECT_EQ(out, c.out);
  }
}

// Re-encrypts a genuine block with its length word replaced.
std::u16string ForgeLength(const std::u16string& scrambled, uint32_t length) {
  const GostCipher cipher{InitGostTables(PasswordScrambler::BuiltInSBox()), PasswordScrambler::BuiltInKey()};
  // Dereferenced without a check, so the argument must be text that decodes.
  auto block = *DecodeScrambleText(Body(scrambled));
  // Each 8-byte block is deciphered on its own and in place, so one block can be changed without
  // disturbing the next.
  for (size_t i = 0; i < block.size(); i += 8) GostDecryptBlock(cipher, &block[i], &block[i]);
  // The length is stored low byte first: 17 becomes 11 00 00 00 in hexadecimal.
  for (int i = 0; i < 4; ++i) block[i] = uint8_t(length >> (8 * i));
  for (size_t i = 0; i < block.size(); i += 8) GostEncryptBlock(cipher, &block[i], &block[i]);
  const std::string body = EncodeScrambleText(block.data(), block.size());
  return std::u16string(kScrambleMarker) + U(body);
}

TEST(Descramble, ForgedLengthWithinBlockIsRead) {
  // 24-byte block: 16 bytes behind the header; the text stops at its 0 byte.
  std::u16string out;
  EXPECT_EQ(Builtin().Descramble(ForgeLength(Builtin().Scramble(u"Secret-1"), 16), out), DescrambleResult::Descrambled);
  EXPECT_EQ(out, u"Secret-1");
  // A length of 4 gives three letters, since the count includes one byte for the closing zero.
  EXPECT_EQ(Builtin().Descramble(ForgeLength(Builtin().Scramble(u"Secret-1"), 4), out), DescrambleResult::Descrambled);
  EXPECT_EQ(out, u"Sec");
}

TEST(Descramble, TamperedTextFailsAndLeavesOutUntouched) {
  const std::u16string good = Builtin().Scramble(u"Secret-1");  // 24-byte block, 32 characters
  ASSERT_EQ(good.size(), 5u + 32u);
  auto replaced = [&](size_t pos, char16_t c) {
    std::u16string s = good;
    s[pos] = c;
    return s;
  };
  // Picks a letter other than the present one, so that the text really changes.
  const char16_t first = good[5] == u'A' ? u'B' : u'A';
  const PasswordScrambler otherKey({1, 2, 3, 4, 5, 6, 7, 8});
  // Removing one character leaves 31, that is 186 bits or 23 whole bytes; adding two makes 34, or
  // 25 whole bytes. Neither is a multiple of 8. A length of 17 is one more than the 16 bytes
  // behind the header.
  struct Case {
    const char* name;
    std::u16string value;
    const PasswordScrambler* scrambler;
  } cases[] = {
      {"marker only", u"$qs3$", &Builtin()},
      {"character outside alphabet", replaced(12, u'!'), &Builtin()},
      {"non-ASCII character", replaced(12, u'Ж'), &Builtin()},
      {"one character removed", good.substr(0, good.size() - 1), &Builtin()},
      {"two characters added", good + u"AA", &Builtin()},
      {"first block changed", replaced(5, first), &Builtin()},
      {"length word 0", ForgeLength(good, 0), &Builtin()},
      {"length word past block", ForgeLength(good, 17), &Builtin()},
      {"length word huge", ForgeLength(good, 0xFFFFFFFFu), &Builtin()},
      {"other key", good, &otherKey},
  };
  for (const auto& c : cases) {
    std::u16string out = u"keep";
    EXPECT_EQ(c.scrambler->Descramble(c.value, out), DescrambleResult::Failed) << c.name;
    EXPECT_EQ(out, u"keep") << c.name;
  }
}

TEST(ScrambleText, OnlyFirst255CharactersCount) {
  EXPECT_FALSE(DecodeScrambleText(std::u16string(254, u'.') + u"!!!"));  // the 255th is checked
  auto bytes = DecodeScrambleText(std::u16string(255, u'.') + u"!!!");
  ASSERT_TRUE(bytes);
  // 1530 bits hold 191 whole bytes; the 2 bits left over are dropped.
  EXPECT_EQ(bytes->size(), 255u * 6 / 8);
}

}  // namespace
}  // namespace qiro
