// The application object: start and end of the program, its name, help
// file and profile, the main window. AfxWinMain (the wx binding) runs it.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/CString.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

class CWnd;

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_FINDER = 0x000B;

class CWinApp : public CCmdTarget {
 public:
  // Registers itself as the application (one per process).
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return m_nExitCode; }
  // Help for `data` with `command` (HELP_INDEX ...) through the help seam.
  virtual void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);

  // The profile lives in the registry store under
  // HKCU\Software\<registry key>\<application name>\<section>.
  void SetRegistryKey(LPCWSTR key);
  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr) const;
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);

  // Ends the program's loop after the current event (the main window went).
  virtual void QuitLoop();
  // The loop: set by the binding; without one QuitLoop does nothing.
  void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }

  std::u16string m_pszAppName;
  std::u16string m_pszHelpFilePath;
  std::u16string m_pszRegistryKey;
  std::u16string m_pszProfileName;
  std::u16string m_pszExeName;
  CWnd* m_pMainWnd = nullptr;
  int m_nExitCode = 0;

 private:
  std::function<void()> quit_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// A no-op of the class library the program calls at start-up.
inline BOOL AfxEnableControlContainer() { return TRUE; }
// Makes the calling (GUI) thread a single-threaded COM apartment, so OPC DA
// servers can call back into it; the wx binding drains its incoming calls.
BOOL AfxOleInit();

}  // namespace qiro::mfc
