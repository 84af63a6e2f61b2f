// Basic types of the administrator's window layer. A window handle is the
// window object itself (HWND = CWnd*); the scalar types are those of the
// Win32 subset, so both layers agree on them. Text is UTF-16 (char16_t).
#pragma once

#include <cstdint>

// GTK's headers define TRUE and FALSE as macros; our names are constants.
// Both work in expressions, so the macros are only kept out of the way here.
#pragma push_macro("TRUE")
#pragma push_macro("FALSE")
#undef TRUE
#undef FALSE

#include "platform/win32/Types.h"

namespace qiro::mfc {

using win32::BOOL;
using win32::BYTE;
using win32::DWORD;
using win32::DWORD_PTR;
using win32::FALSE;
using win32::HINSTANCE;
using win32::HMODULE;
using win32::HRESULT;
using win32::LONG;
using win32::LONG_PTR;
using win32::LPARAM;
using win32::LPCWSTR;
using win32::LRESULT;
using win32::TRUE;
using win32::UINT;
using win32::UINT_PTR;
using win32::WCHAR;
using win32::WORD;
using win32::WPARAM;
using LPCTSTR = const char16_t*;
using LPTSTR = char16_t*;
using LPWSTR = char16_t*;
using INT_PTR = intptr_t;

class CWnd;
using HWND = CWnd*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct MenuData;
using HMENU = MenuData*;
struct IconData;
using HICON = IconData*;
using HCURSOR = HICON;
struct ImageListData;
using HIMAGELIST = ImageListData*;
struct TreeItemData;
using HTREEITEM = TreeItemData*;
// GDI objects are records of the layer; a DC is its CDC object.
struct GdiObject;
struct BrushData;
struct FontData;
struct PenData;
struct BitmapData;
using HGDIOBJ = GdiObject*;
using HBRUSH = BrushData*;
using HFONT = FontData*;
using HPEN = PenData*;
using HBITMAP = BitmapData*;
class CDC;
using HDC = CDC*;
using ULONG_PTR = uintptr_t;

constexpr WORD LOWORD(DWORD_PTR v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR v) { return WORD((v >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return WPARAM(MAKELONG(lo, hi)); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(MAKELONG(lo, hi)); }
// Signed coordinates packed in an LPARAM (GET_X_LPARAM / GET_Y_LPARAM).
constexpr int GET_X_LPARAM(LPARAM v) { return int(int16_t(LOWORD(DWORD_PTR(v)))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return int(int16_t(HIWORD(DWORD_PTR(v)))); }

// a * b / c rounded to the nearest integer, -1 when c is 0 or the result
// does not fit.
int MulDiv(int a, int b, int c);

// ---- colours ------------------------------------------------------------
using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// ---- geometry -------------------------------------------------------------
using win32::POINT;
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
constexpr bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
constexpr bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct CPoint : POINT {
  constexpr CPoint() = default;
  constexpr CPoint(LONG x_, LONG y_) : POINT{x_, y_} {}
  constexpr CPoint(const POINT& p) : POINT(p) {}
  constexpr explicit CPoint(LPARAM packed) : POINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)} {}
  void Offset(LONG dx, LONG dy) { x += dx, y += dy; }
};
struct CSize : SIZE {
  constexpr CSize() = default;
  constexpr CSize(LONG cx_, LONG cy_) : SIZE{cx_, cy_} {}
  constexpr CSize(const SIZE& s) : SIZE(s) {}
};
struct CRect : RECT {
  constexpr CRect() = default;
  constexpr CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  constexpr CRect(const RECT& r) : RECT(r) {}
  constexpr CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  constexpr LONG Width() const { return right - left; }
  constexpr LONG Height() const { return bottom - top; }
  constexpr CSize Size() const { return {Width(), Height()}; }
  constexpr CPoint TopLeft() const { return {left, top}; }
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  constexpr bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(LONG l, LONG t, LONG r, LONG b) { left = l, top = t, right = r, bottom = b; }
  void OffsetRect(LONG dx, LONG dy) { left += dx, right += dx, top += dy, bottom += dy; }
  void DeflateRect(LONG l, LONG t, LONG r, LONG b) { left += l, top += t, right -= r, bottom -= b; }
};

// ---- notifications --------------------------------------------------------
struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// Window-message record of the layer (the message being handled, queues);
// its window is a layer window, unlike platform/win32's.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  void* lppos = nullptr;
};

struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0, cx = 0, y = 0, x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

}  // namespace qiro::mfc

#pragma pop_macro("FALSE")
#pragma pop_macro("TRUE")
