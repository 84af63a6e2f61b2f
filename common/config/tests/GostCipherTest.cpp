#include "common/config/GostCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "common/config/PasswordScramble.h"

namespace qiro {
namespace {

using Block = std::array<uint8_t, 8>;

// Published vector of the same 64-bit cipher with the "param-Z" S-box:
// key ffeeddcc...fcfdfeff, plaintext fedcba9876543210 -> 4ee901e5c2d8ca3d.
// That description writes blocks and key words big-endian; the reference
// layout here reads little-endian words with N1 first, so a block is the
// vector's eight bytes in reverse order and key word i is its i-th 32 bits.
constexpr GostSBox kParamZ = {{
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
}};
constexpr GostKey kVectorKey = {0xffeeddcc, 0xbbaa9988, 0x77665544, 0x33221100,
                                0xf0f1f2f3, 0xf4f5f6f7, 0xf8f9fafb, 0xfcfdfeff};

Block Reversed(Block b) {
  std::reverse(b.begin(), b.end());
  return b;
}

TEST(GostCipher, MatchesPublishedVector) {
  const GostCipher cipher{InitGostTables(kParamZ), kVectorKey};
  const Block plain = Reversed({0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10});
  const Block expected = Reversed({0x4e, 0xe9, 0x01, 0xe5, 0xc2, 0xd8, 0xca, 0x3d});

  Block out{};
  GostEncryptBlock(cipher, plain.data(), out.data());
  EXPECT_EQ(out, expected);

  GostDecryptBlock(cipher, out.data(), out.data());  // in place
  EXPECT_EQ(out, plain);
}

TEST(GostCipher, ExpandedTablesPairRows) {
  const GostTables t = InitGostTables(kParamZ);
  // Byte 0xA3: high nibble through the higher row, low nibble through the lower.
  EXPECT_EQ(t.k87[0xA3], kParamZ[7][0xA] << 4 | kParamZ[6][3]);
  EXPECT_EQ(t.k65[0xA3], kParamZ[5][0xA] << 4 | kParamZ[4][3]);
  EXPECT_EQ(t.k43[0xA3], kParamZ[3][0xA] << 4 | kParamZ[2][3]);
  EXPECT_EQ(t.k21[0xA3], kParamZ[1][0xA] << 4 | kParamZ[0][3]);
}

TEST(GostCipher, ProgramTablesAreTheVerifiedOnes) {
  // The scrambler's own S-box is the one the published vector checks.
  EXPECT_EQ(PasswordScrambler::BuiltInSBox(), kParamZ);
}

}  // namespace
}  // namespace qiro
