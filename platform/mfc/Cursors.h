// Cursors: the toolkit's stock shapes and the program's own cursor
// resources. SetCursor shows a shape for the window under the mouse; the wx
// binding applies it, tests read it back.
#pragma once

#include <functional>

#include "platform/mfc/Resources.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

// A cursor or icon: a stock shape, a picture of the resources, or a picture
// of its own (icons taken from image lists; DestroyIcon frees those).
struct IconData {
  UINT id = 0;  // the stock id or the resource id
  StockCursor stock = StockCursor::None;
  const BitmapResource* picture = nullptr;
  POINT hotSpot;
  BitmapResource own;
  bool owned = false;
  const BitmapResource* Picture() const { return owned ? &own : picture; }
};

constexpr UINT IDC_ARROW = 32512;
constexpr UINT IDC_WAIT = 32514;
constexpr UINT IDC_SIZENS = 32645;
constexpr UINT IDC_SIZEWE = 32644;
constexpr UINT IDC_HAND = 32649;

// Null module: the stock cursors (IDC_*); otherwise the module's cursor
// resource. Shared handles that live for the process; null when unknown.
HCURSOR LoadCursorW(HINSTANCE module, UINT id);
// The module's icon resource (its first picture); shared, lives for the
// process. Null when unknown.
HICON LoadIconW(HINSTANCE module, UINT id);
// An icon of its own from a picture (the caller destroys it).
HICON CreateIconFromPicture(BitmapResource picture);
// Frees an icon of its own; shared icons stay. TRUE for a known icon.
BOOL DestroyIcon(HICON icon);

// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// The wait cursor while a long call runs (CWaitCursor); nested uses count.
void BeginWaitCursor();
void EndWaitCursor();
void SetWaitCursorSink(std::function<void(bool busy)> sink);
class CWaitCursor {
 public:
  CWaitCursor() { BeginWaitCursor(); }
  ~CWaitCursor() { EndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore() {}
};

}  // namespace qiro::mfc
