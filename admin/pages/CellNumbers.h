// Whole numbers typed into the pages' grid cells: taken only when the whole
// text is a number inside the range of its attribute.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace qiro::admin {

struct NumberRange {
  int32_t low;
  int32_t high;
};

inline constexpr int32_t kLargestNumber = std::numeric_limits<int32_t>::max();
inline constexpr NumberRange kPortRange{1, 65535};
// Periods in milliseconds that may be 0 (as fast as the timers go).
inline constexpr NumberRange kPeriodRange{0, kLargestNumber};
// Periods that must pass time, and ids of layer objects.
inline constexpr NumberRange kPositiveRange{1, kLargestNumber};
// Days of log files to keep; 0 keeps all.
inline constexpr NumberRange kDaysRange{0, kLargestNumber};

// The number the whole text (spaces around it allowed) gives when it lies
// inside `range`; nothing for letters, fractions, empty text and numbers
// outside.
std::optional<int32_t> ParseCellNumber(std::u16string_view text, NumberRange range);

}  // namespace qiro::admin
