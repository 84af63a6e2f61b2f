/*
 * Converts GUIDs between their binary form and braced hex text, and builds the COM string
 * functions on top of that. Parsing walks the text with one shared position that each helper
 * advances, so the first mismatch ends it. CLSIDFromString falls back to a ProgID lookup when the
 * text is not a GUID.
 */
#include "platform/com/Guid.h"

#include "platform/com/HResult.h"
#include "platform/com/Memory.h"
#include "platform/com/src/ClassRegistry.h"

namespace qiro::com {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`.
bool ReadHex(std::u16string_view s, size_t& pos, int digits, uint64_t& out) {
  // Checking the whole length first keeps the indexing below in range. On a bad digit, pos and out
  // are already changed, so callers must give up.
  if (pos + digits > s.size()) return false;
  out = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(s[pos++]);
    if (v < 0) return false;
    out = (out << 4) | unsigned(v);
  }
  return true;
}

bool Expect(std::u16string_view s, size_t& pos, char16_t c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

void AppendHex(std::u16string& out, uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Goes from the highest digit down, which keeps leading zeros: 0x1F with 4 digits gives 001F.
  for (int i = digits - 1; i >= 0; --i) out += char16_t(kDigits[(v >> (4 * i)) & 0xF]);
}

}  // namespace

bool ParseGuid(std::u16string_view s, GUID& out, bool braces) {
  size_t pos = 0;
  uint64_t v;
  // Fields collect in a local, so a failed parse leaves the caller's out untouched.
  GUID g{};
  if (braces && !Expect(s, pos, u'{')) return false;
  if (!ReadHex(s, pos, 8, v)) return false;
  g.Data1 = uint32_t(v);
  if (!Expect(s, pos, u'-') || !ReadHex(s, pos, 4, v)) return false;
  g.Data2 = uint16_t(v);
  if (!Expect(s, pos, u'-') || !ReadHex(s, pos, 4, v)) return false;
  g.Data3 = uint16_t(v);
  if (!Expect(s, pos, u'-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The last dash comes after two bytes of Data4, which gives the 8-4-4-4-12 grouping.
    if (i == 2 && !Expect(s, pos, u'-')) return false;
    if (!ReadHex(s, pos, 2, v)) return false;
    g.Data4[i] = uint8_t(v);
  }
  if (braces && !Expect(s, pos, u'}')) return false;
  // Rejects trailing characters.
  if (pos != s.size()) return false;
  out = g;
  return true;
}

std::u16string GuidToString(REFGUID g) {
  std::u16string s;
  // 32 digits, 4 dashes and 2 braces.
  s.reserve(38);
  s += u'{';
  AppendHex(s, g.Data1, 8);
  s += u'-';
  AppendHex(s, g.Data2, 4);
  s += u'-';
  AppendHex(s, g.Data3, 4);
  s += u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) s += u'-';
    AppendHex(s, g.Data4[i], 2);
  }
  s += u'}';
  return s;
}

std::string GuidToUtf8(REFGUID guid) {
  std::u16string s = GuidToString(guid);
  return std::string(s.begin(), s.end());  // ASCII only
}

}  // namespace qiro::com

int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax) {
  std::u16string s = qiro::com::GuidToString(guid);
  // The text needs 39 units with its NUL, so a cchMax of 38 returns 0 and writes nothing.
  if (!out || cchMax < int(s.size()) + 1) return 0;
  s.copy(out, s.size());
  out[s.size()] = 0;
  return int(s.size()) + 1;
}

// On success the caller owns the string and frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = qiro::com::CoTaskMemString(qiro::com::GuidToString(clsid));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) { return StringFromCLSID(iid, out); }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  // A null text counts as the null GUID here, whereas IIDFromString rejects it.
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  std::u16string_view s(text);
  if (qiro::com::ParseGuid(s, *clsid)) return S_OK;
  // Text that opens with a brace is taken as a malformed GUID and is not looked up as a ProgID.
  if (!s.empty() && s.front() != u'{' && qiro::com::detail::FindClassByProgId(s, *clsid)) return S_OK;
  *clsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  if (text && qiro::com::ParseGuid(text, *iid)) return S_OK;
  *iid = GUID_NULL;
  return E_INVALIDARG;
}
