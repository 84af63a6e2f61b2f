// The OPC DA path end to end inside one process: the real bridge library
// from the program folder, a simulated OPC DA server, and the value store.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/Activation.h"
#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "service/ServiceObject.h"
#include "service/dasource/DaBridge.h"
#include "service/dasource/DaSource.h"
#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"
#include "service/tests/TempFolder.h"
#include "standins/opcda-sim/Simulator.h"

namespace qiro::service {
namespace {

// Flow steps once in 500 ms, so an advance of 1000 ms covers two periods and is enough for a data
// change. Level and Temp have no pattern and keep their value until a test sets another.
constexpr const char* kConfig = R"({
  "spaces": {"plant": {"organisation": "hierarchical", "branches": [{"name": "Plant", "items": [
    {"name": "Flow", "type": "r8", "value": 1, "pattern": "ramp", "min": 0, "max": 100, "step": 1, "periodMs": 500},
    {"name": "Level", "type": "i4", "value": 5},
    {"name": "Temp", "type": "r8", "value": 20}]}]}},
  "servers": [{"progId": "Qiro.SimDA.Plant.1", "clsid": "{6C2A0D21-1B4F-4E66-8F32-4E9B7C5A1B01}",
               "space": "plant", "contexts": ["local"]}]
})";
// Must equal the progId in kConfig, since it is used both to connect and to address the server in
// SetValue and SetDead.
constexpr char16_t kProgId[] = u"Qiro.SimDA.Plant.1";

// Runs the service's model and log, the bridge and the simulator on one thread. Time moves when a
// test calls Advance(), so no test has to wait.
class DaSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In a single-threaded apartment, incoming calls are delivered through the message queue,
    // which is why the tests have to call Pump() to see data changes.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The fixed date also decides the log file's name that Log() reads: 5 March 2024 gives
    // 05032024, day first.
    win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
    sim().Load(opcdasim::ParseSimConfig(kConfig));
    svc_.log.LogUse = 1;
    svc_.log.logBasePath = text::Utf8ToUtf16((root_.path() / "QiroOPCService").string());
    g_service = &svc_;
  }
  void TearDown() override {
    // The order matters: the servers are disconnected while the bridge is still loaded, then the
    // records go, then the library. Pump() handles what is still queued, so that the count of live
    // objects below is final. CoUninitialize comes last, after everything that uses COM.
    DisconnectDaServers(svc_.model.servers, bridge_);
    svc_.model.servers.clear();
    bridge_.Unload();
    Pump();
    EXPECT_EQ(sim().LiveObjects(), 0) << "simulator objects left alive";
    sim().Unload();
    g_service = nullptr;
    CloseLog(svc_.log);
    win32::test::UseRealClock();
    CoUninitialize();
  }

  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }
  // Data changes of a local server arrive through the apartment's queue.
  static void Pump() {
    win32::MSG msg{};
    while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageW(&msg);
  }
  // Moving the simulator's time may only queue a data change; the pump delivers it, so the store
  // is up to date when this returns.
  void Advance(uint32_t ms) {
    sim().Advance(ms);
    Pump();
  }

  // Adds one server record with a tag for each of the three modes. TagIDs follow the key order:
  // Flow is 1, Level 2 and Temp 3, and the expected log lines rely on that.
  DaServerRecord& AddPlant() {
    auto record = std::make_unique<DaServerRecord>();
    record->OPCID = 1;
    record->ProgID = kProgId;
    const std::pair<const char16_t*, ReadMode> tags[] = {
        {u"Plant.Flow", kSubscribe}, {u"Plant.Level", kPollAsync}, {u"Plant.Temp", kPollSync}};
    for (const auto& [key, subscriptionType] : tags) {
      TagConfig tag;
      tag.SubscriptionType = subscriptionType;
      tag.RefreshRate = 500;
      record->tags.emplace(key, std::move(tag));
    }
    // The reference is taken before the pointer is moved into the list. It stays valid because the
    // move passes on ownership and leaves the record where it is on the heap.
    DaServerRecord& r = *record;
    svc_.model.servers.push_back(std::move(record));
    for (auto& [key, tag] : r.tags) RegisterTag(svc_.model.tags, r, tag, [](auto, bool) {});
    return r;
  }
  // The simulator keeps numbers as doubles, also for integers; the type field makes this a
  // four-byte integer.
  static opcdasim::SimValue I4(double v) {
    opcdasim::SimValue value;
    value.type = opcdasim::SimType::I4;
    value.numbers = {v};
    return value;
  }
  TagValueRecord& Value(DaServerRecord& r, const char16_t* key) {
    return *svc_.model.tags.FindRecord(r.tags.at(key).TagID);
  }
  // Offers each tag for reading, whatever its mode. ReadDaTagSync itself passes over those that
  // are not to be read, and the tests depend on that.
  void Poll(DaServerRecord& r) {
    for (auto& [key, tag] : r.tags) ReadDaTagSync(source_, bridge_, r, key, tag);
  }
  std::string Log() {
    // Without the flush, lines still held in memory would be missing from the file.
    FlushLog(svc_.log);
    return testing::ReadFileBytes(root_.path() / "QiroOPCService_05032024.log");
  }

  testing::TempFolder root_;
  // Declared before `svc_` and so destroyed after it: the bridge outlives any records the service
  // still holds.
  DaBridge bridge_;
  ServiceObject svc_;
  SourceParts source_ = svc_.sourceParts();
};

TEST_F(DaSimulatorTest, SubscribedAndPolledValuesReachTheStore) {
  DaServerRecord& r = AddPlant();
  ConnectDaServer(source_, bridge_, r);
  ASSERT_TRUE(bridge_.IsBound());
  ASSERT_GE(r.daServerSlot, 0);
  // Connecting gives the kPollAsync tag a handle for later reads, while the kPollSync tag keeps -1
  // and is passed over by Poll().
  EXPECT_GE(r.tags.at(u"Plant.Level").daItemHandle, 0);
  EXPECT_EQ(r.tags.at(u"Plant.Temp").daItemHandle, -1);

  Advance(1000);
  TagValueRecord& flow = Value(r, u"Plant.Flow");
  ASSERT_TRUE(flow.updated);
  EXPECT_EQ(flow.value->vt, VT_R8);
  EXPECT_EQ(flow.quality, 0xC0u);
  EXPECT_NE(flow.timeStamp.dwLowDateTime | flow.timeStamp.dwHighDateTime, 0u);

  // 77 differs from the configured 5, so the check below can't be met by the starting value.
  ASSERT_TRUE(sim().SetValue(kProgId, u"Plant.Level", I4(77)));
  Poll(r);
  TagValueRecord& level = Value(r, u"Plant.Level");
  ASSERT_TRUE(level.updated);
  EXPECT_EQ(level.value->vt, VT_I4);
  EXPECT_EQ(level.value->lVal, 77);
  EXPECT_FALSE(Value(r, u"Plant.Temp").updated) << "a SubscriptionType 2 tag is never read";

  const std::string log = Log();
  for (const char* line :
       {"200: OPCID: 1: Host \"\": HostID: 0", "201: OPCID: 1: HostID 0: ProgID: \"Qiro.SimDA.Plant.1\": SessionID: 0",
        "203: OPCID: 1: TagID: 1", "202: OPCID: 1: TagID: 2", "204: OPCID: 1: TagID: 1", "207: OPCID: 1: TagID: 2"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(DaSimulatorTest, AServerThatGoesDeadIsReconnectedAndValuesResume) {
  DaServerRecord& r = AddPlant();
  ConnectDaServer(source_, bridge_, r);
  ASSERT_GE(r.daServerSlot, 0);
  Advance(1000);
  KeepDaServerConnected(source_, bridge_, r);
  // The first upkeep call found the server running and must leave a valid slot behind.
  const int32_t firstSlot = r.daServerSlot;
  EXPECT_GE(firstSlot, 0) << "a running server stays connected";

  ASSERT_TRUE(sim().SetDead(kProgId, true));
  KeepDaServerConnected(source_, bridge_, r);  // status fails: dropped, and the reconnect fails too
  EXPECT_EQ(r.daServerSlot, -1);
  Poll(r);  // no slot: nothing is read

  ASSERT_TRUE(sim().SetDead(kProgId, false));
  KeepDaServerConnected(source_, bridge_, r);
  ASSERT_GE(r.daServerSlot, 0);

  TagValueRecord& flow = Value(r, u"Plant.Flow");
  // The record still holds the value from the first connection. Clearing the flag makes sure that
  // the check below sees a new data change.
  flow.updated = false;
  Advance(1000);
  EXPECT_TRUE(flow.updated) << "subscription resumed";
  ASSERT_TRUE(sim().SetValue(kProgId, u"Plant.Level", I4(9)));
  Poll(r);
  EXPECT_EQ(Value(r, u"Plant.Level").value->lVal, 9) << "sync item added again";
}

}  // namespace
}  // namespace qiro::service
