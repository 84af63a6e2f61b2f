/*
 * Implements the COM task allocator and BSTR strings over malloc, and reports each block gained or
 * lost to the live counters. The BSTR makers end in AllocBytes, which puts a hidden length in
 * front of the text; SysFreeString and the length functions step back from the text pointer to
 * reach it.
 */
#include "platform/com/Memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/src/Counters.h"

using qiro::com::detail::CountBstr;
using qiro::com::detail::CountTaskMem;

void* CoTaskMemAlloc(size_t bytes) {
  // malloc(0) may return null, which callers would read as out of memory.
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) CountTaskMem(+1);
  return p;
}

void* CoTaskMemRealloc(void* block, size_t bytes) {
  if (!block) return CoTaskMemAlloc(bytes);
  if (bytes == 0) {
    CoTaskMemFree(block);
    return nullptr;
  }
  // Still one block afterwards, so the counter stays as it is.
  return std::realloc(block, bytes);  // on failure the old block stays valid
}

void CoTaskMemFree(void* block) {
  if (!block) return;
  CountTaskMem(-1);
  std::free(block);
}

namespace {

// Layout: [uint32 byte length][UTF-16 text][NUL unit]. The prefix sits in an
// 8-byte slot so the text is aligned like any allocation would be.
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kSlot = 8;

BSTR AllocBytes(const void* data, size_t byteLength) {
  // Leaves room for the slot and terminator and keeps the length within its 32-bit prefix.
  if (byteLength > std::numeric_limits<uint32_t>::max() - 16) return nullptr;
  auto* base = static_cast<char*>(std::malloc(kSlot + byteLength + sizeof(OLECHAR) + 1));
  if (!base) return nullptr;
  char* text = base + kSlot;
  uint32_t len = static_cast<uint32_t>(byteLength);
  std::memcpy(text - kPrefix, &len, kPrefix);
  // Null data gives a zeroed string of the requested length for the caller to fill.
  if (data)
    std::memcpy(text, data, byteLength);
  else
    std::memset(text, 0, byteLength);
  std::memset(text + byteLength, 0, sizeof(OLECHAR) + 1);  // NUL (also for odd byte lengths)
  CountBstr(+1);
  return reinterpret_cast<BSTR>(text);
}

size_t Length(LPCOLESTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return AllocBytes(text, Length(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) { return AllocBytes(text, size_t(length) * sizeof(OLECHAR)); }

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

BOOL SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return FALSE;
  // Allocating before freeing lets text point into the old string, and a failed allocation leaves
  // the target unchanged.
  BSTR fresh = SysAllocString(text);
  if (text && !fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (!text) return;
  CountBstr(-1);
  // The block malloc returned starts one slot before the text.
  std::free(reinterpret_cast<char*>(text) - kSlot);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<char*>(text) - kPrefix, kPrefix);
  return len;
}

// An odd byte length rounds down: 5 bytes count as 2 units.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace qiro::com {

// An empty view gives an allocated empty string, not null.
BSTR AllocBstr(std::u16string_view text) { return AllocBytes(text.data(), text.size() * sizeof(OLECHAR)); }

LPOLESTR CoTaskMemString(std::u16string_view text) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size() * sizeof(OLECHAR));
  p[text.size()] = 0;
  return p;
}

}  // namespace qiro::com
