/*
 * Keeps the key tree in one int array whose links are indices, so they survive growth; Set
 * allocates the missing blocks on a key's path, and Get gives up at the first 0 link, which can't
 * be a block because index 0 is the header.
 */
#include "admin/lang/LangTable.h"

namespace qiro::admin {

namespace {
constexpr int32_t kBlock = 16;
constexpr int32_t kFirstBlock = 2;
constexpr int32_t kStartBytes = 256;

int32_t Nibble(uint16_t key, int level) { return (key >> (12 - 4 * level)) & 0xF; }
}  // namespace

LangTable::LangTable() : ints_(kStartBytes / 4, 0) {
  ints_[0] = kFirstBlock + kBlock;
  ints_[1] = kStartBytes;
}

int32_t LangTable::AllocBlock(bool leaf) {
  int32_t used = ints_[0];
  // With 50 ints used, 4 * 50 + 64 = 264 exceeds 256, so the capacity becomes 512 bytes.
  while (ints_[1] < 4 * used + 64) {
    ints_[1] *= 2;
    ints_.resize(static_cast<size_t>(ints_[1] / 4), 0);
  }
  for (int32_t i = 0; i < kBlock; ++i) ints_[static_cast<size_t>(used + i)] = leaf ? kNone : 0;
  ints_[0] = used + kBlock;
  return used;
}

void LangTable::Set(uint16_t key, int32_t value) {
  int32_t block = kFirstBlock;
  for (int level = 0; level < 3; ++level) {
    size_t slot = static_cast<size_t>(block + Nibble(key, level));
    if (ints_[slot] == 0) {
      int32_t next = AllocBlock(level == 2);
      // Stored by index after the call, since AllocBlock may move the array.
      ints_[slot] = next;
    }
    block = ints_[slot];
  }
  ints_[static_cast<size_t>(block + Nibble(key, 3))] = value;
}

int32_t LangTable::Get(uint16_t key) const {
  int32_t block = kFirstBlock;
  for (int level = 0; level < 3; ++level) {
    block = ints_[static_cast<size_t>(block + Nibble(key, level))];
    if (block == 0) return kNone;
  }
  return ints_[static_cast<size_t>(block + Nibble(key, 3))];
}

}  // namespace qiro::admin
