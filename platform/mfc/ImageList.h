// Image lists: strips of equal pictures (bitmap resources with a magenta
// mask), handed to trees and lists and turned into icons.
#pragma once

#include <vector>

#include "platform/mfc/Cursors.h"
#include "platform/mfc/Resources.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

struct ImageListData {
  int cx = 16;
  int cy = 16;
  std::vector<BitmapResource> images;  // one picture per image
};

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// The images of a strip: `cx` wide each (the strip's own width when 0).
HIMAGELIST ImageList_FromPicture(const BitmapResource& strip, int cx);
int ImageList_GetImageCount(HIMAGELIST list);
// An icon of its own (DestroyIcon frees it); null for a bad index.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
BOOL ImageList_Destroy(HIMAGELIST list);

class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }

  // From a bitmap resource of the resource module, images `cx` wide; the
  // mask colour is magenta in our pictures whatever is asked.
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  BOOL DeleteImageList();
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  HICON ExtractIcon(int index) const { return ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }
};

}  // namespace qiro::mfc
