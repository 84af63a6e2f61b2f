/*
 * Gives the add-server pages their translated template, their lifetime and their idle-time
 * enabling, and offers helpers that reach a control by its ID. The helpers look the control up on
 * each call and accept a missing one: readers then return false or empty text, writers do nothing.
 */
#include "admin/servers/ServerPage.h"

#include <string>

#include "admin/gisui/GisUiServices.h"
#include "admin/lang/ModuleLanguage.h"
#include "platform/com/ComError.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

COPCServerPage::COPCServerPage(mfc::UINT templateId) : CDialog(templateId) { TranslateDialogTemplate(*this); }

void COPCServerPage::PostNcDestroy() {
  CDialog::PostNcDestroy();
  // Must stay the last statement. A page with m_bChildPage set has to be allocated with new.
  if (m_bChildPage) delete this;
}

mfc::LRESULT COPCServerPage::OnKickIdle(mfc::WPARAM, mfc::LPARAM) {
  // FALSE leaves controls without an update handler enabled.
  UpdateDialogControls(this, mfc::FALSE);
  return 0;
}

void COPCServerPage::OnUpdateCredentials(mfc::CCmdUI* ui) { ui->Enable(IsChecked(*this, IDC_AUTHORISED)); }

bool IsChecked(const mfc::CWnd& dialog, int id) {
  mfc::CWnd* button = dialog.GetDlgItem(id);
  return button && button->SendMessage(mfc::BM_GETCHECK) == mfc::BST_CHECKED;
}

// BM_SETCHECK does not clear sibling buttons, so the range is cleared one by one: first 1083, last
// 1084, id 1083 clears 1084, then checks 1083.
void CheckRadio(const mfc::CWnd& dialog, int first, int last, int id) {
  for (int i = first; i <= last; ++i) {
    if (i != id) CheckButton(dialog, i, false);
  }
  CheckButton(dialog, id, true);
}

void CheckButton(const mfc::CWnd& dialog, int id, bool checked) {
  if (mfc::CWnd* button = dialog.GetDlgItem(id))
    button->SendMessage(mfc::BM_SETCHECK, checked ? mfc::BST_CHECKED : mfc::BST_UNCHECKED);
}

mfc::CString ItemText(const mfc::CWnd& dialog, int id) {
  mfc::CWnd* item = dialog.GetDlgItem(id);
  return item ? item->GetWindowText() : mfc::CString();
}

void SetItemText(const mfc::CWnd& dialog, int id, std::u16string_view text) {
  // The copy supplies the terminating null that a string_view need not have.
  if (mfc::CWnd* item = dialog.GetDlgItem(id)) item->SetWindowText(std::u16string(text).c_str());
}

void ShowItem(const mfc::CWnd& dialog, int id, bool show) {
  if (mfc::CWnd* item = dialog.GetDlgItem(id)) item->ShowWindow(show ? mfc::SW_SHOW : mfc::SW_HIDE);
}

void EnableItem(const mfc::CWnd& dialog, int id, bool enable) {
  if (mfc::CWnd* item = dialog.GetDlgItem(id)) item->EnableWindow(enable);
}

}  // namespace qiro::admin
