/*
 * Creates property grids through the library's root object, gives them a window and fills their
 * rows. CreateGisPropertyGrid reports hard failures by exception, and CreateGridOrNone turns these
 * into a null grid that PlaceGridWindow accepts.
 */
#include "admin/gisui/GisUiServices.h"

#include "admin/gisui/AdminLibraries.h"
#include "platform/com/ComError.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin {

namespace {
constexpr DWORD kGridWindowStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
}  // namespace

com::ComPtr<IPropertyGrid>& CreateGisPropertyGrid(com::ComPtr<IPropertyGrid>& slot) {
  IUiRoot* root = GisUiRoot();
  if (!root) com::ThrowComError(E_POINTER, IUiRoot::kIid);
  com::ComPtr<IUnknown> object = root->CreatePropertyGridObject();
  // The earlier grid goes only after the new object was requested; the throw for a missing root
  // comes before this and leaves it in the slot.
  slot.Reset();
  if (!object) return slot;
  HRESULT hr = object->QueryInterface(slot.ReleaseAndGetAddressOf());
  if (FAILED(hr)) {
    slot.Reset();
    if (hr != E_NOINTERFACE) com::ThrowComError(hr, IPropertyGrid::kIid);
  }
  return slot;
}

mfc::HWND CreateGisPropertyGridWindow(IPropertyGrid* grid, void*, const mfc::RECT* rect, mfc::HWND parent) {
  if (!grid) return nullptr;
  com::ComPtr<IPropertyGridWindow> window;
  if (FAILED(grid->QueryInterface(window.ReleaseAndGetAddressOf())) || !window) return nullptr;
  return window->Create(kGridWindowStyle, rect, parent, kGridControlId);
}

void FillGridCaptions(IPropertyGrid& grid, std::span<const GridRowCaption> rows, LONG kind) {
  grid.SetRowCount(LONG(rows.size()));
  grid.BeginGroups(-1);
  const char16_t* group = nullptr;
  for (LONG row = 0; row < LONG(rows.size()); ++row) {
    const GridRowCaption& r = rows[size_t(row)];
    // Groups are compared by pointer, so neighbouring rows of one group must share the same string
    // pointer: rows A, A, B add two groups.
    if (r.group && r.group != group) grid.AddGroup(group = r.group);
    if (r.group) grid.SetRowGroup(row, r.group);
    grid.SetCellText(row, 0, r.caption);
    grid.SetCellKind(row, 1, kind);
  }
}

void CreateGridOrNone(com::ComPtr<IPropertyGrid>& grid) {
  try {
    CreateGisPropertyGrid(grid);
  } catch (const com::ComError&) {
    // Needed because a missing root throws with an earlier grid still in the slot.
    grid.Reset();
  }
}

mfc::CWnd* PlaceGridWindow(IPropertyGrid* grid, mfc::CWnd& dialog, int placeId) {
  mfc::CWnd* place = dialog.GetDlgItem(placeId);
  if (!place) return nullptr;
  mfc::CRect rect;
  place->GetWindowRect(&rect);
  dialog.ScreenToClient(&rect);
  mfc::CWnd* window = CreateGisPropertyGridWindow(grid, nullptr, &rect, &dialog);
  // The placeholder goes even when no grid window was made; its rectangle had to be read before.
  place->DestroyWindow();
  return window;
}

}  // namespace qiro::admin
