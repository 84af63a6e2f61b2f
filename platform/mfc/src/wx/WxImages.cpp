#include "src/wx/WxImages.h"

#include <wx/image.h>

namespace qiro::mfc::wxb {

wxBitmap PictureToWx(const BitmapResource& p, int index) {
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height)) return wxBitmap();
  int x0 = 0, w = p.width;
  if (index >= 0 && p.imageWidth > 0) {
    x0 = index * p.imageWidth;
    w = std::min(p.imageWidth, p.width - x0);
    if (w <= 0) return wxBitmap();
  }
  wxImage image(w, p.height);
  image.InitAlpha();
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = p.pixels[size_t(y) * size_t(p.width) + size_t(x0 + x)];
      unsigned char r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      image.SetRGB(x, y, r, g, b);
      image.SetAlpha(x, y, (rgb & 0xFFFFFF) == 0xFF00FF ? 0 : 255);
    }
  }
  return wxBitmap(image);
}

wxBitmap IconToWx(HICON icon) {
  const BitmapResource* p = icon ? icon->Picture() : nullptr;
  return p ? PictureToWx(*p) : wxBitmap();
}

wxCursor CursorToWx(HCURSOR cursor) {
  if (!cursor) return wxNullCursor;
  switch (cursor->stock) {
    case StockCursor::Arrow: return wxCursor(wxCURSOR_ARROW);
    case StockCursor::SizeWE: return wxCursor(wxCURSOR_SIZEWE);
    case StockCursor::SizeNS: return wxCursor(wxCURSOR_SIZENS);
    case StockCursor::Wait: return wxCursor(wxCURSOR_WAIT);
    case StockCursor::Hand: return wxCursor(wxCURSOR_HAND);
    case StockCursor::None: break;
  }
  const BitmapResource* p = cursor->Picture();
  if (!p) return wxNullCursor;
  wxImage image = PictureToWx(*p).ConvertToImage();
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, cursor->hotSpot.x);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, cursor->hotSpot.y);
  return wxCursor(image);
}

}  // namespace qiro::mfc::wxb
