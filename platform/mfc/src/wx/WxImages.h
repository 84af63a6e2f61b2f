// Pictures of the layer as wx images.
#pragma once

#include "platform/mfc/Cursors.h"

#include <wx/bitmap.h>
#include <wx/cursor.h>

namespace qiro::mfc::wxb {

// A picture (or one image of a strip) with magenta as the transparent colour.
wxBitmap PictureToWx(const BitmapResource& picture, int index = -1);
wxBitmap IconToWx(HICON icon);
wxCursor CursorToWx(HCURSOR cursor);

}  // namespace qiro::mfc::wxb
