// The main frame of the administrator, as far as the start-up needs it:
// loaded from resource 128 with its menu translated, help and about
// commands. Its bars, tree and pages join later.
#pragma once

#include "platform/mfc/Frame.h"

namespace qiro::admin {

class CMainFrame : public mfc::CFrameWnd {
 public:
  CMainFrame() = default;

 protected:
  int OnCreate(mfc::LPCREATESTRUCT cs);
  void OnHelpFinder();
  DECLARE_MESSAGE_MAP()
};

}  // namespace qiro::admin
