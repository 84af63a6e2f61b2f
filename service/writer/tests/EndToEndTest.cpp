// The main job end to end: the real QiroOPCService in the foreground on a
// temporary platform root, the node-opcua plant server, and a layer on the
// SQLite stand-ins. Values of the plant appear in the layer's records and
// history table, resume after the server restarts, and are all written once
// a locked database can be written again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TestServer.h"
#include "service/model/tests/ModelTestSupport.h"
#include "service/tests/ProgramRunner.h"
#include "service/tests/TempFolder.h"
#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using gisstore::Value;
using namespace std::chrono_literals;
using testing::Eventually;

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Records: 1 a pump speed (changing every second), 2 a value that never
// changes (Plant.Int32, -7), 3 a text (Plant.String).
class EndToEndTest : public ::testing::Test {
 protected:
  // The plant must start first because MakeLayer writes its URL into the layer's document. The
  // variables are set before any service process starts. If an assertion fails here, GoogleTest
  // still runs TearDown, where StopService does nothing without a service.
  void SetUp() override {
    ASSERT_TRUE(plant_.start()) << plant_.error();
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("QIRO_GIS_HOME", (root_.path() / "gis").c_str(), 1);
    fs::create_directories(root_.path() / "gis");
    testing::CopyProgram(program_);
    MakeLayer();
    WriteServiceConfig();
  }
  void TearDown() override {
    StopService();
    unsetenv("QIRO_GIS_HOME");
    unsetenv("QIRO_ROOT");
  }

  // Builds the layer the service works on. The databases are added in the order Objects, History,
  // and the document at the end refers to them as BaseID 1 and BaseID 2, so a change of order must
  // be made in both places.
  void MakeLayer() {
    using namespace gisstore;
    fs::create_directories(layer_.parent_path());
    LayerFile::Create(layer_.string());
    LayerFile layer(layer_.string());
    auto objects = layer.AddDatabase("Objects");
    {
      DatabaseFile db(layer.DatabaseFilePath(objects), "");
      auto table = db.CreateTable("", "Objects",
                                  {{"Sys", kFieldInt32, 0, true},
                                   {"Value", kFieldText, 40},
                                   {"Stamp", kFieldDateTime},
                                   {"Status", kFieldInt32}});
      auto q = db.AddQuery("Objects");
      db.SetQueryTable(q.id, table);
      for (const char* f : {"Sys", "Value", "Stamp", "Status"}) db.AddQueryField(q.id, f);
      db.SetKeyField(q.id, "Sys");
      // Only the key is filled in. Value, Stamp and Status stay null, and Written() takes a null
      // Value to mean that the service has not written the record yet.
      for (int64_t sys = 1; sys <= 3; ++sys) db.AppendRecord(*db.FindQuery("Objects"), {"Sys"}, {sys});
    }
    auto history = layer.AddDatabase("History");
    {
      DatabaseFile db(layer.DatabaseFilePath(history), "");
      // This table has no column for a statistic's name, and the history section of the document
      // accordingly names none.
      auto table = db.CreateTable("", "HistoryData",
                                  {{"Id", kFieldKey, 0, true},
                                   {"Sys", kFieldInt32},
                                   {"TagId", kFieldInt32},
                                   {"TagReal", kFieldDouble},
                                   {"TagString", kFieldText, 100},
                                   {"TagTimeStamp", kFieldDateTime}});
      auto q = db.AddQuery("HistoryQuery");
      db.SetQueryTable(q.id, table);
      for (const char* f : {"Id", "Sys", "TagId", "TagReal", "TagString", "TagTimeStamp"}) db.AddQueryField(q.id, f);
      db.SetKeyField(q.id, "Id");
    }
    objectsFile_ = layer.DatabaseFilePath(objects);
    historyFile_ = layer.DatabaseFilePath(history);
    // One tag bound to the record whose key is `sys`. Because it names a date and a status field
    // besides the value, its writes are logged with the "Data: " piece that the lock test searches
    // for. The c_str() pointers refer to temporaries that live until the end of the full
    // expression, so they cannot be stored in variables first.
    auto tag = [&](int tagId, const char* node, int sys) {
      return test::Lines({"<OPCUATag>", ("TagId: " + std::to_string(tagId)).c_str(), "namespaceIndex: 1",
                          "identifierType: 3", ("identifierString: " + std::string(node)).c_str(), "RefreshRate: 500",
                          "SubscriptionType: 0", ("QiroID: " + std::to_string(sys)).c_str(), "BaseID: 1",
                          "QueryIndex: 0", "FieldName: Value", "FieldNameDT: Stamp", "FieldNameST: Status",
                          "</OPCUATag>"});
    };
    const std::string document =
        "\xEF\xBB\xBF" + test::Lines({"<QiroOPC>", "<OPCUAServer>", "<ConnectionParams>"}) +
        test::Lines({("ServerUrl: " + plant_.url()).c_str(), "</ConnectionParams>"}) + tag(1, "Site.Pump01.Speed", 1) +
        tag(2, "Plant.Int32", 2) + tag(3, "Plant.String", 3) +
        test::Lines({"</OPCUAServer>", "<OPCHistory>", "WriteHistory: 1", "BaseID: 2", "QueryName: HistoryQuery",
                     "FieldQiroID: Sys", "FieldTagID: TagId", "FieldTagReal: TagReal", "FieldTagString: TagString",
                     "FieldTagTimeStamp: TagTimeStamp", "</OPCHistory>", "</QiroOPC>"});
    layer.WriteItem("_qv.opc", document);
  }

  // The path lies under the temporary folder that QIRO_ROOT names, so it has to follow that root
  // if the layout changes.
  void WriteServiceConfig() {
    const fs::path data = root_.path() / "var/lib/Qiro/QiroOPCService";
    fs::create_directories(data);
    testing::WriteFileBytes(
        data / "QiroOPCService.cfg",
        test::Lines({"<OPC-Layers>", "<Layer>", ("Path: " + layer_.string()).c_str(), "</Layer>", "</OPC-Layers>",
                     "<OPC-Config>", "LogUse: 1", "DataWriteRate: 500", "</OPC-Config>"}));
  }

  // A failed assertion leaves only this helper, not the calling test, which then runs on into its
  // first wait.
  void StartService() {
    service_.emplace(program_ / "QiroOPCService", std::vector<std::string>{"/d"}, root_.path() / "service.err");
    ASSERT_GT(service_->pid(), 0);
  }
  // Called from TearDown, so each test also checks that the service ends with exit code 0 within
  // 30 seconds of SIGTERM. The reset makes a second call do nothing.
  void StopService() {
    if (!service_) return;
    kill(service_->pid(), SIGTERM);
    EXPECT_EQ(service_->Wait(30s), 0) << Log();
    service_.reset();
  }

  std::string Log() const { return testing::ReadProgramLogs(program_); }

  // The stored row of object `sys` (Sys, Value, Stamp, Status).
  std::vector<Value> Object(int64_t sys) {
    gisstore::DatabaseFile db(objectsFile_, "");
    // The database is opened anew at each call, so polling sees what the service has written
    // since. at(0) throws when the record is missing instead of reading past an empty result.
    return db.ReadRows(*db.FindQuery("Objects"), Value{sys}).rows.at(0);
  }
  bool Written(int64_t sys) { return !std::holds_alternative<std::monostate>(Object(sys)[1]); }
  std::vector<std::vector<Value>> History() {
    gisstore::DatabaseFile db(historyFile_, "");
    return db.ReadRows(*db.FindQuery("HistoryQuery")).rows;
  }
  // Column 1 is Sys; column 0 is the history table's own key.
  size_t HistoryOf(int64_t sys) {
    size_t n = 0;
    for (const auto& row : History()) n += row[1] == Value{sys};
    return n;
  }

  opcua::test::TestServer plant_{{"--site", "1"}};
  // root_ must stay above program_ and layer_, whose initializers use its path. Members are
  // destroyed in reverse order, so the service object goes before the folder.
  testing::TempFolder root_;
  fs::path program_ = root_.path() / "program";
  fs::path layer_ = root_.path() / "site/plant.qlayer";
  std::string objectsFile_, historyFile_;
  std::optional<testing::RunningProgram> service_;
};

// Record 1 shows that changing values keep flowing, which is why two history rows are awaited for
// it. Records 2 and 3 never change, so one write each is enough.
TEST_F(EndToEndTest, PlantValuesReachRecordsAndHistoryAndResumeAfterAServerRestart) {
  StartService();
  ASSERT_TRUE(Eventually([&] { return Written(1) && Written(2) && Written(3) && HistoryOf(1) >= 2; }, 60s)) << Log();
  // The Value column is a text field, so the integer -7 is read back as a string.
  EXPECT_EQ(Object(2)[1], Value(std::string("-7")));
  EXPECT_EQ(Object(3)[1], Value(std::string("Температура воды")));
  EXPECT_EQ(Object(2)[3], Value(int64_t{0}));  // the status code of a good value
  EXPECT_TRUE(std::holds_alternative<std::string>(Object(2)[2]));
  bool textRow = false;
  for (const auto& row : History())
    textRow |= row[1] == Value{int64_t{3}} && std::holds_alternative<std::monostate>(row[3]) &&
               row[4] == Value(std::string("Температура воды"));
  EXPECT_TRUE(textRow) << "a text value has no number in its history row";

  // The same port is used again because the layer's document holds the server's URL, port
  // included.
  const int port = plant_.port();
  plant_.stop();
  ASSERT_TRUE(plant_.start(port)) << plant_.error();
  // Counted after the restart. One further row could still come from a value received before the
  // stop and written late, so two are awaited.
  const size_t before = HistoryOf(1);
  EXPECT_TRUE(Eventually([&] { return HistoryOf(1) >= before + 2; }, 90s)) << Log();
}

// All three tags write into the Objects database. In a pass where all are pending, the first
// attempt finds it locked and the other 3 - 1 = 2 are skipped, which gives the "2 records left"
// line.
TEST_F(EndToEndTest, ValuesThatArriveWhileTheDatabaseIsLockedAreWrittenOnceItIsFree) {
  // The lock is taken before the service starts, so no value can be written ahead of it. In
  // SQLite, BEGIN IMMEDIATE keeps other writers out but still lets Written() read.
  auto lock = std::make_unique<gisstore::Database>(objectsFile_, gisstore::Database::Mode::OpenExisting);
  lock->Exec("BEGIN IMMEDIATE");  // holds the write lock: every record write waits and fails
  StartService();
  ASSERT_TRUE(Eventually([&] { return Log().find("DB: OK: Query: OK: Data: Error") != std::string::npos; }, 90s))
      << Log();
  // Each pass tries the locked database once and leaves the other records
  // for the next pass, so the loop goes on serving the server.
  ASSERT_TRUE(Eventually([&] { return Count(Log(), "Database locked: 2 records left for the next pass") >= 3; }, 60s))
      << Log();
  // One snapshot serves the checks below; reading the log again for each count would compare
  // different moments.
  const std::string log = Log();
  // A pass logs its failed write while it runs and its "Database locked" line only at its end. The
  // 1 allows for a pass that was between the two when the log was read.
  EXPECT_LE(Count(log, "Data: Error"), Count(log, "Database locked: ") + 1) << log;
  EXPECT_EQ(Count(log, "Inactivity"), 0u) << log;
  EXPECT_FALSE(Written(2));
  // History follows only a good record write, so a value that is still waiting has no row.
  EXPECT_EQ(HistoryOf(2), 0u);

  lock->Exec("ROLLBACK");
  lock.reset();
  // The value arrived once, while the database was locked: it stayed marked.
  EXPECT_TRUE(Eventually([&] { return Written(2) && Written(3) && HistoryOf(2) >= 1; }, 90s)) << Log();
  EXPECT_EQ(Object(2)[1], Value(std::string("-7")));
}

}  // namespace
}  // namespace qiro::service
