/*
 * Trims blanks, parses the rest strictly as a whole number and checks its range.
 */
#include "admin/pages/CellNumbers.h"

#include "platform/text/Text.h"

namespace qiro::admin {

std::optional<int32_t> ParseCellNumber(std::u16string_view text, NumberRange range) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  const std::optional<int64_t> number = text::ParseInt64Strict(text);
  // The check is made in 64 bits before the narrowing, so 4294967297 is refused and not wrapped to
  // 1.
  if (!number || *number < range.low || *number > range.high) return std::nullopt;
  return static_cast<int32_t>(*number);
}

}  // namespace qiro::admin
