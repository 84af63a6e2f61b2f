// Counted UTF-16 string of the tree-text documents: a pointer to the text,
// placed behind an {int32 capacity, int32 length} header in one block, from
// the C heap or a piece of the reader's slabs (DocArena.h). Either kind may be
// grown and freed by any module of the process through these functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace qiro {

// Null is an unset string and reads as "".
using ConfigString = char16_t*;

// Appends `count` units of `text` (count < 0: up to its terminator). Result:
// the new length; 0 when memory runs out or the length would exceed the
// int32 limits (the string is then unchanged). `text` may point into `s`.
int32_t ConfigStringAppend(ConfigString& s, const char16_t* text, int32_t count);

// Frees the block and makes the string unset.
void ConfigStringFree(ConfigString& s);

// Replaces the text: frees the old block, then appends (so "" gives a set,
// empty string; a null text too).
int32_t ConfigStringSet(ConfigString& s, const char16_t* text, int32_t count = -1);

// Replaces the text by `count` units of `text` in a block sized to them
// (capacity count + 5), for strings made whole at once, such as those the
// reader makes; appending to it later grows it by the usual rule. Result as
// ConfigStringAppend; on failure the string is unchanged.
int32_t ConfigStringSetExact(ConfigString& s, const char16_t* text, int32_t count);

// Header fields; 0 for an unset string. Capacity counts 16-bit units,
// the four header units included.
int32_t ConfigStringLength(ConfigString s);
int32_t ConfigStringCapacity(ConfigString s);

// The text, "" for an unset string.
const char16_t* ConfigStringText(ConfigString s);
// Inline: every name comparison of a look-up goes through it.
inline std::u16string_view ConfigStringView(ConfigString s) {
  // The length is the header's second field, right in front of the text.
  return s ? std::u16string_view(s, static_cast<size_t>(reinterpret_cast<const int32_t*>(s)[-1]))
           : std::u16string_view();
}

}  // namespace qiro
