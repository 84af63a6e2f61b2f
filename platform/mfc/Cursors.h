// Cursors: the toolkit's stock shapes and the program's own cursor
// resources. SetCursor shows a shape for the window under the mouse; the wx
// binding applies it, tests read it back.
#pragma once

#include <functional>

#include "platform/mfc/Resources.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

struct IconData {
  UINT id = 0;  // the stock id or the resource id
  StockCursor stock = StockCursor::None;
  const BitmapResource* picture = nullptr;  // a resource cursor or icon
  POINT hotSpot;
};

constexpr UINT IDC_ARROW = 32512;
constexpr UINT IDC_WAIT = 32514;
constexpr UINT IDC_SIZENS = 32645;
constexpr UINT IDC_SIZEWE = 32644;
constexpr UINT IDC_HAND = 32649;

// Null module: the stock cursors (IDC_*); otherwise the module's cursor
// resource. Shared handles that live for the process; null when unknown.
HCURSOR LoadCursorW(HINSTANCE module, UINT id);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Where SetCursor goes (the binding: the window under the mouse).
void SetCursorSink(std::function<void(HCURSOR)> sink);

}  // namespace qiro::mfc
