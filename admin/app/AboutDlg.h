// The about box: the program's name, version and publisher.
#pragma once

#include "common/helpers/ModuleVersion.h"
#include "platform/mfc/Dialog.h"

namespace qiro::admin {

// `base` followed by " major.minor.build.revision" and, for a debug build,
// " (d)".
mfc::CString AboutVersionText(const mfc::CString& base, const ModuleVersion& version);

class CAboutDlg : public mfc::CDialog {
 public:
  CAboutDlg();

 protected:
  // Loading: the version of the program after the text of control 1033.
  void DoDataExchange(mfc::CDataExchange* dx) override;
};

}  // namespace qiro::admin
