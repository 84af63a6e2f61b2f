// Exact decimal numbers behind the VARIANT conversions: a 128-bit mantissa
// scaled by a power of ten (integers scale 0, CY scale 4, DECIMAL 0..28).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/ComTypes.h"

namespace qiro::com::detail {

using Int128 = __int128;

struct Exact {
  Int128 mant = 0;
  int scale = 0;
};

inline constexpr int kMaxDecimalScale = 28;
Int128 Pow10(int n);  // n in 0..38
Int128 DecimalMax();  // 2^96 - 1

// Rounds half to even at `scale` (scale only goes down).
Exact Rescale(Exact e, int scale);
Int128 RoundToInteger(Exact e);

std::optional<Exact> FromDecimal(const DECIMAL& d);
// Fails (nullopt) when the mantissa needs more than 96 bits at scale 0.
std::optional<DECIMAL> ToDecimal(Exact e);
double ToDouble(Exact e);
// Plain decimal text: digits, '.' only when there is a fraction.
std::string ToText(Exact e);

// Number text: optional blanks, sign, digits, '.', exponent. Exact form when
// it fits 96 bits with a scale of at most 28, else nullopt.
std::optional<Exact> ExactFromText(std::u16string_view text);

enum class ParseStatus { Ok, NotANumber, OutOfRange };
ParseStatus DoubleFromText(std::u16string_view text, double& out);

}  // namespace qiro::com::detail
