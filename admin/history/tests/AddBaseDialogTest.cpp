// The history database dialog on message-only windows with the GIS
// stand-ins: its grid, the data-source combo box bound to the chooser, and
// what OK does and says.
#include <gtest/gtest.h>

#include "admin/gisui/AdminLibraries.h"
#include "admin/history/OPCHistoryAddBaseDlg.h"
#include "admin/res/AdminResources.h"
#include "admin/res/HistoryDialogs.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::admin {
namespace {

using namespace mfc;
namespace fs = std::filesystem;
using gistest::DatabaseLibrary;
using gistest::Export;

// Opens a fresh layer for each test and records the message boxes in boxes_, so a test can check
// what the user would have been told.
class AddBaseDialogTest : public gistest::StandinTest {
 protected:
  void SetUp() override {
    // The libraries' roots live as long as the process: before the count.
    static const bool started = StartAdminLibraries();
    ASSERT_TRUE(started);
    StandinTest::SetUp();
    RegisterAdminResources();
    // Answers IDOK at once, so no box waits for a user. The handler captures this fixture and
    // therefore has to be replaced again in TearDown.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes_.push_back({r.text, r.type});
      return IDOK;
    });
    layer_ = gisRoot_->OpenLayer(text::U(layerPath_));
    ASSERT_TRUE(layer_);
  }
  void TearDown() override {
    SetMessageBoxHandler(previous_);
    // The layer reference is given up before the base class tears down what SetUp built the layer
    // on.
    layer_.Reset();
    StandinTest::TearDown();
  }
  // Follows the order of RunHistoryAddBaseDialog, but with Create instead of DoModal, so the test
  // keeps control while the dialog is open.
  void Open(COPCHistoryAddBaseDlg& dialog) {
    dialog.SetLayer(layer_.Get());
    dialog.SetChooser(TheAdminLibraries().databaseRoot->CreateDataSourceChooser().Get());
    ASSERT_TRUE(dialog.Create(IDD_HISTORY_ADD_BASE));
  }
  // Sends the button's own notification through the message map. SendMessage returns after the
  // handler has run, so boxes and result can be checked right away.
  static void Ok(COPCHistoryAddBaseDlg& dialog) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(dialog.GetDlgItem(IDOK)));
  }
  // The fixture's layer starts with one database, so 1 means nothing was added and 2 means the
  // creation held.
  size_t Databases() { return size_t(layer_->GetDatabases()->Count()); }

  struct Box {
    std::u16string text;
    UINT type;
  };
  com::ComPtr<ILayer> layer_;
  MessageBoxHandler previous_;
  std::vector<Box> boxes_;
};

TEST_F(AddBaseDialogTest, GridHoldsTheDefaultTableAndOneSourceIsChosenAndFixed) {
  COPCHistoryAddBaseDlg dialog;
  Open(dialog);
  IPropertyGrid* grid = dialog.GetGrid();
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(dialog.GetGridWindow(), nullptr);
  // The grid has taken the place of the placeholder control, which is gone by now.
  EXPECT_EQ(dialog.GetDlgItem(IDC_HISTORY_GRID_PLACE), nullptr);
  const char16_t* names[] = {u"HistoryData", u"HistoryQuery", u"Id",           u"Sys",        u"TagId",  u"TagIdIndex",
                             u"TagReal",     u"TagString",    u"TagTimeStamp", u"TagQuality", u"TagInfo"};
  for (LONG row = 0; row < kHistoryGridRows; ++row) EXPECT_EQ(grid->GetCellText(row, 1), names[row]) << row;
  EXPECT_EQ(grid->GetCellText(2, 0), u"Поле основной индекс таблицы");

  // The fixture's site has the one local source "Main".
  CDataSourceCombo& combo = dialog.DataSources();
  ASSERT_EQ(combo.GetCount(), 1);
  EXPECT_EQ(combo.GetCurSel(), 0);
  // One entry is no choice: the count of 1 selects index 0, and EnableWindow gets 1 > 1, which is
  // false.
  EXPECT_FALSE(combo.IsWindowEnabled());
  // UpdateData(TRUE) takes the saving branch of the exchange, which is what sets the name
  // GetDataSource returns.
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.GetDataSource().str(), u"Main");
}

TEST_F(AddBaseDialogTest, SeveralSourcesSelectTheFirstAndLetTheUserChoose) {
  // Has to exist before Open, because the list is filled while the dialog is being created.
  fs::create_directories(home_ / "sources/Archive");
  COPCHistoryAddBaseDlg dialog;
  Open(dialog);
  CDataSourceCombo& combo = dialog.DataSources();
  ASSERT_EQ(combo.GetCount(), 2);
  EXPECT_EQ(combo.GetCurSel(), 0);
  EXPECT_TRUE(combo.IsWindowEnabled());
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  // Archive is listed ahead of Main, so index 0 is the new folder and not the source the fixture
  // came with.
  EXPECT_EQ(dialog.GetDataSource().str(), u"Archive");
  // Stands in for a choice of the user: index 1 reaches the chooser and the next exchange reads
  // Main back.
  combo.SetCurSel(1);
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.GetDataSource().str(), u"Main");
}

TEST_F(AddBaseDialogTest, ServerLayersListTheServersSources) {
  fs::create_directories(home_ / "servers/plant/sources/Remote");
  fs::create_directories(home_ / "servers/plant/sources/Spare");
  auto chooser = databaseRoot_->CreateDataSourceChooser();
  chooser->Fill();
  // Calls the free function directly, without a dialog: the letters "qiro" followed by "://"
  // select the server branch.
  ListDataSources(*chooser, u"qiro://plant/site.qlayer");
  ASSERT_EQ(chooser->GetCount(), 2);
  EXPECT_EQ(chooser->GetItem(0), u"Remote");
  chooser->Fill();
  ListDataSources(*chooser, u"C:\\maps\\site.qlayer");
  // The count falls from 2 to 1, so the local list replaced the server's entries and was not
  // appended to them.
  ASSERT_EQ(chooser->GetCount(), 1);
  EXPECT_EQ(chooser->GetItem(0), u"Main");
}

TEST_F(AddBaseDialogTest, OkCreatesTheDatabaseSaysSoAndCloses) {
  COPCHistoryAddBaseDlg dialog;
  Open(dialog);
  dialog.GetDlgItem(IDC_HISTORY_BASE_NAME)->SetWindowText(u"Журнал");
  Ok(dialog);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"База Журнал успешно создана. Таблица HistoryData добавлена.");
  // The mask 0xF0 keeps the icon bits and drops the button bits of the box type.
  EXPECT_EQ(boxes_[0].type & 0xF0, UINT(MB_ICONINFORMATION));
  EXPECT_EQ(dialog.GetResult(), IDOK);
  EXPECT_EQ(Databases(), 2u);
  EXPECT_TRUE(fs::exists(home_ / "sources/Main/tables.sqlite"));
}

TEST_F(AddBaseDialogTest, RefusalsAndErrorsWarnKeepTheDialogAndAddNothing) {
  COPCHistoryAddBaseDlg dialog;
  Open(dialog);
  dialog.GetDlgItem(IDC_HISTORY_BASE_NAME)->SetWindowText(u"Журнал");
  // Row 3 is fieldNames[1] (3 - 2), a required field, so the empty name is passed on and the
  // creation is refused.
  dialog.GetGrid()->SetCellText(3, 1, u"");  // the object id field
  Ok(dialog);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Не удалось создать базу Журнал и добавить таблицу HistoryData");
  EXPECT_EQ(boxes_[0].type & 0xF0, UINT(MB_ICONWARNING));
  // A result of 0 means that the dialog has not been ended.
  EXPECT_EQ(dialog.GetResult(), 0);
  EXPECT_EQ(Databases(), 1u);

  // An error of the library: the same warning with its text.
  dialog.GetGrid()->SetCellText(3, 1, u"Sys");
  Export<QiroGisTest_FailNextFn>(DatabaseLibrary(), "QbTest_FailNext")("CreateTable", 1, E_FAIL);
  Ok(dialog);
  ASSERT_EQ(boxes_.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks the beginning of the text;
  // the line break separates the warning from the library's message.
  EXPECT_EQ(boxes_[1].text.rfind(u"Не удалось создать базу Журнал и добавить таблицу HistoryData\n", 0), 0u);
  EXPECT_NE(boxes_[1].text.find(u"CreateTable failed on purpose"), std::u16string::npos);
  EXPECT_EQ(dialog.GetResult(), 0);
  EXPECT_EQ(Databases(), 1u);

  // Then it works.
  Ok(dialog);
  // The same dialog succeeds after two failed tries, so neither of them left an entry or a state
  // that blocks the next one.
  EXPECT_EQ(dialog.GetResult(), IDOK);
  EXPECT_EQ(Databases(), 2u);
}

}  // namespace
}  // namespace qiro::admin
