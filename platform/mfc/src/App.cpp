/*
 * Holds the pointer to the running program object and keeps the program's settings as strings in
 * the registry. Constructing a CWinApp registers it for AfxGetApp and sets its names;
 * SetRegistryKey then picks the branch that the profile methods use. Those methods build the path
 * from the current names at each call and open and close the key themselves, so no handle is held
 * between calls.
 */
#include "platform/mfc/App.h"

#include "platform/com/Activation.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"

namespace qiro::mfc {

namespace {
CWinApp* g_app = nullptr;
}

// A path like /opt/x/tool gives the executable name "tool", which also serves as the program name
// when appName is null.
CWinApp::CWinApp(LPCWSTR appName) {
  g_app = this;
  std::u16string exe = win32::GetModuleFileNameW(nullptr);
  size_t slash = exe.rfind(u'/');
  m_pszExeName = slash == std::u16string::npos ? exe : exe.substr(slash + 1);
  m_pszAppName = appName ? appName : m_pszExeName;
  m_pszProfileName = m_pszAppName;
  SetMessageBoxCaption(m_pszAppName);
}

// A program object constructed later has taken over the pointer, so it is cleared only while it
// still points here.
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

BOOL AfxOleInit() {
  // S_FALSE: the thread was an apartment already.
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) ? TRUE : FALSE;
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command) {
  ShowHelp(HelpRequest{m_pMainWnd, m_pszHelpFilePath, command, data});
}

void CWinApp::QuitLoop() {
  if (quit_) quit_();
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
  m_pszRegistryKey = key ? key : u"";
  m_pszProfileName = m_pszAppName;
}

namespace {

std::u16string SectionPath(const CWinApp& app, LPCWSTR section) {
  return u"Software\\" + app.m_pszRegistryKey + u"\\" + app.m_pszProfileName + u"\\" + (section ? section : u"");
}

}  // namespace

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) const {
  CString fallback(defaultValue);
  win32::HKEY key = nullptr;
  if (win32::RegOpenKeyExW(win32::HKEY_CURRENT_USER, SectionPath(*this, section).c_str(), 0, win32::KEY_READ, &key) !=
      0)
    return fallback;
  win32::DWORD type = 0;
  char16_t buffer[1024] = {};
  // One element is held back: the buffer starts zeroed, so the text ends properly even if the
  // stored value has no terminator.
  win32::DWORD size = sizeof(buffer) - sizeof(char16_t);
  long rc = win32::RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<win32::BYTE*>(buffer), &size);
  win32::RegCloseKey(key);
  if (rc != 0 || type != win32::REG_SZ) return fallback;
  return CString(buffer);
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  win32::HKEY key = nullptr;
  if (win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER, SectionPath(*this, section).c_str(), 0, nullptr, 0,
                             win32::KEY_WRITE, nullptr, &key, nullptr) != 0)
    return FALSE;
  std::u16string v = value ? value : u"";
  // The size is in bytes and counts the terminator: "ab" is stored as 6 bytes.
  long rc = win32::RegSetValueExW(key, entry, 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(v.c_str()),
                                  win32::DWORD((v.size() + 1) * sizeof(char16_t)));
  win32::RegCloseKey(key);
  return rc == 0;
}

}  // namespace qiro::mfc
