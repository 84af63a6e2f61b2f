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

// The wx window of a layer window, null when it has none.
wxWindow* WxWindowOf(const CWnd* wnd);
// The layer window of a wx window (or of its nearest ancestor that has one).
CWnd* WndOfWx(wxWindow* window);

}  // namespace qiro::mfc
