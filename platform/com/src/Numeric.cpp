/*
 * Does exact decimal arithmetic on a mantissa and scale pair, and converts it to and from DECIMAL,
 * double and text. Rescale is the one place that rounds, and the conversions that must shed digits
 * go through it. ExactFromText and DoubleFromText share the same trimming and character filter; a
 * text the first cannot hold exactly can still be read by the second.
 */
#include "platform/com/src/Numeric.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <system_error>

namespace qiro::com::detail {
namespace {

Int128 Abs(Int128 v) { return v < 0 ? -v : v; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII copy of a number text; nullopt for other characters.
std::optional<std::string> NumberAscii(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    // This filter also keeps words such as inf and nan away from from_chars, which would accept
    // them.
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E'))
      return std::nullopt;
    out += char(c);
  }
  return out;
}

}  // namespace

Int128 Pow10(int n) {
  // Zero or negative n gives 1; 10^38 is the largest power that fits in 127 bits.
  Int128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

Int128 DecimalMax() { return (Int128(1) << 96) - 1; }

Exact Rescale(Exact e, int scale) {
  if (scale >= e.scale) return e;
  Int128 div = Pow10(e.scale - scale);
  Int128 q = e.mant / div, r = Abs(e.mant % div);
  Int128 half = div / 2;
  // Division truncates toward zero, so rounding moves away from zero. From scale 1 to 0, 25 gives
  // q 2 and r 5, a tie on an even q, so 2; 35 gives 4 and -35 gives -4.
  if (r > half || (r == half && (q % 2) != 0)) q += e.mant < 0 ? -1 : 1;
  return Exact{q, scale};
}

Int128 RoundToInteger(Exact e) { return Rescale(e, 0).mant; }

std::optional<Exact> FromDecimal(const DECIMAL& d) {
  if (d.scale > kMaxDecimalScale) return std::nullopt;
  // Hi32 holds the top 32 bits of the 96-bit mantissa.
  Int128 m = (Int128(d.Hi32) << 64) | Int128(d.Lo64);
  return Exact{(d.sign & DECIMAL_NEG) ? -m : m, d.scale};
}

// Gives up fraction digits only as far as needed to fit. A value still too large at scale 0 has no
// DECIMAL form.
std::optional<DECIMAL> ToDecimal(Exact e) {
  while (Abs(e.mant) > DecimalMax() && e.scale > 0) e = Rescale(e, e.scale - 1);
  while (e.scale > kMaxDecimalScale) e = Rescale(e, e.scale - 1);
  if (Abs(e.mant) > DecimalMax()) return std::nullopt;
  DECIMAL d{};
  Int128 m = Abs(e.mant);
  d.scale = BYTE(e.scale);
  d.sign = e.mant < 0 ? DECIMAL_NEG : 0;
  d.Hi32 = ULONG(m >> 64);
  d.Lo64 = ULONGLONG(m);
  return d;
}

std::string ToText(Exact e) {
  Int128 m = Abs(e.mant);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(m % 10)));
    m /= 10;
  } while (m != 0);
  if (e.scale > 0) {
    // Pads so a digit stands before the point: mantissa 5 at scale 3 becomes 0005, then 0.005.
    if (int(digits.size()) <= e.scale) digits.insert(0, size_t(e.scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(e.scale), 1, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  if (e.mant < 0 && digits != "0") digits.insert(0, 1, '-');
  return digits;
}

double ToDouble(Exact e) {
  // Integers below 2^53 are exact in a double. Others go through text, because dividing by a power
  // of ten could round twice.
  if (e.scale == 0 && Abs(e.mant) < (Int128(1) << 53)) return double(e.mant);
  std::string text = ToText(e);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);  // correctly rounded
  return v;
}

std::optional<Exact> ExactFromText(std::u16string_view text) {
  auto ascii = NumberAscii(Trim(text));
  if (!ascii || ascii->empty()) return std::nullopt;
  const std::string& s = *ascii;
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  Int128 mant = 0;
  int digits = 0, fraction = 0;
  bool seenPoint = false, any = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    // Zeros after the point do count: 0.001 has 3 digits, fraction 3 and mantissa 1.
    if (mant == 0 && c == '0' && !seenPoint) continue;  // leading zero
    if (++digits > 36) return std::nullopt;             // beyond 128 bits: let double handle it
    mant = mant * 10 + (c - '0');
    if (seenPoint) ++fraction;
  }
  // Rejects texts without a digit, such as a lone sign or point.
  if (!any) return std::nullopt;
  int exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i >= s.size()) return std::nullopt;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      // Stops long exponents before the int can overflow.
      if (exponent > 1000) return std::nullopt;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;
  // 1.25e1 has mantissa 125, fraction 2 and exponent 1, so scale 1, which is 12.5. 5e3 has scale
  // -3 and is multiplied out to 5000.
  int scale = fraction - exponent;
  Exact e{negative ? -mant : mant, 0};
  if (scale < 0) {
    // 10^28 still fits in 96 bits, 10^29 does not.
    if (-scale > 28) return std::nullopt;
    Int128 factor = Pow10(-scale);
    // Compares by division, since the product itself could overflow 128 bits.
    if (mant != 0 && mant > DecimalMax() / factor) return std::nullopt;
    e.mant *= factor;
  } else {
    e.scale = scale;
  }
  while (e.scale > kMaxDecimalScale || (Abs(e.mant) > DecimalMax() && e.scale > 0)) e = Rescale(e, e.scale - 1);
  if (Abs(e.mant) > DecimalMax()) return std::nullopt;
  return e;
}

ParseStatus DoubleFromText(std::u16string_view text, double& out) {
  auto ascii = NumberAscii(Trim(text));
  if (!ascii || ascii->empty()) return ParseStatus::NotANumber;
  const char* first = ascii->data();
  const char* last = first + ascii->size();
  // from_chars does not accept a leading plus. One is skipped, but not before a second sign, so
  // +-5 stays invalid.
  if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  if (end != last) return ParseStatus::NotANumber;
  // from_chars gives the same error for both directions; strtod tells them apart by returning
  // infinity for 1e999 but not for 1e-999. The C locale fixes the point as decimal separator.
  if (ec == std::errc::result_out_of_range) {
    // Overflow is out of range; underflow reads as zero.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    double v = strtod_l(ascii->c_str(), nullptr, cLocale);
    if (std::isinf(v)) return ParseStatus::OutOfRange;
    out = 0;
    return ParseStatus::Ok;
  }
  return ec == std::errc() ? ParseStatus::Ok : ParseStatus::NotANumber;
}

}  // namespace qiro::com::detail
