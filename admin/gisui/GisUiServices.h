// The administrator's side of the GIS user-interface library: the property
// grid object and its window.
#pragma once

#include <span>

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

// A row of a two-column grid: its caption and its group (null: none).
struct GridRowCaption {
  const char16_t* caption;
  const char16_t* group;
};
// As many rows as `rows`, the groups in row order, the captions in column 0
// and cells of `kind` in column 1.
void FillGridCaptions(IPropertyGrid& grid, std::span<const GridRowCaption> rows, LONG kind);

// A grid object of the user-interface library into `grid`; null without the
// library (the window then shows no grid).
void CreateGridOrNone(com::ComPtr<IPropertyGrid>& grid);
// The grid's window takes the rectangle of the placeholder `placeId`, which
// goes; null without a grid.
mfc::CWnd* PlaceGridWindow(IPropertyGrid* grid, mfc::CWnd& dialog, int placeId);

}  // namespace qiro::admin
