// The creation of a layer's history database against the GIS stand-ins: the
// table, its query and captions as the history page and the service use
// them, names that are refused, and a failure at every step that leaves no
// half-made database in the layer.
#include <gtest/gtest.h>

#include "admin/history/HistoryDatabase.h"
#include "platform/com/ComError.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;
using gistest::DatabaseLibrary;
using gistest::Export;
using gistest::MapLibrary;
using qiro::com::ComPtr;

// In the order of kHistoryFieldDefs, so index 0 is the key and indexes 7 and 8 are the optional
// fields.
constexpr const char16_t* kDefaultFields[] = {u"Id",        u"Sys",          u"TagId",      u"TagIdIndex", u"TagReal",
                                              u"TagString", u"TagTimeStamp", u"TagQuality", u"TagInfo"};

// A complete request that succeeds as it stands; the tests change single members of it, so a
// refusal can be put down to that change.
HistoryDatabaseRequest DefaultRequest(std::u16string name = u"Журнал") {
  HistoryDatabaseRequest r;
  r.databaseName = std::move(name);
  r.dataSource = u"Main";
  r.tableName = u"HistoryData";
  r.queryName = u"HistoryQuery";
  for (size_t i = 0; i < kHistoryFieldCount; ++i) r.fieldNames[i] = kDefaultFields[i];
  return r;
}

// Works on CreateHistoryDatabase without the dialog, and checks results in the stored files as
// well as through the library interfaces.
class HistoryDatabaseTest : public gistest::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    layer_ = gisRoot_->OpenLayer(text::U(layerPath_));
    ASSERT_TRUE(layer_);
  }
  void TearDown() override {
    // Released before the base class tears down, in the reverse order of SetUp.
    layer_.Reset();
    StandinTest::TearDown();
  }
  static void FailNext(void* library, const char* hook, const char* operation, HRESULT hr) {
    Export<QiroGisTest_FailNextFn>(library, hook)(operation, 1, hr);
  }
  HistoryDatabaseResult Create(const HistoryDatabaseRequest& request) {
    return CreateHistoryDatabase(*layer_, *databaseRoot_, request);
  }
  // Opens the layer file anew on each call instead of asking layer_, so the names are those really
  // stored and not just those held in memory.
  std::vector<std::string> DatabaseNames() {
    gisstore::LayerFile file(layerPath_);
    std::vector<std::string> names;
    for (const auto& d : file.Databases()) names.push_back(d.name);
    return names;
  }
  // Counts the files directly in home_ whose names contain ".db", without going into subfolders.
  // The fixture starts with one, so a second would be left over from a failed creation.
  size_t DatabaseFiles() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(home_))
      if (entry.path().filename().string().find(".db") != std::string::npos) ++n;
    return n;
  }

  ComPtr<ILayer> layer_;
};

TEST_F(HistoryDatabaseTest, DefaultsGiveTheTableAndAQueryWhoseCaptionsAreTheFieldNames) {
  HistoryDatabaseRequest request = DefaultRequest();
  // The folder part "Arch" must turn up both as a directory under the source and as the query
  // table's folder, while the table itself keeps the plain name.
  request.tableName = u"Arch\\HistoryData";
  ASSERT_EQ(Create(request), HistoryDatabaseResult::Created);
  EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"Plant", "Журнал"}));
  EXPECT_TRUE(fs::exists(home_ / "sources/Main/Arch/tables.sqlite"));

  gisstore::LayerFile file(layerPath_);
  // The new entry was added last, so back() is its record, and its file is opened here
  // independently of the library.
  gisstore::DatabaseFile db(file.DatabaseFilePath(file.Databases().back()), (home_ / "sources").string());
  auto query = db.FindQuery("HistoryQuery");
  ASSERT_TRUE(query);
  // The key is the first field of the definition, as CreateQuery sets it.
  EXPECT_EQ(query->keyField, "Id");
  ASSERT_TRUE(query->table);
  EXPECT_EQ(query->table->source, "Main");
  EXPECT_EQ(query->table->folder, std::vector<std::string>{"Arch"});
  EXPECT_EQ(query->table->table, "HistoryData");
  std::vector<std::string> names, captions;
  for (const auto& f : db.Fields(query->id)) {
    names.push_back(f.name);
    captions.push_back(f.caption);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Id", "Sys", "TagId", "TagIdIndex", "TagReal", "TagString", "TagTimeStamp",
                                             "TagQuality", "TagInfo"}));
  // CreateQuery sets no captions, so each one is expected to equal its field name.
  EXPECT_EQ(captions, names);

  // The page reaches it through the libraries, by name, without opening it.
  auto databases = layer_->GetDatabases();
  // Item takes a position from 0, unlike the ItemById used during creation; the new entry is at
  // Count() - 1.
  auto entry = databases->Item(databases->Count() - 1);
  EXPECT_EQ(entry->GetDisplayName(), u"Журнал");
  EXPECT_EQ(entry->GetDatabase()->GetName(), u"Журнал");
}

TEST_F(HistoryDatabaseTest, EmptyOptionalFieldsAreLeftOut) {
  HistoryDatabaseRequest request = DefaultRequest();
  request.dataSource.clear();  // the table inside the database file
  // Indexes 7 and 8 are the two entries marked optional, grid rows 9 and 10. Clearing any lower
  // index would make the creation fail instead.
  request.fieldNames[7].clear();
  request.fieldNames[8].clear();
  ASSERT_EQ(Create(request), HistoryDatabaseResult::Created);
  gisstore::LayerFile file(layerPath_);
  gisstore::DatabaseFile db(file.DatabaseFilePath(file.Databases().back()), (home_ / "sources").string());
  auto query = db.FindQuery("HistoryQuery");
  ASSERT_TRUE(query);
  // 9 fields less the 2 empty ones leaves 7, and the last of them is index 6, the time stamp.
  EXPECT_EQ(db.Fields(query->id).size(), 7u);
  EXPECT_EQ(db.Fields(query->id).back().name, "TagTimeStamp");
}

// Refused names fail the creation as a whole and take the entry away again.
TEST_F(HistoryDatabaseTest, RefusedNamesLeaveNoDatabase) {
  // Each change is a lambda without captures, which is why a plain function pointer can hold it.
  struct Case {
    const char* what;
    void (*change)(HistoryDatabaseRequest&);
  };
  // Each case spoils one member. The duplicate case sets index 2 to "sys" beside "Sys" at index 1,
  // so names that differ only in case count as equal.
  const Case cases[] = {
      {"empty required field", [](HistoryDatabaseRequest& r) { r.fieldNames[1].clear(); }},
      {"two fields of one name", [](HistoryDatabaseRequest& r) { r.fieldNames[2] = u"sys"; }},
      {"quote in a field", [](HistoryDatabaseRequest& r) { r.fieldNames[3] = u"a\"b"; }},
      {"folder leaving the source", [](HistoryDatabaseRequest& r) { r.tableName = u"..\\HistoryData"; }},
      {"absolute folder", [](HistoryDatabaseRequest& r) { r.tableName = u"/tmp\\HistoryData"; }},
      {"source leaving the sources", [](HistoryDatabaseRequest& r) { r.dataSource = u".."; }},
      {"empty database name", [](HistoryDatabaseRequest& r) { r.databaseName.clear(); }},
      {"empty query name", [](HistoryDatabaseRequest& r) { r.queryName.clear(); }},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so one change does not carry over into the next.
    HistoryDatabaseRequest request = DefaultRequest();
    c.change(request);
    EXPECT_EQ(Create(request), HistoryDatabaseResult::Failed) << c.what;
    // Only the fixture's own database may remain in the layer file, whichever step refused the
    // name.
    EXPECT_EQ(DatabaseNames(), std::vector<std::string>{"Plant"}) << c.what;
    EXPECT_EQ(DatabaseFiles(), 1u) << c.what;
  }
  // The folder and source cases that point outside must not have put anything beside the sources
  // or above the home directory.
  EXPECT_FALSE(fs::exists(home_ / "HistoryData"));
  EXPECT_FALSE(fs::exists(home_.parent_path() / "tables.sqlite"));
}

// Every step of the creation refused ("not done") or failing with an error:
// the new entry goes again; an error still reaches the caller.
TEST_F(HistoryDatabaseTest, AFailureAtEveryStepLeavesNoHalfMadeEntry) {
  struct Case {
    const char* operation;
    bool map;  // of the map library, else of the database library
    HRESULT hr;
  };
  // S_OK stands for a step that is not done but reports no error, E_FAIL for one that raises. The
  // steps range from getting the layer's database list to Finish, so the removal is tried with the
  // entry in different stages of completion.
  const Case cases[] = {
      {"GetDatabases", true, S_OK},
      {"GetQueries", false, S_OK},
      {"GetStructure", false, S_OK},
      {"GetDatabases", true, E_FAIL},
      {"AddDatabase", true, S_OK},
      {"AddDatabase", true, E_FAIL},
      {"ItemById", true, S_OK},
      {"ItemById", true, E_FAIL},
      {"GetDatabase", true, S_OK},
      {"GetDatabase", true, E_FAIL},
      {"CreateTableDefinition", false, E_FAIL},
      {"CreateTable", false, S_OK},
      {"CreateTable", false, E_FAIL},
      {"GetQueries", false, E_FAIL},
      {"AddQuery", false, S_OK},
      {"AddQuery", false, E_FAIL},
      {"GetStructure", false, E_FAIL},
      {"AddQueryTable", false, S_OK},
      {"AddQueryTable", false, E_FAIL},
      {"AddQueryField", false, E_FAIL},
      {"SetKeyField", false, E_FAIL},
      {"Finish", false, S_OK},
      {"Finish", false, E_FAIL},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each try its own table, since a table made before the failure stays
    // in the shared data source.
    HistoryDatabaseRequest request = DefaultRequest();
    // The counter goes up before use, giving History1, History2 and so on.
    request.tableName = u"History" + text::U(std::to_string(++n));
    if (c.map)
      FailNext(MapLibrary(), "QiroLibTest_FailNext", c.operation, c.hr);
    else
      FailNext(DatabaseLibrary(), "QbTest_FailNext", c.operation, c.hr);
    // A missing object where one is needed counts as an error too.
    const std::string_view op = c.operation;
    // These four answers go through Needed, which raises a ComError for a null object even when
    // the call reported success. The other S_OK cases, such as AddDatabase or CreateTable, are
    // plain refusals and end in Failed.
    if (FAILED(c.hr) || op == "ItemById" || op == "GetDatabases" || op == "GetQueries" || op == "GetStructure") {
      EXPECT_THROW(Create(request), com::ComError) << c.operation;
    } else {
      EXPECT_EQ(Create(request), HistoryDatabaseResult::Failed) << c.operation;
    }
    // Holds after an exception as well as after Failed. For GetDatabases nothing had been added
    // yet; in the later steps the entry was added and removed again.
    EXPECT_EQ(DatabaseNames(), std::vector<std::string>{"Plant"}) << c.operation << " " << c.hr;
    EXPECT_EQ(DatabaseFiles(), 1u) << c.operation << " " << c.hr;
  }
  // Nothing stays armed: the next try succeeds.
  EXPECT_EQ(Create(DefaultRequest()), HistoryDatabaseResult::Created);
}

// These helpers work on strings alone, so the test needs no fixture and no libraries.
TEST(HistoryDatabaseNames, TableFolderAndServerPaths) {
  EXPECT_EQ(TableFolderOf(u"Arch\\HistoryData"), u"Arch");
  EXPECT_EQ(TableFolderOf(u"A\\B\\HistoryData"), u"A\\B");
  EXPECT_EQ(TableFolderOf(u"HistoryData"), u"");
  // A separator at position 0 leaves nothing before it, so the result equals that of a name
  // without a folder.
  EXPECT_EQ(TableFolderOf(u"\\HistoryData"), u"");

  struct Case {
    const char16_t* path;
    bool server;
  };
  // The false cases each break one part of the rule: a digit among the letters ("ab1"), no letters
  // at all ("://x"), a single slash ("qiro:/x"), or a drive letter followed by a backslash. Upper
  // case letters count too, as "Http" shows.
  for (const Case& c : {Case{u"qiro://plant/site.qlayer", true}, Case{u"Http://h/x", true},
                        Case{u"C:\\maps\\site.qlayer", false}, Case{u"/srv/maps/site.qlayer", false}, Case{u"", false},
                        Case{u"ab1://x", false}, Case{u"://x", false}, Case{u"qiro:/x", false}})
    EXPECT_EQ(IsServerLayerPath(c.path), c.server) << text::Utf16ToUtf8(c.path);
}

}  // namespace
}  // namespace qiro::admin
