// Bitmaps with PNG variants in wx: the image of a strip shows from the
// variant for the display's density, sized for the display; without a
// fitting variant the pixels themselves, enlarged.
#include "platform/mfc/Gdi.h"
#include "platform/mfc/ImageList.h"
#include "src/wx/WxImages.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/mstream.h>

namespace qiro::mfc {
namespace {

// A strip of `count` square images of `side` pixels, image i in colours[i].
std::string PngStrip(int side, const std::vector<wxColour>& colours) {
  wxImage image(side * int(colours.size()), side);
  for (size_t i = 0; i < colours.size(); ++i)
    image.SetRGB(wxRect(int(i) * side, 0, side, side), colours[i].Red(), colours[i].Green(), colours[i].Blue());
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

TEST(BitmapsOnScreen, TheImageComesFromTheVariantForTheDisplay) {
  BitmapResource strip;
  strip.width = 32;
  strip.height = 16;
  strip.pixels.assign(32 * 16, 0x00FF00);  // green at 96 dots per inch
  strip.png = {{144, PngStrip(24, {*wxRED, *wxBLUE})}};
  CImageList list;
  ASSERT_TRUE(list.Attach(ImageList_FromPicture(strip, 16)));
  const BitmapResource& second = list.m_hImageList->images[1];

  int saved = ScreenDpi();
  struct Case {
    int dpi;
    int side;
    wxColour colour;
  };
  const Case cases[] = {{96, 16, *wxGREEN}, {120, 20, *wxBLUE}, {144, 24, *wxBLUE}, {192, 32, *wxBLUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    SetScreenDpi(c.dpi);
    wxImage image = wxb::PictureToWx(second).ConvertToImage();
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), c.side);
    EXPECT_EQ(image.GetHeight(), c.side);
    int x = c.side / 2;
    EXPECT_EQ(wxColour(image.GetRed(x, x), image.GetGreen(x, x), image.GetBlue(x, x)), c.colour);
  }
  // A variant that does not decode falls back to the pixels.
  SetScreenDpi(144);
  BitmapResource broken = second;
  broken.png = {{144, "not a picture"}};
  wxImage fallback = wxb::PictureToWx(broken).ConvertToImage();
  EXPECT_EQ(fallback.GetWidth(), 24);
  EXPECT_EQ(wxColour(fallback.GetRed(12, 12), fallback.GetGreen(12, 12), fallback.GetBlue(12, 12)), *wxGREEN);
  SetScreenDpi(saved);
}

}  // namespace
}  // namespace qiro::mfc
