/*
 * Brings the administrator up in a fixed order and takes it down again. The instance and the
 * resources come first because the texts are loaded through them, then the language source, then
 * the title, button texts and help path, then the libraries, and the frame last. The help and
 * about commands later rely on what start-up stored here.
 */
#include "admin/app/AdminApp.h"

#include "admin/app/AboutDlg.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/app/HtmlHelp.h"
#include "admin/frame/MainFrame.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/Modal.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {

mfc::HINSTANCE AppResourceInstance = nullptr;

namespace {
constexpr int kTitleLength = 256;
constexpr char16_t kHelpFileName[] = u"QiroOPC.chm";
}  // namespace

BEGIN_MESSAGE_MAP(CQOPCAdminApp, mfc::CWinApp)
  ON_COMMAND(mfc::ID_APP_ABOUT, &CQOPCAdminApp::OnAppAbout)
END_MESSAGE_MAP()

mfc::MessageBoxButtonTexts LoadMessageBoxButtonTexts() {
  auto load = [](mfc::UINT id) {
    char16_t text[64] = {};
    LoadStringEx(AppResourceInstance, id, text, 64);
    return std::u16string(text);
  };
  return {load(IDS_BUTTON_OK), load(IDS_BUTTON_CANCEL), load(IDS_BUTTON_YES), load(IDS_BUTTON_NO)};
}

CQOPCAdminApp::CQOPCAdminApp() = default;

// The profile callback captures this object, so it must not outlive it.
CQOPCAdminApp::~CQOPCAdminApp() { ModuleLanguageSources().profile = nullptr; }

mfc::BOOL CQOPCAdminApp::InitInstance() {
  mfc::AfxEnableControlContainer();
  mfc::AfxOleInit();
  AppResourceInstance = mfc::AfxGetInstanceHandle();
  RegisterAdminResources();
  RegisterServerDialogResources();  // the add-server dialog and the tag browsers
  SetRegistryKey(u"Qiro");
  // The registry key is set just before, as GetProfileString reads below it.
  ModuleLanguageSources().profile = [this] { return GetProfileString(u"lang", u"lang").str(); };

  char16_t title[kTitleLength] = {};
  LoadStringEx(AppResourceInstance, IDS_APP_TITLE, title, kTitleLength);
  if (title[0]) {
    m_pszAppName = title;
    mfc::SetMessageBoxCaption(m_pszAppName);
  }
  mfc::SetMessageBoxButtonTexts(LoadMessageBoxButtonTexts());
  // The help file beside the program.
  std::u16string help = win32::GetModuleFileNameW(nullptr);
  // Cuts after the last slash of either kind: "/opt/q/app" leaves "/opt/q/". Without a slash, npos
  // + 1 wraps to 0 and only the bare help file name remains.
  help.resize(help.find_last_of(u"/\\") + 1);
  m_pszHelpFilePath = help + kHelpFileName;

  if (!StartAdminLibraries()) return mfc::FALSE;

  auto* frame = new CMainFrame;
  m_pMainWnd = frame;
  if (!frame->LoadFrame(IDR_MAINFRAME, mfc::WS_OVERLAPPEDWINDOW | mfc::FWS_ADDTOTITLE)) {
    // Taken back so that a frame that failed to load is not left as the main window.
    m_pMainWnd = nullptr;
    return mfc::FALSE;
  }
  frame->ShowWindow(mfc::SW_SHOW);
  frame->UpdateWindow();
  return mfc::TRUE;
}

int CQOPCAdminApp::ExitInstance() {
  FreeLanguageData();
  return CWinApp::ExitInstance();
}

void CQOPCAdminApp::WinHelp(mfc::DWORD_PTR data, mfc::UINT command) {
  if (std::optional<mfc::UINT> html = HtmlHelpCommandFor(command))
    ShowHtmlHelp(m_pMainWnd, m_pszHelpFilePath, data, *html);
}

void CQOPCAdminApp::OnAppAbout() {
  CAboutDlg about;
  // The translation has to precede DoModal, which creates the window from the template.
  TranslateDialogTemplate(about);
  about.DoModal();
}

}  // namespace qiro::admin
