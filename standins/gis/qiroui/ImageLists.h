// Image lists of the stand-in user-interface library, from the bitmap strips
// of the calling program's resources.
#pragma once

#include "common/gis/GisUiTypes.h"

namespace qiro::qiroui {

// The images of bitmap `bitmapId` of `instance`, `imageWidth` pixels wide,
// `maskColor` transparent; null when the bitmap does not exist.
gis::UiImageList MakeImageList(gis::UiInstance instance, UINT bitmapId, int imageWidth, gis::UiColor maskColor);

}  // namespace qiro::qiroui
