// Scalar types of the COM world, with the sizes COM code relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/Types.h"

// The Win32 layer's types, in the global namespace where COM code expects
// them (the same entities, so `using namespace qiro::win32` stays unambiguous).
using qiro::win32::BOOL;
using qiro::win32::BYTE;
using qiro::win32::DWORD;
using qiro::win32::FALSE;
using qiro::win32::FILETIME;
using qiro::win32::HRESULT;
using qiro::win32::LONG;
using qiro::win32::TRUE;
using qiro::win32::UINT;
using qiro::win32::ULONGLONG;
using qiro::win32::WORD;

using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using CHAR = char;
using FLOAT = float;
using DOUBLE = double;
using HGLOBAL = void*;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

using SCODE = int32_t;
using VARTYPE = uint16_t;
using LCID = uint32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARIANT_BOOL = int16_t;
using DATE = double;  // days since 1899-12-30 00:00, fraction = time of day

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Currency: a 64-bit integer scaled by 10 000.
union CY {
  struct {
    uint32_t Lo;
    int32_t Hi;
  } s;
  LONGLONG int64;
};

// 96-bit unsigned integer mantissa, power-of-ten scale 0..28 and a sign.
struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;  // DECIMAL_NEG or 0
  ULONG Hi32;
  ULONGLONG Lo64;
};
inline constexpr BYTE DECIMAL_NEG = 0x80;

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
