/*
 * Fills the version label of the about box: the dialog's load pass reads the program's own version
 * and appends it to the text the label already shows.
 */
#include "admin/app/AboutDlg.h"

#include <string>

#include "admin/res/AdminResources.h"
#include "platform/text/Text.h"

namespace qiro::admin {

mfc::CString AboutVersionText(const mfc::CString& base, const ModuleVersion& version) {
  std::string number = " " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.build) + "." + std::to_string(version.revision);
  if (version.flags & kModuleVersionDebug) number += " (d)";
  return base + mfc::CString(text::Utf8ToUtf16(number));
}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(mfc::CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // A save pass must stop here: the label's current text is the base, so a second append would
  // show the number twice.
  if (dx->m_bSaveAndValidate) return;
  mfc::CWnd* label = GetDlgItem(static_cast<int>(IDC_ABOUT_VERSION));
  if (!label) return;
  ModuleVersion version;
  GetModuleVersion(nullptr, version);  // all parts 0 without a record
  label->SetWindowText(AboutVersionText(label->GetWindowText(), version));
}

}  // namespace qiro::admin
