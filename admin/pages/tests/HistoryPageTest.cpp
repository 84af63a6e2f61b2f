// The history page on message-only windows with the GIS stand-ins: what it
// shows of the "OPCHistory" element, the lists read live from the layer,
// what a choice, the check box and "Очистить" write, and the cases in which
// it changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/history/HistoryDatabase.h"
#include "admin/servers/FrameMessages.h"
#include "admin/pages/HistorySettings.h"
#include "admin/pages/PpgOPCHistory.h"
#include "admin/res/AdminResources.h"
#include "admin/res/HistoryDialogs.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"
#include "common/doc/ConfigWriter.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/MessageMap.h"
#include "standins/gis/tests/StandinFixture.h"
#include "tests/StandinLibraries.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using namespace layeropc;
using gistest::Export;
using gistest::MapLibrary;

// Counts the marks a page sets. CTreePropertyPage::SetFrameModified takes the top-level parent and
// casts it to PageFrame, so this class must be a window and a PageFrame at once.
class ModifiedFrame : public CWnd, public PageFrame {
 public:
  void SetModifiedFlag() override { ++modified; }
  int modified = 0;
};

// Plays the user picking `entry` in the value cell (column 1) of `row`, through a test hook
// exported by the grid library. The tests read false as "not chosen": the entry is not in the
// list, or the list could not be built.
bool UserChoose(IUnknown* grid, int row, const char16_t* entry) {
  return testing::Hook<decltype(&QiroUiTest_UserChoose)>("libqiroui.so", "QiroUiTest_UserChoose")(grid, row, 1,
                                                                                                  entry) != 0;
}

// Layer databases: 1 "Plant" (query "Objects"), 2 and 3 both "Журнал" with
// the history table and query.
class HistoryPageTest : public gistest::StandinTest {
 protected:
  // An ASSERT that fails here ends SetUp, and the test framework then skips the test body, so the
  // tests may rely on an open layer and on both history databases.
  void SetUp() override {
    ASSERT_TRUE(testing::StartLibraries());  // held for the process: before the count
    StandinTest::SetUp();
    RegisterAdminResources();
    ASSERT_TRUE(frame_.CreateEx(0, u"Frame", u"", WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr, 0));
    // The area is a child of the frame, so the top-level parent of a page created in it is frame_,
    // where the marks are counted.
    ASSERT_TRUE(area_.CreateEx(0, u"Area", u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 400}, &frame_, kPageControlId));
    layerItem_.layer = gisRoot_->OpenLayer(text::U(layerPath_));
    ASSERT_TRUE(layerItem_.layer);
    layerItem_.highestTagId = 0;  // open
    for (int i = 0; i < 2; ++i) {
      HistoryDatabaseRequest r;
      r.databaseName = u"Журнал";
      r.tableName = i ? u"HistoryData2" : u"HistoryData";
      r.queryName = u"HistoryQuery";
      // The position in this array decides which field a name is given to, and the array must hold
      // at least kHistoryFieldCount names, because the loop below reads that many.
      const char16_t* names[] = {u"Id",        u"Sys",          u"TagId",      u"TagIdIndex", u"TagReal",
                                 u"TagString", u"TagTimeStamp", u"TagQuality", u"TagInfo"};
      for (size_t f = 0; f < kHistoryFieldCount; ++f) r.fieldNames[f] = names[f];
      ASSERT_EQ(CreateHistoryDatabase(*layerItem_.layer, *databaseRoot_, r), HistoryDatabaseResult::Created);
    }
    history_ = doc_->AddElement(u"QiroOPC")->AddElement(kOPCHistory);
    // The previous reporter is kept for TearDown. The new one captures this fixture, so it must
    // not stay installed after the fixture is gone.
    reported_ = SetExceptionReporter([this](std::u16string_view text) { errors_.emplace_back(text); });
  }
  // The dialog hook belongs to the class, not to a page, and the tests install lambdas that refer
  // to their own local variables; left in place, it would carry dangling references into the next
  // test. The layer came from the base fixture's gisRoot_, so it is released before the base tears
  // down.
  void TearDown() override {
    SetExceptionReporter(reported_);
    CPpgOPCHistory::SetCreateBaseDialog(nullptr);
    layerItem_.layer.Reset();
    StandinTest::TearDown();
  }
  // The item must be set before the window is created, the same order the frame keeps. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void Show(CPpgOPCHistory& page) {
    ASSERT_TRUE(page.SetItem(&folder_));
    ASSERT_TRUE(page.CreatePage(&area_));
  }
  // Sends the page the notification a click would cause, but does not toggle a check box; a test
  // that needs a new state calls SetCheck first.
  static void Click(CWnd& page, int id) {
    page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(page.GetDlgItem(id)));
  }
  static std::vector<std::u16string> Column(IPropertyGrid* grid) {
    std::vector<std::u16string> cells;
    for (LONG row = 0; row < kHistoryPageRows; ++row) cells.push_back(grid->GetCellText(row, 1));
    return cells;
  }
  // Writes the parent of the history element, so a stray change to "QiroOPC" itself shows up as
  // well. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  std::string Written() {
    ByteBuffer out;
    EXPECT_NE(WriteConfigTree(history_->GetParent(), out, kConfigWriteUtf8), 0);
    return std::string(out.Content());
  }
  // Binds to database 2, the first of the two that share a name, and to only two of the fields.
  // The values go straight into the element, so the frame is not marked.
  void BindDefaults() {
    history_->SetAttributeInt(kBaseID, 2);
    history_->SetAttribute(kQueryName, u"HistoryQuery");
    history_->SetAttribute(kFieldQiroID, u"Sys");
    history_->SetAttribute(kFieldTagInfo, u"TagInfo");
  }

  ModifiedFrame frame_;
  CWnd area_;
  ConfigNodePtr doc_ = MakeConfigTree();
  // Points into the tree owned by doc_; it is set in SetUp and must not be used after doc_ is
  // gone.
  ConfigNode* history_ = nullptr;
  CTreeItemLayer layerItem_{u"site", nullptr};
  CTreeItemOPCFolder folder_{kTreeHistory, u"Журнал событий", &layerItem_, nullptr};
  ExceptionReporter reported_;
  std::vector<std::u16string> errors_;
};

TEST_F(HistoryPageTest, ShowsTheBindingWithTheDatabaseByName) {
  folder_.element = history_;
  BindDefaults();
  history_->SetAttributeInt(kWriteHistory, 1);
  CPpgOPCHistory page;
  Show(page);
  IPropertyGrid* grid = page.GetGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(page.GetDlgItem(IDC_PPG_PLACEHOLDER), nullptr);
  // BaseID 2 appears as the database's name. The six empty cells are the fields BindDefaults
  // leaves unbound.
  EXPECT_EQ(Column(grid), (std::vector<std::u16string>{u"Журнал", u"HistoryQuery", u"Sys", u"", u"", u"", u"", u"", u"",
                                                       u"TagInfo"}));
  EXPECT_EQ(grid->GetCellText(4, 0), u"Поле индексов тегов - массивов OPC сервера");
  EXPECT_EQ(static_cast<CButton*>(page.GetDlgItem(IDC_HISTORY_WRITE))->GetCheck(), BST_CHECKED);
  // Filling the grid and the check box must not count as an edit.
  EXPECT_EQ(frame_.modified, 0);
}

// A missing database, a closed layer or an element of another name: the
// captions only, and nothing the page does changes the document.
TEST_F(HistoryPageTest, WithoutDatabaseLayerOrElementOnlyCaptions) {
  folder_.element = history_;
  BindDefaults();
  // No database has the id 9. The database cell stays empty, while the query name is still shown
  // as stored.
  history_->SetAttributeInt(kBaseID, 9);
  {
    CPpgOPCHistory page;
    Show(page);
    EXPECT_EQ(page.GetGrid()->GetCellText(0, 1), u"");
    EXPECT_EQ(page.GetGrid()->GetCellText(1, 1), u"HistoryQuery");
  }
  // Taken after BaseID became 9, so the comparison at the end covers the closed layer and the
  // wrong element below.
  const std::string before = Written();
  layerItem_.highestTagId = -1;  // closed
  {
    CPpgOPCHistory page;
    Show(page);
    EXPECT_EQ(Column(page.GetGrid()), std::vector<std::u16string>(kHistoryPageRows));
    EXPECT_FALSE(UserChoose(page.GetGrid(), 0, u"Журнал"));  // an empty list
    int asked = 0;
    // The hook would count a request and cancel it. With the layer closed the button must not get
    // that far, so the count stays 0.
    CPpgOPCHistory::SetCreateBaseDialog([&](ILayer*) { return ++asked, INT_PTR(IDCANCEL); });
    Click(page, IDC_HISTORY_CREATE);
    EXPECT_EQ(asked, 0);
  }
  layerItem_.highestTagId = 0;
  // The layer is open again, so the element's name is the only thing that keeps the page from
  // showing and writing values.
  folder_.element = history_->GetParent();  // "QiroOPC"
  {
    CPpgOPCHistory page;
    Show(page);
    EXPECT_EQ(Column(page.GetGrid()), std::vector<std::u16string>(kHistoryPageRows));
    EXPECT_FALSE(UserChoose(page.GetGrid(), 0, u"Журнал"));
    Click(page, IDC_HISTORY_CLEAR);
    Click(page, IDC_HISTORY_WRITE);
    // Runs the storing step directly, as happens when the selection moves on; it must write
    // nothing here either.
    page.UpdateData(TRUE);
  }
  EXPECT_EQ(Written(), before);
  EXPECT_EQ(frame_.modified, 0);
}

TEST_F(HistoryPageTest, ListsFollowTheChosenDatabaseAndQuery) {
  folder_.element = history_;
  CPpgOPCHistory page;
  Show(page);
  IPropertyGrid* grid = page.GetGrid();
  ILayer& layer = *layerItem_.layer;
  // HistoryListEntries is given the grid and the layer but no element, so a list depends on what
  // the other cells hold. With no database chosen, the query and field lists are empty.
  EXPECT_EQ(HistoryListEntries(*grid, 0, layer), (std::vector<std::u16string>{u"Plant", u"Журнал", u"Журнал"}));
  EXPECT_TRUE(HistoryListEntries(*grid, 1, layer).empty());
  EXPECT_TRUE(HistoryListEntries(*grid, 5, layer).empty());

  ASSERT_TRUE(UserChoose(grid, 0, u"Plant"));
  EXPECT_EQ(history_->GetAttributeInt(kBaseID, 0), 1);
  EXPECT_EQ(HistoryListEntries(*grid, 1, layer), std::vector<std::u16string>{u"Objects"});
  ASSERT_TRUE(UserChoose(grid, 1, u"Objects"));
  // The captions, not the names.
  EXPECT_EQ(HistoryListEntries(*grid, 5, layer),
            (std::vector<std::u16string>{u"Sys", u"Value caption", u"Label", u"Status"}));

  // Two databases of one name: BaseID of the last, both queries listed.
  ASSERT_TRUE(UserChoose(grid, 0, u"Журнал"));
  EXPECT_EQ(history_->GetAttributeInt(kBaseID, 0), 3);
  // The cell holds only a name, so the query list gathers the queries of both databases called
  // that, though BaseID can name just one of them.
  EXPECT_EQ(HistoryListEntries(*grid, 1, layer), (std::vector<std::u16string>{u"HistoryQuery", u"HistoryQuery"}));
  ASSERT_TRUE(UserChoose(grid, 1, u"HistoryQuery"));
  EXPECT_EQ(std::u16string(history_->GetAttribute(kQueryName)), u"HistoryQuery");
  ASSERT_TRUE(UserChoose(grid, 2, u"Sys"));
  ASSERT_TRUE(UserChoose(grid, 9, u"TagInfo"));
  // Rows 2 to 8 take a field once; the one chosen in row 9 is still offered.
  std::vector<std::u16string> fields = HistoryListEntries(*grid, 5, layer);
  // Both queries have a field "Sys", yet it is missing from row 5 because row 2 has taken it.
  EXPECT_EQ(std::count(fields.begin(), fields.end(), u"Sys"), 0);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), u"TagInfo"), 2);  // in each of the two queries
  // A row's own field stays in its list, so the list holds what the cell shows.
  fields = HistoryListEntries(*grid, 2, layer);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), u"Sys"), 2);
  // Refused because row 2 holds "Sys"; the two checks that follow show that the earlier choices
  // stay.
  EXPECT_FALSE(UserChoose(grid, 3, u"Sys"));
  EXPECT_EQ(std::u16string(history_->GetAttribute(kFieldQiroID)), u"Sys");
  EXPECT_EQ(std::u16string(history_->GetAttribute(kFieldTagInfo)), u"TagInfo");
  // Six choices succeeded: Plant, Objects, Журнал, HistoryQuery, Sys and TagInfo. The refused one
  // adds no mark.
  EXPECT_EQ(frame_.modified, 6);
}

TEST_F(HistoryPageTest, EmptyCellsStoreAnEmptyQueryButLeaveFields) {
  folder_.element = history_;
  BindDefaults();
  CPpgOPCHistory page;
  Show(page);
  IPropertyGrid* grid = page.GetGrid();
  ILayer& layer = *layerItem_.layer;
  // The cell is set by program and StoreHistoryCell is called directly, so its result can be
  // checked: true means the document counts as changed.
  grid->SetCellText(1, 1, u"");
  EXPECT_TRUE(StoreHistoryCell(*grid, 1, *history_, layer));
  // Tells a stored empty value from a missing attribute, which the text alone would not show.
  ASSERT_NE(history_->FindChild(kConfigAttribute, kQueryName), nullptr);
  EXPECT_EQ(std::u16string(history_->GetAttribute(kQueryName)), u"");
  // An emptied field cell behaves differently from the query: nothing is written and the old name
  // stays. The emptied database cell below follows the same rule.
  grid->SetCellText(2, 1, u"");
  EXPECT_FALSE(StoreHistoryCell(*grid, 2, *history_, layer));
  EXPECT_EQ(std::u16string(history_->GetAttribute(kFieldQiroID)), u"Sys");
  grid->SetCellText(0, 1, u"");
  EXPECT_FALSE(StoreHistoryCell(*grid, 0, *history_, layer));
  EXPECT_EQ(history_->GetAttributeInt(kBaseID, 0), 2);
  // A name no database has: BaseID stays, the document counts as changed.
  grid->SetCellText(0, 1, u"Нет такой");
  EXPECT_TRUE(StoreHistoryCell(*grid, 0, *history_, layer));
  EXPECT_EQ(history_->GetAttributeInt(kBaseID, 0), 2);
}

TEST_F(HistoryPageTest, ClearLeavesTheAttributesWithoutValuesAndMarksTheDocument) {
  folder_.element = history_;
  BindDefaults();
  history_->SetAttributeInt(kWriteHistory, 1);
  CPpgOPCHistory page;
  Show(page);
  Click(page, IDC_HISTORY_CLEAR);
  // Clearing stores -1 as the database id and does not remove the attribute.
  EXPECT_EQ(history_->GetAttributeInt(kBaseID, 0), -1);
  // The fallback is 0, so reading 1 proves that clearing leaves the write switch alone.
  EXPECT_EQ(history_->GetAttributeInt(kWriteHistory, 0), 1);
  const std::string written = Written();
  // BindDefaults never set FieldTagID, FieldTagIndex and several others, so finding their lines
  // shows that clearing also creates attributes that were missing.
  for (const char* line :
       {"QueryName:\r\n", "FieldQiroID:\r\n", "FieldTagID:\r\n", "FieldTagIndex:\r\n", "FieldTagReal:\r\n",
        "FieldTagString:\r\n", "FieldTagTimeStamp:\r\n", "FieldTagQuality:\r\n", "FieldTagInfo:\r\n", "BaseID: -1\r\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << written;
  EXPECT_EQ(Column(page.GetGrid()), std::vector<std::u16string>(kHistoryPageRows));
  EXPECT_EQ(page.GetGrid()->GetCellText(0, 0), u"База данных");
  // One click marks the frame once, however many attributes it resets.
  EXPECT_EQ(frame_.modified, 1);
}

// The box is stored when clicked, so a save right after keeps it; the frame
// is marked only when the value changed.
TEST_F(HistoryPageTest, CheckBoxIsStoredAtOnceAndMarksOnlyChanges) {
  folder_.element = history_;
  CPpgOPCHistory page;
  Show(page);
  auto* box = static_cast<CButton*>(page.GetDlgItem(IDC_HISTORY_WRITE));
  // SetCheck changes only the box; the value reaches the element with the click sent next.
  box->SetCheck(BST_CHECKED);
  Click(page, IDC_HISTORY_WRITE);
  // The fallback -1 tells a missing attribute from a stored 0, which matters for the unchecked
  // case further down.
  EXPECT_EQ(history_->GetAttributeInt(kWriteHistory, -1), 1);
  EXPECT_EQ(frame_.modified, 1);
  // The box still agrees with the element, so storing it again must not add a mark.
  EXPECT_TRUE(page.UpdateData(TRUE));  // the selection moves on
  EXPECT_EQ(frame_.modified, 1);
  box->SetCheck(BST_UNCHECKED);
  // No click was sent this time: UpdateData alone has to pick up the cleared box.
  EXPECT_TRUE(page.UpdateData(TRUE));
  EXPECT_EQ(history_->GetAttributeInt(kWriteHistory, -1), 0);
  EXPECT_EQ(frame_.modified, 2);
}

TEST_F(HistoryPageTest, CreateShowsTheDialogForTheOpenLayerAndRefillsNothing) {
  folder_.element = history_;
  CPpgOPCHistory page;
  Show(page);
  std::vector<ILayer*> asked;
  // Answers IDOK, as if a database had been created. The page must still leave the frame unmarked,
  // since the element itself has not changed.
  CPpgOPCHistory::SetCreateBaseDialog([&](ILayer* layer) {
    asked.push_back(layer);
    return INT_PTR(IDOK);
  });
  Click(page, IDC_HISTORY_CREATE);
  EXPECT_EQ(asked, std::vector<ILayer*>{layerItem_.layer.Get()});
  EXPECT_EQ(frame_.modified, 0);
}

// A GIS error ends the handler; what was set before stays, and the page
// goes on working.
TEST_F(HistoryPageTest, AGisErrorEndsOnlyItsHandler) {
  folder_.element = history_;
  CPpgOPCHistory page;
  Show(page);
  IPropertyGrid* grid = page.GetGrid();
  ASSERT_TRUE(UserChoose(grid, 0, u"Plant"));
  // Armed only after the first choice, so the failure hits the query list and not the database
  // list.
  Export<QiroGisTest_FailNextFn>(MapLibrary(), "QiroLibTest_FailNext")("GetDatabases", 1, E_FAIL);
  EXPECT_FALSE(UserChoose(grid, 1, u"Objects"));  // the list failed
  // ASSERT, because the next line reads errors_[0].
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(u"GetDatabases failed on purpose"), std::u16string::npos);
  EXPECT_EQ(history_->GetAttributeInt(kBaseID, 0), 1);
  // The same choice now succeeds: the failure was used up, and the page and its grid still work.
  ASSERT_TRUE(UserChoose(grid, 1, u"Objects"));
  EXPECT_EQ(std::u16string(history_->GetAttribute(kQueryName)), u"Objects");
}

}  // namespace
}  // namespace qiro::admin

namespace qiro::admin {
namespace {

// A library call that answers "done" without the object the list needs
// ends only the handler, reported like any GIS error.
struct MissingObjectCase {
  // Doubles as the name of the test instance, so it may hold only letters, digits and underscores
  // and must differ from case to case.
  const char* operation;
  bool mapLibrary;
  // The test framework finds this by argument lookup and prints the operation's name instead of
  // the bytes of the struct.
  friend void PrintTo(const MissingObjectCase& c, std::ostream* os) { *os << c.operation; }
};

class HistoryPageMissingObject : public HistoryPageTest, public ::testing::WithParamInterface<MissingObjectCase> {};

// The failing call returns S_OK, so a check of the result code alone would go on with a null
// object. Database and query are chosen before the failure is armed, because the field list needs
// all four calls and must be the one to meet it.
TEST_P(HistoryPageMissingObject, EndsOnlyTheListHandler) {
  folder_.element = history_;
  CPpgOPCHistory page;
  Show(page);
  IPropertyGrid* grid = page.GetGrid();
  ASSERT_TRUE(UserChoose(grid, 0, u"Журнал"));
  ASSERT_TRUE(UserChoose(grid, 1, u"HistoryQuery"));
  if (GetParam().mapLibrary)
    testing::FailNextMapCall(GetParam().operation, 1, S_OK);
  else
    testing::FailNextDatabaseCall(GetParam().operation, 1, S_OK);
  EXPECT_FALSE(UserChoose(grid, 6, u"TagString"));
  ASSERT_EQ(errors_.size(), 1u);
  // The failed list must write nothing; the same choice right after it goes through.
  EXPECT_EQ(std::u16string(history_->GetAttribute(kFieldTagString)), u"");
  ASSERT_TRUE(UserChoose(grid, 6, u"TagString"));
  EXPECT_EQ(std::u16string(history_->GetAttribute(kFieldTagString)), u"TagString");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HistoryPageMissingObject,
    ::testing::Values(MissingObjectCase{"GetDatabases", true}, MissingObjectCase{"GetDatabase", true},
                      MissingObjectCase{"GetQueries", false}, MissingObjectCase{"GetStructure", false}),
    [](const ::testing::TestParamInfo<MissingObjectCase>& info) { return std::string(info.param.operation); });

}  // namespace
}  // namespace qiro::admin
