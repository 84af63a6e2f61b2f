// UTF-16 text kit: the string handling the system's Windows design relied on,
// as our own code. Text is char16_t; no wchar_t and no global locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiro::text {

using u16 = std::u16string;
using u16v = std::u16string_view;

// ---- UTF-8 <-> UTF-16 -------------------------------------------------------
// Invalid UTF-8 sequences and lone surrogates become U+FFFD.
u16 Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(u16v utf16);

// ---- the process "ANSI" code page ------------------------------------------
enum class CodePage : uint32_t { Utf8 = 65001, Windows1251 = 1251 };
// Process-wide setting shared by every module (default UTF-8).
void SetAnsiCodePage(CodePage cp);
CodePage GetAnsiCodePage();
// Conversion through the ANSI code page. Windows-1251 maps all 256 bytes both
// ways; a character with no byte becomes `defaultChar`.
u16 AnsiToUtf16(std::string_view bytes);
std::string Utf16ToAnsi(u16v text, char defaultChar = '?');
// Explicit code page variants (what MultiByteToWideChar/WideCharToMultiByte take).
u16 BytesToUtf16(std::string_view bytes, CodePage cp);
std::string Utf16ToBytes(u16v text, CodePage cp, char defaultChar = '?');

// ---- classification and case ------------------------------------------------
// Simple (one unit to one unit) case folding, Latin, Latin-1, Latin Extended-A,
// Greek and Cyrillic included.
char16_t ToLower(char16_t c);
char16_t ToUpper(char16_t c);
bool IsAlnum(char16_t c);  // iswalnum: letters of any script and digits
bool IsAlpha(char16_t c);
bool IsDigit(char16_t c);  // '0'..'9'
bool IsSpace(char16_t c);  // blank, TAB, CR, LF, VT, FF

// Case-insensitive comparison (lstrcmpiW); <0, 0, >0.
int CompareNoCase(u16v a, u16v b);
bool EqualsNoCase(u16v a, u16v b);
// _wcsnicmp: compares at most n units.
int CompareNoCaseN(u16v a, u16v b, size_t n);
bool StartsWithNoCase(u16v text, u16v prefix);
u16 ToLowerCopy(u16v s);

// ---- numbers ----------------------------------------------------------------
// wcstol with Windows' 32-bit long: skips leading white space, optional sign,
// base 10 or 16 (base 16 accepts an optional "0x"), stops at the first
// character that is not a digit, saturates at INT32_MIN/INT32_MAX. `consumed`
// receives the count of units used (0 when no digits were read).
int32_t ParseInt32(u16v s, int base = 10, size_t* consumed = nullptr);
// Unsigned 32-bit variant (wcstoul): saturates at UINT32_MAX; a leading '-'
// negates modulo 2^32 as the C library does.
uint32_t ParseUInt32(u16v s, int base = 10, size_t* consumed = nullptr);
// Whole-text strict parsing: nullopt unless the entire text is a number.
std::optional<int64_t> ParseInt64Strict(u16v s);
std::optional<double> ParseDoubleStrict(u16v s);  // '.' as decimal point
// "%d", "%u", "%X" (upper-case hex, no prefix), "%0*X" with a width.
u16 FormatInt(int64_t v);
u16 FormatUInt(uint64_t v);
u16 FormatHex(uint64_t v, int width = 0);
// Shortest text that reads back to the same double, '.' as decimal point.
u16 FormatDouble(double v);

// Literal helper for tests and constants: ASCII/UTF-8 source text to UTF-16.
inline u16 U(std::string_view utf8) { return Utf8ToUtf16(utf8); }

}  // namespace qiro::text
