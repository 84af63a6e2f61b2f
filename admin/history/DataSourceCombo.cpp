/*
 * Keeps a combo box and the chooser's list model in step. Bind takes the model and ShowSources
 * copies it into the box; later selections go back through StoreSelection or, when set by message,
 * through WindowProc.
 */
#include "admin/history/DataSourceCombo.h"

namespace qiro::admin {

using namespace mfc;

void CDataSourceCombo::Bind(IUnknown* window) {
  m_model.Reset();
  if (window) window->QueryInterface(IDataSourceChooser::kIid, m_model.ReleaseAndGetVoidAddressOf());
}

void CDataSourceCombo::ShowSources() {
  ResetContent();
  if (!m_model) return;
  for (LONG i = 0, count = m_model->GetCount(); i < count; ++i) AddString(m_model->GetItem(i).c_str());
  SetCurSel(m_model->GetSelectedIndex());
}

void CDataSourceCombo::StoreSelection() {
  if (m_model && GetSafeHwnd()) m_model->SetSelectedIndex(GetCurSel() < 0 ? -1 : GetCurSel());
}

LRESULT CDataSourceCombo::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CComboBox::WindowProc(msg, wParam, lParam);
  // The result is the index now selected, or CB_ERR (-1) for none, so the model also learns of a
  // cleared selection.
  if (msg == CB_SETCURSEL && m_model) m_model->SetSelectedIndex(LONG(result));
  return result;
}

void SelectDefaultSource(CComboBox& combo) {
  const int count = combo.GetCount();
  if (count == 1 || (count > 0 && combo.GetCurSel() < 0)) combo.SetCurSel(0);
  combo.EnableWindow(count > 1);
}

}  // namespace qiro::admin
