// The write pass against the SQLite stand-ins: 10 000 and 100 000 marked
// tags, each bound to the value, date/time and status fields of its own
// record, written by the service's pass (open layer, database, query, write,
// release per binding), beside plain SQLite updates of the same rows with one
// prepared statement in the same write-ahead-log mode: one commit per row, as
// in the pass, and all rows in one transaction. All report records per
// second; the ratio to the per-row commits is the pass's overhead.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "service/model/Layers.h"
#include "service/model/TagValueStore.h"
#include "service/writer/WritePass.h"
#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"

namespace {

namespace fs = std::filesystem;
using namespace qiro;
using namespace qiro::service;

constexpr int kRecords = 100000;

// A layer with kRecords objects, made once per process.
struct Site {
  fs::path folder;
  std::string layer;
  std::string database;

  Site() {
    folder = fs::temp_directory_path() / ("qiro-write-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    setenv("QIRO_GIS_HOME", folder.c_str(), 1);
    layer = (folder / "bench.qlayer").string();
    gisstore::LayerFile::Create(layer);
    gisstore::LayerFile file(layer);
    auto info = file.AddDatabase("Objects");
    database = file.DatabaseFilePath(info);
    gisstore::DatabaseFile db(database, "");
    auto table = db.CreateTable("", "Objects",
                                {{"Sys", gisstore::kFieldInt32, 0, true},
                                 {"Value", gisstore::kFieldDouble},
                                 {"Stamp", gisstore::kFieldDateTime},
                                 {"Status", gisstore::kFieldInt32}});
    auto q = db.AddQuery("Objects");
    db.SetQueryTable(q.id, table);
    for (const char* f : {"Sys", "Value", "Stamp", "Status"}) db.AddQueryField(q.id, f);
    db.SetKeyField(q.id, "Sys");
    db.db().Exec("BEGIN");
    auto insert = db.db().Prepare("INSERT INTO Objects(Sys) VALUES(?1)");
    for (int64_t sys = 1; sys <= kRecords; ++sys) {
      insert.Bind(1, sys).Run();
      insert.Reset();
    }
    db.db().Exec("COMMIT");
  }
  ~Site() { fs::remove_all(folder); }
};

Site& TheSite() {
  static Site site;
  return site;
}

// The service side: the layer list, the libraries and `records` tags.
struct Service {
  std::vector<LayerRecord> layers;
  ServerList servers;
  TagStore store;
  GisMapLibrary map{MapLibraryLoader()};
  GisDatabaseLibrary databases{DatabaseLibraryLoader()};
  LogSink log = [](std::u16string_view, bool) {};
  WriteContext context{layers, map, databases, store, log};

  const int records;

  explicit Service(int count) : records(count) {
    LayerRecord layer;
    layer.path = text::Utf8ToUtf16(TheSite().layer);
    AddLayer(layers, layer);
    layers[0].OpenLayer(map, log);
    auto server = std::make_unique<UaServerRecord>();
    server->OPCID = 1;
    for (int sys = 1; sys <= records; ++sys) {
      TagConfig tag;
      tag.TagId = sys;
      LayerBinding b;
      b.LayerID = 1;
      b.QiroID = sys;
      b.BaseID = 1;
      b.FieldName = u"Value";
      b.FieldNameDT = u"Stamp";
      b.FieldNameST = u"Status";
      tag.bindings.push_back(b);
      server->MergeTag(text::Utf8ToUtf16(std::to_string(sys)), tag);
    }
    servers.push_back(std::move(server));
    for (auto& [key, tag] : servers[0]->tags) RegisterTag(store, *servers[0], tag, log, &key);
  }
  ~Service() {
    store.values.clear();
    layers.clear();
    map.Release();
    databases.Release();
  }
  void MarkAll(double value) {
    FILETIME now{};
    win32::GetSystemTimeAsFileTime(&now);
    for (int id = 1; id <= records; ++id) {
      VARIANT v;
      v.vt = VT_R8;
      v.dblVal = value + id;
      StoreTagValue(store, id, &v, 0xC0, now);
    }
  }
};

void BM_WritePass(benchmark::State& state) {
  Service service(static_cast<int>(state.range(0)));
  double round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    service.MarkAll(round++);
    state.ResumeTiming();
    WritePendingValues(service.context);
  }
  int64_t left = 0;
  for (const auto& r : service.store.values) left += r.updated;
  if (left) state.SkipWithError("records were left marked");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Plain SQLite on the same file and in the same mode as the stand-in.
void PlainSqliteUpdates(benchmark::State& state, bool oneTransaction) {
  const int records = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheSite().database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE Objects SET Value = ?1, Stamp = ?2, Status = ?3 WHERE Sys = ?4", -1, &update, nullptr);
  double round = 0;
  for (auto _ : state) {
    ++round;
    if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int sys = 1; sys <= records; ++sys) {
      sqlite3_bind_double(update, 1, round + sys);
      sqlite3_bind_text(update, 2, "2024-03-05 14:07:09", -1, SQLITE_STATIC);
      sqlite3_bind_int(update, 3, 0xC0);
      sqlite3_bind_int(update, 4, sys);
      if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(update);
    }
    if (oneTransaction && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError(sqlite3_errmsg(db));
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_PlainSqliteRowCommits(benchmark::State& state) { PlainSqliteUpdates(state, false); }
void BM_PlainSqliteOneTransaction(benchmark::State& state) { PlainSqliteUpdates(state, true); }

}  // namespace

BENCHMARK(BM_WritePass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainSqliteRowCommits)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainSqliteOneTransaction)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

BENCHMARK_MAIN();
