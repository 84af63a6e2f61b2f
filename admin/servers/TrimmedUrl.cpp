/*
 * Strips blanks from both ends of a URL by moving two indexes towards each other.
 */
#include "admin/servers/TrimmedUrl.h"

#include "platform/text/Text.h"

namespace qiro::admin {

namespace {
bool IsUrlBlank(char16_t c) { return text::IsSpace(c) || c == u'\u00A0' || c == u'\uFEFF'; }
}  // namespace

std::u16string TrimmedUrl(std::u16string_view typed) {
  // Text of blanks only ends with first == end and gives an empty string.
  size_t first = 0, end = typed.size();
  while (first < end && IsUrlBlank(typed[first])) ++first;
  while (end > first && IsUrlBlank(typed[end - 1])) --end;
  return std::u16string(typed.substr(first, end - first));
}

}  // namespace qiro::admin
