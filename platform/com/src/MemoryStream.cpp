/*
 * Provides an in-memory IStream and the CreateStreamOnHGlobal function that hands it out. Read,
 * Write, Seek and CopyTo share one position, which may lie beyond the end of the data; reads there
 * return nothing and writes fill the gap. Size is capped at kMaxSize, and failed allocations come
 * back as STG_E_MEDIUMFULL instead of exceptions.
 */
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"
#include "platform/com/Stream.h"

namespace qiro::com {
namespace {

// A stream over a byte vector that grows on writes past its end.
class MemoryStream final : public ComObject<IStream> {
 public:
  HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    // Without the comparison, a position past the end would make the subtraction wrap to a huge
    // count.
    size_t available = pos_ < data_.size() ? data_.size() - size_t(pos_) : 0;
    size_t n = std::min<size_t>(bytes, available);
    if (n) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = ULONG(n);
    // A short read, including one at the end, is S_FALSE and not an error.
    return n == bytes ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    if (written) *written = 0;
    // Cannot wrap: Seek keeps the position within the positive int64 range, and bytes has 32 bits.
    uint64_t end = pos_ + bytes;
    if (end > kMaxSize) return STG_E_MEDIUMFULL;
    try {
      // New bytes are zero. With 4 bytes stored and the position at 10, writing 2 gives size 12
      // with bytes 4 to 9 zero.
      if (end > data_.size()) data_.resize(size_t(end));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    if (bytes) std::memcpy(data_.data() + pos_, buffer, bytes);
    pos_ = end;
    if (written) *written = bytes;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = int64_t(pos_); break;
      case STREAM_SEEK_END: base = int64_t(data_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    int64_t target;
    // Rejects overflow and targets before the start, leaving the position alone: with 10 bytes,
    // moving -11 from the end gives -1.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = uint64_t(target);  // past the end is allowed; a write fills the gap with zeros
    if (newPosition) newPosition->QuadPart = pos_;
    return S_OK;
  }

  // The position does not follow the size, so after shrinking it can lie past the end.
  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if (newSize.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    try {
      data_.resize(size_t(newSize.QuadPart));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    size_t available = pos_ < data_.size() ? data_.size() - size_t(pos_) : 0;
    size_t n = size_t(std::min<uint64_t>(bytes.QuadPart, available));
    ULONG done = 0;
    // Write takes a 32-bit count, hence the clamp. With nothing to copy the target is not called.
    HRESULT hr = n ? target->Write(data_.data() + pos_, ULONG(std::min<size_t>(n, UINT32_MAX)), &done) : S_OK;
    // Advances by what the target reported as written, even when it also returned an error.
    pos_ += done;
    if (read) read->QuadPart = done;
    if (written) written->QuadPart = done;
    return hr;
  }

  // Writes go straight to the vector, so there is nothing to commit or revert.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = data_.size();
    return S_OK;
  }

  HRESULT Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    // The clone gets its own copy of the bytes (on Windows it shares them).
    auto clone = Make<MemoryStream>();
    // Copying the position too lets the clone continue from the same place; afterwards the two
    // move independently.
    clone->data_ = data_;
    clone->pos_ = pos_;
    *copy = clone.Detach();
    return S_OK;
  }

 private:
  static constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();
  std::vector<uint8_t> data_;
  uint64_t pos_ = 0;
};

}  // namespace
}  // namespace qiro::com

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (memory) return E_INVALIDARG;  // only streams on their own block
  *stream = qiro::com::Make<qiro::com::MemoryStream>().Detach();
  return S_OK;
}
