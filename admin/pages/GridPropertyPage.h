// The pages whose body is a property grid of the GIS user-interface
// library: the grid object is made at WM_CREATE (so that loading can fill it
// before its window exists), its window takes the place of the hidden
// placeholder 1033 in OnInitDialog, with two titled columns in page mode.
#pragma once

#include "admin/pages/TreePropertyPage.h"
#include "common/gis/GisUi.h"
#include "platform/com/ComPtr.h"

namespace qiro::admin {

class CGridPropertyPage : public CTreePropertyPage {
 public:
  explicit CGridPropertyPage(mfc::UINT templateId) : CTreePropertyPage(templateId) {}

  mfc::BOOL OnInitDialog() override;
  // Saving: a cell still being edited hands on what was typed into it; a
  // value the page refuses (it said why) fails the exchange.
  void DoDataExchange(mfc::CDataExchange* dx) override;
  // Hooks the layout (the page's own WM_CREATE skips the base's) and
  // anchors the grid, the separator and the buttons 1002/1003 when present.
  void SetupLayout() override;

  IPropertyGrid* GetGrid() const { return m_grid.Get(); }
  mfc::HWND GetGridWindow() const { return m_hGridWnd; }

 protected:
  int OnCreate(mfc::LPCREATESTRUCT cs);
  // Hooks the layout, stretches the grid and the separator across.
  void AnchorGridAndSeparator();
  void OnGridEndEdit(mfc::NMHDR* hdr, mfc::LRESULT* result);
  // A handler did not take a cell's value and showed the stored one again.
  void CellValueRefused() { m_bCellRefused = true; }
  DECLARE_MESSAGE_MAP()

  mfc::HWND m_hGridWnd = nullptr;
  com::ComPtr<IPropertyGrid> m_grid;

 private:
  bool m_bCellRefused = false;
};

}  // namespace qiro::admin
