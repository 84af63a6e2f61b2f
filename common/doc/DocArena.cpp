/*
 * Maps slabs aligned to their size, cuts pieces from them by moving an offset, and unmaps a slab
 * when its last hold goes. While an arena fills a slab it counts pieces in a plain member;
 * releases subtract from the slab's atomic count at once, so that count runs below the hold until
 * Retire adds the pieces handed out and takes the hold away in one step.
 */
#include "common/doc/DocArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QIRO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QIRO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QIRO_POISON(p, n) ((void)(p), (void)(n))
#define QIRO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qiro::docarena {

// Pieces out plus, while an arena fills the slab, kFillingHold: the count
// cannot reach 0 before the arena settles how many pieces it handed out.
struct Slab {
  std::atomic<int64_t> holds;
};

namespace {

constexpr int64_t kFillingHold = int64_t{1} << 40;
constexpr size_t kHeaderBytes = 16;
static_assert(sizeof(Slab) <= kHeaderBytes);

std::atomic<int64_t> g_liveSlabs{0};

bool Aligned(void* p) { return (reinterpret_cast<uintptr_t>(p) & (kSlabBytes - 1)) == 0; }

// A mapping of kSlabBytes at a multiple of kSlabBytes. New mappings mostly
// land right below the previous one, hence aligned already; otherwise twice
// the size is mapped and cut to the aligned part.
void* MapAligned() {
  constexpr int kProt = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  void* p = ::mmap(nullptr, kSlabBytes, kProt, kFlags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (Aligned(p)) return p;
  ::munmap(p, kSlabBytes);
  auto* raw = static_cast<char*>(::mmap(nullptr, 2 * kSlabBytes, kProt, kFlags, -1, 0));
  if (raw == MAP_FAILED) return nullptr;
  // Distance from raw up to the next slab boundary; the outer mask turns a whole slab into 0 when
  // raw is aligned. With raw 0x30000 past a boundary, head is 0xD0000.
  const size_t head = (kSlabBytes - (reinterpret_cast<uintptr_t>(raw) & (kSlabBytes - 1))) & (kSlabBytes - 1);
  if (head > 0) ::munmap(raw, head);
  ::munmap(raw + head + kSlabBytes, kSlabBytes - head);
  return raw + head;
}

Slab* NewSlab() {
  void* p = MapAligned();
  if (!p) return nullptr;
  g_liveSlabs.fetch_add(1, std::memory_order_relaxed);
  QIRO_UNPOISON(p, kHeaderBytes);
  QIRO_POISON(static_cast<char*>(p) + kHeaderBytes, kSlabBytes - kHeaderBytes);
  return new (p) Slab{kFillingHold};
}

void Settle(Slab* slab, int64_t change) {
  // fetch_add returns the old count, so the sum is the new one and a single thread sees it reach
  // 0. Acquire-release order puts the other threads' use of their pieces before the unmapping.
  if (slab->holds.fetch_add(change, std::memory_order_acq_rel) + change != 0) return;
  slab->~Slab();
  QIRO_UNPOISON(slab, kSlabBytes);
  ::munmap(slab, kSlabBytes);
  g_liveSlabs.fetch_sub(1, std::memory_order_relaxed);
}

Slab* SlabOf(void* piece) { return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(piece) & ~(kSlabBytes - 1)); }

}  // namespace

Arena::~Arena() { Retire(); }

void Arena::Retire() {
  // With 5 pieces handed out and 2 released already, holds is kFillingHold - 2; adding 5 -
  // kFillingHold leaves 3.
  if (slab_) Settle(slab_, pieces_ - kFillingHold);
  slab_ = nullptr;
}

void* Arena::Allocate(size_t bytes) {
  // 13 becomes 16; a size within 7 of the maximum wraps to 0 and is refused below.
  bytes = (bytes + 7) & ~size_t{7};
  if (bytes == 0 || bytes > kMaxPieceBytes) return nullptr;
  if (!slab_ || used_ + bytes > kSlabBytes) {
    Retire();
    slab_ = NewSlab();
    if (!slab_) return nullptr;
    used_ = kHeaderBytes;
    pieces_ = 0;
  }
  void* piece = reinterpret_cast<char*>(slab_) + used_;
  used_ += bytes;
  ++pieces_;
  QIRO_UNPOISON(piece, bytes);
  return piece;
}

void ReleaseBatch::Release(void* piece, size_t bytes) {
  QIRO_POISON(piece, bytes);
  (void)bytes;
  Slab* slab = SlabOf(piece);
  if (slab != slab_) {
    Flush();
    slab_ = slab;
  }
  ++count_;
}

void ReleaseBatch::Flush() {
  if (slab_) Settle(slab_, -count_);
  slab_ = nullptr;
  count_ = 0;
}

void Release(void* piece, size_t bytes) {
  ReleaseBatch batch;
  batch.Release(piece, bytes);
}

int64_t LiveSlabs() { return g_liveSlabs.load(std::memory_order_relaxed); }

}  // namespace qiro::docarena
