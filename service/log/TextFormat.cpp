/*
 * A small printf for UTF-16 text whose arguments carry their own kind, so a directive that does
 * not fit its argument converts it instead of reading wrong memory. FormatText walks the format
 * once, copies plain text in runs, parses each directive into a Spec and takes the next argument;
 * Pad then lays out sign, fill and body. AppendDecimal skips all parsing for callers that need
 * only a number.
 */
#include "service/log/TextFormat.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace qiro::service {

int64_t FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::Signed: return i_;
    // An unsigned 32-bit value given to %d reads as the int it would be in C.
    case Kind::Unsigned: return u_ <= UINT32_MAX ? int64_t(int32_t(uint32_t(u_))) : int64_t(u_);
    case Kind::Text: return 0;
  }
  return 0;
}

// The counterpart of AsSigned: a signed value within 32 bits keeps its 32-bit pattern, so -1 under
// %X prints FFFFFFFF and not sixteen digits.
uint64_t FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::Unsigned: return u_;
    case Kind::Signed: return (i_ >= INT32_MIN && i_ <= INT32_MAX) ? uint64_t(uint32_t(int32_t(i_))) : uint64_t(i_);
    case Kind::Text: return 0;
  }
  return 0;
}

namespace {

struct Spec {
  bool left = false, zero = false, plus = false, space = false;
  size_t width = 0;
};

void AppendDigits(std::u16string& out, uint64_t v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char16_t digits[64];  // 64 binary digits at most
  char16_t* first = std::end(digits);
  // Digits come out lowest first, so the buffer fills from its end. The test stands at the bottom
  // so that 0 still yields one digit.
  do {
    *--first = char16_t(set[v % base]);
    v /= base;
  } while (v != 0);
  out.append(first, std::end(digits));
}

std::u16string Digits(uint64_t v, unsigned base, bool upper) {
  std::u16string out;
  AppendDigits(out, v, base, upper);
  return out;
}

// Zeros go between sign and body, blanks outside both: -5 in width 4 is "-005" or "  -5". Left
// alignment wins over zero fill, and a body longer than the width is not cut.
void Pad(std::u16string& out, const Spec& spec, std::u16string_view sign, std::u16string_view body, bool numeric) {
  size_t len = sign.size() + body.size();
  size_t fill = spec.width > len ? spec.width - len : 0;
  if (spec.left) {
    out.append(sign).append(body).append(fill, u' ');
  } else if (spec.zero && numeric) {
    out.append(sign).append(fill, u'0').append(body);
  } else {
    out.append(fill, u' ').append(sign).append(body);
  }
}

}  // namespace

void AppendDecimal(std::u16string& out, int64_t value) {
  if (value < 0) out += u'-';
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive value does
  // not fit the signed type.
  AppendDigits(out, value < 0 ? 0u - uint64_t(value) : uint64_t(value), 10, false);
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  out.reserve(format.size() + 32);
  const FormatArg* next = args.begin();
  // Returns null once the arguments are used up; numeric directives then print 0 and %s prints
  // nothing.
  auto take = [&]() -> const FormatArg* { return next != args.end() ? next++ : nullptr; };

  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c != u'%') {
      // The text up to the next directive in one piece.
      const size_t end = std::min(format.find(u'%', i), format.size());
      out.append(format.substr(i, end - i));
      // Stops one short because the loop's ++i moves on to the % itself.
      i = end - 1;
      continue;
    }
    if (i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    // start keeps the position of the % so that a directive that cannot be used can be copied
    // whole.
    size_t start = i++;
    if (format[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    Spec spec;
    for (; i < format.size(); ++i) {
      char16_t f = format[i];
      if (f == u'-')
        spec.left = true;
      else if (f == u'0')
        spec.zero = true;
      else if (f == u'+')
        spec.plus = true;
      else if (f == u' ')
        spec.space = true;
      else
        break;
    }
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9')
      spec.width = spec.width * 10 + (format[i++] - u'0');
    while (i < format.size() && (format[i] == u'l' || format[i] == u'h')) ++i;
    // The format ended inside a directive, as in "%08l": it is kept as text and takes no argument.
    if (i >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    const FormatArg* arg = nullptr;
    switch (format[i]) {
      case u'd':
      case u'i': {
        arg = take();
        int64_t v = arg ? arg->AsSigned() : 0;
        uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        std::u16string_view sign = v < 0 ? u"-" : spec.plus ? u"+" : spec.space ? u" " : u"";
        Pad(out, spec, sign, Digits(mag, 10, false), true);
        break;
      }
      case u'u':
        arg = take();
        Pad(out, spec, u"", Digits(arg ? arg->AsUnsigned() : 0, 10, false), true);
        break;
      case u'x':
      case u'X':
        arg = take();
        Pad(out, spec, u"", Digits(arg ? arg->AsUnsigned() : 0, 16, format[i] == u'X'), true);
        break;
      case u's':
        arg = take();
        Pad(out, spec, u"", arg ? arg->text() : std::u16string_view(), false);
        break;
      case u'c': {
        arg = take();
        char16_t ch = arg ? char16_t(arg->AsUnsigned()) : u'\0';
        Pad(out, spec, u"", std::u16string_view(&ch, 1), false);
        break;
      }
      // No argument is taken here, so the next directive gets it. Precision is not known: "%.2f"
      // stops at the dot and comes out as written.
      default:
        // Unknown conversion: keep the text as written.
        out.append(format.substr(start, i - start + 1));
        break;
    }
  }
  return out;
}

}  // namespace qiro::service
