/*
 * Builds and runs message boxes out of wx widgets and places top-level windows inside a screen's
 * work area. ShowMessageBox picks an owner and constructs the dialog, whose constructor turns the
 * type bits into buttons, an icon and wrapped text; the wx id that ends the modal loop is then
 * mapped back to an ID value. The owner's work area limits the text first, and the box is placed
 * last, once its sizer has given it a size. Off the GUI thread, or without a wx application, the
 * text goes to the standard error and the answer is IDOK.
 */
#include "src/wx/WxMessageBox.h"

#include <algorithm>
#include <cstdio>

#include "platform/mfc/App.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Placement.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>

namespace qiro::mfc::wxb {

CRect WorkAreaOf(const wxWindow* window) {
  // A window that lies on no display gives wxNOT_FOUND too, and so also falls back to display 0.
  int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
  return CRect(area.x, area.y, area.x + area.width, area.y + area.height);
}

void PlaceTopLevel(wxTopLevelWindow* window, const wxWindow* owner) {
  if (!owner) owner = window->GetParent();
  if (owner) owner = wxGetTopLevelParent(const_cast<wxWindow*>(owner));
  CRect ownerRect;
  // A hidden owner leaves ownerRect empty but still decides which screen's work area is used.
  if (owner && owner->IsShown()) {
    wxRect r = owner->GetScreenRect();
    ownerRect = CRect(r.x, r.y, r.x + r.width, r.y + r.height);
  }
  // The size is read here, so the window must have its final size before this call.
  wxSize size = window->GetSize();
  CRect placed = PlaceInWorkArea(CSize(size.x, size.y), ownerRect, WorkAreaOf(owner ? owner : window));
  window->SetSize(placed.left, placed.top, placed.Width(), placed.Height());
}

namespace {

struct ButtonSpec {
  int id;
  std::u16string label;
};

std::vector<ButtonSpec> ButtonsOf(UINT type) {
  const MessageBoxButtonTexts texts = GetMessageBoxButtonTexts();
  // A text set by the application wins; an empty one takes the toolkit's stock label for that id.
  auto label = [](const std::u16string& own, int id) { return own.empty() ? FromWx(wxGetStockLabel(id)) : own; };
  const ButtonSpec ok{wxID_OK, label(texts.ok, wxID_OK)}, cancel{wxID_CANCEL, label(texts.cancel, wxID_CANCEL)},
      yes{wxID_YES, label(texts.yes, wxID_YES)}, no{wxID_NO, label(texts.no, wxID_NO)};
  // The order is the order on screen, and it also gives the index that MB_DEFBUTTON2 selects: in a
  // Yes/No box index 1 is No. A type not listed gets a lone OK.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_YESNO: return {yes, no};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    default: return {ok};
  }
}

wxArtID IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return wxART_ERROR;
    case MB_ICONQUESTION: return wxART_QUESTION;
    case MB_ICONWARNING: return wxART_WARNING;
    case MB_ICONINFORMATION: return wxART_INFORMATION;
    // The empty id tells the constructor to leave out the icon and its column.
    default: return wxArtID();
  }
}

// The window a box belongs to: the dialog that has the focus, else the
// main window.
wxWindow* BoxOwner() {
  if (wxWindow* focus = wxWindow::FindFocus()) {
    wxWindow* top = wxGetTopLevelParent(focus);
    // A focus inside a hidden top-level window does not count, since a box over it would have no
    // visible owner.
    if (top && top->IsShown()) return top;
  }
  return WxWindowOf(AfxGetMainWnd());
}

// The button that Escape and the title bar's close button press: Cancel,
// else OK when it is the only button; none for Yes/No, whose buttons are
// its only way out.
int WayOutOf(const std::vector<ButtonSpec>& specs) {
  // Yes/No gives wxID_NONE, a lone OK gives wxID_OK, and Yes/No/Cancel gives wxID_CANCEL.
  const bool hasCancel = std::any_of(specs.begin(), specs.end(), [](auto& s) { return s.id == wxID_CANCEL; });
  if (hasCancel) return wxID_CANCEL;
  return specs.size() == 1 ? specs.front().id : wxID_NONE;
}

class MessageBoxDialog : public wxDialog {
 public:
  // Delegates so that the button list exists before the wxDialog base is built: the base's style
  // needs it to decide on the close box.
  MessageBoxDialog(wxWindow* owner, std::u16string_view text, std::u16string_view caption, UINT type)
      : MessageBoxDialog(owner, text, caption, type, ButtonsOf(type)) {}

 private:
  MessageBoxDialog(wxWindow* owner, std::u16string_view text, std::u16string_view caption, UINT type,
                   const std::vector<ButtonSpec>& specs)
      : wxDialog(owner, wxID_ANY, ToWx(caption), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | (WayOutOf(specs) == wxID_NONE ? 0 : wxCLOSE_BOX)) {
    const CRect work = WorkAreaOf(owner ? owner : this);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    int iconWidth = 0;
    if (wxArtID art = IconOf(type); !art.empty()) {
      auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX));
      top->Add(icon, 0, wxALL | wxALIGN_TOP, 12);
      // The 24 are the 12 pixel borders on both sides of the icon; MakeText takes the sum off the
      // width left for the text.
      iconWidth = icon->GetBestSize().x + 24;
    }
    top->Add(MakeText(text, work, iconWidth), 1, wxALL | wxEXPAND, 12);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const size_t defaultIndex = (type & MB_DEFBUTTON2) && specs.size() > 1 ? 1 : 0;
    for (size_t i = 0; i < specs.size(); ++i) {
      auto* button = new wxButton(this, specs[i].id, ToWx(specs[i].label));
      // The button's id becomes the result of ShowModal, which ShowMessageBox translates.
      button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); });
      buttons->Add(button, 0, wxLEFT | wxRIGHT, 4);
      if (i == defaultIndex) {
        button->SetDefault();
        button->SetFocus();
      }
    }
    // With wxID_NONE the Escape key does nothing; the close handler below reads the same setting
    // back.
    SetEscapeId(WayOutOf(specs));
    // A window manager may ask a box without a close button to close all
    // the same (a key of its own): only its buttons answer.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (GetEscapeId() == wxID_NONE && e.CanVeto())
        e.Veto();
      else
        e.Skip();
    });

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 1, wxEXPAND);
    column->Add(buttons, 0, wxALIGN_CENTRE_HORIZONTAL | wxBOTTOM, 12);
    // Fitting must come before placing, because PlaceTopLevel centres the size the window has at
    // that moment.
    SetSizerAndFit(column);
    PlaceTopLevel(this, owner);
  }

  // The text wrapped to a width that leaves the box inside the work area;
  // a text taller than the area scrolls.
  wxWindow* MakeText(std::u16string_view text, const CRect& work, int iconWidth) {
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const int average = std::max(1, dc.GetCharWidth());
    // About 70 average characters, less on a narrow screen, and at least 100 pixels. With 8 pixel
    // characters, a 1920 pixel area and an 80 pixel icon column, min(560, 1780) gives 560.
    const int maxWidth = std::max(100, std::min(average * 70, int(work.Width()) - iconWidth - 60));
    std::vector<std::u16string> lines =
        WrapText(text, maxWidth, [&](std::u16string_view piece) { return dc.GetTextExtent(ToWx(piece)).x; });
    std::u16string joined;
    int widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::u16string& line = lines[i];
      if (i > 0) joined += u'\n';
      joined += line;
      widest = std::max(widest, dc.GetTextExtent(ToWx(line)).x);
    }
    const int lineHeight = dc.GetCharHeight();
    // The 160 pixels are kept back for the rest of the box. An area 1080 high leaves 920, so with
    // 20 pixel lines up to 46 lines stay a plain label and the 47th brings the scrolling control.
    const int maxHeight = std::max(lineHeight * 3, int(work.Height()) - 160);
    if (lineHeight * int(lines.size()) <= maxHeight) return new wxStaticText(this, wxID_ANY, ToWx(joined));
    auto* scrolled = new wxTextCtrl(this, wxID_ANY, ToWx(joined), wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
    scrolled->SetMinSize(wxSize(widest + 30, maxHeight));
    return scrolled;
  }
};

}  // namespace

int ShowMessageBox(std::u16string_view text, std::u16string_view caption, UINT type) {
  if (!IsGuiThread() || !wxTheApp) {
    std::fprintf(stderr, "%s: %s\n", text::Utf16ToUtf8(caption).c_str(), text::Utf16ToUtf8(text).c_str());
    return IDOK;
  }
  MessageBoxDialog dialog(BoxOwner(), text, caption, type);
  switch (dialog.ShowModal()) {
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return IDCANCEL;
    // Covers wxID_OK and whatever else may end the loop.
    default: return IDOK;
  }
}

}  // namespace qiro::mfc::wxb
