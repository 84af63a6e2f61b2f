// A 16-bit key to int map as four levels of 16-way blocks (bits 12-15,
// 8-11, 4-7, 0-3): the string and dialog lookups of a module's language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiro::admin {

class LangTable {
 public:
  static constexpr int32_t kNone = -1;

  // 256 bytes with the first-level block at index 2.
  LangTable();

  // A repeated key replaces the earlier value.
  void Set(uint16_t key, int32_t value);
  // kNone when the key has no value.
  int32_t Get(uint16_t key) const;

  // The array's header: ints in use and capacity in bytes.
  int32_t UsedInts() const { return ints_[0]; }
  int32_t CapacityBytes() const { return ints_[1]; }

 private:
  // Index of a new zero-filled block (leaf blocks: kNone-filled); the
  // capacity doubles first when it is below 4 * used + 64 bytes.
  int32_t AllocBlock(bool leaf);

  std::vector<int32_t> ints_;
};

}  // namespace qiro::admin
