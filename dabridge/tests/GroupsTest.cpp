// Groups, items, synchronous reads and data changes.
#include <climits>

#include "dabridge/tests/BridgeTesting.h"
#include "platform/com/Memory.h"
#include "platform/win32/Clock.h"

namespace qiro::opcda::testing {
namespace {

// Drives the exported opc functions against the simulator and judges them by return codes, the COM
// calls the simulator recorded and the bridge's log lines. A test connects first, then subscribes
// or adds synchronous items, which creates groups, and then reads, refreshes or moves the clock.
// Simulator, clock, log and recorded changes are shared by the steps of a test, so a step clears
// what it is about to measure. Data changes come either inside an export or, when queued, at the
// next pump.
std::vector<opcdasim::CallRecord> AddGroupCalls() {
  return opcdasim::Simulator::Instance().Calls("IOPCServer::AddGroup");
}

// Halves round up: 1499 gives 1000 and 1500 gives 2000. Negative rates give 0. INT_MAX is
// 2147483647, whose nearest whole second, 2147484000, no longer fits an int32_t, so the largest
// one that fits is expected.
TEST_F(BridgeTest, RatesRoundToWholeSecondsWithoutOverflow) {
  struct Case {
    int32_t requested;
    const char* rate;
  };
  const Case cases[] = {
      {0, "0"},       {200, "0"},     {499, "0"},     {500, "1000"}, {1000, "1000"},         {1400, "1000"},
      {1499, "1000"}, {1500, "2000"}, {2499, "2000"}, {-5000, "0"},  {INT_MAX, "2147483000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    // Several cases round to the same rate. Without a fresh connection the second would share the
    // first one's group and no AddGroup would be recorded, and item A with id 1 would be a
    // duplicate.
    opcDisconnectServers();
    int32_t server = ConnectLocal();
    sim().ClearCalls();
    ASSERT_EQ(opcSubscribeItem(server, u"A", 1, c.requested), 0);
    ASSERT_EQ(AddGroupCalls().size(), 1u);
    EXPECT_EQ(AddGroupCalls()[0].Arg("rate"), c.rate);
  }
}

// Four items make three groups, because 1000 and 1400 both round to 1000. One counter numbers both
// kinds of group, so the first subscription group after SyncGroup1 is SubscribeGroup2.
TEST_F(BridgeTest, GroupsAreSharedByRoundedRateAndNamedInOrder) {
  int32_t server = ConnectLocal();
  // A synchronous item answers with its server handle, here 1, which later reads pass back. A
  // subscription answers 0 on success.
  ASSERT_EQ(opcAddSyncItem(server, u"B", 7), 1);
  ASSERT_EQ(opcSubscribeItem(server, u"A", 1, 1000), 0);
  ASSERT_EQ(opcSubscribeItem(server, u"X.x1", 2, 1400), 0);
  ASSERT_EQ(opcSubscribeItem(server, u"X.Y.y1", 3, 1500), 0);
  std::vector<opcdasim::CallRecord> calls = AddGroupCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Arg("name"), "SyncGroup1");
  EXPECT_EQ(calls[0].Arg("active"), "0");
  EXPECT_EQ(calls[0].Arg("rate"), "0");
  EXPECT_EQ(calls[1].Arg("name"), "SubscribeGroup2");
  EXPECT_EQ(calls[1].Arg("active"), "1");
  EXPECT_EQ(calls[1].Arg("hClientGroup"), "2");
  EXPECT_EQ(calls[1].Arg("lcid"), "0");
  EXPECT_EQ(calls[2].Arg("name"), "SubscribeGroup3");
  EXPECT_EQ(calls[2].Arg("rate"), "2000");

  // Duplicates: -2 even at another rate; one id may be both subscribed and sync.
  EXPECT_EQ(opcSubscribeItem(server, u"A", 1, 5000), -2);
  EXPECT_EQ(opcAddSyncItem(server, u"B", 7), -2);
  // The handle is 2 although three subscribed items were added in between: they do not use up
  // handles of the synchronous group.
  EXPECT_EQ(opcAddSyncItem(server, u"A", 8), 2);
}

TEST_F(BridgeTest, AddItemsRetriesPassingAnswersOnTheClock) {
  int32_t server = ConnectLocal();
  // The clock is read once and the elapsed times below add up over the whole test: 1000 ms after
  // the first part, 6000 after the second, and still 6000 at the end.
  const ULONGLONG start = win32::GetTickCount64();
  // S_FALSE is a success code, so a plain failure test would let it pass. After two such answers
  // the third try gets the simulator's real one.
  sim().AddFault({.method = "AddItems", .hr = S_FALSE, .times = 2});
  EXPECT_EQ(opcSubscribeItem(server, u"A", 1, 1000), 0);
  EXPECT_TRUE(Logged(u" Call AddItems failed: 0x1"));
  EXPECT_TRUE(Logged(u" Repeat call AddItems: 1"));
  EXPECT_TRUE(Logged(u" Repeat call AddItems: 2"));
  EXPECT_FALSE(Logged(u" Repeat call AddItems: 3"));
  EXPECT_EQ(win32::GetTickCount64() - start, 1000u) << "two waits of 500 ms";

  sim().ClearFaults();
  // Without a count the fault stays for every try. The first try and nine repeats make ten, each
  // followed by 500 ms, so 5000 ms are added to the 1000 from before.
  sim().AddFault({.method = "AddItems", .hr = S_FALSE});
  // The log starts afresh here, else the repeat lines of the part before could satisfy or break
  // the checks below.
  TakeLog();
  EXPECT_EQ(opcSubscribeItem(server, u"B", 2, 1000), -1);
  EXPECT_TRUE(Logged(u" Repeat call AddItems: 9"));
  EXPECT_FALSE(Logged(u" Repeat call AddItems: 10")) << "no repeat follows the tenth try";
  EXPECT_TRUE(Logged(u" AddItems error code: 0x80004005"));
  EXPECT_EQ(win32::GetTickCount64() - start, 6000u) << "the tenth try waits too";

  // A failure code goes to the handler.
  sim().ClearFaults();
  sim().AddFault({.method = "AddItems", .hr = E_OUTOFMEMORY, .times = 1});
  TakeLog();
  EXPECT_EQ(opcSubscribeItem(server, u"X.x1", 3, 1000), -1);
  // The error text is the last line but one. Its first 17 characters and its ending are compared,
  // which leaves the part between them free to differ.
  EXPECT_EQ(log_[log_.size() - 2].substr(0, 17), u" Try com_error: N");
  EXPECT_TRUE(log_[log_.size() - 2].ends_with(u"ErrorCode = 0x8007000E"));

  // An unknown item is not retried.
  TakeLog();
  EXPECT_EQ(opcSubscribeItem(server, u"Nothing", 4, 1000), -1);
  EXPECT_FALSE(Logged(u" Repeat call AddItems: 1")) << "an unknown item is not tried again";
  // 0xC0040007 is OPC_E_UNKNOWNITEMID, the item's own error rather than the result of the call.
  // The clock check below shows that no wait was spent on it.
  EXPECT_TRUE(Logged(u" AddItems error code: 0xC0040007"));
  EXPECT_EQ(win32::GetTickCount64() - start, 6000u);
}

TEST_F(BridgeTest, UnsupportedRateFailsAsyncGroupsAndRevisesTheSyncGroup) {
  int32_t server = ConnectLocal();
  // With a minimum of 250 the server cannot grant rate 0 and answers OPC_S_UNSUPPORTEDRATE,
  // 0x4000D. That is a success code, yet a subscription must treat it as a refusal and remove the
  // group already made.
  sim().SetMinUpdateRate(u"Qiro.SimDA.Tree.1", 250);
  EXPECT_EQ(opcSubscribeItem(server, u"A", 1, 100), -1);  // rounded to 0, revised: refused
  EXPECT_TRUE(Logged(u" Add group for \"SubscribeGroup1\" failed: 0x4000D"));
  EXPECT_EQ(sim().GroupNames(u"Qiro.SimDA.Tree.1").size(), 0u) << "the refused group was removed";
  EXPECT_EQ(opcSubscribeItem(server, u"A", 1, 1000), 0) << "a later subscription tries again";

  ASSERT_EQ(opcAddSyncItem(server, u"B", 2), 1);
  sim().ClearCalls();
  OPCITEMSTATE state{};
  // Here -1 means success and 0 failure, the reverse of what -1 means for opcSubscribeItem.
  ASSERT_EQ(opcReadItemValue(server, 1, &state), -1);
  VariantClear(&state.vDataValue);
  std::vector<opcdasim::CallRecord> set = sim().Calls("SetState");
  ASSERT_EQ(set.size(), 1u);
  // Activation passes on the rate the server revised to, 250, not the 0 that the group was
  // requested with.
  EXPECT_EQ(set[0].Arg("rate"), "250");
  EXPECT_EQ(set[0].Arg("active"), "1");
}

TEST_F(BridgeTest, FailedAdviseRemovesItsGroupSoARetryWorks) {
  int32_t server = ConnectLocal();
  sim().AddFault({.method = "IConnectionPoint::Advise", .hr = E_FAIL, .times = 1});
  EXPECT_EQ(opcSubscribeItem(server, u"A", 1, 1000), -1);
  EXPECT_TRUE(Logged(u" Call Advise failed: 0x80004005"));
  EXPECT_TRUE(Logged(u" Unspecified error.0x80004005"));
  EXPECT_EQ(opcSubscribeItem(server, u"A", 1, 1000), 0);
  // The retry gets number 1 again, so the failed attempt neither used up a number nor left a group
  // of that name behind.
  EXPECT_EQ(AddGroupCalls().back().Arg("name"), "SubscribeGroup1");
}

TEST_F(BridgeTest, SyncReadsActivateTheGroupOnce) {
  // The second argument asks for device reads. The Read call further down records this as source
  // 2, OPC_DS_DEVICE.
  int32_t server = ConnectLocal(u"Qiro.SimDA.Tree.1", 1);
  OPCITEMSTATE state{};
  state.hClient = 4242;
  EXPECT_EQ(opcReadItemValue(server, 1, &state), 0) << "no synchronous group yet";
  int32_t handle = opcAddSyncItem(server, u"X.x1", 9);
  ASSERT_EQ(handle, 1);
  sim().ClearCalls();
  TakeLog();
  ASSERT_EQ(opcReadItemValue(server, handle, &state), -1);
  EXPECT_TRUE(Logged(u" Setting the activity of an sync group"));
  EXPECT_TRUE(Logged(u" ReadSync item value: 1 :OK"));
  EXPECT_EQ(state.hClient, 9u);
  EXPECT_EQ(state.wQuality, OPC_QUALITY_GOOD);
  ASSERT_EQ(state.vDataValue.vt, VT_BSTR);
  EXPECT_EQ(com::BstrView(state.vDataValue.bstrVal), u"hello");
  VariantClear(&state.vDataValue);  // the caller's

  TakeLog();
  // A successful read hands over a new value, and the string in it is the caller's to clear, so
  // both reads are followed by VariantClear.
  ASSERT_EQ(opcReadItemValue(server, handle, &state), -1);
  VariantClear(&state.vDataValue);
  EXPECT_TRUE(Logged(u" Sync group active"));
  // The calls were last cleared before the first read, so this count covers both reads: the second
  // found the group active and set nothing.
  EXPECT_EQ(sim().Calls("SetState").size(), 1u);
  EXPECT_EQ(sim().Calls("IOPCSyncIO::Read").back().Arg("source"), "2") << "the device, as asked";

  // The good reads wrote 9 here. Setting the marker again is what lets the check below tell that a
  // failed read leaves the structure alone.
  state.hClient = 4242;
  EXPECT_EQ(opcReadItemValue(server, 4711, &state), 0);
  EXPECT_TRUE(Logged(u" ReadSync item value: 4711 :FAILED"));
  EXPECT_EQ(state.hClient, 4242u) << "untouched";

  // Aliased server handles read back as negative numbers and count as failure.
  sim().SetNextItemHandle(0xFFFFFFFFu);
  EXPECT_EQ(opcAddSyncItem(server, u"A", 10), -1);
}

TEST_F(BridgeTest, DataChangesReachTheCallbackWithTheirFields) {
  int32_t server = ConnectLocal(u"Qiro.SimDA.Flat.1");  // a local server: callbacks go through the apartment
  ASSERT_EQ(opcSubscribeItem(server, u"Flow", 11, 1000), 0);
  // First values arrive inside the export (during the server call).
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].clientHandles, std::vector<uint32_t>{11});
  EXPECT_EQ(changes[0].user, this);
  EXPECT_EQ(changes[0].unused, 0u);

  // The same rate puts all three items into one group, which is why a single callback later
  // carries three values, in the order the items were added.
  ASSERT_EQ(opcSubscribeItem(server, u"Level", 12, 1000), 0);
  ASSERT_EQ(opcSubscribeItem(server, u"Pump.Run", 13, 1000), 0);
  changes.clear();
  sim().SetValue(u"Qiro.SimDA.Flat.1", u"Level", opcdasim::SimValue{opcdasim::SimType::I2, false, {5}, u""});
  sim().SetValue(u"Qiro.SimDA.Flat.1", u"Pump.Run", opcdasim::SimValue{opcdasim::SimType::Bool, false, {1}, u""},
                 OPC_QUALITY_LAST_USABLE);
  sim().Advance(1000);  // Flow walks as well
  EXPECT_TRUE(changes.empty()) << "until the caller pumps";
  Pump();
  ASSERT_EQ(changes.size(), 1u);
  const SeenChange& c = changes[0];
  EXPECT_EQ(c.transactionId, 0u);
  EXPECT_EQ(c.groupHandle, 1u);
  ASSERT_EQ(c.clientHandles.size(), 3u);
  EXPECT_EQ(c.clientHandles[1], 12u);
  EXPECT_EQ(c.values[1]->vt, VT_I2);
  EXPECT_EQ(c.values[1]->iVal, 5);
  EXPECT_EQ(c.clientHandles[2], 13u);
  // VARIANT_TRUE is -1, so the simulator's 1 has to be converted, not copied.
  EXPECT_EQ(c.values[2]->boolVal, VARIANT_TRUE);
  EXPECT_EQ(c.qualities[2], OPC_QUALITY_LAST_USABLE);

  changes.clear();
  // The refresh is delivered within the export, with no pump in between, and brings all three
  // values although none changed. Its transaction id of 100 sets it apart from ordinary changes,
  // which carry 0.
  EXPECT_EQ(opcRefreshAsyncGroups(server), 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].transactionId, 100u);
  EXPECT_EQ(changes[0].groupHandle, 1u);
  EXPECT_EQ(changes[0].clientHandles.size(), 3u);
}

TEST_F(BridgeTest, ANullCallbackIsNeverCalled) {
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  // In-process (inline delivery, also inside the export) and local (queued).
  const std::pair<const char16_t*, const char16_t*> items[] = {{u"Qiro.SimDA.Tree.1", u"A"},
                                                               {u"Qiro.SimDA.Flat.1", u"Flow"}};
  for (const auto& [progId, itemId] : items) {
    int32_t server = opcConnectToServer(host, progId, nullptr, nullptr, 0);
    ASSERT_GE(server, 0);
    EXPECT_EQ(opcSubscribeItem(server, itemId, 1, 1000), 0);
  }
  // Three periods of the 1000 ms groups pass, so changes arise both for inline delivery and for
  // the queue that the pump then empties.
  sim().Advance(3000);  // A ramps and Flow walks: changes for both
  Pump();
  EXPECT_EQ(opcGetServerStatus(0), 1);
}

// A caller whose callback disconnects the connection it is called for.
void DisconnectingCallback(DataChangeArgs*, void* user) {
  ++*static_cast<int*>(user);
  // The connection number is fixed, so this works only for the first connection of a test. The
  // test asserts that it got 0.
  opcDisconnectServer(0);
}

TEST_F(BridgeTest, ACallbackMayDisconnectItsOwnConnection) {
  int calls = 0;
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  ASSERT_EQ(opcConnectToServer(host, u"Qiro.SimDA.Flat.1", &DisconnectingCallback, &calls, 0), 0);
  // The first values arrive inside this export, whose connection then goes.
  EXPECT_EQ(opcSubscribeItem(0, u"Flow", 1, 1000), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(opcGetServerStatus(0), -1) << "the slot is empty";
  // The connection went while its own callback and the export around it were still running. Even
  // so, no reference to a simulator object may be left.
  EXPECT_EQ(sim().LiveObjects(), 0);
}

}  // namespace
}  // namespace qiro::opcda::testing
