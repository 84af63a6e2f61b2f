// GUID, IID, CLSID, CATID and their registry text form
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/ComTypes.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID IID_NULL = GUID_NULL;
inline constexpr GUID CLSID_NULL = GUID_NULL;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// Braced text form (38 characters + NUL) into `out`; returns the characters
// written including the NUL, 0 when `cchMax` is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax);
// Braced text form in a CoTaskMem string the caller frees.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// Parses the braced form; a ProgID is looked up in the class registry.
// CO_E_CLASSSTRING for text that is neither.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// Braced form only: E_INVALIDARG otherwise.
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace qiro::com {

// Parses "{...}" (or the same without braces when `braces` is false).
bool ParseGuid(std::u16string_view text, GUID& out, bool braces = true);
std::u16string GuidToString(REFGUID guid);
std::string GuidToUtf8(REFGUID guid);

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

}  // namespace qiro::com
