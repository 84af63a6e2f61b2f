// Groups: items, synchronous and asynchronous I/O, data changes.
#include "platform/com/Memory.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"
#include "standins/opcda-sim/tests/SimTesting.h"

namespace qiro::opcdasim::testing {
namespace {

// What one synchronous read returned, copied out of the server's memory. The vectors run in
// parallel, one entry for each requested handle, and stay empty when the call gave no item states.
struct ReadResult {
  HRESULT hr = E_FAIL;
  std::vector<HRESULT> errors;
  std::vector<WORD> qualities;
  std::vector<com::Variant> values;
  std::vector<OPCHANDLE> clients;
};

// Reads through IOPCSyncIO and moves the results into C++ containers, so that tests need not free
// anything. The handles are taken by value because Read wants a non-const pointer.
ReadResult SyncRead(IUnknown* group, OPCDATASOURCE source, std::vector<OPCHANDLE> handles) {
  ComPtr<IOPCSyncIO> io;
  EXPECT_EQ(group->QueryInterface(IID_IOPCSyncIO, io.ReleaseAndGetVoidAddressOf()), S_OK);
  OPCITEMSTATE* states = nullptr;
  HRESULT* errors = nullptr;
  ReadResult r;
  r.hr = io->Read(source, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors);
  // The check on `states` matters: a call can fail, or be made to succeed with null outputs, and
  // then there is nothing to index.
  for (size_t i = 0; states && i < handles.size(); ++i) {
    r.errors.push_back(errors[i]);
    r.qualities.push_back(states[i].wQuality);
    r.clients.push_back(states[i].hClient);
    com::Variant v;
    *v.Get() = states[i].vDataValue;  // takes the value over
    r.values.push_back(std::move(v));
  }
  // Only the array is freed, without VariantClear on its entries: their strings and arrays now
  // belong to the copies in `r.values`, and clearing here would free them twice. Both calls accept
  // null.
  CoTaskMemFree(states);
  CoTaskMemFree(errors);
  return r;
}

// A sink that implements only IUnknown.
class NotASink final : public com::ComObject<IUnknown> {};

// One refused item does not fail the call: AddItems answers S_FALSE and gives each item its own
// error, in the order of the definitions.
TEST_F(SimTest, AddItemsChecksEachItem) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  Group g = AddGroup(server.Get(), u"G", true, 1000);
  ComPtr<IOPCItemMgt> mgt;
  ASSERT_EQ(g.state.As(&mgt), S_OK);

  std::u16string ids[] = {u"A", u"Q", u"", u"X.x1", u"B", u"X.x1"};
  std::u16string path = u"somewhere";
  // Zeroed definitions request VT_EMPTY, the canonical type, and no access path. Entries 3 and 5
  // below change one field each to provoke their error.
  OPCITEMDEF defs[6]{};
  for (int i = 0; i < 6; ++i) {
    defs[i].szItemID = ids[i].data();
    defs[i].bActive = TRUE;
    defs[i].hClient = 10 + i;
  }
  defs[3].vtRequestedDataType = VT_R8;  // "hello" is no number
  defs[5].szAccessPath = path.data();
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(mgt->AddItems(6, defs, &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(errors[2], OPC_E_INVALIDITEMID);
  EXPECT_EQ(errors[3], OPC_E_BADTYPE);
  EXPECT_EQ(errors[4], S_OK);
  EXPECT_EQ(errors[5], OPC_E_UNKNOWNPATH);
  EXPECT_EQ(results[0].vtCanonicalDataType, VT_R8);
  EXPECT_EQ(results[4].vtCanonicalDataType, VT_ARRAY | VT_I4);
  EXPECT_EQ(results[4].dwAccessRights, OPC_READABLE | OPC_WRITEABLE);
  EXPECT_NE(results[0].hServer, results[4].hServer);
  // Each result may own a blob of its own, which has to go before the array that holds the
  // pointers. Freeing a null blob does nothing.
  for (int i = 0; i < 6; ++i) CoTaskMemFree(results[i].pBlob);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  // S_FALSE twice, then the item is taken.
  sim().AddFault({.method = "AddItems", .hr = S_FALSE, .itemError = E_FAIL, .times = 2});
  HRESULT hr = S_OK;
  // The helper reports a refused item as handle 0, which is why the successful third attempt is
  // checked to be something else.
  EXPECT_EQ(AddItems(g.state.Get(), {u"X.x1"}, 1, &hr), std::vector<OPCHANDLE>{0});
  EXPECT_EQ(hr, S_FALSE);
  AddItems(g.state.Get(), {u"X.x1"}, 1, &hr);
  EXPECT_EQ(hr, S_FALSE);
  std::vector<OPCHANDLE> taken = AddItems(g.state.Get(), {u"X.x1"}, 1, &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(taken[0], 0u);

  // A handle the test chose (an aliased one).
  sim().SetNextItemHandle(0xFFFFFFFFu);
  // The chosen value comes back unchanged even though all its bits are set, so clients can be
  // tested with handles that look like -1.
  EXPECT_EQ(AddItems(g.state.Get(), {u"A"}), std::vector<OPCHANDLE>{0xFFFFFFFFu});
}

// Contrasts the two data sources: the cache depends on the group being active, while a device read
// answers for an inactive group as well.
TEST_F(SimTest, SyncReadFromCacheAndDevice) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  Group g = AddGroup(server.Get(), u"SyncGroup1", false, 0);
  std::vector<OPCHANDLE> h = AddItems(g.state.Get(), {u"A", u"X.x1", u"B"}, 7);

  // An inactive group has no current values in its cache.
  ReadResult cache = SyncRead(g.state.Get(), OPC_DS_CACHE, {h[0]});
  ASSERT_EQ(cache.hr, S_OK);
  EXPECT_EQ(cache.qualities[0], OPC_QUALITY_OUT_OF_SERVICE);
  ReadResult device = SyncRead(g.state.Get(), OPC_DS_DEVICE, {h[0], h[1], h[2]});
  ASSERT_EQ(device.hr, S_OK);
  // The helper numbers client handles upwards from the 7 passed above, so the three items carry 7,
  // 8 and 9, and the order of the answer can be checked.
  EXPECT_EQ(device.clients, (std::vector<OPCHANDLE>{7, 8, 9}));
  EXPECT_EQ(device.qualities[0], OPC_QUALITY_GOOD);
  EXPECT_EQ(device.values[0]->dblVal, 1.5);
  EXPECT_EQ(device.values[1]->vt, VT_BSTR);
  EXPECT_EQ(std::u16string(com::BstrView(device.values[1]->bstrVal)), u"hello");
  EXPECT_EQ(device.values[2]->vt, VT_ARRAY | VT_I4);

  DWORD revised = 0;
  BOOL active = TRUE;
  // Null pointers leave a setting alone, so this call only activates the group; the revised rate
  // is an output that must be supplied.
  ASSERT_EQ(g.state->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr), S_OK);
  sim().SetValue(u"Qiro.SimDA.Tree.1", u"A", SimValue{SimType::R8, false, {42}, u""}, OPC_QUALITY_LAST_USABLE);
  // Handle 4711 was never issued. The valid item is still read, the call as a whole answers
  // S_FALSE, and the bad entry has an error and an empty value. The new value of A is in the cache
  // without any Advance in between.
  cache = SyncRead(g.state.Get(), OPC_DS_CACHE, {h[0], 4711});
  EXPECT_EQ(cache.hr, S_FALSE);
  EXPECT_EQ(cache.qualities[0], OPC_QUALITY_LAST_USABLE);
  EXPECT_EQ(cache.values[0]->dblVal, 42);
  EXPECT_EQ(cache.errors[1], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(cache.values[1]->vt, VT_EMPTY);

  // Null out values, as a misbehaving server may answer.
  sim().AddFault({.method = "IOPCSyncIO::Read", .hr = S_OK, .nullOutputs = true, .times = 1});
  // Success without arrays: SyncRead skips its loop, so the result is S_OK with nothing in it.
  ReadResult nothing = SyncRead(g.state.Get(), OPC_DS_CACHE, {h[0]});
  EXPECT_EQ(nothing.hr, S_OK);
  EXPECT_TRUE(nothing.values.empty());
}

TEST_F(SimTest, DataChangesArriveOnTheClientThreadWhileItPumps) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");  // a local server: callbacks are queued
  Group g = AddGroup(server.Get(), u"SubscribeGroup1", true, 2000, 5);
  ComPtr<RecordingSink> sink = com::Make<RecordingSink>();
  ComPtr<IConnectionPoint> point;
  DWORD cookie = Advise(g.state.Get(), sink.Get(), &point);

  // The first values of new items come back inside AddItems.
  std::vector<OPCHANDLE> h = AddItems(g.state.Get(), {u"A", u"B", u"X.x1"}, 100);
  ASSERT_EQ(sink->calls.size(), 1u);
  // This reference points into the vector and is invalid after the `clear()` further down; use it
  // only in this block.
  const SeenCall& first = sink->calls[0];
  EXPECT_EQ(first.threadId, win32::GetCurrentThreadId());
  EXPECT_EQ(first.transactionId, 0u);
  EXPECT_EQ(first.groupHandle, 5u);
  ASSERT_EQ(first.items.size(), 3u);
  EXPECT_EQ(first.items[0].hClient, 100u);
  EXPECT_EQ(first.items[0].value->dblVal, 1.5);
  EXPECT_EQ(first.items[2].hClient, 102u);

  // A changes at every second; the group reports every two seconds, and only
  // once the client pumps.
  sink->calls.clear();
  // Half of the group's rate of 2000 ms. A has moved to 2.5 by now, but the group is not yet due,
  // so this intermediate value is never reported.
  sim().Advance(1000);
  EXPECT_TRUE(sink->calls.empty()) << "nothing due before the group's rate";
  sim().Advance(1000);
  EXPECT_TRUE(sink->calls.empty()) << "queued until the client pumps";
  // For a local server the callback waits in the client thread's queue, and only pumping runs it.
  Pump();
  ASSERT_EQ(sink->calls.size(), 1u);
  ASSERT_EQ(sink->calls[0].items.size(), 1u) << "only the changed item";
  EXPECT_EQ(sink->calls[0].items[0].hClient, 100u);
  EXPECT_EQ(sink->calls[0].items[0].value->dblVal, 0);  // 1.5 -> 2.5 -> 3.5 wraps to 0
  // The stamp is that of A's last step, which falls exactly on the current time because 2000 ms is
  // a whole number of its periods.
  EXPECT_EQ(sink->calls[0].items[0].timeStamp, sim().Now());

  // A value set from outside; bad quality shows in the master quality.
  sink->calls.clear();
  sim().SetValue(u"Qiro.SimDA.Tree.1", u"X.x1", SimValue{SimType::Bstr, false, {}, u"bye"}, OPC_QUALITY_COMM_FAILURE);
  sim().Advance(2000);
  Pump();
  ASSERT_EQ(sink->calls.size(), 1u);
  // Two items, because A has gone on as well: 0 -> 1 -> 2 within these two seconds. B is fixed and
  // stays out. Entries follow the order in which the items were added.
  ASSERT_EQ(sink->calls[0].items.size(), 2u);
  EXPECT_EQ(sink->calls[0].masterQuality, S_FALSE);
  EXPECT_EQ(sink->calls[0].items[1].quality, OPC_QUALITY_COMM_FAILURE);

  // After Unadvise nothing arrives, not even what was already queued.
  sink->calls.clear();
  // This queues another change of A. Unadvise must come before Pump, or the test would not show
  // that a queued callback is dropped.
  sim().Advance(2000);
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  Pump();
  EXPECT_TRUE(sink->calls.empty());
}

TEST_F(SimTest, RefreshAnswersWithItsTransaction) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  Group g = AddGroup(server.Get(), u"SubscribeGroup1", true, 1000, 3);
  ComPtr<IOPCAsyncIO2> async;
  ASSERT_EQ(g.state.As(&async), S_OK);
  DWORD cancel = 0;
  // Without a sink there is nowhere to send the answer, and this is checked before the lack of
  // items, which gives E_FAIL below.
  EXPECT_EQ(async->Refresh2(OPC_DS_DEVICE, 100, &cancel), CONNECT_E_NOCONNECTION);

  ComPtr<RecordingSink> sink = com::Make<RecordingSink>();
  ComPtr<IConnectionPoint> point;
  DWORD cookie = Advise(g.state.Get(), sink.Get(), &point);
  EXPECT_EQ(async->Refresh2(OPC_DS_DEVICE, 100, &cancel), E_FAIL) << "no active item";
  AddItems(g.state.Get(), {u"A", u"B"}, 1);
  // Drops the initial values that AddItems delivered, so that the refresh is the only call
  // counted.
  sink->calls.clear();
  ASSERT_EQ(async->Refresh2(OPC_DS_DEVICE, 100, &cancel), S_OK);
  // Delivered before Refresh2 returned (inside the outgoing call).
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].transactionId, 100u);
  EXPECT_EQ(sink->calls[0].groupHandle, 3u);
  // Neither item changed since the last report, so a normal data change would have carried
  // nothing; the refresh sends both.
  EXPECT_EQ(sink->calls[0].items.size(), 2u) << "a refresh reports every active item";
  EXPECT_NE(cancel, 0u);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// The counterpart to the local server: the same subscription activated in process gets its
// callback on the spot, so client code must expect to be called back while its own call is still
// running.
TEST_F(SimTest, InProcessServersCallBackInline) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1", CLSCTX_INPROC_SERVER);
  Group g = AddGroup(server.Get(), u"SubscribeGroup1", true, 1000);
  ComPtr<RecordingSink> sink = com::Make<RecordingSink>();
  ComPtr<IConnectionPoint> point;
  DWORD cookie = Advise(g.state.Get(), sink.Get(), &point);
  AddItems(g.state.Get(), {u"A"});
  sink->calls.clear();
  sim().Advance(1000);
  EXPECT_EQ(sink->calls.size(), 1u) << "called within Advance, no pumping";
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(SimTest, AdviseChecksTheSinkAndInjectedFaults) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  Group g = AddGroup(server.Get(), u"G", true, 1000);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(g.state.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  // Asking for an interface that is not offered as a connection point gives an error, and the
  // pointer is filled again by the next call.
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCServer, point.ReleaseAndGetAddressOf()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf()), S_OK);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID_IOPCDataCallback);

  // Starts at a value other than 0, so the check after the failed Advise shows that the call
  // itself reset the cookie.
  DWORD cookie = 99;
  ComPtr<NotASink> wrong = com::Make<NotASink>();
  EXPECT_EQ(point->Advise(wrong.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);

  sim().AddFault({.method = "IConnectionPoint::Advise", .hr = E_FAIL, .times = 1});
  ComPtr<RecordingSink> sink = com::Make<RecordingSink>();
  // The fault is good for one call, so the same sink fails first and is accepted on the next line.
  // A second Advise then hits the limit of one sink for each connection point.
  EXPECT_EQ(point->Advise(sink.Get(), &cookie), E_FAIL);
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  DWORD second = 0;
  EXPECT_EQ(point->Advise(sink.Get(), &second), CONNECT_E_ADVISELIMIT);
  // A cookie that was never handed out is refused and leaves the real connection in place, as the
  // next Unadvise proves.
  EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);

  // The call log keeps the order of the client's calls, releases included.
  std::vector<CallRecord> calls = sim().Calls();
  // Gives the position of the newest matching record, or -1 if there is none. It searches the copy
  // taken above, so later calls do not shift the positions.
  auto last = [&](const std::string& m) {
    int at = -1;
    for (size_t i = 0; i < calls.size(); ++i)
      if (MethodMatches(m, calls[i].method)) at = static_cast<int>(i);
    return at;
  };
  EXPECT_LT(last("IConnectionPointContainer::FindConnectionPoint"), last("IConnectionPoint::Unadvise"));
}

// The one test here with a running clock. Callbacks start from the clock's thread but must still
// reach the sink on the thread that created the group.
TEST_F(SimTest, RealTimeClockDeliversThroughTheApartment) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Flat.1");
  sim().UseRealTime(10);
  Group g = AddGroup(server.Get(), u"SubscribeGroup1", true, 0);
  ComPtr<RecordingSink> sink = com::Make<RecordingSink>();
  ComPtr<IConnectionPoint> point;
  DWORD cookie = Advise(g.state.Get(), sink.Get(), &point);
  AddItems(g.state.Get(), {u"Level"});
  // Clear before setting the value: from here on the first recorded call can only come from the
  // running clock.
  sink->calls.clear();
  sim().SetValue(u"Qiro.SimDA.Flat.1", u"Level", SimValue{SimType::I2, false, {8}, u""});
  // Bounded wait for the clock's thread: the post wakes this thread's
  // message wait, which runs the callback here.
  for (int i = 0; i < 100 && sink->calls.empty(); ++i) {
    // Each wait lasts at most 100 ms and the loop runs at most 100 times, so a missing callback
    // ends the test after about ten seconds instead of hanging it.
    win32::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, win32::QS_ALLINPUT);
  }
  // Done before the checks, since a failed ASSERT leaves the test at once and would skip anything
  // placed after it.
  sim().UseManualClock();
  ASSERT_FALSE(sink->calls.empty());
  EXPECT_EQ(sink->calls[0].threadId, win32::GetCurrentThreadId());
  EXPECT_EQ(sink->calls[0].items[0].value->iVal, 8);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace qiro::opcdasim::testing
