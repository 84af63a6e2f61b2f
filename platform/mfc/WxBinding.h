// The wx binding: windows of the layer become wx windows (GTK 3). wx events
// reach the windows as messages through their window procedures, behind the
// exception barrier; control changes become WM_COMMAND / WM_NOTIFY to the
// parent; the GUI queue is drained by the wx loop; message boxes, file
// dialogs and popup menus show wx dialogs.
#pragma once

#include <string>

#include "platform/mfc/Wnd.h"

class wxString;
class wxWindow;

namespace qiro::mfc {

// Installs the binding: peer factory, queue waker, modal loop, focus query,
// cursor sink, message boxes, file dialogs, popups. Needs a running wxApp.
void InstallWxBinding();
// The program's entry: runs AfxGetApp() (InitInstance, the loop while the
// main window lives, ExitInstance) in wx; the exit code.
int AfxWinMain(int argc, char** argv);

wxString ToWx(std::u16string_view text);
std::u16string FromWx(const wxString& text);

// Command ids between the layer and wx menus. wx takes menu ids below
// 0x7FFF only and keeps 4999..5999 for its stock items, while command ids
// are 16-bit (0x8000 and up, the standard 0xE1xx ...): ids below 4999 pass
// unchanged, the others get a wx id of their own on first use (the same
// one for the program's life). FromWxCommandId answers 0 for a wx id the
// layer never gave out. GUI thread only.
int ToWxCommandId(UINT id);
UINT FromWxCommandId(int wxId);

// The wx window of a layer window, null when it has none.
wxWindow* WxWindowOf(const CWnd* wnd);
// The layer window of a wx window (or of its nearest ancestor that has one).
CWnd* WndOfWx(wxWindow* window);

}  // namespace qiro::mfc
