#include "platform/mfc/WxBinding.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Placement.h"
#include "platform/text/Text.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"
#include "src/wx/WxGdi.h"
#include "src/wx/WxImages.h"
#include "src/wx/WxMenus.h"
#include "src/wx/WxMessageBox.h"
#include "src/wx/WxList.h"
#include "src/wx/WxTree.h"
#include "platform/mfc/WxPeer.h"

#include <atomic>
#include <memory>
#include <utility>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

namespace qiro::mfc {

wxString ToWx(std::u16string_view text) { return wxString::FromUTF8(text::Utf16ToUtf8(text)); }
std::u16string FromWx(const wxString& text) { return text::Utf8ToUtf16(text.utf8_string()); }

wxWindow* WxWindowOf(const CWnd* wnd) {
  return wnd && wnd->Peer() ? static_cast<wxWindow*>(wnd->Peer()->Native()) : nullptr;
}

CWnd* WndOfWx(wxWindow* window) {
  for (wxWindow* w = window; w; w = w->GetParent())
    if (wxb::WxPeer* peer = wxb::WxPeer::Of(w)) return peer->Owner();
  return nullptr;
}

namespace wxb {
namespace {

long BorderOf(DWORD style, DWORD exStyle) {
  if (exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) return wxBORDER_SUNKEN;
  if (style & WS_BORDER) return wxBORDER_SIMPLE;
  return wxBORDER_NONE;
}

// Window ids of wx: the control id where wx allows it (IDOK and IDCANCEL
// must be 1 and 2 for the dialog's Enter and Escape).
wxWindowID WxId(int id) { return id > 0 && id < wxID_LOWEST ? id : wxID_ANY; }

wxWindow* MakeControl(wxWindow* parent, ControlKind kind, const CREATESTRUCT& cs, int id) {
  DWORD style = DWORD(cs.style);
  wxString label = ToWx(cs.lpszName ? cs.lpszName : u"");
  wxPoint pos(cs.x, cs.y);
  wxSize size(cs.cx > 0 ? cs.cx : -1, cs.cy > 0 ? cs.cy : -1);
  long border = BorderOf(style, cs.dwExStyle);
  wxWindowID wid = WxId(id);
  switch (kind) {
    case ControlKind::PushButton: {
      auto* b = new wxButton(parent, wid, label, pos, size);
      if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) b->SetDefault();
      return b;
    }
    case ControlKind::CheckBox: {
      DWORD type = style & BS_TYPEMASK;
      long s = (type == BS_3STATE || type == BS_AUTO3STATE) ? wxCHK_3STATE : wxCHK_2STATE;
      return new wxCheckBox(parent, wid, label, pos, size, s);
    }
    case ControlKind::RadioButton:
      return new wxRadioButton(parent, wid, label, pos, size, (style & WS_GROUP) ? wxRB_GROUP : 0);
    case ControlKind::GroupBox: return new wxStaticBox(parent, wid, label, pos, size);
    case ControlKind::Label: {
      long align = (style & SS_TYPEMASK) == SS_CENTER  ? wxALIGN_CENTRE_HORIZONTAL
                   : (style & SS_TYPEMASK) == SS_RIGHT ? wxALIGN_RIGHT
                                                       : wxALIGN_LEFT;
      return new wxStaticText(parent, wid, label, pos, size, align | wxST_NO_AUTORESIZE | border);
    }
    case ControlKind::Icon: {
      wxBitmap bitmap;
      if (auto* item = static_cast<const DialogItem*>(cs.lpCreateParams); item && item->titleOrdinal)
        bitmap = IconToWx(LoadIconW(AfxGetResourceHandle(), *item->titleOrdinal));
      return new wxStaticBitmap(parent, wid, bitmap, pos, size);
    }
    case ControlKind::Frame: {
      DWORD type = style & SS_TYPEMASK;
      if (type == SS_ETCHEDHORZ) return new wxStaticLine(parent, wid, pos, size, wxLI_HORIZONTAL);
      if (type == SS_ETCHEDVERT) return new wxStaticLine(parent, wid, pos, size, wxLI_VERTICAL);
      // Empty statics are placeholders and splitter bars: a plain window
      // that gets the mouse.
      return new wxWindow(parent, wid, pos, size, border);
    }
    case ControlKind::Edit: {
      long s = 0;
      if (style & ES_MULTILINE) s |= wxTE_MULTILINE;
      if (style & ES_PASSWORD) s |= wxTE_PASSWORD;
      if (style & ES_READONLY) s |= wxTE_READONLY;
      return new wxTextCtrl(parent, wid, label, pos, size, s);
    }
    case ControlKind::DropDownList: return new wxChoice(parent, wid, pos, wxSize(size.x, -1));
    case ControlKind::ComboBox:
      return new wxComboBox(parent, wid, label, pos, wxSize(size.x, -1), 0, nullptr,
                            wxCB_DROPDOWN | ((style & CBS_SORT) ? wxCB_SORT : 0));
    case ControlKind::ListBox: return new wxListBox(parent, wid, pos, size, 0, nullptr, wxLB_SINGLE | border);
    case ControlKind::ListView: {
      long s = (style & LVS_TYPEMASK) == LVS_REPORT ? wxLC_REPORT : wxLC_LIST;
      if (style & LVS_SINGLESEL) s |= wxLC_SINGLE_SEL;
      if (style & LVS_NOCOLUMNHEADER) s |= wxLC_NO_HEADER;
      return new wxListCtrl(parent, wid, pos, size,
                            s | (border == long(wxBORDER_NONE) ? long(wxBORDER_THEME) : border));
    }
    case ControlKind::TreeView: {
      long s = wxTR_DEFAULT_STYLE | wxTR_SINGLE | wxTR_HIDE_ROOT;
      if (style & TVS_HASLINES) s &= ~wxTR_NO_LINES;
      if (style & TVS_LINESATROOT) s |= wxTR_LINES_AT_ROOT;
      return new wxTreeCtrl(parent, wid, pos, size,
                            s | (border == long(wxBORDER_NONE) ? long(wxBORDER_THEME) : border));
    }
    case ControlKind::Progress: return new wxGauge(parent, wid, 100, pos, size);
    case ControlKind::UpDown:
      // GTK draws its own minus and plus buttons: the toolkit's size.
      return new wxSpinButton(parent, wid, pos, wxDefaultSize, wxSP_VERTICAL);
    case ControlKind::Tab: return new wxNotebook(parent, wid, pos, size);
    default:
      if (text::EqualsNoCase(cs.lpszClass ? cs.lpszClass : u"", u"msctls_statusbar32")) {
        auto* bar = new wxStatusBar(parent, wid, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE);
        bar->SetStatusText(label);
        return bar;
      }
      // A window of its own class: its text is what it paints, if anything.
      auto* panel = new wxPanel(parent, wid, pos, size, wxTAB_TRAVERSAL | border);
      panel->SetLabel(label);
      return panel;
  }
}

std::unique_ptr<WindowPeer> MakePeer(CWnd* wnd, const CREATESTRUCT& cs) {
  wxWindow* parent = WxWindowOf(cs.hwndParent);
  DWORD style = DWORD(cs.style);
  std::u16string_view cls = cs.lpszClass ? cs.lpszClass : u"";
  wxString title = ToWx(cs.lpszName ? cs.lpszName : u"");
  wxPoint pos(cs.x, cs.y);
  wxSize size(cs.cx > 0 ? cs.cx : -1, cs.cy > 0 ? cs.cy : -1);
  wxWindow* w = nullptr;
  ControlKind kind = ControlKind::Other;
  if (wnd->IsFrameWnd()) {
    if (!parent) {
      // The first window takes a share of the screen (the asked size at
      // least), centred on it.
      const CRect work = WorkAreaOf(nullptr);
      const CRect placed = PlaceInWorkArea(FirstWindowSize(work, CSize(cs.cx, cs.cy)), CRect(), work);
      pos = wxPoint(placed.left, placed.top);
      size = wxSize(placed.Width(), placed.Height());
    }
    auto* frame = new wxFrame(parent, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE);
    return std::make_unique<WxFramePeer>(wnd, frame);
  }
  if (text::EqualsNoCase(cls, kDialogClass) && (style & WS_CHILD) && parent) {
    w = new wxPanel(parent, wxID_ANY, pos, size, wxTAB_TRAVERSAL | BorderOf(style, cs.dwExStyle));
  } else if (text::EqualsNoCase(cls, kDialogClass)) {
    long s = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if (style & WS_THICKFRAME) s |= wxRESIZE_BORDER;
    if (style & WS_MAXIMIZEBOX) s |= wxMAXIMIZE_BOX;
    auto* d = new wxDialog(parent, wxID_ANY, title, pos, size, s);
    d->SetAffirmativeId(IDOK);
    d->SetEscapeId(IDCANCEL);
    w = d;
  } else if (!(style & WS_CHILD) || !parent) {
    w = new wxFrame(parent, wxID_ANY, title, pos, size,
                    (style & WS_CAPTION) ? wxDEFAULT_FRAME_STYLE : wxBORDER_NONE | wxFRAME_NO_TASKBAR);
  } else {
    kind = KindOf(cls, style, cs.lpszName ? cs.lpszName : u"");
    w = MakeControl(parent, kind, cs, wnd->GetDlgCtrlID());
    if (kind == ControlKind::TreeView) {
      if (!(style & WS_VISIBLE)) w->Hide();
      if (style & WS_DISABLED) w->Disable();
      return MakeTreePeer(wnd, static_cast<wxTreeCtrl*>(w));
    }
    if (kind == ControlKind::ListView) {
      if (!(style & WS_VISIBLE)) w->Hide();
      if (style & WS_DISABLED) w->Disable();
      return MakeListPeer(wnd, static_cast<wxListCtrl*>(w));
    }
  }
  if (!w->IsTopLevel()) {
    if (!(style & WS_VISIBLE)) w->Hide();
  } else {
    w->Show(false);
  }
  if (style & WS_DISABLED) w->Disable();
  return std::make_unique<WxPeer>(wnd, w, kind);
}

// The toolkit learns the window manager's frame only once a dialog is shown
// (it may then take the frame off the client area), and a window manager may
// place a dialog by its own rules (openbox puts a resizable one at the
// top-left corner) although the program gave its place. For a moment after
// it appears, the dialog gets back the client size it was made with and its
// place on its owner.
void KeepPlacementWhenShown(wxTopLevelWindow* window) {
  struct Check {
    wxSize client;
    wxLongLong until = 0;
    bool pending = false;
  };
  auto check = std::make_shared<Check>(Check{window->GetClientSize()});
  auto onChange = [window, check](wxEvent& e) {
    e.Skip();
    const wxLongLong now = wxGetLocalTimeMillis();
    if (check->until == 0) check->until = now + 500;
    if (now > check->until || std::exchange(check->pending, true)) return;
    window->CallAfter([window, check] {
      check->pending = false;
      if (window->GetClientSize() != check->client) window->SetClientSize(check->client);
      PlaceTopLevel(window);
    });
  };
  window->Bind(wxEVT_MOVE, onChange);
  window->Bind(wxEVT_SIZE, onChange);
}

class WxModalLoop : public ModalLoop {
 public:
  void Run(CWnd* dialog) override {
    auto* d = dynamic_cast<wxDialog*>(WxWindowOf(dialog));
    if (!d) return;
    // Whole and inside the screen, centred on its owner.
    PlaceTopLevel(d);
    KeepPlacementWhenShown(d);
    d->ShowModal();
  }
  void End(CWnd* dialog, int result) override {
    auto* d = dynamic_cast<wxDialog*>(WxWindowOf(dialog));
    if (!d) return;
    if (d->IsModal()) {
      d->EndModal(result);
    } else {
      // Ended while the modal run was starting: end it once it runs.
      d->CallAfter([d, result] {
        if (d->IsModal()) d->EndModal(result);
      });
    }
  }
};

// GTK matches filter patterns with case: every pattern is offered in both
// cases.
wxString Wildcard(const std::vector<FileFilter>& filters) {
  wxString out;
  for (const FileFilter& f : filters) {
    std::u16string patterns;
    for (const auto& p : f.patterns) {
      for (const std::u16string& variant : {text::ToLowerCopy(p), CString(p).MakeUpper().str()}) {
        if (!patterns.empty()) patterns += u";";
        patterns += variant;
      }
    }
    if (!out.empty()) out += "|";
    out += ToWx(f.label) + "|" + ToWx(patterns);
  }
  return out;
}

std::optional<FileDialogAnswer> ShowFileDialog(const FileDialogRequest& r) {
  long style = r.open ? wxFD_OPEN : wxFD_SAVE;
  if (r.open && (r.flags & OFN_FILEMUSTEXIST)) style |= wxFD_FILE_MUST_EXIST;
  if (!r.open && (r.flags & OFN_OVERWRITEPROMPT)) style |= wxFD_OVERWRITE_PROMPT;
  wxWindow* owner = WxWindowOf(r.owner ? r.owner : AfxGetMainWnd());
  wxFileDialog dialog(owner, r.title.empty() ? wxString(wxFileSelectorPromptStr) : ToWx(r.title), wxString(),
                      ToWx(r.fileName),
                      r.filters.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : Wildcard(r.filters), style);
  if (!r.filters.empty()) dialog.SetFilterIndex(std::max(0, r.filterIndex - 1));
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return FileDialogAnswer{FromWx(dialog.GetPath()), dialog.GetFilterIndex() + 1};
}

UINT ShowPopup(HMENU menu, POINT at, HWND owner) {
  wxWindow* w = WxWindowOf(owner);
  if (!w) return 0;
  CWnd* frameWnd = owner->IsFrameWnd() ? owner : owner->GetParentFrame();
  std::unique_ptr<wxMenu> popup(PopupFromMenu(menu, dynamic_cast<CFrameWnd*>(frameWnd)));
  int id = w->GetPopupMenuSelectionFromUser(*popup, w->ScreenToClient(wxPoint(at.x, at.y)));
  return id == wxID_NONE ? 0 : FromWxCommandId(id);
}

WxModalLoop g_modalLoop;

// The GUI thread's platform queue: calls into its COM apartment (callbacks of
// OPC servers) and posts to platform windows. The toolkit's loop drains it
// whenever the platform says it has work; one drain is scheduled at a time.
std::atomic<bool> g_platformDrainPending{false};

void DrainPlatformQueue() {
  g_platformDrainPending = false;
  win32::MSG msg{};
  // PeekMessageW runs the apartment's incoming calls before it looks at the
  // messages; a WM_QUIT has no loop of the platform's here to end.
  while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    if (msg.message != win32::WM_QUIT) win32::DispatchMessageW(&msg);
  }
}

void WakeGuiThread(void*) {
  if (wxTheApp && !g_platformDrainPending.exchange(true)) wxTheApp->CallAfter([] { DrainPlatformQueue(); });
}

}  // namespace
}  // namespace wxb

void InstallWxBinding() {
  SetGuiThread();
  wxb::InstallWxGdi();
  RestartMessageQueue();
  SetPeerFactory(&wxb::MakePeer);
  SetModalLoop(&wxb::g_modalLoop);
  SetQueueWaker([] {
    if (wxTheApp) wxTheApp->CallAfter([] { PumpQueuedMessages(); });
  });
  win32::SetThreadWakeHook(&wxb::WakeGuiThread, nullptr);
  wxb::WakeGuiThread(nullptr);  // what was queued before the loop ran
  SetFocusQuery([] { return WndOfWx(wxWindow::FindFocus()); });
  SetWaitCursorSink([](bool busy) {
    if (busy) {
      wxBeginBusyCursor();
    } else if (wxIsBusy()) {
      wxEndBusyCursor();
    }
  });
  win32::SetMessageBoxSink([](win32::HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
    return wxb::ShowMessageBox(text, caption, type);
  });
  SetFileDialogHandler(&wxb::ShowFileDialog);
  SetPopupMenuHandler(&wxb::ShowPopup);
}

// ---- the program -----------------------------------------------------------------------------

namespace {

int g_exitCode = 0;

class QiroWxApp : public wxApp {
 public:
  bool OnInit() override {
    InstallWxBinding();
    CWinApp* app = AfxGetApp();
    if (!app) return false;
    app->SetQuitHandler([] {
      if (wxTheApp) wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
    });
    bool ok = CallGuarded([app] { return app->InitInstance() != FALSE; }, false);
    if (!ok || !app->m_pMainWnd) {
      g_exitCode = CallGuarded([app] { return app->ExitInstance(); }, 1);
      return false;
    }
    return true;
  }
  int OnExit() override {
    if (CWinApp* app = AfxGetApp()) g_exitCode = CallGuarded([app] { return app->ExitInstance(); }, 1);
    ShutdownMessageQueue();
    return wxApp::OnExit();
  }
  // No exception leaves a wx callback: the barrier catches them first;
  // anything that still gets here is reported, not fatal.
  bool OnExceptionInMainLoop() override {
    ReportCurrentException();
    return true;
  }
};

}  // namespace

int AfxWinMain(int argc, char** argv) {
  wxApp::SetInstance(new QiroWxApp);
  g_exitCode = 0;
  int rc = wxEntry(argc, argv);
  return rc != 0 && g_exitCode == 0 ? rc : g_exitCode;
}

}  // namespace qiro::mfc
