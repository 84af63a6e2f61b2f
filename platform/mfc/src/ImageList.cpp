/*
 * Image lists are kept as plain heap objects holding one BitmapResource per cell, cut from a
 * horizontal strip. Creating from a resource id finds the strip in the module's resources, slices
 * it and hands the list to the CImageList, which then owns the handle until Detach or
 * DeleteImageList. Icons are made on request from the stored cell, so a handle must stay alive as
 * long as it is used for lookups.
 */
#include "platform/mfc/ImageList.h"

namespace qiro::mfc {

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  auto* list = new ImageListData;
  list->cx = cx;
  list->cy = cy;
  return list;
}

HIMAGELIST ImageList_FromPicture(const BitmapResource& strip, int cx) {
  if (strip.width <= 0 || strip.height <= 0) return nullptr;
  // Without a usable cell width, the strip's own imageWidth is taken, or else the whole strip
  // becomes one image.
  if (cx <= 0) cx = strip.imageWidth > 0 ? strip.imageWidth : strip.width;
  auto* list = new ImageListData;
  list->cx = cx;
  list->cy = strip.height;
  // Only whole cells are cut: a strip 70 wide with cx 16 gives images at 0, 16, 32 and 48, and the
  // last 6 columns are dropped.
  for (int x0 = 0; x0 + cx <= strip.width; x0 += cx) {
    BitmapResource one;
    one.id = strip.id;
    one.width = one.imageWidth = cx;
    one.height = strip.height;
    one.png = strip.png;
    one.variantImage = x0 / cx;
    one.pixels.reserve(size_t(cx) * size_t(strip.height));
    for (int y = 0; y < strip.height; ++y)
      for (int x = 0; x < cx; ++x) one.pixels.push_back(strip.pixels[size_t(y) * size_t(strip.width) + size_t(x0 + x)]);
    list->images.push_back(std::move(one));
  }
  return list;
}

int ImageList_GetImageCount(HIMAGELIST list) { return list ? int(list->images.size()) : 0; }

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  if (!list || index < 0 || size_t(index) >= list->images.size()) return nullptr;
  return CreateIconFromPicture(list->images[size_t(index)]);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  delete list;
  return list ? TRUE : FALSE;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int, COLORREF) {
  const ResourceSet* set = FindModuleResources(AfxGetResourceHandle());
  const BitmapResource* strip = set ? set->FindBitmap(bitmapId) : nullptr;
  return strip ? Attach(ImageList_FromPicture(*strip, cx)) : FALSE;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Attach(HIMAGELIST list) {
  if (!list) return FALSE;
  DeleteImageList();
  m_hImageList = list;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

// Detach clears the member before the list is freed, so the object never keeps the dead handle.
BOOL CImageList::DeleteImageList() { return m_hImageList ? ImageList_Destroy(Detach()) : FALSE; }

}  // namespace qiro::mfc
