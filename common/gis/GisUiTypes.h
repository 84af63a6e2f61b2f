// The window-side types of the user-interface library's interfaces.
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

namespace qiro::gis {

struct UiWindow;
using UiWindowHandle = UiWindow*;
struct UiImageListObject;
using UiImageList = UiImageListObject*;
struct UiModule;
using UiInstance = UiModule*;
using UiColor = uint32_t;  // 0x00BBGGRR

struct UiRect {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

struct UiNotifyHeader {
  UiWindowHandle hwndFrom{};
  uintptr_t idFrom = 0;
  UINT code = 0;
};

}  // namespace qiro::gis
