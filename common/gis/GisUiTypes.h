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

}  // namespace qiro::gis
