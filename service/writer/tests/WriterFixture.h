// A site for the writer tests on the GIS stand-ins: a layer whose database 1
// "Plant" has the query "Objects" over Objects(Sys key, Value, Stamp,
// Status, Label) with records 1 to 3, and whose database 2 "History" has the
// history query "HistoryQuery" over HistoryData; one OPC server record whose
// tags the tests register, and the writer's context over all of it.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/Clock.h"
#include "service/model/tests/ModelTestSupport.h"
#include "service/writer/WritePass.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::service::test {

namespace fs = std::filesystem;
using gisstore::Value;

// A complete binding to record `sys` of the fixture's site: layer 1, database 1 "Plant" and query
// 0, its "Objects". Tests that need a broken binding start from this one and change a part. Empty
// `dt` and `st` leave out the date and status fields.
inline LayerBinding Binding(int32_t sys, std::u16string field, std::u16string dt = {}, std::u16string st = {}) {
  LayerBinding b;
  b.LayerID = 1;
  b.QiroID = sys;
  b.BaseID = 1;
  b.QueryIndex = 0;
  b.FieldName = std::move(field);
  b.FieldNameDT = std::move(dt);
  b.FieldNameST = std::move(st);
  return b;
}

// `tagId` is the configured TagId, not the TagID that AddTag returns and the log lines show; 0
// keeps the tag from being written.
inline TagConfig Tag(int32_t tagId, std::vector<LayerBinding> bindings) {
  TagConfig tag;
  tag.TagId = tagId;
  tag.bindings = std::move(bindings);
  return tag;
}

// Tests call AddTag, Store and Pass in that order and then look at ObjectRow, HistoryRows, Lines
// or the marks in `store_`. The site is made of real files under the test's home directory, so
// results are read back from there and not from the writer's own objects.
class WriterTest : public gistest::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    // Dates are written in local time; with UTC they equal the stamps that Store sets.
    setenv("TZ", "UTC0", 1);
    tzset();
    site_ = home_ / "works.qlayer";
    // The files must exist before OpenLayers below opens the layer record that names them.
    MakeSite(site_.string());
    LayerRecord layer;
    layer.path = text::Utf8ToUtf16(site_.string());
    AddLayer(layers_, layer);
    server_->OPCID = 1;
    // Hands over ownership: `servers_` deletes the record, and `server_` stays as a plain pointer
    // to it.
    servers_.push_back(std::unique_ptr<OpcServerRecord>(server_));
    OpenLayers();
    // Lets repeated failures be folded across passes; a context that a test builds itself does not
    // get this.
    context_.failures = &failures_;  // as the service keeps them
  }
  void TearDown() override {
    store_.values.clear();
    // The layers were opened through the map library, so they are dropped before the libraries are
    // released.
    layers_.clear();
    mapLibrary_.Release();
    databaseLibrary_.Release();
    StandinTest::TearDown();
  }

  // Opens the layers as the main loop does before each pass.
  void OpenLayers() {
    // Logs into a temporary, so messages from opening do not mix with the lines a test checks.
    for (LayerRecord& layer : layers_) layer.OpenLayer(mapLibrary_, CapturedLog().Sink());
  }

  // Static and with a path of its own, so a test can build a second site elsewhere. The order of
  // the two AddDatabase calls matters: it makes "Plant" database 1 and "History" database 2, the
  // numbers the bindings and HistoryOn use.
  static void MakeSite(const std::string& path) {
    using namespace qiro::gisstore;
    LayerFile::Create(path);
    LayerFile layer(path);
    auto plant = layer.AddDatabase("Plant");
    {
      DatabaseFile db(layer.DatabaseFilePath(plant), "");
      auto table = db.CreateTable("", "Objects",
                                  {{"Sys", kFieldInt32, 0, true},
                                   {"Value", kFieldDouble},
                                   {"Stamp", kFieldDateTime},
                                   {"Status", kFieldInt32},
                                   {"Label", kFieldText, 40}});
      auto q = db.AddQuery("Objects");
      db.SetQueryTable(q.id, table);
      // This order fixes the columns of ObjectRow, where index 1 is Value.
      for (const char* f : {"Sys", "Value", "Stamp", "Status", "Label"}) db.AddQueryField(q.id, f);
      db.SetKeyField(q.id, "Sys");
      auto query = *db.FindQuery("Objects");
      // Only the key is filled, so a field that reads back empty was never written.
      for (int64_t sys = 1; sys <= 3; ++sys) db.AppendRecord(query, {"Sys"}, {sys});
    }
    auto history = layer.AddDatabase("History");
    DatabaseFile db(layer.DatabaseFilePath(history), "");
    auto table = db.CreateTable("", "HistoryData",
                                {{"Id", kFieldKey, 0, true},
                                 {"Sys", kFieldInt32},
                                 {"TagId", kFieldInt32},
                                 {"TagReal", kFieldDouble},
                                 {"TagString", kFieldText, 100},
                                 {"TagTimeStamp", kFieldDateTime},
                                 {"TagInfo", kFieldText, 10}});
    auto q = db.AddQuery("HistoryQuery");
    db.SetQueryTable(q.id, table);
    for (const char* f : {"Id", "Sys", "TagId", "TagReal", "TagString", "TagTimeStamp", "TagInfo"})
      db.AddQueryField(q.id, f);
    db.SetKeyField(q.id, "Id");
  }

  // Turns on history for the first layer, with database 2 as its target. With `withInfo` false the
  // info field keeps its default name setting.
  void HistoryOn(bool withInfo = true) {
    HistorySettings& h = layers_[0].history;
    h.WriteHistory = 1;
    h.BaseID = 2;
    h.QueryName = u"HistoryQuery";
    h.FieldQiroID = u"Sys";
    h.FieldTagID = u"TagId";
    h.FieldTagReal = u"TagReal";
    h.FieldTagString = u"TagString";
    h.FieldTagTimeStamp = u"TagTimeStamp";
    if (withInfo) h.FieldTagInfo = u"TagInfo";
  }

  // Registers the tag under `key`; its TagID.
  int32_t AddTag(const std::u16string& key, TagConfig tag) {
    server_->MergeTag(key, std::move(tag));
    // Registers the tag as the server keeps it after the merge, because `tag` has been moved from
    // and later changes through TagOf must reach the registered one.
    TagConfig& stored = server_->tags.at(key);
    RegisterTag(store_, *server_, stored, CapturedLog().Sink());
    return stored.TagID;
  }
  // Gives the registered tag itself, so a change to its bindings counts from the next pass on. An
  // unknown key throws.
  TagConfig& TagOf(const std::u16string& key) { return server_->tags.at(key); }

  // Stores `value` (taken over) with quality and a time stamp of
  // 2024-03-05 14:07:09.250 UTC.
  void Store(int32_t tagId, com::Variant value, uint32_t quality = 0xC0) {
    FILETIME stamp = win32::U64ToFileTime(133541212292500000ull);
    StoreTagValue(store_, tagId, value.Get(), quality, stamp);
  }

  void Pass() { WritePendingValues(context_); }

  // Opens the files anew on each call and so sees what was really saved. A key without a record
  // throws at `at(0)`.
  std::vector<Value> ObjectRow(int64_t sys) {
    using namespace qiro::gisstore;
    LayerFile layer(site_.string());
    DatabaseFile db(layer.DatabaseFilePath(*layer.DatabaseById(1)), "");
    return db.ReadRows(*db.FindQuery("Objects"), Value{sys}).rows.at(0);
  }
  std::vector<std::vector<Value>> HistoryRows() {
    using namespace qiro::gisstore;
    LayerFile layer(site_.string());
    DatabaseFile db(layer.DatabaseFilePath(*layer.DatabaseById(2)), "");
    return db.ReadRows(*db.FindQuery("HistoryQuery")).rows;
  }
  // Returns what was logged since the test last cleared `log_.lines`, not just the lines of the
  // last pass.
  std::vector<std::u16string> Lines() const { return log_.Texts(); }

  fs::path site_;
  std::vector<LayerRecord> layers_;
  ServerList servers_;
  OpcServerRecord* server_ = new UaServerRecord;
  TagStore store_;
  CapturedLog log_;
  GisMapLibrary mapLibrary_{MapLibraryLoader()};
  GisDatabaseLibrary databaseLibrary_{DatabaseLibraryLoader()};
  RepeatedFailures failures_;
  // Built from the members above, so it has to stay below them: members are initialised in the
  // order of declaration.
  WriteContext context_{layers_, mapLibrary_, databaseLibrary_, store_, log_.Sink()};
};

}  // namespace qiro::service::test
