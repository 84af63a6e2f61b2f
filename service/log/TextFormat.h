// printf-style formatting of UTF-16 text for log lines and messages, so the
// formats can be written exactly as the log catalogue gives them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace qiro::service {

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Text };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Signed), i_(v) {}
  template <class T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(std::u16string_view s) : kind_(Kind::Text), s_(s) {}
  FormatArg(const std::u16string& s) : kind_(Kind::Text), s_(s) {}
  FormatArg(const char16_t* s) : kind_(Kind::Text), s_(s ? s : u"") {}

  Kind kind() const { return kind_; }
  int64_t AsSigned() const;     // what %d reads
  uint64_t AsUnsigned() const;  // what %u and %X read
  std::u16string_view text() const { return s_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  std::u16string_view s_;
};

// Conversions: %d %i %u %x %X %s %c and %%, with the flags '-', '0', '+' and
// ' ', a width (or '*' is not supported), and the length letters l, ll, h
// ignored. A missing argument formats as empty text or 0.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);

// "%d" of a number appended to `out`, for lines composed without a format.
void AppendDecimal(std::u16string& out, int64_t value);

template <class... A>
std::u16string Format(std::u16string_view format, const A&... args) {
  return FormatText(format, {FormatArg(args)...});
}

}  // namespace qiro::service
