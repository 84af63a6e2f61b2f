#include "standins/gis/qiroui/GridView.h"

#include "platform/mfc/WxBinding.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace qiro::qiroui {

namespace {

using mfc::FromWx;
using mfc::ToWx;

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

wxColour FromColorRef(uint32_t color) { return wxColour(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

std::unique_ptr<mfc::WindowPeer> MakeView(GridWindow& window, const mfc::CREATESTRUCT& cs) {
  wxWindow* parent = mfc::WxWindowOf(window.GetParent());
  if (!parent) return nullptr;
  auto* panel = new wxScrolledWindow(parent, wxID_ANY, wxPoint(cs.x, cs.y), wxSize(cs.cx, cs.cy),
                                     wxVSCROLL | wxBORDER_THEME | wxTAB_TRAVERSAL);
  panel->SetScrollRate(0, 8);
  if (!(static_cast<mfc::DWORD>(cs.style) & mfc::WS_VISIBLE)) panel->Hide();
  auto view = std::make_unique<GridView>(window, panel);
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
      self_(std::make_shared<GridView*>(this)) {}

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
  syncPending_ = false;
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

wxWindow* GridView::MakeValueControl(int32_t row, const GridCell& cell) {
  auto self = self_;
  switch (cell.kind) {
    case kCellEdit:
    case kCellPath: {
      long style =
          wxTE_PROCESS_ENTER | (cell.masked ? wxTE_PASSWORD : 0) | (cell.kind == kCellPath ? wxTE_READONLY : 0);
      auto* edit = new wxTextCtrl(panel_, wxID_ANY, ToWx(cell.text), wxDefaultPosition, wxDefaultSize, style);
      auto commit = [self, row, edit] {
        GridView* view = *self;
        if (!view || view->rebuilding_ || row >= static_cast<int32_t>(view->rows_.size())) return;
        RowControls& controls = view->rows_[static_cast<size_t>(row)];
        std::u16string typed = FromWx(edit->GetValue());
        if (controls.value != edit || typed == controls.handled) return;
        controls.handled = typed;
        view->Act([&](PropertyGrid& grid) { grid.UserEdit(row, kValueColumn, typed); });
      };
      edit->Bind(wxEVT_TEXT_ENTER, [commit](wxCommandEvent&) { commit(); });
      edit->Bind(wxEVT_KILL_FOCUS, [commit](wxFocusEvent& e) {
        e.Skip();
        commit();
      });
      return edit;
    }
    case kCellList: {
      auto* combo = new wxComboBox(panel_, wxID_ANY, ToWx(cell.text), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                   wxCB_READONLY);
      combo->Append(ToWx(cell.text));
      combo->SetSelection(0);
      // The parent supplies the entries before the list opens. The toolkit
      // tells only once the list is open, sized for what it held: a list
      // whose entries changed then opens again, sized for them.
      auto open = [self, row, combo]() -> bool {
        bool changed = false;
        if (GridView* view = *self) {
          view->Act([&](PropertyGrid& grid) {
            auto entries = grid.OpenList(row, kValueColumn);
            if (!entries || !*self) return;
            wxArrayString now;
            for (const auto& entry : *entries) now.Add(ToWx(entry));
            if (now == combo->GetStrings()) return;
            changed = true;
            wxString current = combo->GetValue();
            combo->Clear();
            combo->Append(now);
            combo->SetStringSelection(current);
          });
        }
        return changed;
      };
      combo->Bind(wxEVT_LEFT_DOWN, [open](wxMouseEvent& e) {
        open();
        e.Skip();
      });
      auto reopening = std::make_shared<bool>(false);
      combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [open, combo, reopening](wxCommandEvent&) {
        if (std::exchange(*reopening, false)) return;
        if (!open()) return;
        *reopening = true;
        combo->Dismiss();
        combo->CallAfter([combo] { combo->Popup(); });
      });
      combo->Bind(wxEVT_COMBOBOX, [self, row, combo](wxCommandEvent&) {
        if (GridView* view = *self)
          view->Act([&](PropertyGrid& grid) { grid.ChooseEntry(row, kValueColumn, FromWx(combo->GetValue())); });
      });
      return combo;
    }
    case kCellCheck: {
      auto* check = new wxCheckBox(panel_, wxID_ANY, wxEmptyString);
      check->SetValue(cell.value != 0);
      check->Bind(wxEVT_CHECKBOX, [self, row](wxCommandEvent&) {
        if (GridView* view = *self) view->Act([&](PropertyGrid& grid) { grid.UserToggle(row, kValueColumn); });
      });
      return check;
    }
    default: {
      std::u16string shown = cell.masked ? GridModel::MaskedText(cell) : cell.text;
      return new wxStaticText(panel_, wxID_ANY, ToWx(shown), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    }
  }
}

void GridView::Rebuild() {
  const GridModel& model = owner_.Grid().Model();
  builtShape_ = model.ShapeRevision();
  panel_->Freeze();
  rebuilding_ = true;
  panel_->DestroyChildren();
  rebuilding_ = false;
  rows_.assign(static_cast<size_t>(model.RowCount()), RowControls{});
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
      folded = folded_.count(section.caption) != 0;
      auto* header = MakeBoldText(panel_, ToWx((folded ? u"\u25B8 " : u"\u25BE ") + section.caption));
      header->SetCursor(wxCursor(wxCURSOR_HAND));
      std::u16string caption = section.caption;
      header->Bind(wxEVT_LEFT_UP, [self, caption](wxMouseEvent&) {
        GridView* view = *self;
        if (!view) return;
        if (!view->folded_.erase(caption)) view->folded_.insert(caption);
        view->builtShape_ = 0;
        view->ScheduleSync();
      });
      sizer->Add(header, 0, wxTOP | wxEXPAND, 4);
      sizer->AddSpacer(0);
    }
    for (int32_t row : section.rows) {
      if (folded) continue;
      const GridCell* label = model.Cell(row, 0);
      const GridCell* value = model.Cell(row, kValueColumn);
      RowControls& controls = rows_[static_cast<size_t>(row)];
      controls.label = new wxStaticText(panel_, wxID_ANY, ToWx(model.DisplayText(row, 0)));
      sizer->Add(controls.label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, section.caption.empty() ? 2 : 14);
      if (!value) {
        sizer->AddSpacer(0);
        continue;
      }
      controls.value = MakeValueControl(row, *value);
      controls.handled = value->text;
      if (value->button) {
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
  panel_->SetSizer(sizer);
  panel_->FitInside();
  panel_->Layout();
  panel_->Thaw();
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
      if (FromWx(edit->GetValue()) != cell->text) edit->ChangeValue(ToWx(cell->text));
      rows_[static_cast<size_t>(row)].handled = cell->text;
    } else if (auto* combo = dynamic_cast<wxComboBox*>(controls.value)) {
      if (FromWx(combo->GetValue()) != cell->text) {
        if (combo->FindString(ToWx(cell->text), true) == wxNOT_FOUND) combo->Append(ToWx(cell->text));
        combo->SetStringSelection(ToWx(cell->text));
      }
    } else if (auto* check = dynamic_cast<wxCheckBox*>(controls.value)) {
      check->SetValue(cell->value != 0);
    } else if (auto* text = dynamic_cast<wxStaticText*>(controls.value)) {
      wxString shown = ToWx(model.DisplayText(row, kValueColumn));
      if (text->GetLabel() != shown) text->SetLabel(shown);
    }
    ApplyColours(row);
  }
  panel_->Refresh();
}

wxWindow* GridView::ValueControl(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(rows_.size()) ? rows_[static_cast<size_t>(row)].value : nullptr;
}

wxWindow* GridView::ButtonControl(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(rows_.size()) ? rows_[static_cast<size_t>(row)].button : nullptr;
}

std::u16string GridView::ShownText(int32_t row, int32_t column) const {
  if (row < 0 || row >= static_cast<int32_t>(rows_.size())) return {};
  const RowControls& controls = rows_[static_cast<size_t>(row)];
  wxWindow* window = column == 0 ? controls.label : controls.value;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(window)) {
    // A password entry draws one bullet per character.
    if (edit->HasFlag(wxTE_PASSWORD)) return std::u16string(edit->GetValue().length(), kMaskUnit);
    return FromWx(edit->GetValue());
  }
  if (auto* combo = dynamic_cast<wxComboBox*>(window)) return FromWx(combo->GetValue());
  if (auto* check = dynamic_cast<wxCheckBox*>(window)) return check->GetValue() ? u"1" : u"0";
  if (auto* text = dynamic_cast<wxStaticText*>(window)) return FromWx(text->GetLabel());
  return {};
}

}  // namespace qiro::qiroui
