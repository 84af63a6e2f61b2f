/*
 * Converts the layer's pictures, icons and cursors into wx objects at the size of the screen's
 * resolution. PictureToWx prefers a PNG variant and falls back to the raw pixels when the variant
 * is absent or unusable; icons and picture cursors go through it too. Failure shows as an invalid
 * bitmap or a null cursor, so callers test the result.
 */
#include "src/wx/WxImages.h"

#include "platform/mfc/Gdi.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace qiro::mfc::wxb {

namespace {

// The PNG variant of `dpi` (image `index` of a strip), sized for the
// display; invalid when it does not decode or is too small for the strip.
wxBitmap VariantToWx(const BitmapResource& p, int index, int dpi) {
  auto it = p.png.find(dpi);
  if (it == p.png.end()) return wxBitmap();
  wxMemoryInputStream in(it->second.data(), it->second.size());
  wxImage image;
  wxLogNull quiet;  // a bad variant falls back to the pixels, without a box
  if (!image.LoadFile(in, wxBITMAP_TYPE_PNG)) return wxBitmap();
  // A given index wins over the picture's own `variantImage`; if both are negative the PNG is used
  // whole.
  int which = index >= 0 ? index : p.variantImage;
  int logicalWidth = which >= 0 && p.imageWidth > 0 ? p.imageWidth : p.width;
  if (which >= 0 && p.imageWidth > 0) {
    int w = ScaleForDpi(p.imageWidth, dpi);
    // Image `which` needs which + 1 full widths: with a scaled width of 32, image 2 needs a PNG at
    // least 96 pixels wide.
    if ((which + 1) * w > image.GetWidth()) return wxBitmap();
    image = image.GetSubImage(wxRect(which * w, 0, w, image.GetHeight()));
  }
  // InitAlpha turns the magenta mask into transparent alpha. This comes before the rescale, which
  // would blend magenta into the edges and leave them unmasked. A PNG with its own alpha keeps it.
  if (!image.HasAlpha()) {
    image.SetMaskColour(255, 0, 255);
    image.InitAlpha();
  }
  int width = ScaleForDpi(logicalWidth, ScreenDpi()), height = ScaleForDpi(p.height, ScreenDpi());
  if (image.GetWidth() != width || image.GetHeight() != height) image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
  return wxBitmap(image);
}

}  // namespace

wxBitmap PictureToWx(const BitmapResource& p, int index) {
  int dpi = ChoosePictureDpi(p, ScreenDpi());
  if (dpi != 96) {
    wxBitmap variant = VariantToWx(p, index, dpi);
    if (variant.IsOk()) return variant;
  }
  // The loops below index `pixels` without further checks, so a buffer shorter than width * height
  // is refused here; size_t keeps the product from overflowing int.
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * size_t(p.height)) return wxBitmap();
  int x0 = 0, w = p.width;
  if (index >= 0 && p.imageWidth > 0) {
    x0 = index * p.imageWidth;
    // The last image may be cut short: in a strip 40 wide with images of 16, image 2 starts at 32
    // and gets 8 columns, while image 3 starts at 48, gets -8 and is refused.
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
  // Without a variant for a dense display the pixels are enlarged.
  int width = ScaleForDpi(w, ScreenDpi()), height = ScaleForDpi(p.height, ScreenDpi());
  if (width != w || height != p.height) image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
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
  // The hot spot is scaled like the picture, so it stays on the same spot of the drawing.
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, ScaleForDpi(cursor->hotSpot.x, ScreenDpi()));
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, ScaleForDpi(cursor->hotSpot.y, ScreenDpi()));
  return wxCursor(image);
}

}  // namespace qiro::mfc::wxb
