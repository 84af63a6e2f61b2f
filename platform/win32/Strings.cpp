/*
 * Win32-named conversions that choose a code page and leave the work to the text kit.
 */
#include "platform/win32/Strings.h"

#include "platform/text/Text.h"

namespace qiro::win32 {
namespace {

text::CodePage Resolve(UINT codePage) {
  if (codePage == CP_UTF8) return text::CodePage::Utf8;
  if (codePage == 1251) return text::CodePage::Windows1251;
  // Asked for on each call, not kept here from an earlier one.
  return text::GetAnsiCodePage();
}

}  // namespace

std::u16string MultiByteToWideChar(UINT codePage, std::string_view bytes) {
  return text::BytesToUtf16(bytes, Resolve(codePage));
}

std::string WideCharToMultiByte(UINT codePage, std::u16string_view text, char defaultChar) {
  return text::Utf16ToBytes(text, Resolve(codePage), defaultChar);
}

}  // namespace qiro::win32
