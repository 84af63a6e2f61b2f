/*
 * Turns a framework help request into an HTML Help command and passes it to the window layer.
 * HtmlHelpW leaves its reason for a failure in one shared string, which ShowHtmlHelp reads right
 * after the call. Each new request clears that string, so it has to be read before the next one.
 */
#include "admin/app/HtmlHelp.h"

#include <filesystem>

#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Wnd.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace {

std::u16string& LastError() {
  static std::u16string text;
  return text;
}

// The file part of "path>window".
std::u16string FileOf(const std::u16string& file) { return file.substr(0, file.find(u'>')); }

// Holds the wait cursor for a scope and puts the previous one back at its end.
class WaitCursor {
 public:
  WaitCursor() : previous_(mfc::SetCursor(mfc::LoadCursorW(nullptr, mfc::IDC_WAIT))) {}
  ~WaitCursor() { mfc::SetCursor(previous_); }

 private:
  mfc::HCURSOR previous_;
};

}  // namespace

std::optional<mfc::UINT> HtmlHelpCommandFor(mfc::UINT winHelpCommand) {
  switch (winHelpCommand) {
    case mfc::HELP_CONTEXT: return HH_HELP_CONTEXT;
    case mfc::HELP_INDEX:
    case mfc::HELP_FINDER: return HH_DISPLAY_TOC;
    default: return std::nullopt;
  }
}

std::u16string HtmlHelpLastError() { return LastError(); }

mfc::HWND HtmlHelpW(mfc::HWND caller, const std::u16string& file, mfc::UINT command, mfc::DWORD_PTR data) {
  LastError().clear();
  if (mfc::ShowHelp(mfc::HelpRequest{caller, file, command, data})) return caller;
  std::error_code error;
  std::u16string path = FileOf(file);
  // Only a path that is not a regular file gets a description; for "a.chm>Popup" the path tested
  // is "a.chm". With the error code a failed lookup yields false instead of throwing.
  if (!std::filesystem::is_regular_file(text::Utf16ToUtf8(path), error))
    LastError() = u"The help file was not found: " + path;
  return nullptr;
}

void ShowHtmlHelp(mfc::CWnd* mainWnd, const std::u16string& helpFilePath, mfc::DWORD_PTR data, mfc::UINT command) {
  if (!mainWnd || !mainWnd->GetSafeHwnd()) return;
  std::u16string file = helpFilePath;
  if (command == HH_HELP_CONTEXT) file += u">Popup";
  mfc::HWND shown;
  {
    // The inner scope restores the cursor before a warning box can open.
    WaitCursor wait;
    shown = HtmlHelpW(mainWnd->GetTopLevelParent(), file, command, data);
  }
  if (shown) return;
  std::u16string description = HtmlHelpLastError();
  if (!description.empty())
    mfc::AfxMessageBox(description.c_str(), mfc::MB_OK | mfc::MB_ICONWARNING);
  else
    mfc::AfxMessageBox(LoadStringText(nullptr, IDP_FAILED_TO_LAUNCH_HELP), mfc::MB_OK | mfc::MB_ICONWARNING);
}

}  // namespace qiro::admin
