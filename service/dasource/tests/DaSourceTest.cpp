// The OPC DA source against a stand-in bridge library that records every
// call: binding, connecting, data changes, synchronous reads, upkeep and the
// end of a record's connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/helpers/LibraryLoader.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "platform/win32/TestSupport.h"
#include "service/ServiceObject.h"
#include "service/dasource/DaBridge.h"
#include "service/dasource/DaSource.h"
#include "service/dasource/DaSourceSeams.h"
#include "service/dasource/tests/FakeBridge.h"
#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

using fakeda::FakeBridge;
using Lines = std::vector<std::string>;

FakeBridge& Fake() { return fakeda::State(); }

// The kind has to be set, since ReadDaTagSync passes over tags of another kind.
TagConfig Tag(ReadMode subscriptionType, int32_t refreshRate = 1000) {
  TagConfig tag;
  tag.kind = kTagKindDa;
  tag.SubscriptionType = subscriptionType;
  tag.RefreshRate = refreshRate;
  return tag;
}

class DaSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed time zone and the virtual clock make the log's date, and with it the file name in
    // TakeLog(), the same on each machine.
    setenv("TZ", "UTC0", 1);
    win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
    Fake().Reset();
    svc_.log.LogUse = 1;
    svc_.log.logBasePath = text::Utf8ToUtf16((root_.path() / "QiroOPCService").string());
    g_service = &svc_;
  }
  void TearDown() override {
    // Destroying a connected record calls the bridge to drop its slot, so the records go while
    // `bridge_` still exists.
    svc_.model.servers.clear();
    g_service = nullptr;
    CloseLog(svc_.log);
    win32::test::UseRealClock();
  }

  // A DA record with its tags registered (TagIDs in key order).
  DaServerRecord& AddRecord(std::vector<std::pair<std::u16string, TagConfig>> tags) {
    auto record = std::make_unique<DaServerRecord>();
    // Numbers the records from 1 by their place in the list, so a test with one record finds
    // "OPCID: 1" in its log lines.
    record->OPCID = int32_t(svc_.model.servers.size()) + 1;
    record->Host = u"plant-b";
    record->Domain = u"PLANT";
    record->UserName = u"opc";
    record->Password = u"s3cret";
    record->ProgID = u"Qiro.SimDA.1";
    record->OPCDADEVICE = 1;
    for (auto& [key, tag] : tags) record->tags.emplace(key, std::move(tag));
    // The record stays at its place on the heap when the pointer moves into the list, so this
    // reference remains valid for the caller.
    DaServerRecord& r = *record;
    svc_.model.servers.push_back(std::move(record));
    for (auto& [key, tag] : r.tags) RegisterTag(svc_.model.tags, r, tag, [](auto, bool) {});
    return r;
  }

  // Log lines since the last call, without time and program name.
  Lines TakeLog() {
    FlushLog(svc_.log);
    const std::string all = testing::ReadFileBytes(root_.path() / "QiroOPCService_05032024.log");
    Lines lines;
    // A log line ends with a space, a carriage return and a line feed, hence the step of 3 past
    // the match. Text after the last such ending is left out.
    for (size_t at = 0, end; (end = all.find(" \r\n", at)) != std::string::npos; at = end + 3) {
      const std::string line = all.substr(at, end - at);
      const size_t text = line.find(" opcsvc: ");
      // 9 is the length of " opcsvc: ". A line without that mark is kept whole, so unexpected
      // output still shows up in a comparison.
      lines.push_back(text == std::string::npos ? line : line.substr(text + 9));
    }
    // The whole file is read each time and the lines already handed out are skipped. The min()
    // keeps the start within the list if the file holds fewer lines than before.
    Lines fresh(lines.begin() + std::min(seen_, lines.size()), lines.end());
    seen_ = lines.size();
    return fresh;
  }

  // For registered TagIDs: the result of the lookup is dereferenced without a check.
  TagValueRecord& Value(int32_t tagId) { return *svc_.model.tags.FindRecord(tagId); }

  testing::TempFolder root_;
  // The library's name is the one thing that differs from the bridge that the service uses by
  // default.
  DaBridge bridge_{u"qirofakeda.dll"};
  ServiceObject svc_;
  SourceParts source_ = svc_.sourceParts();
  size_t seen_ = 0;
};

// ---- binding -------------------------------------------------------------------

TEST_F(DaSourceTest, AMissingLibraryIsLookedForOnceAndEveryCallCountsAsFailed) {
  int loads = 0;
  // The loader passed in still does the real loading; it just counts how often the bridge asks for
  // the library.
  DaBridge bridge(u"qironosuchbridge.dll", [&](std::u16string_view name) {
    ++loads;
    return LoadModuleLibrary(name);
  });
  DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}, {u"B", Tag(kPollAsync)}});
  r.tags.at(u"B").daItemHandle = 7;  // as if added before; the record has no slot

  // Each tick tries to connect and logs its failure with HostID -1, but the library is looked for
  // in the first tick alone. That gives three log lines and one load.
  for (int tick = 0; tick < 3; ++tick) KeepDaServerConnected(source_, bridge, r);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(bridge.state(), DaBridge::kFailed);
  EXPECT_EQ(r.daServerSlot, -1);
  const std::string line200 = "200: OPCID: 1: Host \"plant-b\": HostID: -1";
  EXPECT_EQ(TakeLog(), (Lines{line200, line200, line200}));

  r.daServerSlot = 3;  // a read of a tag that looks connected still fails
  ReadDaTagSync(source_, bridge, r, u"B", r.tags.at(u"B"));
  EXPECT_EQ(TakeLog(), (Lines{"207: OPCID: 1: TagID: 2: Error"}));
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(Fake().calls.empty());
}

TEST_F(DaSourceTest, ALibraryWithoutAllExportsIsUnloadedAndNotTriedAgain) {
  int loads = 0;
  DaBridge bridge(u"qirofakedapartial.dll", [&](std::u16string_view name) {
    ++loads;
    return LoadModuleLibrary(name);
  });
  EXPECT_FALSE(bridge.Bind());
  EXPECT_EQ(bridge.state(), DaBridge::kFailed);
  // Shows that the library was really let go, and not just marked as failed while it stayed in the
  // process.
  EXPECT_EQ(win32::GetModuleHandleW(u"qirofakedapartial.dll"), nullptr) << "still loaded";
  EXPECT_FALSE(bridge.Bind());
  EXPECT_EQ(loads, 1);

  // The failure is remembered by the one bridge object. Another object with a complete library
  // still binds.
  EXPECT_TRUE(bridge_.Bind());
  EXPECT_EQ(bridge_.state(), DaBridge::kBound);
}

// ---- connecting ----------------------------------------------------------------

TEST_F(DaSourceTest, ConnectAddsEachTagByItsSubscriptionType) {
  // An array is subscribed as one item under its own TagID and with its own rate. The two elements
  // have the rate 1000 and must not lead to calls of their own.
  TagConfig array = Tag(kSubscribe, 250);
  array.isArray = true;
  array.elements.resize(2, Tag(kSubscribe));
  for (TagConfig& e : array.elements) e.kind = kTagKindDaElem;
  DaServerRecord& r = AddRecord({{u"Plant.A", Tag(kSubscribe, 500)},
                                 {u"Plant.B", Tag(kPollAsync)},
                                 {u"Plant.C", Tag(kPollSync)},
                                 {u"Plant.D", std::move(array)}});
  ConnectDaServer(source_, bridge_, r);

  // Keys are in order, so Plant.A to Plant.D have the TagIDs 1 to 4, which are passed on as client
  // handles. Plant.C has none of the calls, as its mode is kPollSync. The 0 after
  // opcConnectToServer is the host's result, and the 5 is the server's.
  EXPECT_EQ(Fake().calls, (Lines{"opcConnectToHost(0, plant-b, PLANT, opc, 6 chars)",
                                 "opcConnectToServer(0, Qiro.SimDA.1, 1)", "opcSubscribeItem(5, Plant.A, 1, 500)",
                                 "opcAddSyncItem(5, Plant.B, 2)", "opcSubscribeItem(5, Plant.D, 4, 250)"}));
  // The record's address travels as the user pointer, and a data change finds its record through
  // it.
  EXPECT_EQ(Fake().user, &r);
  EXPECT_EQ(r.daServerSlot, 5);
  EXPECT_EQ(r.tags.at(u"Plant.B").daItemHandle, 40);
  EXPECT_EQ(r.tags.at(u"Plant.C").daItemHandle, -1);
  EXPECT_EQ(TakeLog(), (Lines{"200: OPCID: 1: Host \"plant-b\": HostID: 0",
                              "201: OPCID: 1: HostID 0: ProgID: \"Qiro.SimDA.1\": SessionID: 5",
                              "203: OPCID: 1: TagID: 1", "202: OPCID: 1: TagID: 2", "203: OPCID: 1: TagID: 4"}));

  // Connecting again first drops the old connection.
  Fake().calls.clear();
  ConnectDaServer(source_, bridge_, r);
  ASSERT_FALSE(Fake().calls.empty());
  EXPECT_EQ(Fake().calls.front(), "opcDisconnectServer(5)");
  EXPECT_EQ(r.tags.at(u"Plant.B").daItemHandle, 41);
}

TEST_F(DaSourceTest, AFailedHostOrServerLeavesTheRecordWithoutASlot) {
  struct Case {
    int32_t host, server;
    Lines log;
  };
  // First the host fails, so the server must not be tried at all. Then host 2 works and the server
  // fails, which leaves two log lines and no items added.
  const Case cases[] = {
      {-1, 5, {"200: OPCID: 1: Host \"plant-b\": HostID: -1"}},
      {2,
       -1,
       {"200: OPCID: 1: Host \"plant-b\": HostID: 2",
        "201: OPCID: 1: HostID 2: ProgID: \"Qiro.SimDA.1\": SessionID: -1"}},
  };
  DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}, {u"B", Tag(kPollAsync)}});
  for (const Case& c : cases) {
    // The reset has to come first, because it would also undo the results set in the next lines.
    Fake().Reset();
    Fake().hostResult = c.host;
    Fake().serverResult = c.server;
    ConnectDaServer(source_, bridge_, r);
    EXPECT_EQ(r.daServerSlot, -1);
    const Lines log = TakeLog();
    EXPECT_EQ(log, c.log);
    // The password must not appear in the log, in the failed cases in particular, where the
    // connection's details are logged.
    for (const std::string& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_TRUE(Fake().CallsOf("opcSubscribeItem").empty());
    EXPECT_TRUE(Fake().CallsOf("opcAddSyncItem").empty());
    EXPECT_EQ(Fake().CallsOf("opcConnectToServer").size(), c.host < 0 ? 0u : 1u);
  }
}

// ---- data changes ----------------------------------------------------------------

struct Change {
  std::vector<uint32_t> handles;
  std::vector<VARIANT> values;
  std::vector<uint16_t> qualities;
  std::vector<FILETIME> times;
  DataChangeArgs args{};

  // `time` becomes the low half of the time stamp; the high half is 0.
  void Add(uint32_t handle, VARIANT value, uint16_t quality, uint32_t time) {
    handles.push_back(handle);
    values.push_back(value);
    qualities.push_back(quality);
    times.push_back(FILETIME{time, 0});
  }
  // The result points into this object's vectors. Call it after the last Add(), since growing a
  // vector can move its data, and keep the object alive while the callback runs.
  DataChangeArgs* Args() {
    args.count = uint32_t(handles.size());
    args.clientHandles = handles.data();
    args.values = values.data();
    args.qualities = qualities.data();
    args.timeStamps = times.data();
    return &args;
  }
};

VARIANT I4(int32_t v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// Only the type is changed over a zero integer, so the value owns no memory and needs no clearing,
// even with a type that doesn't exist.
VARIANT OfType(VARTYPE vt) {
  VARIANT x = I4(0);
  x.vt = vt;
  return x;
}

// Sends three items in one call with an odd one in the middle. VT_ERROR is a valid type and is
// stored like any other; the unknown type fails, yet the third item must still arrive.
TEST_F(DaSourceTest, OneBadItemOfADataChangeSparesTheOthers) {
  constexpr VARTYPE kNoSuchType = 0x7FF;
  struct Case {
    VARTYPE middle;
    bool middleStored;
  };
  for (const Case c : {Case{VT_ERROR, true}, Case{kNoSuchType, false}}) {
    SCOPED_TRACE(c.middle);
    // The loop builds its record anew for each case. The handles 1, 2 and 3 below fit only if the
    // TagIDs start again from 1.
    svc_.model.ClearServers();
    svc_.model.tags = TagStore();  // TagIDs from 1 again
    DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}, {u"B", Tag(kSubscribe)}, {u"C", Tag(kSubscribe)}});
    ConnectDaServer(source_, bridge_, r);
    // Drops the lines from connecting, so that the comparison below sees those of the data change
    // alone.
    TakeLog();

    Change change;
    change.Add(1, I4(11), 0xC0, 100);
    change.Add(2, OfType(c.middle), 0x18, 200);
    change.Add(3, I4(33), 0x40, 300);
    Fake().callback(change.Args(), Fake().user);

    EXPECT_EQ(Value(1).value->lVal, 11);
    EXPECT_EQ(Value(1).quality, 0xC0u);
    EXPECT_EQ(Value(1).timeStamp.dwLowDateTime, 100u);
    EXPECT_EQ(Value(2).updated, c.middleStored);
    EXPECT_EQ(Value(3).value->lVal, 33);
    EXPECT_EQ(Value(3).quality, 0x40u);
    EXPECT_EQ(Value(3).timeStamp.dwLowDateTime, 300u);

    // An item's 204 line is written before its value is stored, so the bad item has one too. Its
    // failure adds the bare error text and then a 204 line with that text, and both stand before
    // the line of TagID 3.
    Lines expected{"204: OPCID: 1: TagID: 1", "204: OPCID: 1: TagID: 2"};
    if (!c.middleStored) {
      const std::string error = text::Utf16ToUtf8(com::ComError(DISP_E_BADVARTYPE).ErrorMessage());
      expected.push_back(error);
      expected.push_back("204: OPCID: 1: " + error);
    }
    expected.push_back("204: OPCID: 1: TagID: 3");
    EXPECT_EQ(TakeLog(), expected);
  }
}

TEST_F(DaSourceTest, DataChangesWithoutArgumentsOrForUnknownTagsStoreNothing) {
  DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}});
  ConnectDaServer(source_, bridge_, r);
  TakeLog();
  Change change;
  change.Add(1, I4(5), 0xC0, 1);
  // Three incomplete calls in turn: no arguments, no record, and a missing values array. Each must
  // return without storing or logging anything.
  Fake().callback(nullptr, &r);
  Fake().callback(change.Args(), nullptr);
  DataChangeArgs holes = *change.Args();
  holes.values = nullptr;
  Fake().callback(&holes, &r);
  EXPECT_FALSE(Value(1).updated);
  EXPECT_TRUE(TakeLog().empty());

  // A complete call for a TagID that isn't registered: the 204 line is still written, because it
  // comes before the store, but no record changes.
  Change stranger;
  stranger.Add(99, I4(5), 0xC0, 1);
  Fake().callback(stranger.Args(), &r);
  EXPECT_EQ(TakeLog(), (Lines{"204: OPCID: 1: TagID: 99"}));
  EXPECT_FALSE(Value(1).updated);
}

TEST_F(DaSourceTest, AValueArrivingWhileTheServerIsBeingConnectedIsStored) {
  DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}, {u"B", Tag(kSubscribe)}});
  // Runs inside opcSubscribeItem, before that call returns, as a server may send a first value at
  // once. Handle 1 brings the value 10 and handle 2 brings 20.
  Fake().onSubscribe = [](const std::u16string&, int32_t handle) {
    Change change;
    change.Add(uint32_t(handle), I4(handle * 10), 0xC0, 7);
    Fake().callback(change.Args(), Fake().user);
  };
  {
    // As the loop does: timer 5 holds the data lock while it connects.
    std::lock_guard<std::recursive_mutex> lock(svc_.DataLock);
    ConnectDaServer(source_, bridge_, r);
  }
  EXPECT_EQ(Value(1).value->lVal, 10);
  EXPECT_EQ(Value(2).value->lVal, 20);
  // Each 204 line stands before the 203 line of the same tag: the value arrived before the
  // subscribing call had returned and could be logged.
  EXPECT_EQ(TakeLog(),
            (Lines{"200: OPCID: 1: Host \"plant-b\": HostID: 0",
                   "201: OPCID: 1: HostID 0: ProgID: \"Qiro.SimDA.1\": SessionID: 5", "204: OPCID: 1: TagID: 1",
                   "203: OPCID: 1: TagID: 1", "204: OPCID: 1: TagID: 2", "203: OPCID: 1: TagID: 2"}));
}

// ---- synchronous reads -----------------------------------------------------------

TEST_F(DaSourceTest, OnlyConnectedOpcDaTagsWithASyncItemAreRead) {
  struct Case {
    const char* what;
    TagKind kind;
    ReadMode subscriptionType;
    int32_t handle, slot;
  };
  // Each row spoils something that a read needs: the OPC DA kind, a mode that isn't subscribed, a
  // sync handle, or a slot. The fields are set by hand, without a connection, so any recorded call
  // would come from the read.
  const Case guards[] = {
      {"OPC UA tag", kTagKindUa, kPollAsync, 40, 5},
      {"subscribed tag", kTagKindDa, kSubscribe, 40, 5},
      {"no sync item", kTagKindDa, kPollSync, -1, 5},
      {"no slot", kTagKindDa, kPollAsync, 40, -1},
  };
  DaServerRecord& r = AddRecord({{u"A", Tag(kPollAsync)}});
  TagConfig& tag = r.tags.at(u"A");
  for (const Case& c : guards) {
    SCOPED_TRACE(c.what);
    tag.kind = c.kind;
    tag.SubscriptionType = c.subscriptionType;
    tag.daItemHandle = c.handle;
    r.daServerSlot = c.slot;
    ReadDaTagSync(source_, bridge_, r, u"A", tag);
    EXPECT_TRUE(Fake().calls.empty());
    EXPECT_TRUE(TakeLog().empty());
  }
  // The slots were made up, so the record must not end with one, or its destruction would
  // disconnect a session that was never opened.
  r.daServerSlot = -1;
}

TEST_F(DaSourceTest, ASyncReadStoresTheValueOrLogsWhyNot) {
  DaServerRecord& r = AddRecord({{u"A", Tag(kPollAsync)}, {u"B", Tag(kPollSync)}});
  ConnectDaServer(source_, bridge_, r);
  TagConfig& a = r.tags.at(u"A");
  TakeLog();

  // The first read succeeds. The value, the quality and the high half of the time stamp differ
  // from zero, so each check below proves that the field was copied.
  Fake().readValue = 42;
  Fake().readQuality = 0x44;
  Fake().readTime = FILETIME{9, 1};
  ReadDaTagSync(source_, bridge_, r, u"A", a);
  // The read uses the slot and the sync handle from connecting, not the TagID.
  EXPECT_EQ(Fake().CallsOf("opcReadItemValue"), (Lines{"opcReadItemValue(5, 40)"}));
  EXPECT_EQ(Value(1).value->lVal, 42);
  EXPECT_EQ(Value(1).quality, 0x44u);
  EXPECT_EQ(Value(1).timeStamp.dwHighDateTime, 1u);
  EXPECT_EQ(TakeLog(), (Lines{"207: OPCID: 1: TagID: 1"}));

  // Result 0 means that the bridge read nothing, and the log says just "Error". In the second case
  // the read works but the value has an unknown type, so the line carries the error's text and
  // code.
  Fake().readResult = 0;
  ReadDaTagSync(source_, bridge_, r, u"A", a);
  Fake().readResult = 1;
  Fake().readVt = 0x7FF;
  ReadDaTagSync(source_, bridge_, r, u"A", a);
  const std::string error = text::Utf16ToUtf8(com::ComError(DISP_E_BADVARTYPE).ErrorMessage());
  EXPECT_EQ(TakeLog(), (Lines{"207: OPCID: 1: TagID: 1: Error",
                              "207: OPCID: 1: TagID: 1: " + error + ": Error code: 0x80020008"}));
  // Neither failed read may touch the stored value, which is still the 42 of the first one.
  EXPECT_EQ(Value(1).value->lVal, 42);

  // A SubscriptionType 2 tag gets no sync item, so it is never read.
  ReadDaTagSync(source_, bridge_, r, u"B", r.tags.at(u"B"));
  // The three reads are all of tag A; the call for tag B adds none.
  EXPECT_EQ(Fake().CallsOf("opcReadItemValue").size(), 3u);
}

// ---- upkeep and the end of a connection ----------------------------------------

TEST_F(DaSourceTest, UpkeepReconnectsAServerThatIsNotRunning) {
  DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}, {u"B", Tag(kPollAsync)}});
  KeepDaServerConnected(source_, bridge_, r);  // no slot yet: connect
  EXPECT_EQ(r.daServerSlot, 5);
  // Four lines: host, server, the subscribed tag and the sync item.
  EXPECT_EQ(TakeLog().size(), 4u);

  Fake().calls.clear();
  KeepDaServerConnected(source_, bridge_, r);
  // While the server runs, upkeep costs one status call. It must not connect again or write to the
  // log on each round.
  EXPECT_EQ(Fake().calls, (Lines{"opcGetServerStatus(5)"}));
  EXPECT_TRUE(TakeLog().empty());

  Fake().calls.clear();
  Fake().statusResult = 6;  // communication fault
  // Another slot than the first 5, so that the calls below show which session each of them belongs
  // to.
  Fake().serverResult = 8;
  KeepDaServerConnected(source_, bridge_, r);
  // The old slot 5 is dropped before anything new is opened. After that the whole connection is
  // made again, with both tags added to slot 8, since items of the old session are gone with it.
  EXPECT_EQ(
      Fake().calls,
      (Lines{"opcGetServerStatus(5)", "opcDisconnectServer(5)", "opcConnectToHost(0, plant-b, PLANT, opc, 6 chars)",
             "opcConnectToServer(0, Qiro.SimDA.1, 1)", "opcSubscribeItem(8, A, 1, 1000)", "opcAddSyncItem(8, B, 2)"}));
  EXPECT_EQ(r.daServerSlot, 8);
  EXPECT_EQ(TakeLog(), (Lines{"200: OPCID: 1: Host \"plant-b\": HostID: 0",
                              "201: OPCID: 1: HostID 0: ProgID: \"Qiro.SimDA.1\": SessionID: 8",
                              "203: OPCID: 1: TagID: 1", "202: OPCID: 1: TagID: 2"}));
}

TEST_F(DaSourceTest, DestroyingARecordDisconnectsItsSlotWhileTheBridgeIsBound) {
  AddRecord({{u"A", Tag(kSubscribe)}});
  AddRecord({{u"B", Tag(kSubscribe)}});
  // The two records get different slots, so the disconnect call tells which of them was destroyed.
  Fake().serverResult = 3;
  ConnectDaServer(source_, bridge_, *svc_.model.servers[0]->AsDa());
  Fake().serverResult = 4;
  ConnectDaServer(source_, bridge_, *svc_.model.servers[1]->AsDa());

  Fake().calls.clear();
  // Erasing the pointer destroys the first record, which drops slot 3 by itself. The second
  // record's slot 4 must stay connected.
  svc_.model.servers.erase(svc_.model.servers.begin());
  EXPECT_EQ(Fake().calls, (Lines{"opcDisconnectServer(3)"}));

  Fake().calls.clear();
  // With the library unloaded there is nothing left to call. The second record still has its slot,
  // and its destruction must pass without a call.
  bridge_.Unload();
  svc_.model.servers.clear();
  EXPECT_TRUE(Fake().calls.empty());
}

// ---- the service's seams -----------------------------------------------------------

TEST_F(DaSourceTest, SeamsAttachTheDebugLogAndDisconnectEverythingAtTheEnd) {
  // Fills the service's function table, so that the calls below take the same way as in the
  // service and reach `bridge_` from there.
  InstallDaSourceSeams(svc_.seams, bridge_);
  DaServerRecord& r = AddRecord({{u"A", Tag(kSubscribe)}});
  svc_.seams.connectDaServer(svc_, r);
  svc_.seams.attachDaBridgeLog(svc_);
  EXPECT_EQ(Fake().logPrefix, "qdadll:");
  ASSERT_NE(Fake().logCallback, nullptr);
  TakeLog();
  // The text is logged as it comes, without a second prefix, and the null context does no harm.
  Fake().logCallback(u"qdadll: group added", nullptr);
  EXPECT_EQ(TakeLog(), (Lines{"qdadll: group added"}));

  Fake().calls.clear();
  // One call ends all sessions. The record's slot is set to -1 with it, so clearing the records
  // afterwards adds no opcDisconnectServer.
  svc_.seams.disconnectDaServers(svc_);
  EXPECT_EQ(r.daServerSlot, -1);
  svc_.model.servers.clear();
  EXPECT_EQ(Fake().calls, (Lines{"opcDisconnectServers()"}));
  svc_.seams.unloadDaBridge(svc_);
  // Unloading on purpose returns the bridge to its first state, not to kFailed, which would rule
  // out another attempt.
  EXPECT_EQ(bridge_.state(), DaBridge::kNotTried);
}

}  // namespace
}  // namespace qiro::service
