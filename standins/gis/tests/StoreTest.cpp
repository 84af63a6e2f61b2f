// Storage of the GIS stand-ins: SQL safety, records by key, server paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/FileWatch.h"
#include "standins/gis/store/LayerFile.h"
#include "standins/gis/store/Names.h"
#include "standins/gis/store/Places.h"

using namespace qiro::gisstore;
namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    path_ =
        fs::temp_directory_path() / ("qiro-gis-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A database with table Objects(Sys key, Value, Stamp, Status) and query
// "Objects" keyed on Sys, captions "Value caption" etc.
class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseFile::Create(dir_ / "db.sqlite", "Plant");
    db_ = std::make_unique<DatabaseFile>(dir_ / "db.sqlite", dir_ / "sources");
    auto table = db_->CreateTable("", "Objects",
                                  {{"Sys", kFieldInt32, 0, true},
                                   {"Value", kFieldDouble, 0, false},
                                   {"Label", kFieldText, 40, false},
                                   {"Status", kFieldInt32, 0, false}});
    auto q = db_->AddQuery("Objects");
    db_->SetQueryTable(q.id, table);
    db_->AddQueryField(q.id, "Sys");
    db_->AddQueryField(q.id, "Value", "Значение");
    db_->AddQueryField(q.id, "Label", "Label caption");
    db_->AddQueryField(q.id, "Status");
    db_->SetKeyField(q.id, "Sys");
    query_ = *db_->FindQuery("Objects");
    db_->AppendRecord(query_, {"Sys", "Value", "Label", "Status"}, {int64_t{7}, 1.5, std::string("a"), int64_t{0}});
  }

  std::vector<Value> Row(int64_t key) {
    auto rows = db_->ReadRows(query_, Value{key});
    return rows.rows.empty() ? std::vector<Value>{} : rows.rows[0];
  }

  TempDir dir_;
  std::unique_ptr<DatabaseFile> db_;
  QueryInfo query_;
};

StoreCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const StoreError& e) {
    return e.code();
  }
  return StoreCode{0};
}

}  // namespace

TEST_F(DatabaseFixture, WriteRecordUpdatesByKeyAllOrNothing) {
  db_->WriteRecord(query_, int64_t{7}, {"Value", "Label"}, {42.25, std::string("текст")});
  EXPECT_EQ(Row(7), (std::vector<Value>{int64_t{7}, 42.25, std::string("текст"), int64_t{0}}));

  // Missing key, unknown field, mismatched counts: an error, the row unchanged.
  auto before = Row(7);
  EXPECT_EQ(CodeOf([&] { db_->WriteRecord(query_, int64_t{8}, {"Value"}, {1.0}); }), StoreCode::NotFound);
  EXPECT_EQ(CodeOf([&] { db_->WriteRecord(query_, int64_t{7}, {"Value", "Nope"}, {1.0, 2.0}); }), StoreCode::NotFound);
  EXPECT_EQ(CodeOf([&] { db_->WriteRecord(query_, int64_t{7}, {"Value"}, {}); }), StoreCode::BadValue);
  // Captions are not field names for WriteRecord.
  EXPECT_EQ(CodeOf([&] { db_->WriteRecord(query_, int64_t{7}, {"Значение"}, {1.0}); }), StoreCode::NotFound);
  EXPECT_EQ(Row(7), before);
}

TEST_F(DatabaseFixture, AppendRecordAcceptsCaptionsAndNull) {
  db_->AppendRecord(query_, {"Sys", "Значение", "Label caption"}, {int64_t{9}, std::monostate{}, std::string("x")});
  EXPECT_EQ(Row(9), (std::vector<Value>{int64_t{9}, std::monostate{}, std::string("x"), std::monostate{}}));
}

TEST_F(DatabaseFixture, HostileIdentifiersFailCleanlyAndValuesStayLiteral) {
  const std::string hostile = "a\"; DROP TABLE Objects;--";
  EXPECT_EQ(CodeOf([&] { db_->WriteRecord(query_, int64_t{7}, {hostile}, {1.0}); }), StoreCode::NotFound);
  EXPECT_EQ(CodeOf([&] { db_->AppendRecord(query_, {hostile}, {1.0}); }), StoreCode::NotFound);
  EXPECT_EQ(CodeOf([&] { db_->CreateTable("", hostile, {{"x", kFieldInt32}}); }), StoreCode::BadName);
  EXPECT_EQ(CodeOf([&] { db_->CreateTable("", "T2", {{hostile, kFieldInt32}}); }), StoreCode::BadName);
  EXPECT_EQ(CodeOf([&] { db_->AddQuery(hostile); }), StoreCode::BadName);
  // A hostile value is stored as text.
  db_->WriteRecord(query_, int64_t{7}, {"Label"}, {hostile});
  EXPECT_EQ(Row(7)[2], Value{hostile});
  EXPECT_EQ(db_->ReadRows(query_).rows.size(), 1u);
}

TEST_F(DatabaseFixture, DataSourcesStayInsideTheirFolder) {
  for (std::string source : {"..", "../x", "/etc", "a/b", "a\\b"})
    EXPECT_EQ(CodeOf([&] { db_->CreateTable(source, "T", {{"x", kFieldInt32}}); }), StoreCode::BadName) << source;
  for (std::string table : {"..\\T", "\\T", "a\\..\\T", "a\\\\T"})
    EXPECT_EQ(CodeOf([&] { db_->CreateTable("Main", table, {{"x", kFieldInt32}}); }), StoreCode::BadName) << table;

  // A table in a data source folder is reached through its query.
  auto ref = db_->CreateTable("Main", "Arch\\History", {{"Id", kFieldKey, 0, true}, {"V", kFieldDouble}});
  EXPECT_TRUE(fs::exists(dir_.path() / "sources/Main/Arch/tables.sqlite"));
  auto q = db_->AddQuery("Hist");
  db_->SetQueryTable(q.id, ref);
  db_->AddQueryField(q.id, "Id");
  db_->AddQueryField(q.id, "V");
  db_->SetKeyField(q.id, "Id");
  auto hist = *db_->FindQuery("hist");
  db_->AppendRecord(hist, {"V"}, {2.5});
  db_->AppendRecord(hist, {"V"}, {3.5});
  auto rows = db_->ReadRows(hist);
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[1], (std::vector<Value>{int64_t{2}, 3.5}));
}

// A kept connection answers from what it read before; what another
// connection commits afterwards is seen all the same.
TEST_F(DatabaseFixture, AKeptConnectionSeesWhatAnotherConnectionCommitted) {
  ASSERT_EQ(db_->QueryAt(0)->name, "Objects");
  EXPECT_FALSE(db_->QueryAt(1));
  {
    DatabaseFile other(dir_ / "db.sqlite", dir_ / "sources");
    auto table = other.CreateTable("", "Gauges", {{"Sys", kFieldInt32, 0, true}, {"Reading", kFieldDouble}});
    auto q = other.AddQuery("Gauges");
    other.SetQueryTable(q.id, table);
    other.AddQueryField(q.id, "Sys");
    other.AddQueryField(q.id, "Reading");
    other.SetKeyField(q.id, "Sys");
    other.AppendRecord(*other.FindQuery("Gauges"), {"Sys"}, {int64_t{3}});
    // A field added to the table and the query the kept connection has written through.
    other.db().Exec("ALTER TABLE Objects ADD COLUMN Note TEXT");
    other.AddQueryField(query_.id, "Note");
  }
  ASSERT_TRUE(db_->QueryAt(1));
  EXPECT_EQ(db_->QueryAt(1)->name, "Gauges");
  auto gauges = db_->FindQuery("gauges");
  ASSERT_TRUE(gauges);
  db_->WriteRecord(*gauges, int64_t{3}, {"Reading"}, {4.5});
  EXPECT_EQ(db_->ReadRows(*gauges).rows.at(0), (std::vector<Value>{int64_t{3}, 4.5}));
  db_->WriteRecord(query_, int64_t{7}, {"Note"}, {std::string("seen")});
  EXPECT_EQ(Row(7).at(4), Value{std::string("seen")});
}

// A record write keeps its statement between writes; a key field or table
// changed by another connection in between is what the next write goes by.
TEST_F(DatabaseFixture, ARecordWriteFollowsAQueryChangedElsewhereSinceTheLastWrite) {
  db_->WriteRecord(query_, int64_t{7}, {"Value"}, {2.0});
  DatabaseFile(dir_ / "db.sqlite", dir_ / "sources").SetKeyField(query_.id, "Status");
  db_->WriteRecord(query_, int64_t{0}, {"Value"}, {3.0});  // record 7 has status 0
  EXPECT_EQ(Row(7).at(1), Value{3.0});
  EXPECT_EQ(CodeOf([&] { db_->WriteRecord(query_, int64_t{7}, {"Value"}, {4.0}); }), StoreCode::NotFound);

  {
    DatabaseFile other(dir_ / "db.sqlite", dir_ / "sources");
    other.CreateTable("", "Gauges", {{"Status", kFieldInt32, 0, true}, {"Value", kFieldDouble}});
    other.db().Exec("INSERT INTO Gauges(Status) VALUES(0)");
    // As a person would point the query at another table with the tool.
    other.db().Exec("UPDATE qb_queries SET table_name = 'Gauges' WHERE name = 'Objects'");
  }
  db_->WriteRecord(query_, int64_t{0}, {"Value"}, {5.0});
  EXPECT_EQ(Row(7).at(1), Value{3.0});
  auto gauges = db_->db().Prepare("SELECT Value FROM Gauges WHERE Status = 0");
  ASSERT_TRUE(gauges.Step());
  EXPECT_EQ(gauges.Column(0), Value{5.0});
}

// Every committed record write survives a process that is killed at once:
// the write-ahead log is in the file system before the write returns.
TEST_F(DatabaseFixture, CommittedWritesSurviveAKilledProcess) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DatabaseFile db(dir_ / "db.sqlite", dir_ / "sources");
    const auto q = *db.FindQuery("Objects");
    for (int64_t sys = 100; sys < 400; ++sys) db.AppendRecord(q, {"Sys", "Value"}, {sys, 0.5});
    for (int64_t sys = 100; sys < 400; ++sys) db.WriteRecord(q, sys, {"Value"}, {double(sys)});
    (void)!::write(ready[1], "x", 1);
    ::pause();  // killed here, with its connection still open
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);

  DatabaseFile after(dir_ / "db.sqlite", dir_ / "sources");
  auto check = after.db().Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.ColumnText(0), "ok");
  auto rows = after.ReadRows(*after.FindQuery("Objects")).rows;
  ASSERT_EQ(rows.size(), 301u);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][1], Value{double(std::get<int64_t>(rows[i][0]))});
}

// A watch tells whether the path may name another file now; what leaves
// the file where it is (writes, commits, other files of the folder) does not
// count.
TEST(FileWatchTest, ChangesOfTheFileOrItsFolderAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder, const fs::path& file)> act;
    bool changed;
  } cases[] = {
      {"written", [](auto&, auto& file) { std::ofstream(file, std::ios::app) << "more"; }, false},
      {"committed to by a connection",
       [](auto&, auto& file) { Database(file.string(), Database::Mode::OpenExisting).Exec("CREATE TABLE t(x)"); },
       false},
      {"another file of the folder made and removed",
       [](auto& folder, auto&) {
         std::ofstream(folder / "other") << "x";
         fs::remove(folder / "other");
       },
       false},
      {"removed", [](auto&, auto& file) { fs::remove(file); }, true},
      {"replaced by a rename over it",
       [](auto& folder, auto& file) {
         std::ofstream(folder / "new") << "x";
         fs::rename(folder / "new", file);
       },
       true},
      {"moved away", [](auto& folder, auto& file) { fs::rename(file, folder / "away"); }, true},
      {"its folder moved", [](auto& folder, auto&) { fs::rename(folder, folder.string() + "-moved"); }, true},
      {"given a new mode", [](auto&, auto& file) { fs::permissions(file, fs::perms::owner_read); }, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir.path() / "layers";
    const fs::path file = folder / "site.sqlite";
    fs::create_directories(folder);
    Database(file.string(), Database::Mode::CreateIfMissing).Exec("CREATE TABLE s(x)");
    FileWatch watch(file.string());
    FileWatch second(file.string());  // the same file watched twice
    EXPECT_FALSE(watch.Changed()) << c.what;
    c.act(folder, file);
    EXPECT_EQ(watch.Changed(), c.changed) << c.what;
    EXPECT_EQ(second.Changed(), c.changed) << c.what;
    fs::remove_all(folder.string() + "-moved");
  }
  EXPECT_TRUE(FileWatch().Changed());
  EXPECT_TRUE(FileWatch("/nonexistent/folder/file").Changed());
}

TEST(LayerFileTest, ItemsDatabasesObjectsAndThemeLog) {
  TempDir dir;
  LayerFile::Create(dir / "site.qlayer");
  LayerFile layer(dir / "site.qlayer");

  EXPECT_FALSE(layer.ReadItem("_qv.opc"));
  layer.WriteItem("_qv.opc", std::string("\xEF\xBB\xBFQiroOPC\0x", 11));
  EXPECT_EQ(layer.ReadItem("_qv.opc"), std::string("\xEF\xBB\xBFQiroOPC\0x", 11));
  layer.WriteItem("empty", "");
  EXPECT_EQ(layer.ReadItem("empty"), std::string());

  auto first = layer.AddDatabase("Сеть");
  auto second = layer.AddDatabase("Archive");
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(DatabaseFile(layer.DatabaseFilePath(first), "").Name(), "Сеть");
  EXPECT_TRUE(layer.RemoveDatabase(first.id));
  EXPECT_FALSE(layer.RemoveDatabase(first.id));
  EXPECT_FALSE(fs::exists(layer.DatabaseFilePath(first)));
  EXPECT_EQ(layer.Databases().size(), 1u);
  EXPECT_EQ(layer.DatabaseById(second.id)->name, "Archive");
  EXPECT_FALSE(layer.DatabaseById(second.id + 1));
  auto third = LayerFile(dir / "site.qlayer").AddDatabase("Later");  // another connection
  EXPECT_EQ(layer.DatabaseById(third.id)->name, "Later");

  layer.PutObject(101, "Valve", 3);
  EXPECT_EQ(layer.ObjectById(101)->typeKey, "Valve");
  EXPECT_FALSE(layer.ObjectById(102));

  layer.LogThemeUpdate(101, second.id, "Objects", "Value");
  auto log = layer.ThemeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].objectId, 101);
  EXPECT_EQ(log[0].query, "Objects");
}

TEST(LayerFileTest, ADatabaseRemovedElsewhereIsGoneOnceTheListAged) {
  using namespace std::chrono_literals;
  TempDir dir;
  LayerFile::Create(dir / "site.qlayer");
  LayerFile layer(dir / "site.qlayer", 100ms);
  auto kept = layer.AddDatabase("Kept");
  auto gone = layer.AddDatabase("Gone");
  ASSERT_EQ(layer.DatabaseById(gone.id)->name, "Gone");
  ASSERT_TRUE(LayerFile(dir / "site.qlayer").RemoveDatabase(gone.id));  // another connection
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(layer.DatabaseById(gone.id));
  EXPECT_EQ(layer.DatabaseById(kept.id)->name, "Kept");
  // This connection's own removal counts at once.
  EXPECT_TRUE(layer.RemoveDatabase(kept.id));
  EXPECT_FALSE(layer.DatabaseById(kept.id));
}

TEST(ServerPathTest, LoginSplitsDeterministicallyAndNeverShows) {
  struct Case {
    std::string path, host, rest, user, password;
    bool os;
  } cases[] = {
      {"qiro://u:p@host/dir/a.qlayer", "host", "dir/a.qlayer", "u", "p", false},
      {"QIRO://u:p:q@r@host/a", "host", "a", "u", "p:q@r", false},
      {"qiro://u%3Ax:p%2Fq%40r%25s%41@host/a", "host", "a", "u:x", "p/q@r%s%41", false},
      {"qiro://:@host/a", "host", "a", "", "", false},
      {"qiro://$dembf$@host/a", "host", "a", "", "", true},
  };
  for (const auto& c : cases) {
    auto parsed = ParseServerPath(c.path);
    ASSERT_TRUE(parsed) << c.path;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->rest, c.rest);
    EXPECT_EQ(parsed->user, c.user);
    EXPECT_EQ(parsed->password, c.password);
    EXPECT_EQ(parsed->osLogin, c.os);
    EXPECT_EQ(PathForDisplay(c.path), "qiro://" + c.host + "/" + c.rest);
  }
  EXPECT_EQ(PathForDisplay("/srv/a.qlayer"), "/srv/a.qlayer");
  EXPECT_FALSE(ParseServerPath("qiro://u:p@/a"));
}

TEST(ServerPathTest, AccountsDecideAndPathsStayInsideTheServersFolder) {
  TempDir dir;
  Places places{dir.path().string()};
  {
    std::ofstream accounts(places.AccountsFile());
    accounts << MakePasswordAccountLine("op", "s3cret:@/") << "\n" << MakeOsAccountLine(CurrentOsUser()) << "\n";
  }
  std::ifstream stored(places.AccountsFile());
  std::string content((std::istreambuf_iterator<char>(stored)), {});
  EXPECT_EQ(content.find("s3cret"), std::string::npos);

  EXPECT_EQ(ResolveServerPath(places, "qiro://op:s3cret%3A%40%2F@plant/a.qlayer"),
            places.ServersRoot() + "/plant/a.qlayer");
  EXPECT_EQ(ResolveServerPath(places, "qiro://$dembf$@plant/a.qlayer"), places.ServersRoot() + "/plant/a.qlayer");
  for (std::string denied : {"qiro://op:wrong@plant/a", "qiro://other:s3cret@plant/a", "qiro://plant/a"}) {
    try {
      ResolveServerPath(places, denied);
      ADD_FAILURE() << "accepted " << PathForDisplay(denied);
    } catch (const StoreError& e) {
      EXPECT_EQ(e.code(), StoreCode::Denied);
      EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
  }
  EXPECT_EQ(CodeOf([&] { ResolveServerPath(places, "qiro://op:s3cret%3A%40%2F@plant/../../etc/passwd"); }),
            StoreCode::BadName);
  EXPECT_EQ(CodeOf([&] { ResolveServerPath(places, "qiro://op:s3cret%3A%40%2F@../a"); }), StoreCode::BadName);
}

// Lines that are no account admit nobody and stop no one: a hash cost out
// of bounds is not paid, a malformed line does not end the search.
TEST(ServerPathTest, DamagedAccountLinesAreSkipped) {
  const std::string good = MakePasswordAccountLine("op", "pw");
  const std::string salt = good.substr(good.size() - 64 - 1 - 32, 32);
  const std::string hash = good.substr(good.size() - 64);
  const struct {
    std::string line;
    bool account;
  } lines[] = {
      {good, true},
      {"op os", true},
      {"op pbkdf2-sha256 1000000 " + salt + " " + hash, true},
      {"op pbkdf2-sha256 0 " + salt + " " + hash, false},
      {"op pbkdf2-sha256 1000001 " + salt + " " + hash, false},
      {"op pbkdf2-sha256 2000000000 " + salt + " " + hash, false},
      {"op pbkdf2-sha256 -5 " + salt + " " + hash, false},
      {"op pbkdf2-sha256 20000 " + salt + " " + hash.substr(2), false},
      {"op pbkdf2-sha256 20000 zz " + hash, false},
      {"op pbkdf2-sha256 20000  " + hash, false},
      {good + " extra", false},
      {"op", false},
      {"op os extra", false},
      {"", false},
  };
  for (const auto& l : lines) EXPECT_EQ(ParseAccountLine(l.line).has_value(), l.account) << l.line;

  TempDir dir;
  Places places{dir.path().string()};
  {
    std::ofstream accounts(places.AccountsFile());
    for (size_t i = 3; i < std::size(lines); ++i) accounts << lines[i].line << "\n";
    accounts << good << "\n";
  }
  EXPECT_EQ(ResolveServerPath(places, "qiro://op:pw@plant/a"), places.ServersRoot() + "/plant/a");
}

TEST(NamesTest, AcceptableNames) {
  for (std::string ok : {"Sys", "TagTimeStamp", "_x1", "Значение"}) EXPECT_TRUE(IsAcceptableName(ok)) << ok;
  for (std::string bad :
       std::vector<std::string>{"", "1a", "a b", "a\"b", "a;b", "sqlite_master", "qb_queries", std::string(65, 'a')})
    EXPECT_FALSE(IsAcceptableName(bad)) << bad;
}
