// Slabs for the nodes and strings of a document as the reader makes it.
// A large document is millions of small pieces; from slabs they cost a bump
// of a pointer each, and a read document goes back to the system slab by
// slab instead of block by block through the C heap (which would also keep
// the freed blocks until trimmed).
//
// Every piece holds its slab until released, from any thread; a slab is
// unmapped when its last piece goes, so nodes moved into another document
// stay valid. Internal to common/doc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qiro::docarena {

// Slabs are this size and aligned to it: a piece finds its slab by masking.
constexpr size_t kSlabBytes = size_t{1} << 20;
// Larger pieces come from the C heap.
constexpr size_t kMaxPieceBytes = kSlabBytes / 16;

struct Slab;

// Hands out pieces of the slab it fills; not thread safe (one reader).
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // 8-aligned, uninitialised; null when `bytes` exceeds kMaxPieceBytes or no
  // slab can be mapped (the caller then uses the C heap).
  void* Allocate(size_t bytes);

 private:
  void Retire();

  Slab* slab_ = nullptr;
  size_t used_ = 0;     // bytes of slab_ handed out, its header included
  int64_t pieces_ = 0;  // pieces handed out of slab_
};

// Gives up pieces (`bytes` long, for the sanitizer's bookkeeping) of one or
// more slabs; consecutive pieces of the same slab cost one atomic update.
class ReleaseBatch {
 public:
  ReleaseBatch() = default;
  ReleaseBatch(const ReleaseBatch&) = delete;
  ReleaseBatch& operator=(const ReleaseBatch&) = delete;
  ~ReleaseBatch() { Flush(); }

  void Release(void* piece, size_t bytes);
  void Flush();

 private:
  Slab* slab_ = nullptr;
  int64_t count_ = 0;
};

// One piece given up at once.
void Release(void* piece, size_t bytes);

// Slabs mapped at this moment (for tests).
int64_t LiveSlabs();

}  // namespace qiro::docarena
