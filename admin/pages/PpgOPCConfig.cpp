/*
 * Shows the service parameters of the root element in a grid and stores each cell as soon as it
 * changes. StoreServiceParam checks and writes a value, and its result decides whether the frame
 * is marked modified or the old value comes back with a message. File rows also have a button that
 * fills the cell from a file dialog and stores it the same way.
 */
#include "admin/pages/PpgOPCConfig.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/pages/ServiceParams.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(CPpgOPCConfig, CGridPropertyPage)
  ON_NOTIFY(GridNotifyValueChanged, kGridControlId, &CPpgOPCConfig::OnGridValueChanged)
  ON_NOTIFY(GridNotifyButton, kGridControlId, &CPpgOPCConfig::OnGridButton)
END_MESSAGE_MAP()

CPpgOPCConfig::CPpgOPCConfig() : CGridPropertyPage(IDD_PPG_OPC_CONFIG) {}

BOOL CPpgOPCConfig::SetItem(CTreeItem* item) {
  auto* root = dynamic_cast<CTreeItemRoot*>(item);
  m_pNode = root ? root->element : nullptr;
  return CGridPropertyPage::SetItem(item);
}

// Only loading is done here. Cells are written when they change, so saving is left to the base
// class.
void CPpgOPCConfig::DoDataExchange(CDataExchange* dx) {
  if (dx->m_bSaveAndValidate)
    CGridPropertyPage::DoDataExchange(dx);
  else if (m_grid)
    FillServiceParams(*m_grid, m_pNode);
}

void CPpgOPCConfig::OnGridValueChanged(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  if (!m_grid) return;
  switch (StoreServiceParam(*m_grid, m_pNode, info->row, info->column)) {
    case ServiceParamStore::Changed: SetFrameModified(); break;
    case ServiceParamStore::BadPort:
      // The cell is marked as refused and gets the element's value back before the message box
      // opens, so the rejected text is not on display while the box waits.
      CellValueRefused();
      ShowServiceParam(*m_grid, m_pNode, info->row);
      MessageBoxStringId(IDS_PORT_OUT_OF_RANGE, u"", MB_ICONWARNING);
      break;
    case ServiceParamStore::BadNumber: {
      CellValueRefused();
      ShowServiceParam(*m_grid, m_pNode, info->row);
      // The limits come from the row's own table entry, so the message names the range that
      // applies to this parameter.
      const NumberRange range = kServiceParamRows[size_t(info->row)].range;
      AfxMessageBox(FormatStringId2(IDS_NUMBER_OUT_OF_RANGE, text::FormatInt(range.low), text::FormatInt(range.high)),
                    MB_ICONWARNING);
      break;
    }
    case ServiceParamStore::Ignored:
    case ServiceParamStore::Unchanged: break;
  }
}

// The certificate and key rows choose a PEM file; the path is stored as if
// typed.
void CPpgOPCConfig::OnGridButton(NMHDR* hdr, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<GridNotifyInfo*>(hdr);
  // The bounds are tested before the row is used as a table index, and rows of another kind ignore
  // the button.
  if (!m_grid || info->row < 0 || info->row >= int(kServiceParamRows.size()) ||
      kServiceParamRows[size_t(info->row)].kind != ServiceParamKind::File)
    return;
  CString current(m_grid->GetCellText(info->row, 1));
  CString filter = LoadStringText(nullptr, IDS_PEM_FILE_FILTER);
  CFileDialog dialog(TRUE, u"pem", current.IsEmpty() ? nullptr : current.GetString(),
                     OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter, this);
  // Cancelling leaves both the cell and the element as they were.
  if (dialog.DoModal() != IDOK) return;
  m_grid->SetCellText(info->row, 1, dialog.GetPathName().view());
  // Picking the path already stored doesn't give Changed, so the frame is not marked modified.
  if (StoreServiceParam(*m_grid, m_pNode, info->row, 1) == ServiceParamStore::Changed) SetFrameModified();
}

}  // namespace qiro::admin
