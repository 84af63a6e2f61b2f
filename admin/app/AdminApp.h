// The application object of the administrator: start-up (resources, title,
// help file, the three GIS libraries, the main frame), help requests and
// the about box.
#pragma once

#include "platform/mfc/App.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {

// The application's instance, used by the pages for LoadStringEx.
extern mfc::HINSTANCE AppResourceInstance;

// The message boxes' button texts in the chosen language.
mfc::MessageBoxButtonTexts LoadMessageBoxButtonTexts();

class CQOPCAdminApp : public mfc::CWinApp {
 public:
  CQOPCAdminApp();
  // Takes back the profile it gave the language choice.
  ~CQOPCAdminApp() override;

  // FALSE when a library failed (after its error box): the program ends.
  mfc::BOOL InitInstance() override;
  // The GIS libraries and their roots are not released.
  int ExitInstance() override;
  // HELP_CONTEXT, HELP_INDEX and HELP_FINDER as HTML Help; others nothing.
  void WinHelp(mfc::DWORD_PTR data, mfc::UINT command) override;

  void OnAppAbout();

 protected:
  DECLARE_MESSAGE_MAP()
};

}  // namespace qiro::admin
