// Code-page conversions with the Win32 names, over the text kit.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/Types.h"

namespace qiro::win32 {

constexpr UINT CP_ACP = 0;  // the process "ANSI" code page setting
constexpr UINT CP_UTF8 = 65001;

// CP_ACP, CP_UTF8 or 1251; any other code page reads as CP_ACP.
std::u16string MultiByteToWideChar(UINT codePage, std::string_view bytes);
// A character without a byte in the code page becomes `defaultChar`.
std::string WideCharToMultiByte(UINT codePage, std::u16string_view text, char defaultChar = '?');

}  // namespace qiro::win32
