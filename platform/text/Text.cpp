/*
 * Converts text between UTF-16 and UTF-8 or Windows-1251, classifies and compares UTF-16 units
 * without regard to case, and reads and writes numbers. Conversions decode one code point at a
 * time and encode it again, after copying a leading ASCII run directly where the source allows it.
 * Ill-formed input never fails: it becomes U+FFFD or the caller's default character. Case and
 * class look-ups search sorted range tables, with ASCII decided beforehand. The lenient number
 * parsers share one digit reader and clamp, while the strict ones accept only a whole text. The
 * one piece of mutable shared state is the ANSI code page, which is atomic.
 */
#include "platform/text/Text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <limits>
#include <type_traits>

namespace qiro::text {

namespace {

// What both decoders return for ill-formed input. It is an ordinary code point to the encoders, so
// a bad sequence needs no error path.
constexpr char16_t kReplacement = 0xFFFD;

// ---- UTF-8 ------------------------------------------------------------------

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Code points from U+10000 up become a surrogate pair holding 10 bits each. U+1F600 less 0x10000
// is 0xF600; its upper bits 0x3D give 0xD83D and its lower bits 0x200 give 0xDE00.
void AppendCodePoint(u16& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The lead byte carries the length and the top bits, each later byte six more. U+0416 gives 0xC0 |
// 0x10 = 0xD0 and 0x80 | 0x16 = 0x96. The input comes from DecodeUtf16, which never returns a
// surrogate, so none gets encoded.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one code point at `i`. An ill-formed sequence yields U+FFFD and
// consumes its maximal valid prefix (at least one byte), so decoding resumes
// at the byte that broke it.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int more;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  char32_t cp;
  // C0 and C1 are left out because they could only spell ASCII in two bytes. They end in the last
  // branch, together with stray continuation bytes and F5..FF, and use up one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kReplacement;
  }
  for (int k = 0; k < more; ++k) {
    if (i >= s.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(s[i]);
    // Returns before i moves past the offending byte, which is then read as a new start: E2 82 41
    // gives U+FFFD and then 'A'. Only the second byte has the narrowed bounds; later ones may be
    // any continuation byte.
    if (k == 0 ? (b < lo || b > hi) : !IsContinuation(b)) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Reads one code point at `i`; a lone surrogate yields U+FFFD.
char32_t DecodeUtf16(u16v s, size_t& i) {
  const char16_t c = s[i++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  // A high surrogate counts only with a low one right after it. If the next unit is something else
  // it is not consumed and gets decoded by itself on the next call.
  if (c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    const char16_t low = s[i++];
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00);
  }
  return kReplacement;
}

// ---- Windows-1251 -----------------------------------------------------------

// Bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F. 0x98 has no character in
// the code page and maps to U+0098, so every byte survives a round trip.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

char16_t Cp1251ToUnit(unsigned char b) {
  if (b < 0x80) return b;
  // The main Cyrillic block is contiguous in both encodings, so an offset is enough: 0xC6 is
  // 0x0410 + 6 = U+0416.
  if (b >= 0xC0) return static_cast<char16_t>(0x0410 + (b - 0xC0));
  return kCp1251High[b - 0x80];
}

// Byte for a character, or -1 when the code page has none.
int UnitToCp1251(char32_t c) {
  // The inverse of Cp1251ToUnit. ASCII and the contiguous block are computed, and only the
  // remaining characters need the scan over the 64 entries.
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(0xC0 + (c - 0x0410));
  for (int k = 0; k < 64; ++k)
    if (kCp1251High[k] == c) return 0x80 + k;
  return -1;
}

// Atomic, so one thread may change it while others convert. Each conversion reads it once, at its
// start, and keeps that code page to the end.
std::atomic<CodePage> g_ansiCodePage{CodePage::Utf8};

// ---- case and classes ---------------------------------------------------------

struct CaseRange {
  char16_t first, last;
  int delta, stride;
};
struct ClassRange {
  char16_t first, last;
};

#include "platform/text/UnicodeTables.inc"

// Finds the last range that starts at or before c, so the table must be sorted by first and its
// ranges must not overlap. A unit before the first range, past the end of the one found or between
// its strides comes back unchanged.
template <size_t N>
char16_t MapCase(const CaseRange (&table)[N], char16_t c) {
  const auto* it = std::upper_bound(std::begin(table), std::end(table), c,
                                    [](char16_t v, const CaseRange& r) { return v < r.first; });
  if (it == std::begin(table)) return c;
  const CaseRange& r = *(it - 1);
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<char16_t>(c + r.delta);
}

// The same search as in MapCase, with the same need for a sorted table without overlaps.
template <size_t N>
bool InClass(const ClassRange (&table)[N], char16_t c) {
  const auto* it = std::upper_bound(std::begin(table), std::end(table), c,
                                    [](char16_t v, const ClassRange& r) { return v < r.first; });
  return it != std::begin(table) && c <= (it - 1)->last;
}

// ---- numbers -----------------------------------------------------------------

int DigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than the highest base allowed, 36, so any other character ends the digits.
  return 99;
}

// The sign is kept apart from the magnitude, so that each caller can apply its own limits and its
// own meaning of a minus.
struct ParsedNumber {
  bool negative = false;
  bool overflow = false;  // magnitude beyond 64 bits
  uint64_t magnitude = 0;
  size_t consumed = 0;  // 0 when no digit was read
};

// The common part of wcstol and wcstoul.
ParsedNumber ParseMagnitude(u16v s, int base) {
  ParsedNumber r;
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) r.negative = s[i++] == '-';
  // The prefix counts only with a hex digit behind it. In \"0x\" alone the zero is the number, and
  // reading stops at the x with one unit consumed.
  const bool hasHexPrefix =
      i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && DigitValue(s[i + 2]) < 16;
  // Base 0 picks the base from the text: \"0x1F\" is read as 16, \"017\" as 8, giving 15, and
  // \"42\" as 10. An explicit base 16 takes the prefix or does without it.
  if (base == 0) base = hasHexPrefix ? 16 : (i < s.size() && s[i] == '0' ? 8 : 10);
  if (base == 16 && hasHexPrefix) i += 2;
  // An unsupported base reports nothing consumed and a magnitude of 0.
  if (base < 2 || base > 36) return r;
  const size_t firstDigit = i;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i]);
    if (d >= base) break;
    // Tests before multiplying, since the product itself could wrap. After an overflow the loop
    // goes on, so consumed still covers all the digits.
    if (r.magnitude > (std::numeric_limits<uint64_t>::max() - d) / base)
      r.overflow = true;
    else
      r.magnitude = r.magnitude * base + d;
  }
  // The count starts at the beginning of the text, so it includes spaces, sign and prefix. Without
  // a digit everything is reset, and a lone \"-\" counts as nothing read.
  if (i > firstDigit)
    r.consumed = i;
  else
    r = ParsedNumber{};
  return r;
}

}  // namespace

// ---- UTF-8 <-> UTF-16 -----------------------------------------------------------

namespace {

// The leading ASCII of `in` copied unit by unit into a new `Out`; most text
// converted here (paths, names, log lines) is ASCII throughout.
template <class Out, class In>
Out AsciiPrefix(In in) {
  // The cast to unsigned matters where char is signed: the byte 0xD0 would be -48 there and pass
  // as ASCII.
  size_t n = 0;
  while (n < in.size() && static_cast<std::make_unsigned_t<typename In::value_type>>(in[n]) < 0x80) ++n;
  // Built from the range: no zeroing of a large text before it is filled.
  return Out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

u16 Utf8ToUtf16(std::string_view utf8) {
  u16 out = AsciiPrefix<u16>(utf8);
  if (out.size() == utf8.size()) return out;
  // Enough for the whole result, as no sequence yields more units than it has bytes: four bytes
  // make two units, and an ill-formed sequence of at least one byte makes one.
  out.reserve(utf8.size());
  for (size_t i = out.size(); i < utf8.size();) AppendCodePoint(out, DecodeUtf8(utf8, i));
  return out;
}

std::string Utf16ToUtf8(u16v utf16) {
  std::string out = AsciiPrefix<std::string>(utf16);
  if (out.size() == utf16.size()) return out;
  // Only a lower bound, because a unit takes at least one byte but may take up to three; the
  // string grows when it has to.
  out.reserve(utf16.size());
  for (size_t i = out.size(); i < utf16.size();) AppendUtf8(out, DecodeUtf16(utf16, i));
  return out;
}

// ---- code pages --------------------------------------------------------------------

void SetAnsiCodePage(CodePage cp) { g_ansiCodePage.store(cp); }
CodePage GetAnsiCodePage() { return g_ansiCodePage.load(); }

u16 AnsiToUtf16(std::string_view bytes) { return BytesToUtf16(bytes, GetAnsiCodePage()); }
std::string Utf16ToAnsi(u16v text, char defaultChar) { return Utf16ToBytes(text, GetAnsiCodePage(), defaultChar); }

// In the single-byte code page every byte gives exactly one unit, so this direction cannot meet
// ill-formed input.
u16 BytesToUtf16(std::string_view bytes, CodePage cp) {
  if (cp == CodePage::Utf8) return Utf8ToUtf16(bytes);
  u16 out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(Cp1251ToUnit(static_cast<unsigned char>(b)));
  return out;
}

std::string Utf16ToBytes(u16v text, CodePage cp, char defaultChar) {
  if (cp == CodePage::Utf8) return Utf16ToUtf8(text);
  std::string out = AsciiPrefix<std::string>(text);  // ASCII is the same in the code page
  if (out.size() == text.size()) return out;
  out.reserve(text.size());
  for (size_t i = out.size(); i < text.size();) {
    // Decoding whole code points makes a surrogate pairs one default character, not two. A lone
    // surrogate arrives as U+FFFD, which the code page lacks, and so becomes the default character
    // as well.
    const int b = UnitToCp1251(DecodeUtf16(text, i));
    out.push_back(b < 0 ? defaultChar : static_cast<char>(b));
  }
  return out;
}

// ---- classification and case -----------------------------------------------------

char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  return MapCase(kToLower, c);
}

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
  return MapCase(kToUpper, c);
}

namespace {
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Case folding of two units compared; ASCII without a table look-up.
int FoldedDifference(char16_t a, char16_t b) {
  // Both sides fold to lower case, and that decides the order as well as equality: '_' (0x5F)
  // sorts before 'A', which is compared as 0x61.
  if (a < 0x80 && b < 0x80) {
    if (a >= 'A' && a <= 'Z') a = static_cast<char16_t>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char16_t>(b + 32);
    return int(a) - int(b);
  }
  return int(ToLower(a)) - int(ToLower(b));
}
}  // namespace

// ASCII, most of what is classified, is decided without the tables.
bool IsAlpha(char16_t c) { return c < 0x80 ? IsAsciiLetter(c) : InClass(kLetters, c); }
// Takes digits of other scripts from the table, while IsDigit accepts only 0 to 9. A character
// that passes here may therefore still be no digit to the number parsers.
bool IsAlnum(char16_t c) {
  if (c < 0x80) return IsAsciiLetter(c) || (c >= '0' && c <= '9');
  return InClass(kLetters, c) || InClass(kDigits, c);
}
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also holds line feed, vertical tab and form feed. The
// no-break space U+00A0 is not included.
bool IsSpace(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Compares at most n units of each text. The first folded difference decides; if there is none,
// the shorter of the clipped texts comes first, so \"ab\" sorts before \"ABC\" with n = 3 but
// equals it with n = 2.
int CompareNoCaseN(u16v a, u16v b, size_t n) {
  const size_t la = std::min(a.size(), n), lb = std::min(b.size(), n);
  for (size_t i = 0; i < la && i < lb; ++i) {
    if (a[i] == b[i]) continue;
    const int d = FoldedDifference(a[i], b[i]);
    if (d != 0) return d;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

int CompareNoCase(u16v a, u16v b) { return CompareNoCaseN(a, b, std::max(a.size(), b.size())); }
bool EqualsNoCase(u16v a, u16v b) {
  // Folding maps one unit to one unit, so texts of different length cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldedDifference(a[i], b[i]) != 0) return false;
  return true;
}
bool StartsWithNoCase(u16v text, u16v prefix) {
  return text.size() >= prefix.size() && CompareNoCaseN(text, prefix, prefix.size()) == 0;
}

u16 ToLowerCopy(u16v s) {
  u16 out(s);
  for (char16_t& c : out) c = ToLower(c);
  return out;
}

// ---- numbers -----------------------------------------------------------------------

int32_t ParseInt32(u16v s, int base, size_t* consumed) {
  const ParsedNumber n = ParseMagnitude(s, base);
  if (consumed) *consumed = n.consumed;
  constexpr uint64_t kMaxPositive = std::numeric_limits<int32_t>::max();
  if (n.negative) {
    // The negative side reaches one further than the positive: 2147483648 is still exact with a
    // minus. Anything beyond is clamped, and consumed gives no sign of it.
    if (n.overflow || n.magnitude > kMaxPositive + 1) return std::numeric_limits<int32_t>::min();
    // Negated in 64 bits, because 2147483648 does not fit in int32_t before the minus is applied.
    return static_cast<int32_t>(-static_cast<int64_t>(n.magnitude));
  }
  if (n.overflow || n.magnitude > kMaxPositive) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n.magnitude);
}

uint32_t ParseUInt32(u16v s, int base, size_t* consumed) {
  const ParsedNumber n = ParseMagnitude(s, base);
  if (consumed) *consumed = n.consumed;
  if (n.overflow || n.magnitude > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  const auto v = static_cast<uint32_t>(n.magnitude);
  // A minus wraps modulo 2^32 as in wcstoul, so \"-1\" gives 4294967295. A magnitude that is too
  // large gives the maximum whatever the sign.
  return n.negative ? static_cast<uint32_t>(0u - v) : v;
}

namespace {
// ASCII copy of a text made only of `allowed` characters; nullopt otherwise.
std::optional<std::string> AsciiOnly(u16v s, std::string_view allowed) {
  std::string out;
  for (char16_t c : s) {
    // The range test comes before the narrowing cast; otherwise U+0131 would shrink to 0x31 and
    // pass for the digit 1.
    if (c >= 0x80 || allowed.find(static_cast<char>(c)) == std::string_view::npos) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The whole text as one number of type T, from characters in `allowed`.
template <typename T>
std::optional<T> ParseWhole(u16v s, std::string_view allowed) {
  auto ascii = AsciiOnly(s, allowed);
  if (!ascii || ascii->empty()) return std::nullopt;
  const char* first = ascii->data();
  const char* last = first + ascii->size();
  // from_chars does not accept a leading plus, so it is skipped here. The check for a minus behind
  // it keeps \"+-5\" from being read as -5, and a lone \"+\" leaves an empty range, which
  // from_chars rejects.
  if (*first == '+' && ++first != last && *first == '-') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(first, last, v);
  // Fails both for a value out of range and for characters left over, as in \"1-2\", which passes
  // the character filter.
  if (ec != std::errc() || end != last) return std::nullopt;
  return v;
}
}  // namespace

std::optional<int64_t> ParseInt64Strict(u16v s) { return ParseWhole<int64_t>(s, "+-0123456789"); }
// The allowed set also keeps out the words \"inf\" and \"nan\", which from_chars would otherwise
// accept.
std::optional<double> ParseDoubleStrict(u16v s) { return ParseWhole<double>(s, "+-.0123456789eE"); }

u16 FormatInt(int64_t v) {
  // The longest result, -9223372036854775808, has 20 characters, so to_chars cannot run out of
  // room and its error code is not checked.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return u16(buf, r.ptr);
}

u16 FormatUInt(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return u16(buf, r.ptr);
}

u16 FormatHex(uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  u16 digits;
  for (const char* p = buf; p != r.ptr; ++p) digits.push_back(static_cast<char16_t>(ToUpper(*p)));
  // Pads with zeros but never cuts: 0x1F with width 4 gives \"001F\", and with width 1 it stays
  // \"1F\".
  if (width > 0 && digits.size() < static_cast<size_t>(width))
    digits.insert(0, static_cast<size_t>(width) - digits.size(), u'0');
  return digits;
}

u16 FormatDouble(double v) {
  char buf[32];
  // Without a precision to_chars writes the shortest text that reads back as the same double, so
  // 0.1 gives \"0.1\". That takes at most 24 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return u16(buf, r.ptr);
}

}  // namespace qiro::text
