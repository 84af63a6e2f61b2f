/*
 * Collects the document writer's output in one malloc block that grows by doubling. The append
 * methods first go through Reserve, which is where the block grows, then write over the old
 * terminator and put a new one after the content. Since length counts one terminator byte, new
 * content starts at length - 1. A failed Reserve leaves block and content as they were.
 */
#include "common/doc/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/text/Text.h"

namespace qiro {

namespace {
constexpr uint64_t kInitialCapacity = 4096;
}

// If malloc fails, the buffer stays without a block and the first append tries again through
// Reserve.
ByteBuffer::ByteBuffer() {
  data = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
  if (data) {
    capacity = kInitialCapacity;
    data[0] = 0;
    length = 1;
  }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      length(std::exchange(other.length, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data = std::exchange(other.data, nullptr);
    capacity = std::exchange(other.capacity, 0);
    length = std::exchange(other.length, 0);
  }
  return *this;
}

void ByteBuffer::Free() {
  std::free(data);
  data = nullptr;
  capacity = 0;
  length = 0;
}

bool ByteBuffer::Reserve(uint64_t contentBytes, uint64_t terminatorBytes) {
  const uint64_t content = ContentSize();
  // Subtracting from the maximum keeps the sum below from wrapping.
  if (contentBytes > std::numeric_limits<uint64_t>::max() - content - terminatorBytes) return false;
  const uint64_t needed = content + contentBytes + terminatorBytes;
  if (needed <= capacity) return true;
  uint64_t newCapacity = capacity ? capacity : kInitialCapacity;
  // With 4000 content bytes, 5000 more and one terminator, 9001 are needed: 4096 grows to 8192,
  // then 16384.
  while (newCapacity < needed) {
    if (newCapacity > std::numeric_limits<uint64_t>::max() / 2) return false;
    newCapacity *= 2;
  }
  if (newCapacity > std::numeric_limits<size_t>::max()) return false;
  auto* block = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(newCapacity)));
  // A failed realloc keeps the old block, so data is replaced only after this check.
  if (!block) return false;
  data = block;
  capacity = newCapacity;
  // A freed or moved-from buffer becomes a valid empty one here.
  if (length == 0) {
    data[0] = 0;
    length = 1;
  }
  return true;
}

int ByteBuffer::Append(const void* bytes, uint64_t count) {
  if (!Reserve(count, 1)) return 0;
  uint8_t* at = data + ContentSize();
  if (bytes)
    std::memcpy(at, bytes, static_cast<size_t>(count));
  else
    std::memset(at, 0, static_cast<size_t>(count));
  length += count;
  data[length - 1] = 0;
  return 1;
}

int ByteBuffer::AppendText(std::u16string_view text) {
  if (text.size() > std::numeric_limits<uint64_t>::max() / 2 || !Reserve(text.size() * 2, 2)) return 0;
  uint8_t* at = data + ContentSize();
  for (char16_t c : text) {
    *at++ = static_cast<uint8_t>(c & 0xFF);
    *at++ = static_cast<uint8_t>(c >> 8);
  }
  length += text.size() * 2;
  data[length - 1] = 0;
  // This second zero lies outside length: "AB" in an empty buffer gives length 5, with zeros at 4
  // and 5.
  data[length] = 0;
  return 1;
}

int ByteBuffer::AppendUtf8(const char16_t* text, int64_t count) {
  // Nothing to add, but a missing block is still allocated.
  if (!text || count == 0) return Reserve(0, 1) ? 1 : 0;
  const std::u16string_view units =
      count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
  const std::string utf8 = text::Utf16ToUtf8(units);
  return Append(utf8.data(), utf8.size());
}

}  // namespace qiro
