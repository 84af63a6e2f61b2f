// The administrator's side of the GIS user-interface library: the property
// grid object and its window.
#pragma once

#include "common/gis/GisUi.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Types.h"

namespace qiro::admin {

// A new grid object of the library asked for IPropertyGrid, into `slot`
// (a grid held there before is released first). No object or E_NOINTERFACE
// leaves the slot null; any other failure raises ComError.
com::ComPtr<IPropertyGrid>& CreateGisPropertyGrid(com::ComPtr<IPropertyGrid>& slot);

// The grid's window (WS_CHILD | WS_VISIBLE, control id 1208) at `rect` in
// `parent`'s client coordinates; null for a null grid, a grid without a
// window side or a failed creation.
mfc::HWND CreateGisPropertyGridWindow(IPropertyGrid* grid, void* unused, const mfc::RECT* rect, mfc::HWND parent);

}  // namespace qiro::admin
