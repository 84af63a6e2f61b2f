/*
 * Creates the property grid through the root of the user-interface library, then its window
 * through a second interface of the same object, so the grid has to exist first.
 */
#include "admin/app/GisUiServices.h"

#include "admin/app/AdminLibraries.h"
#include "platform/com/ComError.h"

namespace qiro::admin {

namespace {
constexpr DWORD kGridWindowStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE
}  // namespace

com::ComPtr<IPropertyGrid>& CreateGisPropertyGrid(com::ComPtr<IPropertyGrid>& slot) {
  IUiRoot* root = GisUiRoot();
  // Raised before the slot is touched: a grid already held there stays.
  if (!root) com::ThrowComError(E_POINTER, IUiRoot::kIid);
  com::ComPtr<IUnknown> object = root->CreatePropertyGridObject();
  // Emptied before the check, so a missing object cannot leave the earlier grid behind.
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

}  // namespace qiro::admin
