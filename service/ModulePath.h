// The program's own path and names resolved against its folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiro::service {

// Paths are held in buffers of this many characters, terminator included.
inline constexpr size_t kMaxPath = 260;

// The program file's path, lexically normalised.
std::u16string GetModulePath();

// Resolves `name` against the folder of `programFile`:
// - "\\..." and "X:..." (3 characters or more) are absolute and kept, and so
//   is a name starting with '/';
// - otherwise the name is split at '\' and '/': an empty part or "." adds
//   nothing, ".." removes one folder, "..." two; four dots or more, or
//   climbing above the root, fail; other parts are appended with '/' after
//   every part that had a separator behind it.
// Fails as well when the result does not fit in kMaxPath - 1 characters.
std::optional<std::u16string> ResolveModulePath(std::u16string_view programFile, std::u16string_view name);

// ResolveModulePath against GetModulePath(); `out` is left unchanged on failure.
bool MakeModulePath(std::u16string_view name, std::u16string& out);

}  // namespace qiro::service
