#include "common/doc/ConfigString.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/doc/ArenaMade.h"

namespace qiro {

namespace {

constexpr int32_t kHeaderUnits = 4;  // capacity and length, two units each
// Set in the capacity field of a block that is an arena piece.
constexpr uint32_t kArenaBit = 0x80000000u;

int32_t* Header(ConfigString s) { return reinterpret_cast<int32_t*>(s) - 2; }

bool InArena(ConfigString s) { return (static_cast<uint32_t>(Header(s)[0]) & kArenaBit) != 0; }

size_t BlockBytes(int32_t capacity) { return static_cast<size_t>(capacity) * sizeof(char16_t); }

// A heap block of `capacity` units holding the arena string's text; the
// piece is given up. Null when memory runs out (the string stays).
void* MoveOutOfArena(ConfigString s, int32_t capacity) {
  void* block = std::malloc(BlockBytes(capacity));
  if (!block) return nullptr;
  const int32_t length = ConfigStringLength(s);
  std::memcpy(block, Header(s), BlockBytes(kHeaderUnits + length));
  docarena::Release(Header(s), BlockBytes(ConfigStringCapacity(s)));
  return block;
}

// Makes `s` the text in `block` (capacity units, flagged as the block's kind).
int32_t FillExact(ConfigString& s, void* block, uint32_t capacityField, const char16_t* text, int32_t count) {
  auto* header = static_cast<int32_t*>(block);
  header[0] = static_cast<int32_t>(capacityField);
  header[1] = count;
  auto* fresh = reinterpret_cast<char16_t*>(header) + kHeaderUnits;
  if (count > 0) std::memcpy(fresh, text, BlockBytes(count));
  fresh[count] = 0;
  ConfigStringFree(s);  // after the copy: the text may be the old string's
  s = fresh;
  return count;
}

bool ExactFits(const char16_t* text, int32_t& count) {
  if (!text || count < 0) count = 0;
  return count <= std::numeric_limits<int32_t>::max() - kHeaderUnits - 1;
}

int32_t TextLength(const char16_t* text) {
  int32_t n = 0;
  while (text[n] != 0 && n < std::numeric_limits<int32_t>::max()) ++n;
  return n;
}

}  // namespace

int32_t ConfigStringLength(ConfigString s) { return s ? Header(s)[1] : 0; }
int32_t ConfigStringCapacity(ConfigString s) {
  return s ? static_cast<int32_t>(static_cast<uint32_t>(Header(s)[0]) & ~kArenaBit) : 0;
}

const char16_t* ConfigStringText(ConfigString s) { return s ? s : u""; }

int32_t ConfigStringAppend(ConfigString& s, const char16_t* text, int32_t count) {
  if (!text)
    count = 0;
  else if (count < 0)
    count = TextLength(text);

  const int64_t oldLength = ConfigStringLength(s);
  const int64_t newLength = oldLength + count;
  // Growth to (N + 260) rounded down to 16 must stay within int32.
  if (newLength > std::numeric_limits<int32_t>::max() - 260) return 0;

  const int32_t capacity = ConfigStringCapacity(s);
  if (capacity < newLength + 5) {
    const auto newCapacity = static_cast<int32_t>((newLength + 260) & ~int64_t{15});
    // The text may lie inside the block that realloc is about to move.
    const auto at = reinterpret_cast<uintptr_t>(text);
    const bool aliased = s && at >= reinterpret_cast<uintptr_t>(s) && at < reinterpret_cast<uintptr_t>(s + oldLength);
    const ptrdiff_t aliasOffset = aliased ? text - s : 0;
    void* oldBlock = s ? static_cast<void*>(Header(s)) : nullptr;
    void* block = s && InArena(s) ? MoveOutOfArena(s, newCapacity) : std::realloc(oldBlock, BlockBytes(newCapacity));
    if (!block) return 0;
    auto* header = static_cast<int32_t*>(block);
    header[0] = newCapacity;
    if (!oldBlock) header[1] = 0;
    s = static_cast<char16_t*>(block) + kHeaderUnits;
    if (aliased) text = s + aliasOffset;
  }
  if (count > 0) std::memmove(s + oldLength, text, static_cast<size_t>(count) * sizeof(char16_t));
  s[newLength] = 0;
  Header(s)[1] = static_cast<int32_t>(newLength);
  return static_cast<int32_t>(newLength);
}

void ConfigStringFree(ConfigString& s) {
  if (!s) return;
  if (InArena(s))
    docarena::Release(Header(s), BlockBytes(ConfigStringCapacity(s)));
  else
    std::free(Header(s));
  s = nullptr;
}

size_t ConfigStringFreeInto(ConfigString& s, docarena::ReleaseBatch& batch) {
  if (!s) return 0;
  const size_t bytes = BlockBytes(ConfigStringCapacity(s));
  if (InArena(s))
    batch.Release(Header(s), bytes);
  else
    std::free(Header(s));
  s = nullptr;
  return bytes;
}

int32_t ConfigStringSet(ConfigString& s, const char16_t* text, int32_t count) {
  // Built aside first: the new text may be the old one (a value set from itself).
  ConfigString fresh = nullptr;
  const int32_t length = ConfigStringAppend(fresh, text, count);
  ConfigStringFree(s);
  s = fresh;
  return length;
}

int32_t ConfigStringSetExact(ConfigString& s, const char16_t* text, int32_t count) {
  if (!ExactFits(text, count)) return 0;
  const int32_t capacity = count + kHeaderUnits + 1;
  void* block = std::malloc(BlockBytes(capacity));
  if (!block) return 0;
  return FillExact(s, block, static_cast<uint32_t>(capacity), text, count);
}

int32_t ConfigStringSetExactIn(docarena::Arena& arena, ConfigString& s, const char16_t* text, int32_t count) {
  if (!ExactFits(text, count)) return 0;
  const int32_t capacity = count + kHeaderUnits + 1;
  void* piece = arena.Allocate(BlockBytes(capacity));
  if (!piece) return ConfigStringSetExact(s, text, count);
  return FillExact(s, piece, static_cast<uint32_t>(capacity) | kArenaBit, text, count);
}

}  // namespace qiro
