/*
 * Message boxes, file dialogs and help requests go through replaceable handlers kept in one locked
 * store. The public functions turn their arguments into a request, take a copy of the handler and
 * call it; without one, message boxes fall back to the platform's, file dialogs count as cancelled
 * and help reports false. CFileDialog builds on this by gathering its request from the constructor
 * and m_ofn, then splitting the returned path for its getters.
 */
#include "platform/mfc/Modal.h"

#include <mutex>

#include "platform/mfc/Constants.h"
#include "platform/mfc/Resources.h"
#include "platform/text/Text.h"
#include "platform/win32/MessageBox.h"

namespace qiro::mfc {

namespace {

struct Seams {
  std::mutex lock;
  MessageBoxHandler messageBox;
  FileDialogHandler fileDialog;
  HelpHandler help;
  std::u16string caption;
  MessageBoxButtonTexts buttons;
};

Seams& S() {
  static auto* s = new Seams;
  return *s;
}

// Installs a new value and returns the previous one in a single locked step, so a caller can put
// the old handler back later.
template <class H>
H Swap(H& slot, H next) {
  std::lock_guard g(S().lock);
  H old = std::move(slot);
  slot = std::move(next);
  return old;
}

// Returns a copy so that the lock is free again before the value is used. A handler called under
// the lock could not open another message box or change a handler, as the mutex is not recursive.
template <class H>
H Get(H& slot) {
  std::lock_guard g(S().lock);
  return slot;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h) { return Swap(S().messageBox, std::move(h)); }
FileDialogHandler SetFileDialogHandler(FileDialogHandler h) { return Swap(S().fileDialog, std::move(h)); }
HelpHandler SetHelpHandler(HelpHandler h) { return Swap(S().help, std::move(h)); }

void SetMessageBoxCaption(std::u16string caption) {
  std::lock_guard g(S().lock);
  S().caption = std::move(caption);
}

void SetMessageBoxButtonTexts(MessageBoxButtonTexts texts) {
  std::lock_guard g(S().lock);
  S().buttons = std::move(texts);
}

MessageBoxButtonTexts GetMessageBoxButtonTexts() { return Get(S().buttons); }

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Null text or caption becomes an empty string, so handlers need no null checks. The request
  // owns its strings.
  MessageBoxRequest r{owner, text ? text : u"", caption ? caption : u"", type};
  MessageBoxHandler handler = Get(S().messageBox);
  if (handler) return handler(r);
  // The process-wide sink of the platform (the binding shows a wx dialog).
  return win32::MessageBoxW(nullptr, r.text.c_str(), r.caption.c_str(), type);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  // A local copy keeps c_str() valid for the whole call, even if another thread sets a new caption
  // meanwhile.
  std::u16string caption = Get(S().caption);
  return MessageBoxW(nullptr, text, caption.c_str(), type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(stringId);
  return AfxMessageBox(text, type, helpId);
}

// ---- file dialogs ----------------------------------------------------------------------------

std::vector<FileFilter> ParseFileFilter(std::u16string_view filter) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // Running one step past the end stores the last piece, which has no separator after it.
  for (size_t i = 0; i <= filter.size(); ++i) {
    if (i == filter.size() || filter[i] == u'|') {
      parts.push_back(filter.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<FileFilter> out;
  // Pieces are read in pairs of label and patterns, and a label without a partner is ignored.
  // "Text|*.txt;*.md||" splits into "Text", "*.txt;*.md", "" and "", giving one filter with two
  // patterns before the empty pair stops the loop.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // "||" ends the list
    FileFilter f;
    f.label = CString(std::u16string(parts[i])).Trim().str();
    std::u16string_view pats = parts[i + 1];
    size_t s = 0;
    for (size_t k = 0; k <= pats.size(); ++k) {
      if (k == pats.size() || pats[k] == u';') {
        CString p(std::u16string(pats.substr(s, k - s)));
        p.Trim();
        // Blank patterns, such as the one after a trailing semicolon, are left out.
        if (!p.IsEmpty()) f.patterns.push_back(p.str());
        s = k + 1;
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Walks both strings once and remembers only the latest star. On a mismatch it goes back there and
// lets the star take one more character, so no recursion is needed. For "*ab" on "aab", the star
// first takes nothing and fails at the second character; it then takes one "a", and "ab" matches
// the rest.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  // '*' any run, '?' one character; letters compared without case.
  size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || text::ToLower(pattern[p]) == text::ToLower(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The whole pattern must be used up; only trailing stars may match nothing.
  return p == pattern.size();
}

std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request) {
  FileDialogHandler handler = Get(S().fileDialog);
  return handler ? handler(request) : std::nullopt;
}

CFileDialog::CFileDialog(BOOL open, LPCWSTR ext, LPCWSTR name, DWORD flags, LPCWSTR filter, CWnd* parent, DWORD, BOOL) {
  request_.owner = parent;
  request_.open = open != FALSE;
  request_.defaultExtension = ext ? ext : u"";
  // The leading dot is removed because DoModal adds its own: ".txt" and "txt" both end up as
  // "txt".
  if (!request_.defaultExtension.empty() && request_.defaultExtension[0] == u'.') request_.defaultExtension.erase(0, 1);
  request_.fileName = name ? name : u"";
  request_.flags = flags;
  if (filter) request_.filters = ParseFileFilter(filter);
  m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
  // The caller may change m_ofn between construction and this call, so flags, filter index and
  // title are read only now.
  request_.flags = m_ofn.Flags;
  request_.filterIndex = m_ofn.nFilterIndex;
  request_.title = m_ofn.lpstrTitle ? std::u16string(m_ofn.lpstrTitle) : std::u16string();
  std::optional<FileDialogAnswer> answer = RunFileDialog(request_);
  // No handler, a cancelled dialog and an empty path all count as cancel, and the earlier path
  // stays as it was.
  if (!answer || answer->path.empty()) return IDCANCEL;
  path_ = answer->path;
  request_.filterIndex = m_ofn.nFilterIndex = answer->filterIndex;
  size_t slash = path_.rfind(u'/');
  size_t dot = path_.rfind(u'.');
  // Only a dot after the last slash marks an extension. "/a.b/file" has its dot before the slash,
  // so with default extension "txt" it becomes "/a.b/file.txt".
  bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  if (!hasExtension && !request_.defaultExtension.empty()) path_ += u"." + request_.defaultExtension;
  return IDOK;
}

CString CFileDialog::GetFileName() const {
  size_t slash = path_.rfind(u'/');
  return CString(slash == std::u16string::npos ? path_ : path_.substr(slash + 1));
}

// Works on the file name alone, so dots in folder names do not count. "a.tar.gz" gives "gz",
// without the dot.
CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

bool ShowHelp(const HelpRequest& request) {
  HelpHandler handler = Get(S().help);
  return handler ? handler(request) : false;
}

}  // namespace qiro::mfc
