/*
 * Checks how the text of a key file becomes a cipher key and what is used when that fails. Parsing
 * is tested on strings first; then a fixture writes key files into its own folder and loads them.
 * A missing file and an unusable one both yield the built-in key, and the reported source tells
 * them apart.
 */
#include "common/config/ScrambleKey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qiro {
namespace {

namespace fs = std::filesystem;

constexpr char kKeyHex[] =
    "00112233445566778899aabbccddeeff"
    "0123456789ABCDEFfedcba9876543210";
// Each 8 digits are four bytes, lowest first: 00 11 22 33 becomes 0x33221100. Upper and lower case
// digits count alike.
constexpr GostKey kKey = {0x33221100, 0x77665544, 0xbbaa9988, 0xffeeddcc,
                          0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// White space is skipped wherever it stands; what remains must be exactly 64 hexadecimal digits.
TEST(ScrambleKey, ParsesHexDigits) {
  struct Case {
    std::string content;
    bool ok;
  } cases[] = {
      {kKeyHex, true},
      {std::string(" ") + kKeyHex + "\r\n", true},
      {"00112233 44556677 8899aabb ccddeeff\n0123456789ABCDEF fedcba9876543210\n", true},
      {std::string(kKeyHex).substr(1), false},  // 63 digits
      {std::string(kKeyHex) + "0", false},      // 65 digits
      {std::string(kKeyHex).replace(10, 1, "g"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto key = ParseScrambleKey(c.content);
    ASSERT_EQ(bool(key), c.ok) << c.content;
    if (key) {
      EXPECT_EQ(*key, kKey);
    }
  }
}

class ScrambleKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/qiro-key-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& content) {
    const std::string path = dir_ + "/key";
    // The unnamed stream closes at the end of the statement, so the content is written out before
    // the path is handed back.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

TEST_F(ScrambleKeyFile, SourceFollowsTheFile) {
  auto missing = LoadScrambleKey(dir_ + "/none");
  EXPECT_EQ(missing.source, ScrambleKeySource::BuiltIn);
  EXPECT_EQ(missing.key, PasswordScrambler::BuiltInKey());

  auto good = LoadScrambleKey(Write(kKeyHex));
  EXPECT_EQ(good.source, ScrambleKeySource::KeyFile);
  EXPECT_EQ(good.key, kKey);

  auto bad = LoadScrambleKey(Write("not a key"));
  EXPECT_EQ(bad.source, ScrambleKeySource::KeyFileUnusable);
  EXPECT_EQ(bad.key, PasswordScrambler::BuiltInKey());

  auto directory = LoadScrambleKey(dir_);
  EXPECT_EQ(directory.source, ScrambleKeySource::KeyFileUnusable);

  // White space in front of a key is allowed, so it is the size of the file that makes this one
  // unusable.
  auto oversized = LoadScrambleKey(Write(std::string(5000, ' ') + kKeyHex));
  EXPECT_EQ(oversized.source, ScrambleKeySource::KeyFileUnusable);
}

TEST_F(ScrambleKeyFile, PasswordsOfOneKeyDoNotDecodeUnderAnother) {
  const PasswordScrambler site(LoadScrambleKey(Write(kKeyHex)).key);
  const PasswordScrambler builtIn(PasswordScrambler::BuiltInKey());
  const std::u16string scrambled = site.Scramble(u"pw");
  std::u16string out;
  EXPECT_EQ(builtIn.Descramble(scrambled, out), DescrambleResult::Failed);
  EXPECT_EQ(site.Descramble(scrambled, out), DescrambleResult::Descrambled);
  EXPECT_EQ(out, u"pw");
}

}  // namespace
}  // namespace qiro
