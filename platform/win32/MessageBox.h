// Message boxes as a sink: the service sets its log, the administrator a
// window, tests a capture. The default writes "caption: text" in UTF-8 to
// stderr and answers IDOK.
#pragma once

#include <functional>
#include <string_view>

#include "platform/win32/Types.h"

namespace qiro::win32 {

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxSink = std::function<int(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)>;
// Process-wide; returns the previous sink. An empty sink restores the default.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // namespace qiro::win32
