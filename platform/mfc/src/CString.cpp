/*
 * Implements string operations over one std::u16string, and the filling of numbered placeholders
 * in resource strings. Left, Mid, Delete and the character search pass their arguments through
 * Clamp, so a negative or too large value is cut to the text instead of throwing. The editing
 * methods change the text in place, while Left and Mid return new strings.
 */
#include "platform/mfc/CString.h"

#include <algorithm>

#include "platform/mfc/Resources.h"
#include "platform/text/Text.h"

namespace qiro::mfc {

namespace {
// With a size of 5, -3 becomes 0 and 9 becomes 5.
size_t Clamp(int v, size_t size) { return v < 0 ? 0 : std::min(size_t(v), size); }
}  // namespace

CString CString::Left(int n) const { return CString(s_.substr(0, Clamp(n, s_.size()))); }
CString CString::Mid(int first) const { return CString(s_.substr(Clamp(first, s_.size()))); }
CString CString::Mid(int first, int n) const {
  // from never exceeds the size, so the subtraction below cannot wrap: Mid(2, 10) of "abcd" takes
  // 2 characters, "cd".
  size_t from = Clamp(first, s_.size());
  return CString(s_.substr(from, Clamp(n, s_.size() - from)));
}

int CString::Find(char16_t c, int start) const {
  size_t at = s_.find(c, Clamp(start, s_.size()));
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::Find(std::u16string_view sub, int start) const {
  // A start outside the text is a miss here, not clamped as in the character search. A start equal
  // to the size passes, but only an empty sub matches there.
  if (start < 0 || size_t(start) > s_.size()) return -1;
  size_t at = s_.find(sub, size_t(start));
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::ReverseFind(char16_t c) const {
  size_t at = s_.rfind(c);
  return at == std::u16string::npos ? -1 : int(at);
}

CString& CString::MakeUpper() {
  for (auto& c : s_) c = text::ToUpper(c);
  return *this;
}
CString& CString::TrimLeft() {
  size_t n = 0;
  while (n < s_.size() && text::IsSpace(s_[n])) ++n;
  s_.erase(0, n);
  return *this;
}
CString& CString::TrimRight() {
  size_t n = s_.size();
  while (n > 0 && text::IsSpace(s_[n - 1])) --n;
  s_.resize(n);
  return *this;
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }

int CString::Replace(std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return 0;
  int count = 0;
  // The search goes on behind the inserted text, so replacing "a" with "aa" in "aba" ends after 2
  // replacements.
  for (size_t at = s_.find(from); at != std::u16string::npos; at = s_.find(from, at + to.size())) {
    s_.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

int CString::CompareNoCase(std::u16string_view other) const { return text::CompareNoCase(s_, other); }

int CString::Delete(int index, int count) {
  size_t from = Clamp(index, s_.size());
  s_.erase(from, Clamp(count, s_.size() - from));
  return GetLength();
}

BOOL CString::LoadString(UINT id) {
  const std::u16string* found = FindResourceString(AfxGetResourceHandle(), id);
  // A missing resource also empties the string, so old text does not survive a failed load.
  s_ = found ? *found : std::u16string();
  return found ? TRUE : FALSE;
}

CString AfxFormatStrings(std::u16string_view format, const CString* args, int count) {
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A single digit is read: %10 is argument 1 followed by "0". A number beyond count is dropped,
    // and inserted arguments are not scanned again.
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] >= u'1' && format[i + 1] <= u'9') {
      int n = format[i + 1] - u'1';
      if (n < count) out += args[n].str();
      ++i;
      continue;
    }
    out += format[i];
  }
  return CString(std::move(out));
}

void AfxFormatString1(CString& out, UINT id, LPCWSTR arg1) {
  CString format;
  format.LoadString(id);
  CString args[1] = {CString(arg1)};
  out = AfxFormatStrings(format, args, 1);
}

}  // namespace qiro::mfc
