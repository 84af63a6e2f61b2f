// Help of the administrator: the framework's help requests mapped to HTML
// Help commands, and the help file shown through the window layer's help
// seam. Compiled HTML Help has no viewer on Linux, so without a handler
// that shows it the request fails and the program says so.
#pragma once

#include <optional>
#include <string>

#include "platform/mfc/Types.h"

namespace qiro::admin {

constexpr mfc::UINT HH_DISPLAY_TOC = 1;
constexpr mfc::UINT HH_HELP_CONTEXT = 15;
constexpr mfc::UINT HH_GET_LAST_ERROR = 20;

// HELP_CONTEXT -> HH_HELP_CONTEXT; HELP_INDEX and HELP_FINDER ->
// HH_DISPLAY_TOC; anything else: nothing.
std::optional<mfc::UINT> HtmlHelpCommandFor(mfc::UINT winHelpCommand);

// The stand-in of HTML Help's last error (HH_GET_LAST_ERROR): the
// description of why the last request failed; empty when it has none.
std::u16string HtmlHelpLastError();

// HtmlHelpW: shows `file` (with an optional ">window") through the help
// seam; the caller, or null when it failed.
mfc::HWND HtmlHelpW(mfc::HWND caller, const std::u16string& file, mfc::UINT command, mfc::DWORD_PTR data);

// With `mainWnd` present: HTML Help for its top-level parent with the help
// file (">Popup" appended for HH_HELP_CONTEXT) under the wait cursor; on
// failure a warning box with the last error's description, else the
// framework's message 61703.
void ShowHtmlHelp(mfc::CWnd* mainWnd, const std::u16string& helpFilePath, mfc::DWORD_PTR data, mfc::UINT command);

}  // namespace qiro::admin
