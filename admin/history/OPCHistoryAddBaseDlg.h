// COPCHistoryAddBaseDlg: creates, for one open layer, the database that takes
// the history rows of the service, with its table (names and fields edited
// in a grid) in the data source chosen in the database library's chooser,
// and the query over it.
#pragma once

#include "admin/history/DataSourceCombo.h"
#include "admin/history/HistoryDatabase.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"

namespace qiro::admin {

class COPCHistoryAddBaseDlg : public mfc::CDialog {
 public:
  COPCHistoryAddBaseDlg();

  // Set by the creator before the window is made (references are added).
  void SetLayer(ILayer* layer) { m_layer = layer; }
  void SetChooser(IDataSourceChooser* chooser) { m_chooser = chooser; }

  mfc::BOOL OnInitDialog() override;
  void DoDataExchange(mfc::CDataExchange* dx) override;

  IPropertyGrid* GetGrid() const { return m_grid.Get(); }
  mfc::HWND GetGridWindow() const { return m_hGridWnd; }
  CDataSourceCombo& DataSources() { return m_comboSources; }
  const mfc::CString& GetDataSource() const { return m_strDataSource; }

 protected:
  int OnCreate(mfc::LPCREATESTRUCT cs);
  void OnGridDropDown(mfc::NMHDR* hdr, mfc::LRESULT* result);
  void OnBnClickedOk();
  DECLARE_MESSAGE_MAP()

 private:
  void ListDataSources();

  com::ComPtr<ILayer> m_layer;
  mfc::HWND m_hGridWnd = nullptr;
  com::ComPtr<IPropertyGrid> m_grid;
  mfc::CString m_strDataSource;
  com::ComPtr<IDataSourceChooser> m_chooser;
  mfc::CEdit m_editName;
  CDataSourceCombo m_comboSources;
};

// Shows the dialog for `layer` (translated, with a new chooser of the
// database library) and answers its result; nothing without a layer.
mfc::INT_PTR RunHistoryAddBaseDialog(ILayer* layer);

}  // namespace qiro::admin
