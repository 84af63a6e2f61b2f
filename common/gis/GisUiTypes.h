// The window-side types of the user-interface library's interfaces: those of
// the administrator's window layer (a window handle is its CWnd).
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"
#include "platform/mfc/Types.h"

namespace qiro::gis {

using UiWindowHandle = mfc::HWND;
using UiImageList = mfc::HIMAGELIST;
using UiInstance = mfc::HINSTANCE;
using UiColor = mfc::COLORREF;
using UiRect = mfc::RECT;
using UiNotifyHeader = mfc::NMHDR;

// The messages a drop-down list of the grid takes (CB_RESETCONTENT,
// CB_ADDSTRING with the entry's text as LPARAM).
inline constexpr UINT kListResetContent = 0x014B;
inline constexpr UINT kListAddString = 0x0143;

}  // namespace qiro::gis
