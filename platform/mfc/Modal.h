// Seams for everything modal: message boxes, file dialogs and help. The
// administrator shows wx dialogs through them; tests install scripts that
// answer instead and record what was asked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/CString.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

// ---- message boxes -----------------------------------------------------------------------
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_TASKMODAL = 0x00002000;

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = MB_OK;
};
// Answers a message box with IDOK, IDCANCEL, IDYES, IDNO ...
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
// Process-wide; returns the previous handler. Without one the box goes to
// the platform's message-box sink (the binding shows a wx dialog there).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// With the application's name as the caption.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = -1);
// The caption of AfxMessageBox (the application sets its name).
void SetMessageBoxCaption(std::u16string caption);
// The texts of the boxes' buttons in the program's language; an empty text
// leaves the toolkit's own.
struct MessageBoxButtonTexts {
  std::u16string ok, cancel, yes, no;
};
void SetMessageBoxButtonTexts(MessageBoxButtonTexts texts);
MessageBoxButtonTexts GetMessageBoxButtonTexts();

// ---- file dialogs -----------------------------------------------------------------------------
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// One filter of a file dialog: its label and its patterns ("*.der", ...).
struct FileFilter {
  std::u16string label;
  std::vector<std::u16string> patterns;
};
// "Label|*.a;*.b|Label 2|*.*||" -> filters. Spaces around patterns are
// dropped.
std::vector<FileFilter> ParseFileFilter(std::u16string_view filter);
// Whether a file name matches a pattern, ignoring case ("*.DER" = "*.der").
bool MatchesPattern(std::u16string_view fileName, std::u16string_view pattern);

struct FileDialogRequest {
  HWND owner = nullptr;
  bool open = true;
  std::u16string defaultExtension;  // without the dot
  std::u16string fileName;          // initial
  DWORD flags = 0;
  std::vector<FileFilter> filters;
  int filterIndex = 1;   // 1-based
  std::u16string title;  // empty: the toolkit's own
};
struct FileDialogAnswer {
  std::u16string path;
  int filterIndex = 1;
};
// Nothing = cancelled.
using FileDialogHandler = std::function<std::optional<FileDialogAnswer>(const FileDialogRequest&)>;
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
// Asks the handler (the binding shows the toolkit's dialog); nothing when
// cancelled or without a handler. CFileDialog asks through it; so do
// libraries that show a file dialog of their own.
std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request);

class CWnd;

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr, CWnd* parent = nullptr,
              DWORD size = 0, BOOL vistaStyle = TRUE);
  // IDOK or IDCANCEL. The default extension is added to a chosen name that
  // has none.
  INT_PTR DoModal();
  CString GetPathName() const { return CString(path_); }
  CString GetFileName() const;
  CString GetFileExt() const;
  int GetFilterIndex() const { return request_.filterIndex; }

  struct {
    int nFilterIndex = 1;
    DWORD Flags = 0;
    LPCWSTR lpstrTitle = nullptr;  // the dialog's caption
  } m_ofn;

 private:
  FileDialogRequest request_;
  std::u16string path_;
};

// ---- help --------------------------------------------------------------------------------------
struct HelpRequest {
  HWND owner = nullptr;
  std::u16string file;  // the help file with an optional ">window"
  UINT command = 0;
  DWORD_PTR data = 0;
};
// Answers whether help was shown.
using HelpHandler = std::function<bool(const HelpRequest&)>;
HelpHandler SetHelpHandler(HelpHandler handler);
bool ShowHelp(const HelpRequest& request);

}  // namespace qiro::mfc
