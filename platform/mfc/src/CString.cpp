#include "platform/mfc/CString.h"

#include <algorithm>

#include "platform/mfc/Resources.h"
#include "platform/text/Text.h"

namespace qiro::mfc {

namespace {
size_t Clamp(int v, size_t size) { return v < 0 ? 0 : std::min(size_t(v), size); }
}  // namespace

CString CString::Left(int n) const { return CString(s_.substr(0, Clamp(n, s_.size()))); }
CString CString::Mid(int first) const { return CString(s_.substr(Clamp(first, s_.size()))); }
CString CString::Mid(int first, int n) const {
  size_t from = Clamp(first, s_.size());
  return CString(s_.substr(from, Clamp(n, s_.size() - from)));
}
CString CString::Right(int n) const {
  size_t count = Clamp(n, s_.size());
  return CString(s_.substr(s_.size() - count));
}

int CString::Find(char16_t c, int start) const {
  size_t at = s_.find(c, Clamp(start, s_.size()));
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::Find(std::u16string_view sub, int start) const {
  if (start < 0 || size_t(start) > s_.size()) return -1;
  size_t at = s_.find(sub, size_t(start));
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::ReverseFind(char16_t c) const {
  size_t at = s_.rfind(c);
  return at == std::u16string::npos ? -1 : int(at);
}

CString& CString::MakeLower() {
  for (auto& c : s_) c = text::ToLower(c);
  return *this;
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
  for (size_t at = s_.find(from); at != std::u16string::npos; at = s_.find(from, at + to.size())) {
    s_.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

int CString::Compare(std::u16string_view other) const {
  int r = std::u16string_view(s_).compare(other);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
int CString::CompareNoCase(std::u16string_view other) const { return text::CompareNoCase(s_, other); }

int CString::Insert(int index, std::u16string_view t) {
  s_.insert(Clamp(index, s_.size()), t);
  return GetLength();
}
int CString::Delete(int index, int count) {
  size_t from = Clamp(index, s_.size());
  s_.erase(from, Clamp(count, s_.size() - from));
  return GetLength();
}

BOOL CString::LoadString(UINT id) {
  const std::u16string* found = FindResourceString(AfxGetResourceHandle(), id);
  s_ = found ? *found : std::u16string();
  return found ? TRUE : FALSE;
}

char16_t* CString::GetBuffer(int minLength) {
  if (minLength > 0 && size_t(minLength) > s_.size()) s_.resize(size_t(minLength));
  return s_.data();
}
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    size_t end = s_.find(u'\0');
    if (end != std::u16string::npos) s_.resize(end);
  } else {
    s_.resize(Clamp(newLength, s_.size()));
  }
}

CString AfxFormatStrings(std::u16string_view format, const CString* args, int count) {
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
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

void AfxFormatString2(CString& out, UINT id, LPCWSTR arg1, LPCWSTR arg2) {
  CString format;
  format.LoadString(id);
  CString args[2] = {CString(arg1), CString(arg2)};
  out = AfxFormatStrings(format, args, 2);
}

}  // namespace qiro::mfc
