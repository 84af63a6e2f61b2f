/*
 * Shows a property grid as live wx controls and hands what the user does back to the grid object.
 * Model changes arrive through ScheduleSync, which queues one Sync; that builds the controls anew
 * when the model's shape revision has moved and otherwise updates texts, checks and colours in
 * place. User input takes the other way: a control's handler goes through Act into the grid, whose
 * notifications may refill the model or end the view. Handlers therefore hold a shared slot with
 * the view's address, emptied by the destructor, and look into it before they touch the view.
 */
#include "standins/gis/qiroui/GridView.h"

#include "platform/mfc/WxBinding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

namespace qiro::qiroui {

namespace {

using mfc::FromWx;
using mfc::ToWx;

// Column 0 is the row's label; the user acts on this one.
constexpr int kValueColumn = 1;
constexpr char16_t kMaskUnit = u'\u2022';

// A bold label at least as wide as its bold text: until it is drawn, the
// toolkit answers the width it measured in the plain font, which cut long
// captions short. (It pads a label by one pixel.)
wxStaticText* MakeBoldText(wxWindow* parent, const wxString& label) {
  auto* text = new wxStaticText(parent, wxID_ANY, label);
  text->SetFont(text->GetFont().Bold());
  text->SetMinSize(wxSize(std::max(text->GetBestSize().x, text->GetTextExtent(label).x + 1), -1));
  return text;
}

// GTK's functions for the list's opening (wx brought GTK in; its headers are
// not needed for these few).
struct GtkCalls {
  using Callback = void (*)();
  using Destroy = void (*)(void*, void*);
  using Connect = unsigned long (*)(void*, const char*, Callback, void*, Destroy, int);
  using ForAll = void (*)(void*, void (*)(void*, void*), void*);
  using TypeOf = size_t (*)();
  using IsA = int (*)(void*, size_t);
  // RTLD_DEFAULT searches the libraries already loaded. A name not found gives null, so Found()
  // has to be true before any of these is called.
  Connect connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
  ForAll forAll = reinterpret_cast<ForAll>(dlsym(RTLD_DEFAULT, "gtk_container_forall"));
  TypeOf containerType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_container_get_type"));
  TypeOf toggleType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_toggle_button_get_type"));
  IsA isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  bool Found() const { return connect && forAll && containerType && toggleType && isA; }
};

const GtkCalls& Gtk() {
  static const GtkCalls calls;
  return calls;
}

// The toggle button of a GTK combo box, searched among its own widgets.
void* ListButton(void* widget) {
  // Depth first: the widget itself, then its children. gtk_container_forall also visits a
  // container's internal children, and the button of a combo box is one of those.
  const GtkCalls& gtk = Gtk();
  if (gtk.isA(widget, gtk.toggleType())) return widget;
  if (!gtk.isA(widget, gtk.containerType())) return nullptr;
  struct Search {
    void* found = nullptr;
  } search;
  gtk.forAll(
      widget,
      [](void* child, void* data) {
        auto* s = static_cast<Search*>(data);
        // The walk cannot be stopped early, so once a button is found the remaining children are
        // passed over.
        if (!s->found) s->found = ListButton(child);
      },
      &search);
  return search.found;
}

// Connects `action` to `signal` of a GTK widget for the widget's life;
// `handler` is GTK's callback, handed the action as its last argument.
bool ConnectAction(void* widget, const char* signal, GtkCalls::Callback handler, std::function<void()> action) {
  // GTK calls this when the connection goes, at the latest with the widget, and so frees the copy
  // of the action.
  GtkCalls::Destroy release = [](void* data, void*) { delete static_cast<std::function<void()>*>(data); };
  auto* held = new std::function<void()>(std::move(action));
  // A handler id of 0 means nothing was connected. GTK then has not taken the action over, and it
  // is freed here.
  if (Gtk().connect(widget, signal, handler, held, release, 0) != 0) return true;
  delete held;
  return false;
}

// Runs `action` whenever GTK is about to open the combo box's list, before
// the list is built and placed: on a press of the list's button, and on
// GTK's "popup" (keys, the program). wx tells only once the list is open,
// sized for the entries it held. False when GTK could not be reached.
bool BeforeListOpens(wxComboBox* combo, const std::function<void()>& action) {
  void* widget = combo->GetHandle();
  if (!widget || !Gtk().Found()) return false;
  void* button = ListButton(widget);
  if (!button) return false;
  // Handlers connected here run before the class's own ones.
  using OnPopup = void (*)(void*, void*);
  OnPopup onPopup = [](void*, void* data) { (*static_cast<std::function<void()>*>(data))(); };
  // "event" comes before the button's own press handling. A press of the
  // first button: GDK_BUTTON_PRESS (4) and the button of GdkEventButton.
  using OnEvent = int (*)(void*, const unsigned char*, void*);
  OnEvent onEvent = [](void*, const unsigned char* event, void* data) {
    constexpr size_t kButtonOffset = 52;
    int type = 0;
    unsigned button = 0;
    if (event) {
      std::memcpy(&type, event, sizeof type);
      std::memcpy(&button, event + kButtonOffset, sizeof button);
    }
    if (type == 4 && button == 1) (*static_cast<std::function<void()>*>(data))();
    // 0 lets the event travel on, so the button still handles the press and opens the list.
    return 0;
  };
  // Each connection owns its own copy of the action. One opening may fire both signals, so the
  // action has to bear being called twice.
  return ConnectAction(widget, "popup", reinterpret_cast<GtkCalls::Callback>(onPopup), action) &&
         ConnectAction(button, "event", reinterpret_cast<GtkCalls::Callback>(onEvent), action);
}

// Red is in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
wxColour FromColorRef(uint32_t color) { return wxColour(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// Without a wx window for the parent there is no view, and the grid window goes on without one.
// The panel belongs to its wx parent, the view to the caller.
std::unique_ptr<mfc::WindowPeer> MakeView(GridWindow& window, const mfc::CREATESTRUCT& cs) {
  wxWindow* parent = mfc::WxWindowOf(window.GetParent());
  if (!parent) return nullptr;
  auto* panel = new wxScrolledWindow(parent, wxID_ANY, wxPoint(cs.x, cs.y), wxSize(cs.cx, cs.cy),
                                     wxVSCROLL | wxBORDER_THEME | wxTAB_TRAVERSAL);
  // A horizontal rate of 0 leaves vertical scrolling alone; long texts are cut at the right edge
  // and get tooltips instead.
  panel->SetScrollRate(0, 8);
  if (!(static_cast<mfc::DWORD>(cs.style) & mfc::WS_VISIBLE)) panel->Hide();
  auto view = std::make_unique<GridView>(window, panel);
  // The window keeps a bare pointer, which it drops on WM_NCDESTROY.
  window.SetView(view.get());
  // The rows filled before the window existed.
  view->Sync();
  return view;
}

}  // namespace

void RegisterGridView() { SetGridViewMaker(&MakeView); }

GridView::GridView(GridWindow& owner, wxScrolledWindow* panel)
    : WxPeer(&owner, panel, mfc::ControlKind::Other),
      owner_(owner),
      panel_(panel),
      self_(std::make_shared<GridView*>(this)) {
  // Handlers copy the shared slot instead of `this`: a queued call can run after the view has gone
  // and then finds null.
  auto self = self_;
  panel_->Bind(wxEVT_SIZE, [self](wxSizeEvent& e) {
    e.Skip();
    // Put off until the event is over, because the cut is measured from the positions the new
    // layout gives the controls.
    if (GridView* view = *self)
      view->panel_->CallAfter([self] {
        if (GridView* later = *self) later->UpdateCutTexts();
      });
  });
}

// Tells handlers and queued calls still holding the slot that the view is gone.
GridView::~GridView() { *self_ = nullptr; }

void GridView::ScheduleSync() {
  if (syncPending_) return;
  syncPending_ = true;
  // Coalesced: one catch-up once the toolkit's current event is over,
  // whatever the page did meanwhile (also inside the grid's own
  // notifications, while the control that sent it is still on the stack).
  auto self = self_;
  panel_->CallAfter([self] {
    if (GridView* view = *self) view->Sync();
  });
}

void GridView::Sync() {
  // Cleared before the work, so a change made during it queues another sync.
  syncPending_ = false;
  // The model's shape revision starts at 1 and builtShape_ at 0, so the first sync builds the
  // controls. Setting builtShape_ back to 0 forces a rebuild in the same way.
  if (builtShape_ != owner_.Grid().Model().ShapeRevision())
    Rebuild();
  else
    Refresh();
}

void GridView::Act(const std::function<void(PropertyGrid&)>& action) {
  // The grid may lose its last other reference inside the action.
  com::ComPtr<PropertyGrid> grid(&owner_.Grid());
  mfc::wxb::HandleEvent([&] { action(*grid); });
}

// The handlers keep the row's number, not the cell, whose address may change as the model is
// refilled. A number stays right for the control's life because a change of shape replaces the
// controls.
wxWindow* GridView::MakeValueControl(int32_t row, const GridCell& cell) {
  auto self = self_;
  switch (cell.kind) {
    case kCellEdit:
    case kCellPath: {
      // wx sends wxEVT_TEXT_ENTER only with wxTE_PROCESS_ENTER. A path is shown in an edit but
      // cannot be typed into.
      long style =
          wxTE_PROCESS_ENTER | (cell.masked ? wxTE_PASSWORD : 0) | (cell.kind == kCellPath ? wxTE_READONLY : 0);
      auto* edit = new wxTextCtrl(panel_, wxID_ANY, ToWx(cell.text), wxDefaultPosition, wxDefaultSize, style);
      auto commit = [self, row, edit] {
        if (GridView* view = *self) view->CommitRow(row, edit);
      };
      edit->Bind(wxEVT_TEXT_ENTER, [commit](wxCommandEvent&) { commit(); });
      edit->Bind(wxEVT_KILL_FOCUS, [commit](wxFocusEvent& e) {
        // The native control needs the focus event too; it is passed on before the commit, which
        // may run page code.
        e.Skip();
        commit();
      });
      return edit;
    }
    case kCellList: {
      auto* combo = new wxComboBox(panel_, wxID_ANY, ToWx(cell.text), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                   wxCB_READONLY);
      // The current text is the sole entry until the list is first opened; a read-only combo box
      // can show only an entry it holds.
      combo->Append(ToWx(cell.text));
      combo->SetSelection(0);
      // The parent supplies the entries before the list opens.
      auto open = [self, row, combo] {
        if (GridView* view = *self) {
          view->Act([&](PropertyGrid& grid) {
            auto entries = grid.OpenList(row, kValueColumn);
            // The parent's handler may have closed the window; then the combo box is gone as well
            // and must not be touched.
            if (!entries || !*self) return;
            wxArrayString now;
            for (const auto& entry : *entries) now.Add(ToWx(entry));
            // An unchanged list is left alone, which keeps its selection.
            if (now == combo->GetStrings()) return;
            // Clear() also drops the shown value, so it is kept and selected again. If the new
            // entries lack it, nothing is selected.
            wxString current = combo->GetValue();
            combo->Clear();
            combo->Append(now);
            combo->SetStringSelection(current);
          });
        }
      };
      // Asked once per opening: before it where GTK tells, else once the
      // list is open.
      auto asked = std::make_shared<bool>(false);
      // `asked` carries the answer from GTK's signals to wx's event. With GTK: the press finds
      // false, asks and sets true; a following "popup" finds true and does nothing; the dropdown
      // event finds true, does not ask and sets false for the next opening. Without GTK the flag
      // stays false and the dropdown event asks each time.
      BeforeListOpens(combo, [open, asked] {
        if (!std::exchange(*asked, true)) open();
      });
      combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [open, asked](wxCommandEvent&) {
        if (!std::exchange(*asked, false)) open();
      });
      combo->Bind(wxEVT_COMBOBOX, [self, row, combo](wxCommandEvent&) {
        if (GridView* view = *self)
          view->Act([&](PropertyGrid& grid) { grid.ChooseEntry(row, kValueColumn, FromWx(combo->GetValue())); });
      });
      return combo;
    }
    case kCellCheck: {
      // No caption of its own: the row's label stands in column 0.
      auto* check = new wxCheckBox(panel_, wxID_ANY, wxEmptyString);
      check->SetValue(cell.value != 0);
      check->Bind(wxEVT_CHECKBOX, [self, row](wxCommandEvent&) {
        if (GridView* view = *self) view->Act([&](PropertyGrid& grid) { grid.UserToggle(row, kValueColumn); });
      });
      return check;
    }
    // Display text, read-only cells and kinds not listed above. wxST_NO_AUTORESIZE keeps the width
    // the sizer gave when Refresh sets another text.
    default: {
      std::u16string shown = cell.masked ? GridModel::MaskedText(cell) : cell.text;
      return new wxStaticText(panel_, wxID_ANY, ToWx(shown), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    }
  }
}

void GridView::CommitRow(int32_t row, wxWindow* edit) {
  // Destroying a focused edit can send a loss of focus in the middle of Rebuild, when rows_ still
  // points to controls being destroyed.
  if (rebuilding_ || row < 0 || row >= static_cast<int32_t>(rows_.size())) return;
  RowControls& controls = rows_[static_cast<size_t>(row)];
  auto* text = dynamic_cast<wxTextCtrl*>(edit);
  // Passes over rows whose value is no edit, which lets CommitEdit offer every row, and an edit
  // that is no longer its row's control.
  if (!text || controls.value != edit) return;
  std::u16string typed = FromWx(text->GetValue());
  if (typed == controls.handled) return;
  // Noted before the hand-over, since that may come back here. Typing 12 and Enter sets handled to
  // 12; if the page then shows a message box, the loss of focus finds 12 again and stops.
  // `controls` must not be used after Act, which may end the view.
  controls.handled = typed;
  Act([&](PropertyGrid& grid) { grid.UserEdit(row, kValueColumn, typed); });
}

// One cell at a time is edited, but the page may refill the grid inside the
// notification: the rows are looked at again after each hand-over.
void GridView::CommitEdit() {
  // The copy of the slot outlives the view, and the loop tests it before it reads rows_ again.
  auto self = self_;
  for (int32_t row = 0; *self && row < static_cast<int32_t>(rows_.size()); ++row)
    CommitRow(row, rows_[static_cast<size_t>(row)].value);
}

void GridView::Rebuild() {
  const GridModel& model = owner_.Grid().Model();
  // Noted before building, so a later change of shape differs from it and leads to another
  // rebuild.
  builtShape_ = model.ShapeRevision();
  panel_->Freeze();
  rebuilding_ = true;
  panel_->DestroyChildren();
  rebuilding_ = false;
  // One entry for each model row, folded ones included, so a row's number is its index here. Rows
  // without controls keep null pointers.
  rows_.assign(static_cast<size_t>(model.RowCount()), RowControls{});
  // The sizer fills its two columns in the order of adding, so each line has to add exactly two
  // items; a spacer stands in where there is no second control.
  auto* sizer = new wxFlexGridSizer(2, wxSize(8, 4));
  sizer->AddGrowableCol(1, 1);
  if (model.HeaderMode()) {
    for (int c = 0; c < 2; ++c) {
      auto* title = MakeBoldText(panel_, ToWx(model.ColumnTitles()[static_cast<size_t>(c)]));
      sizer->Add(title, 0, wxALL | wxEXPAND, 2);
    }
  }
  auto self = self_;
  for (const GridSection& section : model.Sections()) {
    bool folded = false;
    if (!section.caption.empty()) {
      // Folding is remembered by caption and thus survives rebuilds and refills.
      folded = folded_.count(section.caption) != 0;
      auto* header = MakeBoldText(panel_, ToWx((folded ? u"\u25B8 " : u"\u25BE ") + section.caption));
      header->SetCursor(wxCursor(wxCURSOR_HAND));
      std::u16string caption = section.caption;
      header->Bind(wxEVT_LEFT_UP, [self, caption](wxMouseEvent&) {
        GridView* view = *self;
        if (!view) return;
        // erase() answers how many it removed: 1 means the group was folded and is now open, 0
        // means it was open and gets folded.
        if (!view->folded_.erase(caption)) view->folded_.insert(caption);
        view->builtShape_ = 0;
        // Not rebuilt at once: that would destroy this header while its own handler is running.
        view->ScheduleSync();
      });
      sizer->Add(header, 0, wxTOP | wxEXPAND, 4);
      sizer->AddSpacer(0);
    }
    for (int32_t row : section.rows) {
      // Rows of a folded group get no controls; Refresh and ShownText cope with their null
      // pointers.
      if (folded) continue;
      const GridCell* label = model.Cell(row, 0);
      const GridCell* value = model.Cell(row, kValueColumn);
      RowControls& controls = rows_[static_cast<size_t>(row)];
      controls.label = new wxStaticText(panel_, wxID_ANY, ToWx(model.DisplayText(row, 0)));
      // Rows under a group header are indented, 14 pixels against 2.
      sizer->Add(controls.label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, section.caption.empty() ? 2 : 14);
      if (!value) {
        sizer->AddSpacer(0);
        continue;
      }
      controls.value = MakeValueControl(row, *value);
      // Starts as the model's text, so leaving an edit without typing commits nothing.
      controls.handled = value->text;
      if (value->button) {
        // Value and button share one cell of the grid; the value takes the spare width.
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(controls.value, 1, wxALIGN_CENTER_VERTICAL);
        auto* button = new wxButton(panel_, wxID_ANY, wxT("..."), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        button->Bind(wxEVT_BUTTON, [self, row](wxCommandEvent&) {
          if (GridView* view = *self) view->Act([&](PropertyGrid& grid) { grid.UserPress(row, kValueColumn); });
        });
        controls.button = button;
        line->Add(button, 0, wxLEFT, 2);
        sizer->Add(line, 1, wxEXPAND);
      } else {
        sizer->Add(controls.value, 1, wxEXPAND);
      }
      (void)label;
      ApplyColours(row);
    }
  }
  // SetSizer deletes the sizer of the previous build. FitInside then sets the scrolled height from
  // the new content.
  panel_->SetSizer(sizer);
  panel_->FitInside();
  panel_->Layout();
  panel_->Thaw();
  // After Layout, as it needs the final positions.
  UpdateCutTexts();
}

void GridView::UpdateCutTexts() {
  const int visibleRight = panel_->GetClientSize().x;
  for (const RowControls& controls : rows_) {
    for (wxWindow* window : {controls.label, controls.value}) {
      auto* text = dynamic_cast<wxStaticText*>(window);
      if (!text) continue;
      const wxString whole = text->GetLabel();
      // The visible width ends at the control's or the panel's edge, whichever comes first. A
      // label at x 100, 250 wide, in a panel 300 wide shows min(350, 300) - 100 = 200 pixels: a
      // text of 220 gets the tooltip, one of 180 does not.
      const int shown = std::min(text->GetPosition().x + text->GetSize().x, visibleRight) - text->GetPosition().x;
      const wxString tip = text->GetTextExtent(whole).x > shown ? whole : wxString();
      if (text->GetToolTipText() != tip) text->SetToolTip(tip);
    }
  }
}

void GridView::ApplyColours(int32_t row) {
  const GridModel& model = owner_.Grid().Model();
  const RowControls& controls = rows_[static_cast<size_t>(row)];
  const GridCell* label = model.Cell(row, 0);
  const GridCell* value = model.Cell(row, kValueColumn);
  if (controls.label && label && label->color != kNoColor)
    controls.label->SetBackgroundColour(FromColorRef(label->color));
  if (controls.value && value && value->color != kNoColor)
    controls.value->SetBackgroundColour(FromColorRef(value->color));
}

// Relies on rows_ matching the model's rows, which holds while the shape revision is unchanged.
// Texts are compared before they are set, so unchanged controls are not disturbed.
void GridView::Refresh() {
  const GridModel& model = owner_.Grid().Model();
  for (int32_t row = 0; row < static_cast<int32_t>(rows_.size()); ++row) {
    const RowControls& controls = rows_[static_cast<size_t>(row)];
    if (auto* label = dynamic_cast<wxStaticText*>(controls.label)) {
      wxString text = ToWx(model.DisplayText(row, 0));
      if (label->GetLabel() != text) label->SetLabel(text);
    }
    const GridCell* cell = model.Cell(row, kValueColumn);
    if (!cell || !controls.value) continue;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(controls.value)) {
      // ChangeValue sends no text event. Writing an equal text would needlessly move the caret of
      // an edit in use.
      if (FromWx(edit->GetValue()) != cell->text) edit->ChangeValue(ToWx(cell->text));
      // The model's text counts as handed on, so the next loss of focus does not send it back as
      // an edit.
      rows_[static_cast<size_t>(row)].handled = cell->text;
    } else if (auto* combo = dynamic_cast<wxComboBox*>(controls.value)) {
      if (FromWx(combo->GetValue()) != cell->text) {
        // A value set by the program may not be among the entries, and only an entry can be
        // selected.
        if (combo->FindString(ToWx(cell->text), true) == wxNOT_FOUND) combo->Append(ToWx(cell->text));
        combo->SetStringSelection(ToWx(cell->text));
      }
    } else if (auto* check = dynamic_cast<wxCheckBox*>(controls.value)) {
      // SetValue sends no wxEVT_CHECKBOX, so this does not come back as a toggle by the user.
      check->SetValue(cell->value != 0);
    } else if (auto* text = dynamic_cast<wxStaticText*>(controls.value)) {
      wxString shown = ToWx(model.DisplayText(row, kValueColumn));
      if (text->GetLabel() != shown) text->SetLabel(shown);
    }
    ApplyColours(row);
  }
  // New texts may fit where the old ones were cut, or the reverse.
  UpdateCutTexts();
  panel_->Refresh();
}

// Null for a row out of range, in a folded group or without a value cell.
wxWindow* GridView::ValueControl(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(rows_.size()) ? rows_[static_cast<size_t>(row)].value : nullptr;
}

// Also null when the row's value cell has no button.
wxWindow* GridView::ButtonControl(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(rows_.size()) ? rows_[static_cast<size_t>(row)].button : nullptr;
}

std::u16string GridView::ShownText(int32_t row, int32_t column) const {
  if (row < 0 || row >= static_cast<int32_t>(rows_.size())) return {};
  const RowControls& controls = rows_[static_cast<size_t>(row)];
  // Any column other than 0 answers for the value control.
  wxWindow* window = column == 0 ? controls.label : controls.value;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(window)) {
    // A password entry draws one bullet per character.
    if (edit->HasFlag(wxTE_PASSWORD)) return std::u16string(edit->GetValue().length(), kMaskUnit);
    return FromWx(edit->GetValue());
  }
  if (auto* combo = dynamic_cast<wxComboBox*>(window)) return FromWx(combo->GetValue());
  if (auto* check = dynamic_cast<wxCheckBox*>(window)) return check->GetValue() ? u"1" : u"0";
  if (auto* text = dynamic_cast<wxStaticText*>(window)) return FromWx(text->GetLabel());
  // No control, as in a folded group.
  return {};
}

}  // namespace qiro::qiroui
