// Image lists of the program's bitmap strips, made by the GIS user-interface
// library when it can, else from the bitmap itself.
#pragma once

#include "platform/mfc/ImageList.h"

namespace qiro::admin {

// 16-pixel images of bitmap `bitmapId` of the resource module, magenta
// transparent: IUiRoot::CreateImageList below version 288, CreateImageListEx
// (..., 13) from 288 on; without the library or a list from it, the list is
// made from the bitmap resource. TRUE when the list was made.
mfc::BOOL CreateImageListFromBitmap(mfc::CImageList& list, mfc::UINT bitmapId);

}  // namespace qiro::admin
