/*
 * Runs a property page around a grid object that exists before its window does. Creation makes the
 * object, initialisation loads the page into it and then puts its window where the placeholder
 * was, and the layout anchors come last because they need that window. Saving commits the open
 * cell and fails if a handler refused it.
 */
#include "admin/pages/GridPropertyPage.h"

#include <utility>

#include "admin/gisui/GisUiServices.h"
#include "admin/res/PageDialogs.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(CGridPropertyPage, CTreePropertyPage)
  ON_WM_CREATE()
  ON_NOTIFY(GridNotifyEndEdit, kGridControlId, &CGridPropertyPage::OnGridEndEdit)
END_MESSAGE_MAP()

int CGridPropertyPage::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CreateGisPropertyGrid(m_grid);
  return 0;
}

BOOL CGridPropertyPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();  // loads the page: the grid is filled here
  if (CWnd* placeholder = GetDlgItem(IDC_PPG_PLACEHOLDER)) {
    CRect rect;
    placeholder->GetWindowRect(&rect);
    ScreenToClient(&rect);
    m_hGridWnd = CreateGisPropertyGridWindow(m_grid.Get(), nullptr, &rect, this);
    // Destroyed only after its rectangle was taken. Without a placeholder no grid window is made,
    // and the anchoring below skips it.
    placeholder->DestroyWindow();
  }
  if (m_grid) {
    m_grid->SetColumnCount(2);
    m_grid->SetHeaderMode(VARIANT_TRUE);
    m_grid->SetColumnTitle(0, u"Параметр");
    m_grid->SetColumnTitle(1, u"Значение");
    m_grid->SetPageMode(VARIANT_TRUE);
  }
  SetupLayout();
  InitFilterControls();
  return TRUE;
}

void CGridPropertyPage::DoDataExchange(CDataExchange* dx) {
  if (!dx->m_bSaveAndValidate || !m_grid) return;
  // Cleared first so that an earlier refusal does not count; CommitEdit may then set it again
  // through CellValueRefused().
  m_bCellRefused = false;
  m_grid->CommitEdit();
  if (std::exchange(m_bCellRefused, false)) dx->Fail();
}

void CGridPropertyPage::AnchorGridAndSeparator() {
  // Hooked only once, however often the layout is set up.
  if (!m_layout.IsHooked()) m_layout.HookWindow(this);
  if (m_hGridWnd)
    if (CDWindowLayout::CLayoutItem* grid = m_layout.GetItem(m_hGridWnd))
      grid->m_nFlags = LAYOUT_LEFT | LAYOUT_TOP | LAYOUT_RIGHT | LAYOUT_BOTTOM;
  m_layout.SetAnchor(IDC_PPG_SEPARATOR, LAYOUT_LEFT | LAYOUT_RIGHT);
}

void CGridPropertyPage::SetupLayout() {
  AnchorGridAndSeparator();
  for (int id : {IDC_PPG_ADD, IDC_PPG_DELETE})
    if (GetDlgItem(id)) m_layout.SetAnchor(id, LAYOUT_RIGHT);
}

void CGridPropertyPage::OnGridEndEdit(NMHDR*, LRESULT* result) { *result = 0; }

}  // namespace qiro::admin
