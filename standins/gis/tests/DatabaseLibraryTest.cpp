// Contract of the stand-in database library: record writes, history rows,
// the history table set-up, and SQL safety.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "platform/com/DateTime.h"
#include "platform/com/SafeArray.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::gistest {
namespace {

using qiro::com::Variant;
using qiro::gisstore::Value;

// Builds a variant with the type tag `vt`; `set` then fills the union member that belongs to the
// tag. Nothing checks that the two agree, so each call must pair them correctly.
Variant Typed(VARTYPE vt, auto set) {
  Variant v;
  v->vt = vt;
  set(*v.Get());
  return v;
}

// The COM convention for an optional argument that was left out. The tests pass it as the count
// when they write a single value.
Variant Missing() {
  return Typed(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; });
}

// VT_ARRAY|VT_VARIANT with lower bound 0.
Variant Array(std::vector<Variant> items) {
  // SafeArrayPutElement stores a copy of each variant, which matters because `items` is destroyed
  // on return while the array lives on in the result.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) SafeArrayPutElement(array, &i, items[i].Get());
  return Typed(VT_ARRAY | VT_VARIANT, [&](VARIANT& v) { v.parray = array; });
}

// Opens database 1 of the fixture's layer before each test and holds its first query. The tests
// write through the library's interfaces and mostly read back through the store classes, so a
// write is not confirmed by the code that made it.
class DatabaseLibraryTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    database_ = databaseRoot_->CreateDatabase();
    database_->SetOption(0);
    gisstore::LayerFile layer(layerPath_);
    ASSERT_EQ(database_->Open(U(layer.DatabaseFilePath(*layer.DatabaseById(1)))), VARIANT_TRUE);
    query_ = database_->GetQueries()->Item(0);
    ASSERT_TRUE(query_);
  }
  void TearDown() override {
    // The query is released before its database, and both before the base class takes down its own
    // set-up.
    query_.Reset();
    database_.Reset();
    StandinTest::TearDown();
  }

  // `fields` holds field names separated by line feeds, and `values` is a single variant or an
  // array in the same order. The temporary variants live until the call returns, so the pointers
  // passed stay valid for its duration.
  VARIANT_BOOL Write(LONG key, std::u16string_view fields, const Variant& values, const Variant& count) {
    return query_->WriteRecord(*Variant::I4(key).Get(), *Variant::String(fields).Get(), *values.Get(), *count.Get());
  }

  ComPtr<IDatabase> database_;
  ComPtr<IQuery> query_;
};

TEST_F(DatabaseLibraryTest, WriteRecordStoresEveryNumericTypeAsANumber) {
  // Value is a double field: every number arrives as a number of its type.
  struct Case {
    // Some inputs are scaled: VT_CY counts ten-thousandths, so 15000 is 1.5, and a decimal of 25
    // with scale 1 is 2.5. True must arrive as 1.0 although VARIANT_TRUE is -1.
    Variant value;
    Value stored;
  } cases[] = {
      {Typed(VT_I2, [](VARIANT& v) { v.iVal = -2; }), -2.0},
      {Variant::I4(3), 3.0},
      {Typed(VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; }), 0.5},
      {Variant::R8(2.25), 2.25},
      {Typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 15000; }), 1.5},
      {Variant::Bool(true), 1.0},
      {Typed(VT_I1, [](VARIANT& v) { v.cVal = -1; }), -1.0},
      {Typed(VT_UI1, [](VARIANT& v) { v.bVal = 255; }), 255.0},
      {Typed(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), 65535.0},
      {Typed(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), 4e9},
      {Typed(VT_I8, [](VARIANT& v) { v.llVal = -5000000000; }), -5e9},
      {Typed(VT_UI8, [](VARIANT& v) { v.ullVal = 5000000000; }), 5e9},
      {Typed(VT_INT, [](VARIANT& v) { v.intVal = -9; }), -9.0},
      {Typed(VT_UINT, [](VARIANT& v) { v.uintVal = 9; }), 9.0},
      {Typed(VT_DECIMAL, [](VARIANT& v) { v.decVal.scale = 1, v.decVal.Lo64 = 25; }), 2.5},
      {Variant::String(u"text"), std::string("text")},
      {Typed(VT_NULL, [](VARIANT&) {}), std::monostate{}},
  };
  // The cases overwrite the same field one after another, and neighbouring cases expect different
  // values, so a write that reports success without storing anything is noticed.
  for (auto& c : cases) {
    EXPECT_EQ(Write(7, u"Value", c.value, Missing()), VARIANT_TRUE) << "type " << c.value.Type();
    // The comparison covers the kind of value as well as its size: a stored integer 3 would not
    // equal the expected 3.0. Columns in a row count from 0 with the key first, so 1 is Value and
    // 3 is Status.
    EXPECT_EQ(Row(7)[1], c.stored) << "type " << c.value.Type();
  }
  // An integer field keeps integers.
  EXPECT_EQ(Write(7, u"Status", Typed(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), Missing()), VARIANT_TRUE);
  // 4000000000 is above the signed 32-bit maximum of 2147483647; passed through such an integer it
  // would come back as -294967296.
  EXPECT_EQ(Row(7)[3], Value{int64_t{4000000000}});
}

TEST_F(DatabaseLibraryTest, WriteRecordWritesValueDateAndStatusTogether) {
  // A DATE counts days in a double, and 23:05:07 is 83107/86400 of a day, which a double cannot
  // hold exactly. The text expected below shows that the seconds survive the conversion.
  DATE date = *qiro::com::DateFromParts({2026, 12, 16, 23, 5, 7});
  auto values = Array({Variant::R8(12.5), Typed(VT_DATE, [&](VARIANT& v) { v.date = date; }),
                       Typed(VT_UINT, [](VARIANT& v) { v.uintVal = 192; })});
  EXPECT_EQ(Write(8, u"Value\nLabel\nStatus", values, Variant::I4(3)), VARIANT_TRUE);
  EXPECT_EQ(Row(8), (std::vector<Value>{int64_t{8}, 12.5, std::string("2026-12-16 23:05:07"), int64_t{192}}));
  EXPECT_EQ(database_->GetLastErrorCode(), 0);
}

TEST_F(DatabaseLibraryTest, WriteRecordFailuresWriteNothingAndSayWhy) {
  // Snapshot of the whole record, compared after each failed write so that a change to any of its
  // fields shows up.
  auto before = Row(7);
  // Where two fields are named, the valid one comes first, so a write that took effect before the
  // bad part was noticed could show in the record. "Value caption" is the caption of the field
  // Value and is refused because a name is expected. The count case passes two names and two
  // values but claims three.
  struct Case {
    const char* what;
    LONG key;
    std::u16string fields;
    Variant values;
    Variant count;
  } cases[] = {
      {"missing key", 99, u"Value", Variant::R8(1), Missing()},
      {"unknown field", 7, u"Value\nNope", Array({Variant::R8(1), Variant::R8(2)}), Variant::I4(2)},
      {"caption", 7, u"Value caption", Variant::R8(1), Missing()},
      {"hostile", 7, u"Value\na\"; DROP TABLE Objects;--", Array({Variant::R8(1), Variant::R8(2)}), Variant::I4(2)},
      {"count", 7, u"Value\nStatus", Array({Variant::R8(1), Variant::R8(2)}), Variant::I4(3)},
      {"array type", 7, u"Value", Typed(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), Missing()},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Write(c.key, c.fields, c.values, c.count), VARIANT_FALSE) << c.what;
    EXPECT_NE(database_->GetLastErrorCode(), 0) << c.what;
    EXPECT_FALSE(database_->GetLastErrorText().empty()) << c.what;
    EXPECT_EQ(Row(7), before) << c.what;
  }
  EXPECT_EQ(Row(8).size(), 4u);  // the table is still there

  // The hook is armed for one call: the first write fails although its arguments are valid, and
  // the identical second one succeeds.
  Export<QiroGisTest_FailNextFn>(DatabaseLibrary(), "QbTest_FailNext")("WriteRecord", 1, S_OK);
  EXPECT_EQ(Write(7, u"Value", Variant::R8(1), Missing()), VARIANT_FALSE);
  EXPECT_EQ(Write(7, u"Value", Variant::R8(1), Missing()), VARIANT_TRUE);
}

// Another user's write lock: the write gives up with the code callers know,
// and succeeds once the lock is gone.
TEST_F(DatabaseLibraryTest, ALockedDatabaseAnswersLockedAndIsWrittenAfterwards) {
  gisstore::LayerFile layer(layerPath_);
  // Held by pointer so that the reset below can close this connection in mid-test; closing it ends
  // the open transaction and frees the lock.
  auto lock = std::make_unique<gisstore::Database>(layer.DatabaseFilePath(*layer.DatabaseById(1)),
                                                   gisstore::Database::Mode::OpenExisting);
  // BEGIN IMMEDIATE takes the write lock at once without changing any data, so the value read at
  // the end can come only from the library's write.
  lock->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Write(7, u"Value", Variant::R8(2.5), Missing()), VARIANT_FALSE);
  EXPECT_EQ(database_->GetLastErrorCode(), kDatabaseLockedError);
  EXPECT_NE(database_->GetLastErrorText().find(u"database is locked"), std::u16string::npos);
  lock.reset();
  EXPECT_EQ(Write(7, u"Value", Variant::R8(2.5), Missing()), VARIANT_TRUE);
  EXPECT_EQ(Row(7)[1], Value{2.5});
}

// A database file that is write-protected when it is first opened is written
// once it may be: the connection SQLite opened for reading only is opened
// anew. Root may write any file, so a child process of another user is the
// writer then.
TEST_F(DatabaseLibraryTest, ADatabaseWriteProtectedAtFirstIsWrittenOnceItMayBe) {
  // A folder of its own, because it is handed to the other user as a whole: SQLite creates its
  // "-wal" and "-shm" files beside the database, so the writer needs rights on the folder too.
  const fs::path folder = home_ / "protected";
  fs::create_directories(folder);
  std::string file;
  {
    // The inner block closes the layer before owners and modes change and before the process
    // forks.
    gisstore::LayerFile layer(MakeLayer(folder / "site.qlayer"));
    file = layer.DatabaseFilePath(*layer.DatabaseById(1));
  }
  const bool root = ::geteuid() == 0;
  // Without root the writer is the current user, and the chown calls below change nothing.
  const uid_t writer = root ? 65534 : ::geteuid();
  ASSERT_EQ(::chown(folder.c_str(), writer, writer), 0);
  for (const auto& entry : fs::directory_iterator(folder)) ASSERT_EQ(::chown(entry.path().c_str(), writer, writer), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, since a failed expectation in it would not reach the
  // parent. It leaves with _exit so that neither the fixture's teardown nor the exit handlers run
  // a second time.
  if (child == 0) {
    // Groups and group id are dropped before the user id, because after setuid the process no
    // longer has the right to change them.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(writer) != 0 || ::setuid(writer) != 0)) ::_exit(2);
    // Each call uses a new database object and releases it on return. A refused open and a refused
    // write both count as false, since either may be the answer for a protected file.
    auto write = [&](double value) {
      ComPtr<IDatabase> database = databaseRoot_->CreateDatabase();
      database->SetOption(0);
      if (database->Open(U(file)) != VARIANT_TRUE) return false;
      ComPtr<IQuery> query = database->GetQueries()->Item(0);
      return query && query->WriteRecord(*Variant::I4(7).Get(), *Variant::String(u"Value").Get(),
                                         *Variant::R8(value).Get(), *Missing().Get()) == VARIANT_TRUE;
    };
    if (write(1.5)) ::_exit(3);  // the file is write-protected
    if (::chmod(file.c_str(), 0644) != 0) ::_exit(4);
    // Allows up to 200 * 50 ms, about ten seconds, for the library to give up its read-only
    // connection; the first success ends the wait.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (write(2.5)) ::_exit(0);
      ::usleep(50000);
    }
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no other user, 3: written while protected, 5: never written";
  // Read back in the parent through a connection of its own. The value must be 2.5, from after the
  // mode change, and not the 1.5 tried before it.
  gisstore::DatabaseFile db(file, "");
  EXPECT_EQ(db.ReadRows(*db.FindQuery("Objects"), Value{int64_t{7}}).rows.at(0).at(1), Value{2.5});
}

TEST_F(DatabaseLibraryTest, QueriesFindAndItem) {
  auto queries = database_->GetQueries();
  EXPECT_EQ(queries->Count(), 1);
  // Positions count from 0, so with one query 1 is already past the end. A position outside the
  // range gives a null pointer and no exception.
  EXPECT_FALSE(queries->Item(1));
  EXPECT_FALSE(queries->Item(-1));
  // Preset to the opposite of the expected answer, so that a Find that leaves it untouched fails
  // the test. The second Find starts from the VARIANT_FALSE left by the first.
  VARIANT_BOOL found = VARIANT_TRUE;
  EXPECT_FALSE(queries->Find(0, u"Nope", &found));
  EXPECT_EQ(found, VARIANT_FALSE);
  auto objects = queries->Find(0, u"Objects", &found);
  ASSERT_TRUE(objects);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(objects->GetName(), u"Objects");
  auto fields = objects->GetStructure()->GetFields();
  ASSERT_EQ(fields->Count(), 4);
  EXPECT_EQ(fields->Item(1)->GetName(), u"Value");
  EXPECT_EQ(fields->Item(1)->GetCaption(), u"Value caption");
  EXPECT_FALSE(fields->Item(4));
}

TEST_F(DatabaseLibraryTest, OpenFailsCleanlyAndOnDemand) {
  auto missing = databaseRoot_->CreateDatabase();
  // Open reports a missing file by its return value and the last error, whereas GetQueries on a
  // database that is not open throws.
  EXPECT_EQ(missing->Open(U((home_ / "nothing.sqlite").string())), VARIANT_FALSE);
  EXPECT_NE(missing->GetLastErrorCode(), 0);
  EXPECT_THROW(missing->GetQueries(), qiro::com::ComError);

  Export<QiroGisTest_FailNextFn>(DatabaseLibrary(), "QbTest_FailNext")("Open", 1, S_OK);
  auto refused = databaseRoot_->CreateDatabase();
  EXPECT_EQ(refused->Open(U(layerPath_)), VARIANT_FALSE);
  EXPECT_NE(refused->GetLastErrorCode(), 0);
}

// The library keeps a database's connection for its path; a file moved away
// no longer opens by that path, and a file put in its place is the one written.
TEST_F(DatabaseLibraryTest, ADatabaseMovedAwayOrReplacedOpensAsThePathNamesItNow) {
  gisstore::LayerFile layer(layerPath_);
  const fs::path file = layer.DatabaseFilePath(*layer.DatabaseById(1));
  const fs::path moved = file.string() + ".moved";
  // This write makes sure the library has already worked with the file under this path before the
  // file is moved.
  ASSERT_EQ(Write(7, u"Value", Variant::R8(1.5), Missing()), VARIANT_TRUE);
  query_.Reset();
  database_.Reset();
  // Stores into the fixture's members because Write goes through query_. The `write` lambda below
  // releases both again, so each round starts with a fresh open.
  auto open = [&] {
    database_ = databaseRoot_->CreateDatabase();
    database_->SetOption(0);
    return database_->Open(U(file.string())) == VARIANT_TRUE;
  };
  auto write = [&](double value) {
    query_ = database_->GetQueries()->Item(0);
    const bool ok = Write(7, u"Value", Variant::R8(value), Missing()) == VARIANT_TRUE;
    query_.Reset();
    database_.Reset();
    return ok;
  };
  // Opens the path anew through the store classes and so sees the file that has the name now,
  // whatever file the library's connection is attached to.
  auto valueIn = [](const fs::path& path) {
    gisstore::DatabaseFile db(path.string(), "");
    return db.ReadRows(*db.FindQuery("Objects"), Value{int64_t{7}}).rows.at(0).at(1);
  };

  // An open connection follows the file and not its name, so one kept from before would still work
  // here; the open must fail all the same.
  fs::rename(file, moved);
  EXPECT_FALSE(open());
  fs::rename(moved, file);
  ASSERT_TRUE(open());
  EXPECT_TRUE(write(2.5));
  EXPECT_EQ(valueIn(file), Value{2.5});

  fs::create_directories(home_ / "other");
  // The rename below relies on this layer's database having the same file name as the one it
  // replaces.
  const fs::path other = MakeLayer(home_ / "other" / "site.qlayer");
  // The path now names a different file, while a connection kept from before would still be
  // attached to the replaced one. A write through it could succeed and yet be lost, which is why
  // the value is read back by path.
  fs::rename(fs::path(other).parent_path() / file.filename(), file);  // over the file in use
  ASSERT_TRUE(open());
  EXPECT_TRUE(write(3.5));
  EXPECT_EQ(valueIn(file), Value{3.5});
}

// A server database opens with a login that the account list accepts as it
// is at that moment, however often the same login opened it before.
TEST_F(DatabaseLibraryTest, ServerDatabasesFollowTheAccountListAsItIsNow) {
  MakeLayer(home_ / "servers/plant/site.qlayer");
  gisstore::LayerFile layer((home_ / "servers/plant/site.qlayer").string());
  // The host "plant" already stands for the folder servers/plant, so the server path needs just
  // the file name after it.
  const std::string file = fs::path(layer.DatabaseFilePath(*layer.DatabaseById(1))).filename().string();
  auto open = [&](const std::string& password) {
    auto db = databaseRoot_->CreateDatabase();
    return db->Open(U("qiro://op:" + password + "@plant/" + file));
  };
  AddAccountLine(gisstore::MakePasswordAccountLine("op", "old"));
  EXPECT_EQ(open("old"), VARIANT_TRUE);
  // Opened twice so that the library has every chance to remember the login; the same password
  // must still be refused after the list changes.
  EXPECT_EQ(open("old"), VARIANT_TRUE);
  EXPECT_EQ(open("wrong"), VARIANT_FALSE);

  // Truncating removes the old line, which would otherwise still admit the old password, because
  // any matching line is enough. The temporary stream closes at the end of the statement, so the
  // list is complete before the next open.
  std::ofstream(home_ / "accounts", std::ios::trunc) << gisstore::MakePasswordAccountLine("op", "new") << "\n";
  EXPECT_EQ(open("old"), VARIANT_FALSE);
  EXPECT_EQ(open("new"), VARIANT_TRUE);
}

// The history table as the administrator's dialog builds it, then a history
// row as the service appends it (field captions, VT_NULL for the number).
TEST_F(DatabaseLibraryTest, HistoryTableCreationThenAppend) {
  auto layer = gisRoot_->OpenLayer(U(layerPath_));
  auto databases = layer->GetDatabases();
  LONG id = databases->Add(u"History");
  ASSERT_GE(id, 1);
  auto database = databases->ItemById(id)->GetDatabase();
  ASSERT_TRUE(database);
  auto definition = databaseRoot_->CreateTableDefinition();
  definition->AddField(u"Id", 14, 0, 0, VARIANT_TRUE);
  for (auto name : {u"Sys", u"TagId", u"TagIdIndex"}) definition->AddField(name, 3, 0, 0, VARIANT_FALSE);
  definition->AddField(u"TagReal", 6, 0, 0, VARIANT_FALSE);
  definition->AddField(u"TagString", 1, 100, 0, VARIANT_FALSE);
  definition->AddField(u"TagTimeStamp", 11, 0, 0, VARIANT_FALSE);
  definition->AddField(u"TagQuality", 3, 0, 0, VARIANT_FALSE);
  definition->AddField(u"TagInfo", 1, 10, 0, VARIANT_FALSE);

  // A second interface of the same object: the folder and data source set through it apply to
  // `database`.
  auto location = database.As<IDatabaseLocation>();
  ASSERT_TRUE(location);
  EXPECT_GE(location->GetVersion(), 258);
  location->SetFolder(u"Arch");
  location->SetDataSource(u"Main");
  database->AttachLayer(layer.Get());
  ComPtr<ITable> table;
  // "Arch\\HistoryData" means the folder Arch and the table HistoryData. The table ends up in
  // tables.sqlite inside that folder of the data source Main, so the table name does not appear in
  // the file path checked below.
  ASSERT_EQ(database->CreateTable(*Variant::String(u"Main").Get(), u"Arch\\HistoryData", definition.Get(), -1, &table),
            VARIANT_TRUE)
      << text::Utf16ToUtf8(database->GetLastErrorText());
  EXPECT_TRUE(fs::exists(home_ / "sources/Main/Arch/tables.sqlite"));

  auto query = database->GetQueries()->Add(1, u"HistoryQuery");
  ASSERT_TRUE(query);
  auto structure = query->GetStructure();
  auto entry = structure->GetTables()->Add(table.Get(), -1);
  ASSERT_TRUE(entry);
  // The query takes the fields in the order of the definition, with Id first and as the key. Later
  // positions depend on this: field 4 is TagReal.
  for (LONG i = 0; i < definition->Count(); ++i) {
    auto name = Variant::String(definition->GetFieldName(i));
    structure->AddField(entry.Get(), *name.Get());
    if (i == 0) structure->SetKeyField(entry.Get(), *name.Get());
  }
  EXPECT_EQ(database->Finish(0), VARIANT_TRUE);
  // The objects used for the set-up are let go before the file is opened the way the service does
  // it.
  database.Reset();
  query.Reset();
  structure.Reset();
  entry.Reset();

  // What the service does for a history row.
  auto history = databaseRoot_->CreateDatabase();
  history->SetOption(0);
  ASSERT_EQ(history->Open(databases->ItemById(id)->GetPath()), VARIANT_TRUE);
  VARIANT_BOOL found = VARIANT_FALSE;
  auto append = history->GetQueries()->Find(0, u"HistoryQuery", &found);
  ASSERT_TRUE(append);
  auto captions = append->GetStructure()->GetFields()->Item(4)->GetCaption();
  EXPECT_EQ(captions, u"TagReal");
  DATE stamp = *qiro::com::DateFromParts({2026, 12, 16, 8, 0, 0});
  // Six values in the order of the six names passed to AppendRecord. Id, TagIdIndex and TagQuality
  // are left out on purpose.
  auto row = Array({Variant::I4(7), Variant::I4(3), Typed(VT_NULL, [](VARIANT&) {}), Variant::String(u"on"),
                    Typed(VT_DATE, [&](VARIANT& v) { v.date = stamp; }), Variant::String(u"")});
  auto count = Typed(VT_INT, [](VARIANT& v) { v.intVal = 6; });
  EXPECT_EQ(append->AppendRecord(*Variant::String(u"Sys\nTagId\nTagReal\nTagString\nTagTimeStamp\nTagInfo").Get(),
                                 *row.Get(), *count.Get()),
            VARIANT_TRUE)
      << text::Utf16ToUtf8(history->GetLastErrorText());

  // The query's table lies in a data source outside the database file, so the reader is given the
  // sources folder as well.
  gisstore::DatabaseFile file(text::Utf16ToUtf8(layer->GetDatabases()->ItemById(id)->GetPath()),
                              (home_ / "sources").string());
  auto rows = file.ReadRows(*file.FindQuery("HistoryQuery"));
  ASSERT_EQ(rows.rows.size(), 1u);
  // Id was not sent and is filled in as 1. TagIdIndex and TagQuality are NULL because they were
  // left out, TagReal because VT_NULL was sent, while the empty TagInfo stays an empty text and
  // does not turn into NULL.
  EXPECT_EQ(rows.rows[0], (std::vector<Value>{int64_t{1}, int64_t{7}, int64_t{3}, std::monostate{}, std::monostate{},
                                              std::string("on"), std::string("2026-12-16 08:00:00"), std::monostate{},
                                              std::string("")}));
}

TEST_F(DatabaseLibraryTest, TableCreationRefusesBadNamesAndSources) {
  auto definition = databaseRoot_->CreateTableDefinition();
  definition->AddField(u"Id", 14, 0, 0, VARIANT_TRUE);
  definition->AddField(u"", 3, 0, 0, VARIANT_FALSE);  // an emptied grid cell
  ComPtr<ITable> table;
  EXPECT_EQ(database_->CreateTable(*Variant::String(u"").Get(), u"T", definition.Get(), -1, &table), VARIANT_FALSE);
  EXPECT_FALSE(table);
  EXPECT_NE(database_->GetLastErrorCode(), 0);

  // This definition has no bad field, so the refusals below must come from the source or the table
  // name.
  auto good = databaseRoot_->CreateTableDefinition();
  good->AddField(u"Id", 14, 0, 0, VARIANT_TRUE);
  // In turn: a source that climbs out of the folder, a table folder that does so, an absolute path
  // as source, and a quote inside the table name.
  for (auto [source, name] : {std::pair{u"..", u"T"}, {u"Main", u"..\\T"}, {u"/etc", u"T"}, {u"Main", u"x\"y"}})
    EXPECT_EQ(database_->CreateTable(*Variant::String(source).Get(), name, good.Get(), -1, &table), VARIANT_FALSE)
        << text::Utf16ToUtf8(name);
  EXPECT_FALSE(fs::exists(home_ / "T"));
}

TEST_F(DatabaseLibraryTest, ChooserListsLocalAndServerSources) {
  fs::create_directories(home_ / "sources/Archive");
  fs::create_directories(home_ / "servers/plant/sources/Remote");
  auto chooser = databaseRoot_->CreateDataSourceChooser();
  EXPECT_TRUE(chooser->GetWindow());
  chooser->Fill();
  chooser->ListLocalSources(0);
  // Archive is made above and Main comes from the fixture. They are listed by name, so Main has
  // index 1, and nothing is selected until an index is set.
  ASSERT_EQ(chooser->GetCount(), 2);
  EXPECT_EQ(chooser->GetItem(0), u"Archive");
  EXPECT_EQ(chooser->GetSelection(), u"");
  chooser->SetSelectedIndex(1);
  EXPECT_EQ(chooser->GetSelection(), u"Main");

  chooser->Fill();
  chooser->ListServerSources(u"qiro://plant/site.qlayer");
  // A count of 1 also shows that the local sources listed before are gone after the second Fill.
  ASSERT_EQ(chooser->GetCount(), 1);
  EXPECT_EQ(chooser->GetItem(0), u"Remote");
  // A host of ".." would lead out of the servers folder, so the call throws and does not return an
  // empty list.
  EXPECT_THROW(chooser->ListServerSources(u"qiro://../x"), qiro::com::ComError);
}

}  // namespace
}  // namespace qiro::gistest
