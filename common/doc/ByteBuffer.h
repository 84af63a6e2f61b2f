// Growable byte buffer of the document writer: always zero-terminated.
#pragma once

#include <cstdint>
#include <string_view>

namespace qiro {

struct ByteBuffer {
  uint8_t* data = nullptr;  // malloc block
  uint64_t capacity = 0;    // bytes allocated
  uint64_t length = 0;      // bytes of content plus one (0 only without a block)

  // Allocates 4096 bytes holding an empty content.
  ByteBuffer();
  ~ByteBuffer() { Free(); }
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Each append returns nonzero on success and 0 when memory runs out (the
  // content is then unchanged). The capacity doubles, from 4096, until
  // content and terminator fit.
  // Null `bytes` appends `count` zero bytes.
  int Append(const void* bytes, uint64_t count);
  // UTF-16 code units, little-endian; followed by two zero bytes.
  int AppendText(std::u16string_view text);
  // UTF-8 form of `count` units (count < 0: up to the terminator).
  int AppendUtf8(const char16_t* text, int64_t count);
  void Free();

  uint64_t ContentSize() const { return length > 0 ? length - 1 : 0; }
  std::string_view Content() const { return {reinterpret_cast<const char*>(data), static_cast<size_t>(ContentSize())}; }

 private:
  bool Reserve(uint64_t contentBytes, uint64_t terminatorBytes);
};

}  // namespace qiro
