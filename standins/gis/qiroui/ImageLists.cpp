#include "standins/gis/qiroui/ImageLists.h"

#include "platform/mfc/ImageList.h"

namespace qiro::qiroui {

// The library draws nothing of its own: the strip comes from the caller's
// resources; magenta is transparent in every picture of the program.
gis::UiImageList MakeImageList(gis::UiInstance instance, UINT bitmapId, int imageWidth, gis::UiColor) {
  const mfc::ResourceSet* resources = mfc::FindModuleResources(instance);
  const mfc::BitmapResource* strip = resources ? resources->FindBitmap(bitmapId) : nullptr;
  return strip ? mfc::ImageList_FromPicture(*strip, imageWidth) : nullptr;
}

}  // namespace qiro::qiroui
