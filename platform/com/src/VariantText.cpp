/*
 * Converts dates, floating-point numbers, CY and DECIMAL to text, and reads dates and doubles
 * back. Dates use one fixed day.month.year layout whatever locale is passed, and DateFromText
 * accepts what DateToText writes. Inside the namespace failure shows as an empty string or an
 * empty optional; the two exported functions at the end turn that into HRESULTs.
 */
#include "platform/com/VariantText.h"

#include <charconv>
#include <cstdio>

#include "platform/com/DateTime.h"
#include "platform/com/src/Numeric.h"
#include "platform/text/Text.h"

namespace qiro::com {
namespace {

// Widens byte by byte, which is correct only for ASCII input.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Reads 1..maxDigits decimal digits.
bool ReadNumber(std::u16string_view s, size_t& pos, int maxDigits, int& out) {
  // Digits past the limit stay unread, so "123.01.2024" takes 12 as the day and then fails at the
  // 3 where a dot is expected. The limit also keeps out from overflowing.
  int n = 0;
  out = 0;
  while (pos < s.size() && n < maxDigits && s[pos] >= u'0' && s[pos] <= u'9') {
    out = out * 10 + (s[pos++] - u'0');
    ++n;
  }
  return n > 0;
}

// Moves pos only on a match, so it can also probe for an optional separator.
bool Expect(std::u16string_view s, size_t& pos, char16_t c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::u16string DateToText(DATE date) {
  // A fraction of a day seldom holds a whole second exactly, hence the rounding.
  auto p = PartsFromDate(date, /*roundToSecond=*/true);
  if (!p) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", p->day, p->month, p->year, p->hour, p->minute,
                p->second);
  return Ascii(buf);
}

// The time is optional, and so are its seconds: "31.12.2024 7:05" is accepted. Range checks are
// left to DateFromParts.
std::optional<DATE> DateFromText(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  DateParts p;
  size_t pos = 0;
  if (!ReadNumber(s, pos, 2, p.day) || !Expect(s, pos, u'.') || !ReadNumber(s, pos, 2, p.month) ||
      !Expect(s, pos, u'.') || !ReadNumber(s, pos, 4, p.year))
    return std::nullopt;
  if (pos < s.size()) {
    if (!IsBlank(s[pos])) return std::nullopt;
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (!ReadNumber(s, pos, 2, p.hour) || !Expect(s, pos, u':') || !ReadNumber(s, pos, 2, p.minute))
      return std::nullopt;
    // Seconds may be missing, but a colon after the minutes must be followed by digits.
    if (Expect(s, pos, u':') && !ReadNumber(s, pos, 2, p.second)) return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return DateFromParts(p);
}

std::u16string DoubleToText(double value) { return text::FormatDouble(value); }

std::u16string FloatToText(float value) {
  char buf[32];
  // Formatting as float gives the shortest text that reads back to the same float: 0.1f prints as
  // 0.1, while widening to double first would show extra digits.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Ascii(std::string_view(buf, size_t(r.ptr - buf)));
}

std::optional<double> DoubleFromText(std::u16string_view text) {
  double v;
  if (detail::DoubleFromText(text, v) != detail::ParseStatus::Ok) return std::nullopt;
  return v;
}

std::u16string CurrencyToText(CY value) { return Ascii(detail::ToText({value.int64, 4})); }

std::u16string DecimalToText(const DECIMAL& value) {
  auto e = detail::FromDecimal(value);
  return e ? Ascii(detail::ToText(*e)) : std::u16string();
}

}  // namespace qiro::com

HRESULT VarBstrFromDate(DATE date, LCID, ULONG, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Separates a bad date from a failed allocation, since a null result below is reported as out of
  // memory.
  if (!qiro::com::PartsFromDate(date)) return E_INVALIDARG;
  *out = qiro::com::AllocBstr(qiro::com::DateToText(date));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT VarDateFromStr(LPCOLESTR text, LCID, ULONG, DATE* out) {
  if (!text || !out) return E_INVALIDARG;
  auto d = qiro::com::DateFromText(text);
  // On failure out is left unchanged.
  if (!d) return DISP_E_TYPEMISMATCH;
  *out = *d;
  return S_OK;
}
