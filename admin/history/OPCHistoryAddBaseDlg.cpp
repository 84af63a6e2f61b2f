/*
 * Runs the dialog that gathers a history database request and starts its creation.
 * RunHistoryAddBaseDialog hands over chooser and layer before the window exists, because the first
 * data exchange already fills the source list from them. The grid object is made in OnCreate and
 * gets its window and contents in OnInitDialog. OK reads name, source and grid afresh, calls
 * CreateHistoryDatabase and closes the dialog only on success.
 */
#include "admin/history/OPCHistoryAddBaseDlg.h"

#include "admin/gisui/AdminLibraries.h"
#include "admin/gisui/GisUiServices.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/HistoryDialogs.h"
#include "platform/com/ComError.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {

using namespace mfc;

BEGIN_MESSAGE_MAP(COPCHistoryAddBaseDlg, CDialog)
  ON_WM_CREATE()
  ON_NOTIFY(GridNotifyDropDown, kGridControlId, &COPCHistoryAddBaseDlg::OnGridDropDown)
  ON_BN_CLICKED(IDOK, &COPCHistoryAddBaseDlg::OnBnClickedOk)
END_MESSAGE_MAP()

COPCHistoryAddBaseDlg::COPCHistoryAddBaseDlg() : CDialog(IDD_HISTORY_ADD_BASE, nullptr) {}

int COPCHistoryAddBaseDlg::OnCreate(LPCREATESTRUCT cs) {
  if (CDialog::OnCreate(cs) == -1) return -1;
  CreateGisPropertyGrid(m_grid);
  return 0;
}

BOOL COPCHistoryAddBaseDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The placeholder control comes from the dialog template and does not exist yet during OnCreate,
  // so the grid is placed only here.
  m_hGridWnd = PlaceGridWindow(m_grid.Get(), *this, IDC_HISTORY_GRID_PLACE);
  if (m_grid) {
    m_grid->SetColumnCount(2);
    m_grid->SetHeaderMode(VARIANT_TRUE);
    m_grid->SetColumnTitle(0, u"Параметр");
    m_grid->SetColumnTitle(1, u"Значение");
    FillHistoryTableGrid(*m_grid);
  }
  return TRUE;
}

void COPCHistoryAddBaseDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  if (m_chooser) {
    // The exchange runs on every UpdateData, but the combo box is attached and bound to the
    // chooser's window just once.
    if (!m_comboSources.GetSafeHwnd()) {
      DDX_Control(dx, IDC_HISTORY_DATA_SOURCE, m_comboSources);
      m_comboSources.Bind(m_chooser->GetWindow().Get());
    }
    if (!dx->m_bSaveAndValidate) {
      // Loading refills the chooser before the sources are listed; saving goes the other way, from
      // the box into the chooser and then into m_strDataSource.
      m_chooser->Fill();
      ListDataSources();
    } else {
      m_comboSources.StoreSelection();
      m_strDataSource = m_chooser->GetSelection();
    }
  }
  DDX_Control(dx, IDC_HISTORY_BASE_NAME, m_editName);
}

void COPCHistoryAddBaseDlg::ListDataSources() {
  if (!m_chooser) return;
  // A server layer's path goes to the chooser only; it is never shown.
  admin::ListDataSources(*m_chooser, m_layer ? m_layer->GetPath() : std::u16string());
  m_comboSources.ShowSources();
  // Must follow ShowSources, since it looks at the box's count and selection. The entry it selects
  // gets to the chooser through the box's WindowProc.
  SelectDefaultSource(m_comboSources);
}

// The grid's cells are edit boxes: their lists have nothing to offer.
void COPCHistoryAddBaseDlg::OnGridDropDown(NMHDR*, LRESULT* result) { *result = 0; }

void COPCHistoryAddBaseDlg::OnBnClickedOk() {
  if (!m_layer || !m_grid) return;
  HistoryDatabaseRequest request;
  request.databaseName = m_editName.GetWindowText().str();
  if (m_chooser) {
    // This handler does not call UpdateData first, so the user's latest choice is carried to the
    // chooser here, before the source name is read.
    m_comboSources.StoreSelection();
    m_strDataSource = m_chooser->GetSelection();
  }
  request.dataSource = m_strDataSource.str();
  ReadHistoryTableGrid(*m_grid, request);
  HistoryDatabaseResult result = HistoryDatabaseResult::Failed;
  CString error;
  try {
    IDatabaseRoot* root = TheAdminLibraries().databaseRoot;
    // A missing database library is raised as a ComError so that it takes the same path to the
    // warning as an error during creation.
    if (!root) com::ThrowComError(E_POINTER, IDatabaseRoot::kIid);
    result = CreateHistoryDatabase(*m_layer, *root, request);
  } catch (const com::ComError& e) {
    error = e.Description().empty() ? e.ErrorMessage() : e.Description();
  }
  // Any other outcome falls through to the warning and leaves the dialog open with its entries, so
  // the user can correct them and press OK again.
  if (result == HistoryDatabaseResult::Created) {
    AfxMessageBox(FormatStringId2(IDS_HISTORY_BASE_CREATED, request.databaseName, request.tableName),
                  MB_ICONINFORMATION);
    CDialog::OnOK();
    return;
  }
  CString text = FormatStringId2(IDS_HISTORY_BASE_FAILED, request.databaseName, request.tableName);
  if (!error.IsEmpty()) {
    text += u"\n";
    text += error;
  }
  AfxMessageBox(text, MB_ICONWARNING);
}

INT_PTR RunHistoryAddBaseDialog(ILayer* layer) {
  IDatabaseRoot* root = TheAdminLibraries().databaseRoot;
  if (!layer || !root) return IDCANCEL;
  COPCHistoryAddBaseDlg dialog;
  TranslateDialogTemplate(dialog);
  com::ComPtr<IDataSourceChooser> chooser = root->CreateDataSourceChooser();
  // Both setters come before DoModal: without a chooser the data exchange would leave the combo
  // box unattached, and without a layer OK would do nothing.
  dialog.SetChooser(chooser.Get());
  dialog.SetLayer(layer);
  return dialog.DoModal();
}

}  // namespace qiro::admin
