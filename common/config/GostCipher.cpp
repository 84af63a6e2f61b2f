/*
 * Expands the S-box into byte tables, then runs each block through four passes over the eight key
 * words. Encryption and decryption share the pass and differ only in how many run in ascending
 * order.
 */
#include "common/config/GostCipher.h"

#include "common/config/LittleEndian.h"

namespace qiro {
namespace {

uint32_t Round(const GostTables& t, uint32_t x) {
  x = uint32_t(t.k87[x >> 24 & 255]) << 24 | uint32_t(t.k65[x >> 16 & 255]) << 16 | uint32_t(t.k43[x >> 8 & 255]) << 8 |
      t.k21[x & 255];
  return x << 11 | x >> 21;
}

// One pass over the key words in ascending or descending order, two rounds
// per step, alternating between the halves.
void Pass(const GostCipher& c, uint32_t& n1, uint32_t& n2, bool ascending) {
  for (int i = 0; i < 8; i += 2) {
    // Descending with i = 2 uses key words 5 and 4.
    const int a = ascending ? i : 7 - i;
    const int b = ascending ? i + 1 : 6 - i;
    n2 ^= Round(c.tables, n1 + c.key[a]);
    n1 ^= Round(c.tables, n2 + c.key[b]);
  }
}

}  // namespace

GostTables InitGostTables(const GostSBox& s) {
  GostTables t;
  for (int i = 0; i < 256; ++i) {
    const int hi = i >> 4, lo = i & 15;
    // For i = 0x3A, entry 3 of row 8 becomes the high nibble and entry 10 of row 7 the low one.
    t.k87[i] = uint8_t(s[7][hi] << 4 | s[6][lo]);
    t.k65[i] = uint8_t(s[5][hi] << 4 | s[4][lo]);
    t.k43[i] = uint8_t(s[3][hi] << 4 | s[2][lo]);
    t.k21[i] = uint8_t(s[1][hi] << 4 | s[0][lo]);
  }
  return t;
}

void GostEncryptBlock(const GostCipher& c, const uint8_t in[8], uint8_t out[8]) {
  uint32_t n1 = LoadLe32(in), n2 = LoadLe32(in + 4);
  for (int k = 0; k < 3; ++k) Pass(c, n1, n2, true);
  Pass(c, n1, n2, false);
  // Storing the halves swapped lets decryption undo the rounds with the same code, given the
  // reversed key order.
  StoreLe32(n2, out);
  StoreLe32(n1, out + 4);
}

void GostDecryptBlock(const GostCipher& c, const uint8_t in[8], uint8_t out[8]) {
  uint32_t n1 = LoadLe32(in), n2 = LoadLe32(in + 4);
  Pass(c, n1, n2, true);
  for (int k = 0; k < 3; ++k) Pass(c, n1, n2, false);
  StoreLe32(n2, out);
  StoreLe32(n1, out + 4);
}

}  // namespace qiro
