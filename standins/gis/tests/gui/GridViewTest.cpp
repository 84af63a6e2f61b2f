// The property grid's wx view under Xvfb: it shows what was filled before
// it existed, asks the parent for a list's entries before the list opens,
// sends the notifications of edits, choices, toggles and presses, never
// shows a masked text, and survives a page that rebuilds the grid inside
// the grid's own notification.
// Our headers before the toolkit's: wx defines TRUE and FALSE as macros.
#include "platform/com/ComObject.h"
#include "platform/mfc/Controls.h"
#include "standins/gis/qiroui/GridView.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace qiro::qiroui {
namespace {

using mfc::testing::Pump;
using mfc::testing::PumpUntil;

class Page : public mfc::CWnd {
 public:
  Page() {
    CreateEx(0, u"Page", u"Сетка", mfc::WS_OVERLAPPEDWINDOW | mfc::WS_VISIBLE, mfc::RECT{40, 40, 520, 380}, nullptr, 0);
  }
  ~Page() override { DestroyWindow(); }

  mfc::LRESULT WindowProc(mfc::UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) override {
    if (msg != mfc::WM_NOTIFY) return CWnd::WindowProc(msg, wParam, lParam);
    auto* info = reinterpret_cast<GridNotifyInfo*>(lParam);
    codes.push_back(static_cast<int32_t>(info->hdr.code));
    if (static_cast<int32_t>(info->hdr.code) == GridNotifyDropDown) {
      mfc::SendMessageW(info->list, mfc::CB_RESETCONTENT);
      for (const char16_t* entry : {u"Минута", u"Час", u"Сутки"})
        mfc::SendMessageW(info->list, mfc::CB_ADDSTRING, 0, reinterpret_cast<mfc::LPARAM>(entry));
    }
    if (onNotify) onNotify(*info);
    return 0;
  }

  std::vector<int32_t> codes;
  std::function<void(GridNotifyInfo&)> onNotify;
};

// The history page's kind of fill: two groups, every kind of cell.
void Fill(PropertyGrid& grid, const std::u16string& suffix = u"") {
  grid.SetRowCount(0);
  grid.SetRowCount(5);
  grid.BeginGroups(-1);
  grid.AddGroup(u"Источник" + suffix);
  grid.AddGroup(u"Запись" + suffix);
  const char16_t* labels[] = {u"Период", u"Включено", u"Пароль", u"Сертификат", u"Сервер"};
  const LONG kinds[] = {kGridCellList, kGridCellCheck, kGridCellEdit, kGridCellPath, 0};
  for (LONG r = 0; r < 5; ++r) {
    grid.SetCellText(r, 0, labels[r] + suffix);
    grid.SetRowGroup(r, (r < 2 ? u"Источник" : u"Запись") + suffix);
    if (kinds[r]) grid.SetCellKind(r, 1, kinds[r]);
  }
  grid.SetCellText(0, 1, u"Час");
  grid.SetCellInt(1, 1, 1);
  grid.SetCellText(2, 1, u"s3cret");
  grid.SetCellMasked(2, 1, VARIANT_TRUE);
  grid.SetCellButton(3, 1, 1);
  grid.SetCellText(4, 1, u"opc.tcp://127.0.0.1:4840");
  grid.SetCellColor(4, 0, 0xF0F0F0);
  grid.SetCellColor(4, 1, 0xF0F0F0);
}

class GridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGridView();
    grid_ = com::Make<PropertyGrid>();
    grid_->SetColumnCount(2);
    grid_->SetHeaderMode(VARIANT_TRUE);
    grid_->SetColumnTitle(0, u"Параметр");
    grid_->SetColumnTitle(1, u"Значение");
    grid_->SetPageMode(VARIANT_TRUE);
    Fill(*grid_);  // before the window exists
    page_ = std::make_unique<Page>();
    page_->ShowWindow(mfc::SW_SHOW);
    mfc::RECT rect{8, 8, 472, 330};
    window_ = grid_->Create(0x50000000, &rect, page_.get(), kGridControlId);
    ASSERT_NE(window_, nullptr);
    view_ = dynamic_cast<GridView*>(window_->Peer());
    ASSERT_NE(view_, nullptr);
    Pump(50);
  }
  void TearDown() override {
    page_.reset();
    grid_.Reset();
    Pump(20);
  }

  template <class Event>
  void Send(wxWindow* control, wxEventType type) {
    Event event(type, control->GetId());
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
  }

  com::ComPtr<PropertyGrid> grid_;
  std::unique_ptr<Page> page_;
  mfc::HWND window_ = nullptr;
  GridView* view_ = nullptr;
};

TEST_F(GridViewTest, ShowsRowsFilledBeforeTheWindowAndNeverAMaskedText) {
  EXPECT_EQ(view_->ShownText(0, 0), u"Период");
  EXPECT_EQ(view_->ShownText(0, 1), u"Час");
  EXPECT_EQ(view_->ShownText(1, 1), u"1");
  EXPECT_EQ(view_->ShownText(4, 1), u"opc.tcp://127.0.0.1:4840");
  EXPECT_EQ(view_->ShownText(2, 1).find(u"s3cret"), std::u16string::npos);
  EXPECT_NE(dynamic_cast<wxTextCtrl*>(view_->ValueControl(2)), nullptr);
  EXPECT_TRUE(view_->ValueControl(2)->HasFlag(wxTE_PASSWORD));
  wxWindow* shown = mfc::WxWindowOf(page_.get());
  ASSERT_TRUE(PumpUntil([&] { return shown->IsShownOnScreen(); }, 2000));
  Pump(300);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(shown), "property_grid.png");
}

TEST_F(GridViewTest, ListAsksTheParentBeforeItOpensAndTheChoiceIsReadBack) {
  auto* combo = dynamic_cast<wxComboBox*>(view_->ValueControl(0));
  ASSERT_NE(combo, nullptr);
  Send<wxCommandEvent>(combo, wxEVT_COMBOBOX_DROPDOWN);
  EXPECT_EQ(page_->codes, std::vector<int32_t>{GridNotifyDropDown});
  ASSERT_EQ(combo->GetCount(), 3u);
  EXPECT_EQ(combo->GetValue(), wxString::FromUTF8("Час"));
  combo->SetSelection(2);
  Send<wxCommandEvent>(combo, wxEVT_COMBOBOX);
  EXPECT_EQ(grid_->GetCellText(0, 1), u"Сутки");
  EXPECT_EQ(page_->codes, (std::vector<int32_t>{GridNotifyDropDown, GridNotifyValueChanged, GridNotifyEndEdit}));
}

TEST_F(GridViewTest, EditToggleAndPressSendTheirNotifications) {
  auto* edit = dynamic_cast<wxTextCtrl*>(view_->ValueControl(2));
  ASSERT_NE(edit, nullptr);
  edit->ChangeValue(wxT("other"));
  Send<wxCommandEvent>(edit, wxEVT_TEXT_ENTER);
  EXPECT_EQ(grid_->GetCellText(2, 1), u"other");
  auto* check = dynamic_cast<wxCheckBox*>(view_->ValueControl(1));
  ASSERT_NE(check, nullptr);
  check->SetValue(false);
  Send<wxCommandEvent>(check, wxEVT_CHECKBOX);
  EXPECT_EQ(grid_->GetCellInt(1, 1), 0);
  page_->onNotify = [this](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) == GridNotifyButton) grid_->SetCellText(3, 1, u"/etc/qiro/client.der");
  };
  ASSERT_NE(view_->ButtonControl(3), nullptr);
  Send<wxCommandEvent>(view_->ButtonControl(3), wxEVT_BUTTON);
  EXPECT_EQ(page_->codes,
            (std::vector<int32_t>{GridNotifyValueChanged, GridNotifyEndEdit, GridNotifyValueChanged, GridNotifyEndEdit,
                                  GridNotifyButton, GridNotifyValueChanged, GridNotifyEndEdit}));
  // The view catches up after the event.
  EXPECT_TRUE(PumpUntil([this] { return view_->ShownText(3, 1) == u"/etc/qiro/client.der"; }, 2000));
}

// A page refuses a value, puts the stored one back and shows a box about it;
// the box takes the focus from the edit, which still shows the refused text
// until the view catches up. Enter and that loss of focus are one edit.
TEST_F(GridViewTest, AnEditRefusedWithAMessageBoxIsHandedOnOnce) {
  auto* edit = dynamic_cast<wxTextCtrl*>(view_->ValueControl(2));
  ASSERT_NE(edit, nullptr);
  int refusals = 0;
  page_->onNotify = [&](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) != GridNotifyValueChanged) return;
    if (++refusals > 2) return;
    grid_->SetCellText(2, 1, u"s3cret");
    Send<wxFocusEvent>(edit, wxEVT_KILL_FOCUS);  // the box comes up
  };
  for (const char* typed : {"70000", "80000"}) {
    SCOPED_TRACE(typed);
    edit->ChangeValue(wxString::FromUTF8(typed));
    Send<wxCommandEvent>(edit, wxEVT_TEXT_ENTER);
    Send<wxFocusEvent>(edit, wxEVT_KILL_FOCUS);  // the user clicks elsewhere after the box
    EXPECT_TRUE(PumpUntil([&] { return edit->GetValue() == wxT("s3cret"); }, 2000));
    EXPECT_EQ(grid_->GetCellText(2, 1), u"s3cret");
  }
  EXPECT_EQ(refusals, 2);
  // The text shown again is no edit of the user's.
  Send<wxFocusEvent>(edit, wxEVT_KILL_FOCUS);
  EXPECT_EQ(refusals, 2);
}

// Typed and neither confirmed nor left: CommitEdit hands the text on once,
// and the later loss of focus finds nothing new.
TEST_F(GridViewTest, CommitEditHandsOnTheCellBeingEditedOnce) {
  auto* edit = dynamic_cast<wxTextCtrl*>(view_->ValueControl(2));
  ASSERT_NE(edit, nullptr);
  grid_->CommitEdit();
  EXPECT_TRUE(page_->codes.empty());
  edit->ChangeValue(wxT("typed"));
  grid_->CommitEdit();
  EXPECT_EQ(grid_->GetCellText(2, 1), u"typed");
  EXPECT_EQ(page_->codes, (std::vector<int32_t>{GridNotifyValueChanged, GridNotifyEndEdit}));
  Send<wxFocusEvent>(edit, wxEVT_KILL_FOCUS);
  grid_->CommitEdit();
  EXPECT_EQ(page_->codes.size(), 2u);
}

TEST_F(GridViewTest, PageRebuildsTheGridInsideItsNotification) {
  int rebuilds = 0;
  page_->onNotify = [&](GridNotifyInfo& info) {
    if (static_cast<int32_t>(info.hdr.code) != GridNotifyValueChanged) return;
    ++rebuilds;
    Fill(*grid_, u" 2");  // the page reloads: every control of the view goes
  };
  auto* check = dynamic_cast<wxCheckBox*>(view_->ValueControl(1));
  ASSERT_NE(check, nullptr);
  check->SetValue(false);
  Send<wxCommandEvent>(check, wxEVT_CHECKBOX);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_TRUE(PumpUntil([this] { return view_->ShownText(0, 0) == u"Период 2"; }, 2000));
  // The new controls work as the old ones did.
  auto* combo = dynamic_cast<wxComboBox*>(view_->ValueControl(0));
  ASSERT_NE(combo, nullptr);
  Send<wxCommandEvent>(combo, wxEVT_COMBOBOX_DROPDOWN);
  EXPECT_EQ(combo->GetCount(), 3u);
  // The page goes while the grid object is still held elsewhere: no view
  // is left behind.
  page_.reset();
  EXPECT_EQ(grid_->Window(), nullptr);
  grid_->SetRowCount(0);
}

// The height of the tallest popup window the toolkit shows (a list's
// menu), read from GTK itself: wx does not expose the popup.
int ShownPopupHeight() {
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  using ListToplevels = List* (*)();
  using Free = void (*)(List*);
  using Get = int (*)(void*);
  static auto toplevels = reinterpret_cast<ListToplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
  static auto freeList = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_list_free"));
  static auto mapped = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
  static auto type = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_window_get_window_type"));
  static auto height = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
  if (!toplevels || !freeList || !mapped || !type || !height) return -1;
  constexpr int kPopupWindow = 1;  // GTK_WINDOW_POPUP
  int tallest = 0;
  List* all = toplevels();
  for (List* l = all; l; l = l->next)
    if (mapped(l->data) && type(l->data) == kPopupWindow) tallest = std::max(tallest, height(l->data));
  freeList(all);
  return tallest;
}

// The period list opened the first time, as the user opens it
// (`openAsUser`): it shows all the entries the page supplies, the page is
// asked once, and the toolkit complains of nothing.
void OpensWithAllItsEntries(GridView& view, Page& page,
                            const std::function<void(wxComboBox*, wxUIActionSimulator&)>& openAsUser,
                            const std::string& artifact) {
  wxWindow* shown = mfc::WxWindowOf(&page);
  ASSERT_TRUE(PumpUntil([&] { return shown->IsShownOnScreen(); }, 2000));
  auto* combo = dynamic_cast<wxComboBox*>(view.ValueControl(0));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 1u);  // only the value until the list opens
  const int entryHeight = combo->GetSize().y / 2;
  mfc::testing::ToolkitComplaints complaints;
  wxUIActionSimulator sim;
  openAsUser(combo, sim);
  int popup = 0;
  PumpUntil([&] { return (popup = ShownPopupHeight()) >= 3 * entryHeight && combo->GetCount() == 3u; }, 3000);
  Pump(200);
  popup = ShownPopupHeight();
  ASSERT_NE(popup, -1) << "the toolkit's functions were not found";
  EXPECT_EQ(combo->GetCount(), 3u);
  EXPECT_GE(popup, 3 * entryHeight) << "an entry is " << entryHeight << " pixels";
  mfc::testing::SaveArtifact(mfc::testing::ScreenArea(shown->GetScreenRect()), artifact);
  sim.Char(WXK_ESCAPE);
  PumpUntil([&] { return ShownPopupHeight() == 0; }, 2000);
  EXPECT_EQ(ShownPopupHeight(), 0);
  EXPECT_EQ(std::count(page.codes.begin(), page.codes.end(), GridNotifyDropDown), 1);
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});
}

TEST_F(GridViewTest, AListOpenedTheFirstTimeByAClickShowsAllItsEntries) {
  OpensWithAllItsEntries(
      *view_, *page_,
      [](wxComboBox* combo, wxUIActionSimulator& sim) {
        const wxRect area = combo->GetScreenRect();  // the list's button at the right end
        sim.MouseMove(wxPoint(area.GetRight() - area.height / 2, area.y + area.height / 2));
        Pump(100);
        sim.MouseClick();
      },
      "property_grid_list.png");
}

TEST_F(GridViewTest, AListOpenedTheFirstTimeByTheKeyboardShowsAllItsEntries) {
  OpensWithAllItsEntries(
      *view_, *page_,
      [](wxComboBox* combo, wxUIActionSimulator& sim) {
        combo->SetFocus();
        Pump(100);
        sim.Char(WXK_DOWN, wxMOD_ALT);
      },
      "property_grid_list_keyboard.png");
}

}  // namespace
}  // namespace qiro::qiroui
