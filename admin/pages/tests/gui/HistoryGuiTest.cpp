// The history page and the history database dialog on screen, with the GIS
// stand-ins: the dialog's grid and its one data source, OK clicked with the
// mouse creating the database, then the page binding it through its lists.
// Both leave screenshots in the build's artifacts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/history/OPCHistoryAddBaseDlg.h"
#include "admin/servers/FrameMessages.h"
#include "admin/pages/HistorySettings.h"
#include "admin/pages/PpgOPCHistory.h"
#include "admin/res/AdminResources.h"
#include "admin/res/HistoryDialogs.h"
#include "admin/tree/TreeItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/WxBinding.h"
#include "standins/gis/tests/StandinFixture.h"
#include "tests/StandinLibraries.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

using namespace mfc;
using mfc::testing::Pump;
using mfc::testing::PumpUntil;

class ModifiedFrame : public CWnd, public PageFrame {
 public:
  void SetModifiedFlag() override { ++modified; }
  int modified = 0;
};

// One frame for every test: without a window manager a window shown after
// another one was destroyed does not reliably reach the screen.
ModifiedFrame& TheFrame() {
  static ModifiedFrame* frame = [] {
    // Not deleted, so the frame lives until the process ends.
    auto* f = new ModifiedFrame;
    f->CreateEx(0, u"Frame", u"Администратор QiroOPC", WS_CAPTION | WS_VISIBLE, RECT{60, 60, 700, 560}, nullptr, 0);
    WxWindowOf(f)->Show();
    return f;
  }();
  return *frame;
}

class HistoryOnScreen : public gistest::StandinTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qiro::admin::testing::StartLibraries());
    StandinTest::SetUp();
    RegisterAdminResources();
    // Answering IDOK here keeps a modal box from stopping the test, which has nobody to close it.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return IDOK;
    });
    layer_ = gisRoot_->OpenLayer(text::U(layerPath_));
    ASSERT_TRUE(layer_);
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture, so the earlier one is put back before the
    // fixture goes. The layer is released before the base class takes down its own part, the
    // reverse of SetUp.
    SetMessageBoxHandler(previous_);
    layer_.Reset();
    StandinTest::TearDown();
  }
  static void ClickOn(CWnd* control) {
    wxRect r = WxWindowOf(control)->GetScreenRect();
    wxUIActionSimulator sim;
    // Screen coordinates of the control's centre: the click lands on whatever is visible there, so
    // the control must not be covered.
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    sim.MouseClick();
  }
  static bool UserChoose(IUnknown* grid, int row, const char16_t* entry) {
    return qiro::admin::testing::Hook<decltype(&QiroUiTest_UserChoose)>("libqiroui.so", "QiroUiTest_UserChoose")(
               grid, row, 1, entry) != 0;
  }

  com::ComPtr<ILayer> layer_;
  MessageBoxHandler previous_;
  std::vector<std::u16string> boxes_;
};

TEST_F(HistoryOnScreen, DialogCreatesTheDatabaseThenThePageBindsIt) {
  // The frame first: a window shown after another one was destroyed may not
  // reach the screen.
  ModifiedFrame& frame = TheFrame();
  wxWindow* wx = WxWindowOf(&frame);
  ASSERT_TRUE(PumpUntil([&] { return wx->IsShownOnScreen(); }));
  {
    COPCHistoryAddBaseDlg dialog;
    dialog.SetLayer(layer_.Get());
    dialog.SetChooser(databaseRoot_->CreateDataSourceChooser().Get());
    ASSERT_TRUE(dialog.Create(IDD_HISTORY_ADD_BASE));
    wxWindow* window = WxWindowOf(&dialog);
    window->Show();
    ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }));
    dialog.GetDlgItem(IDC_HISTORY_BASE_NAME)->SetWindowText(u"Журнал событий");
    wxWindow* combo = WxWindowOf(dialog.GetDlgItem(IDC_HISTORY_DATA_SOURCE));
    EXPECT_FALSE(combo->IsEnabled());  // the one source "Main"
    std::u16string shown;
    // The control may be either of two wx classes. If it is neither, the text stays empty and the
    // comparison with "Main" fails.
    if (auto* choice = dynamic_cast<wxChoice*>(combo)) shown = FromWx(choice->GetStringSelection());
    if (auto* box = dynamic_cast<wxComboBox*>(combo)) shown = FromWx(box->GetStringSelection());
    EXPECT_EQ(shown, u"Main");
    Pump(300);
    mfc::testing::SaveArtifact(mfc::testing::Screenshot(window), "history_add_base.png");
    ClickOn(dialog.GetDlgItem(IDOK));
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }, 3000));
    EXPECT_EQ(boxes_[0], u"База Журнал событий успешно создана. Таблица HistoryData добавлена.");
    EXPECT_EQ(dialog.GetResult(), IDOK);
    // OK may already have destroyed the window, so it is destroyed here just when a handle is
    // left.
    if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
  }

  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* history = doc->AddElement(u"QiroOPC")->AddElement(layeropc::kOPCHistory);
  CTreeItemLayer layerItem(u"site", nullptr);
  layerItem.layer = layer_;
  // Marks the layer item as opened.
  layerItem.highestTagId = 0;
  // The folder ties the two together: the opened layer through its parent item, and the node whose
  // attributes are checked below.
  CTreeItemOPCFolder folder(kTreeHistory, u"Журнал событий", &layerItem, history);
  CPpgOPCHistory page;
  ASSERT_TRUE(page.SetItem(&folder));
  ASSERT_TRUE(page.CreatePage(&frame));
  CRect client;
  frame.GetClientRect(&client);
  page.SetDlgCtrlID(kPageControlId);
  page.MoveWindow(&client);
  page.ShowWindow(SW_SHOW);
  wx->Refresh();
  Pump(300);

  IPropertyGrid* grid = page.GetGrid();
  // From the top down, because the choices depend on each other: the query belongs to the base,
  // the fields to the query.
  ASSERT_TRUE(UserChoose(grid, 0, u"Журнал событий"));
  ASSERT_TRUE(UserChoose(grid, 1, u"HistoryQuery"));
  const char16_t* fields[] = {u"Sys", u"TagId", u"TagIdIndex", u"TagReal", u"TagString", u"TagTimeStamp"};
  // Rows 2 to 7 take fields 0 to 5, so row 4 gets "TagIdIndex".
  for (int row = 2; row < 8; ++row) ASSERT_TRUE(UserChoose(grid, row, fields[row - 2])) << row;
  ClickOn(page.GetDlgItem(IDC_HISTORY_WRITE));
  ASSERT_TRUE(PumpUntil([&] { return history->GetAttributeInt(layeropc::kWriteHistory, 0) == 1; }, 3000));
  // The base was chosen by name, but the attribute stores its number.
  EXPECT_EQ(history->GetAttributeInt(layeropc::kBaseID, 0), 2);
  EXPECT_EQ(std::u16string(history->GetAttribute(layeropc::kFieldTagTimeStamp)), u"TagTimeStamp");
  Pump(300);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(wx), "page_history.png");
  // The frame stays for other tests, so the page is taken out of it while its tree items still
  // exist.
  page.DestroyWindow();
}

}  // namespace
}  // namespace qiro::admin
