/*
 * Asks the library's root for an image list and falls back to the bitmap resource when there is no
 * root or it returns null.
 */
#include "admin/gisui/ImageLists.h"

#include "admin/gisui/AdminLibraries.h"

namespace qiro::admin {

namespace {
constexpr int kImageWidth = 16;
constexpr int kImageListExFlags = 13;
constexpr mfc::COLORREF kMask = mfc::RGB(255, 0, 255);
}  // namespace

mfc::BOOL CreateImageListFromBitmap(mfc::CImageList& list, mfc::UINT bitmapId) {
  if (IUiRoot* root = GisUiRoot()) {
    mfc::HINSTANCE instance = mfc::AfxGetResourceHandle();
    // The version picks the call, as the extended one takes flags: 287 uses CreateImageList, 288
    // CreateImageListEx.
    mfc::HIMAGELIST handle =
        root->GetVersion() < gis::kUiVersionImageListEx
            ? root->CreateImageList(instance, bitmapId, kImageWidth, 0, kMask)
            : root->CreateImageListEx(instance, bitmapId, kImageWidth, 0, kMask, kImageListExFlags);
    if (handle) return list.Attach(handle);
  }
  return list.Create(bitmapId, kImageWidth, 0, kMask);
}

}  // namespace qiro::admin
