// CString: the class library's wide string, here over UTF-16
// (std::u16string). Conversion to wx text happens only at the wx boundary.
#pragma once

#include <string>
#include <string_view>

#include "platform/mfc/Types.h"

namespace qiro::mfc {

// Owns its text in s_. Lengths and indexes count UTF-16 units, so a character outside the basic
// plane counts as two. In the inline members here, a null text pointer is treated as empty text.
class CString {
 public:
  CString() = default;
  CString(const char16_t* s) : s_(s ? s : u"") {}
  // Copies exactly length units, embedded NULs included, while the pointer-only constructor stops
  // at the first NUL. A negative length must not be passed with a non-null s, since the cast makes
  // it huge.
  CString(const char16_t* s, int length) : s_(s ? std::u16string(s, size_t(length)) : u"") {}
  CString(std::u16string s) : s_(std::move(s)) {}
  CString(std::u16string_view s) : s_(s) {}
  // Builds repeat copies of c: (u'-', 3) gives "---". A negative repeat would turn into a huge
  // size.
  CString(char16_t c, int repeat = 1) : s_(size_t(repeat), c) {}

  // The text, as the standard string it is.
  const std::u16string& str() const { return s_; }
  // Gives direct write access to the owned text; changes through it are changes to this string.
  std::u16string& str() { return s_; }
  std::u16string_view view() const { return s_; }
  operator std::u16string_view() const { return s_; }
  // The pointer belongs to s_ and is good only until the string is changed or destroyed.
  operator LPCWSTR() const { return s_.c_str(); }
  LPCWSTR GetString() const { return s_.c_str(); }

  int GetLength() const { return int(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // at() checks the range and throws std::out_of_range. A negative i becomes a huge size_t and
  // throws too, as does i equal to GetLength().
  char16_t GetAt(int i) const { return s_.at(size_t(i)); }
  char16_t operator[](int i) const { return GetAt(i); }

  CString Left(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int n) const;
  // -1 when not found.
  int Find(char16_t c, int start = 0) const;
  int Find(std::u16string_view sub, int start = 0) const;
  int ReverseFind(char16_t c) const;
  CString& MakeUpper();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  int Replace(std::u16string_view from, std::u16string_view to);
  int CompareNoCase(std::u16string_view other) const;  // simple case folding
  int Delete(int index, int count = 1);

  // Loads string `id` of the current resource module; FALSE when absent
  // (the text is then empty).
  BOOL LoadString(UINT id);

  CString& operator=(const char16_t* s) {
    s_ = s ? s : u"";
    return *this;
  }
  CString& operator=(std::u16string s) {
    s_ = std::move(s);
    return *this;
  }
  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  CString& operator+=(const char16_t* o) {
    // Appending null leaves the text as it is.
    if (o) s_ += o;
    return *this;
  }
  CString& operator+=(char16_t c) {
    s_ += c;
    return *this;
  }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  // Goes through a temporary CString, so a null b adds nothing.
  friend CString operator+(const CString& a, const char16_t* b) { return a + CString(b); }
  friend CString operator+(const char16_t* a, const CString& b) { return CString(a) + b; }
  friend CString operator+(const CString& a, char16_t c) { return CString(a.s_ + c); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  // A null pointer compares equal to an empty string. The mirrored and != forms all end up here or
  // in the overload above.
  friend bool operator==(const CString& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
  friend bool operator==(const char16_t* a, const CString& b) { return b == a; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char16_t* b) { return !(a == b); }
  friend bool operator!=(const char16_t* a, const CString& b) { return !(b == a); }
  // Orders by code unit, not by language rules, and case matters: "Z" (0x5A) sorts before "a"
  // (0x61).
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

 private:
  std::u16string s_;
};

// AfxFormatStrings: "%1" .. "%9" in `format` replaced by the arguments.
CString AfxFormatStrings(std::u16string_view format, const CString* args, int count);
void AfxFormatString1(CString& out, UINT id, LPCWSTR arg1);

}  // namespace qiro::mfc
