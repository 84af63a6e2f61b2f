// The history database as the administrator makes and binds it, and the
// service's write pass appending to it: the dialog's defaults create the
// table in a data source folder, the page's lists offer its query and field
// captions, and the rows of written values land in that table.
#include <gtest/gtest.h>

#include "admin/history/HistoryDatabase.h"
#include "admin/pages/HistorySettings.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/win32/TestSupport.h"
#include "service/model/LayerOpcConfig.h"
#include "service/writer/tests/WriterFixture.h"
#include "tests/StandinLibraries.h"

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;
using namespace layeropc;
using gisstore::Value;
using service::test::Binding;
using service::test::Tag;

class HistoryServiceTest : public service::test::WriterTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartLibraries());  // held for the process: before the count
    WriterTest::SetUp();
    win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
  }
  void TearDown() override {
    win32::test::UseRealClock();
    WriterTest::TearDown();
  }

  // The operator's choice in row `row` of the page's grid, taken from its
  // list.
  void Choose(IPropertyGrid& grid, int row, const std::u16string& entry, ConfigNode& element, ILayer& layer) {
    std::vector<std::u16string> offered = HistoryListEntries(grid, row, layer);
    ASSERT_NE(std::find(offered.begin(), offered.end(), entry), offered.end()) << row;
    grid.SetCellText(row, 1, entry);
    ASSERT_TRUE(StoreHistoryCell(grid, row, element, layer));
  }
};

TEST_F(HistoryServiceTest, RowsOfTheWritePassLandInTheCreatedTable) {
  com::ComPtr<ILayer> layer = gisRoot_->OpenLayer(text::U(site_.string()));
  ASSERT_TRUE(layer);
  {
    // The dialog: its grid's defaults, a table in the folder "Arch" of "Main".
    com::ComPtr<IPropertyGrid> grid = testing::NewGrid();
    FillHistoryTableGrid(*grid);
    grid->SetCellText(0, 1, u"Arch\\HistoryData");
    HistoryDatabaseRequest request;
    request.databaseName = u"Журнал";
    request.dataSource = u"Main";
    ReadHistoryTableGrid(*grid, request);
    ASSERT_EQ(CreateHistoryDatabase(*layer, *databaseRoot_, request), HistoryDatabaseResult::Created);
  }
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* history = doc->AddElement(kOPCHistory);
  {
    // The page: database, query and fields from its lists, history on.
    com::ComPtr<IPropertyGrid> grid = testing::NewGrid();
    FillHistoryGrid(*grid, history, layer.Get());
    Choose(*grid, 0, u"Журнал", *history, *layer);
    Choose(*grid, 1, u"HistoryQuery", *history, *layer);
    const char16_t* fields[] = {u"Sys",       u"TagId",        u"TagIdIndex", u"TagReal",
                                u"TagString", u"TagTimeStamp", u"TagQuality", u"TagInfo"};
    for (int row = 2; row < kHistoryPageRows; ++row) Choose(*grid, row, fields[row - 2], *history, *layer);
    StoreWriteHistory(*history, true);
  }
  EXPECT_EQ(history->GetAttributeInt(kBaseID, 0), 3);

  // The service reads the element and writes two values.
  service::ReadHistoryConfig(layers_[0], *history);
  const int32_t number = AddTag(u"a", Tag(5, {Binding(1, u"Value")}));
  const int32_t text = AddTag(u"b", Tag(6, {Binding(2, u"Label")}));
  Store(number, com::Variant::I4(42));
  Store(text, com::Variant::String(u"открыт"));
  Pass();
  EXPECT_EQ(Lines()[0], u"403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK : History OK ");

  gisstore::LayerFile file(site_.string());
  gisstore::DatabaseFile db(file.DatabaseFilePath(*file.DatabaseById(3)), (home_ / "sources").string());
  auto rows = db.ReadRows(*db.FindQuery("HistoryQuery"));
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"Id", "Sys", "TagId", "TagIdIndex", "TagReal", "TagString",
                                                    "TagTimeStamp", "TagQuality", "TagInfo"}));
  const std::string stamp = "2024-03-05 14:07:09";
  EXPECT_EQ(rows.rows,
            (std::vector<std::vector<Value>>{
                {int64_t{1}, int64_t{1}, int64_t{5}, {}, 42.0, std::string("42"), stamp, {}, std::string()},
                {int64_t{2}, int64_t{2}, int64_t{6}, {}, {}, std::string("открыт"), stamp, {}, std::string()},
            }));
  EXPECT_TRUE(fs::exists(home_ / "sources/Main/Arch/tables.sqlite"));
}

}  // namespace
}  // namespace qiro::admin
