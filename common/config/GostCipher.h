// GOST 28147-89 block cipher core (64-bit blocks, 256-bit key, 32 rounds),
// laid out as the classic reference implementation: the S-box is expanded
// into four byte tables and blocks are two little-endian 32-bit words.
// Key and S-box are parameters so that the core can be checked against
// published test vectors.
#pragma once

#include <array>
#include <cstdint>

namespace qiro {

// Eight rows of sixteen 4-bit values; index 0 is row 1 (bits 0-3 of the
// round word), index 7 is row 8 (bits 28-31).
using GostSBox = std::array<std::array<uint8_t, 16>, 8>;
using GostKey = std::array<uint32_t, 8>;

struct GostTables {
  std::array<uint8_t, 256> k87{};  // rows 8 (high nibble) and 7 (low nibble)
  std::array<uint8_t, 256> k65{};
  std::array<uint8_t, 256> k43{};
  std::array<uint8_t, 256> k21{};
};

struct GostCipher {
  GostTables tables;
  GostKey key{};
};

GostTables InitGostTables(const GostSBox& sbox);

// Electronic-codebook on one 8-byte block; `in` and `out` may be the same.
// The output holds N2 then N1, as in the reference implementation.
void GostEncryptBlock(const GostCipher& cipher, const uint8_t in[8], uint8_t out[8]);
void GostDecryptBlock(const GostCipher& cipher, const uint8_t in[8], uint8_t out[8]);

}  // namespace qiro
