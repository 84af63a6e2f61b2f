// Whole small files (certificates, keys) read into memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qiro {

// Files above this size are not read: nothing of that size is a certificate
// or a key.
constexpr size_t kMaxFileBytes = 64u << 20;

// The bytes of a whole file (UTF-8 path). Empty when the file cannot be
// opened, is not a regular file, exceeds kMaxFileBytes or cannot be read
// whole. errno is left 0.
std::string LoadFileBytes(std::u16string_view path);

}  // namespace qiro
