/*
 * Gives the main frame its menu and title while its window is being created, and forwards the help
 * command to the application object, which holds the help file path.
 */
#include "admin/app/MainFrame.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"
#include "platform/mfc/App.h"

namespace qiro::admin {

BEGIN_MESSAGE_MAP(CMainFrame, mfc::CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_HELP_FINDER, &CMainFrame::OnHelpFinder)
END_MESSAGE_MAP()

int CMainFrame::OnCreate(mfc::LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The translated menu and title; LoadFrame then keeps them.
  SetMenu(LoadMenuEx(nullptr, IDR_MAINFRAME));
  mfc::CString title = LoadStringText(nullptr, IDR_MAINFRAME);
  // An empty text leaves the title as it was.
  if (!title.IsEmpty()) SetWindowText(title);
  return 0;
}

void CMainFrame::OnHelpFinder() {
  if (mfc::CWinApp* app = mfc::AfxGetApp()) app->WinHelp(0, mfc::HELP_FINDER);
}

}  // namespace qiro::admin
