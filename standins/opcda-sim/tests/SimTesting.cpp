/*
 * Drives the simulated servers as a COM client would and checks that each test gives back what it
 * took. SetUp enters a single-threaded apartment, loads the configuration and notes the live COM
 * counts that TearDown compares with. Connect supplies the server for AddGroup, whose state
 * pointer in turn serves AddItems and Advise. Callbacks queued for this apartment run only while
 * messages are dispatched, so a test pumps before it reads the sink's recorded calls.
 */
#include "standins/opcda-sim/tests/SimTesting.h"

#include "platform/com/DateTime.h"
#include "platform/com/Memory.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::opcdasim::testing {

HRESULT RecordingSink::OnDataChange(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                                    OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* stamps,
                                    HRESULT* errors) {
  Record("OnDataChange", transid, group, quality, error, count, handles, values, qualities, stamps, errors);
  return S_OK;
}

HRESULT RecordingSink::OnReadComplete(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                                      OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* stamps,
                                      HRESULT* errors) {
  Record("OnReadComplete", transid, group, quality, error, count, handles, values, qualities, stamps, errors);
  return S_OK;
}

void RecordingSink::Record(const char* kind, DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error,
                           DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* stamps,
                           HRESULT* errors) {
  SeenCall call{kind, win32::GetCurrentThreadId(), transid, group, quality, error, {}};
  for (DWORD i = 0; i < count; ++i) {
    SeenItem item;
    item.hClient = handles[i];
    // The arrays belong to the caller and last only for this call, so the value is copied deeply,
    // strings included.
    VariantCopy(item.value.Get(), &values[i]);
    item.quality = qualities[i];
    // Widening comes before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and
    // low 2 give 0x100000002.
    item.timeStamp = (uint64_t{stamps[i].dwHighDateTime} << 32) | stamps[i].dwLowDateTime;
    item.error = errors[i];
    call.items.push_back(std::move(item));
  }
  calls.push_back(std::move(call));
}

void SimTest::SetUp() {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  sim().Load(ParseSimConfig(kPlantConfig));
  sim().SetDelivery(Delivery::Auto);
  // Taken after Load, so whatever the configuration itself holds is in the baseline; TearDown must
  // compare before it unloads.
  baseline_ = com::GetLiveCounts();
}

void SimTest::TearDown() {
  Pump();  // callbacks still queued hold their sinks
  EXPECT_EQ(sim().LiveObjects(), 0) << "simulator objects left alive";
  EXPECT_EQ(com::GetLiveCounts(), baseline_) << "COM resources leaked by this test";
  sim().Unload();
  sim().ClearFaults();
  CoUninitialize();
}

ComPtr<IOPCServer> SimTest::Connect(const std::u16string& progId, DWORD context) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
  ComPtr<IOPCServer> server;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, context, IID_IOPCServer, server.ReleaseAndGetVoidAddressOf()), S_OK);
  return server;
}

// PeekMessageW does not wait: the loop also handles messages queued during a dispatch, but not
// those that another thread posts after it ends.
void SimTest::Pump() {
  win32::MSG msg{};
  while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageW(&msg);
}

SimTest::Group SimTest::AddGroup(IOPCServer* server, const std::u16string& name, bool active, DWORD rate,
                                 OPCHANDLE hClient) {
  Group g;
  ComPtr<IUnknown> unk;
  // The result is stored rather than expected, so a test can also try a group that gets refused;
  // state then stays null.
  g.hr = server->AddGroup(name.c_str(), active, rate, hClient, nullptr, nullptr, 0, &g.hServer, &g.revisedRate,
                          IID_IOPCGroupStateMgt, unk.ReleaseAndGetAddressOf());
  if (unk) unk.As(&g.state);
  return g;
}

std::vector<OPCHANDLE> SimTest::AddItems(IUnknown* group, const std::vector<std::u16string>& ids,
                                         OPCHANDLE firstClientHandle, HRESULT* hr) {
  ComPtr<IOPCItemMgt> mgt;
  EXPECT_EQ(group->QueryInterface(IID_IOPCItemMgt, mgt.ReleaseAndGetVoidAddressOf()), S_OK);
  // szItemID points to writable characters while ids is const; the copies must live until AddItems
  // returns.
  std::vector<std::u16string> copies = ids;
  std::vector<OPCITEMDEF> defs(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    defs[i] = OPCITEMDEF{};
    defs[i].szItemID = copies[i].data();
    defs[i].bActive = TRUE;
    // Starting at 100, three ids get client handles 100, 101 and 102.
    defs[i].hClient = firstClientHandle + static_cast<OPCHANDLE>(i);
    defs[i].vtRequestedDataType = VT_EMPTY;
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  HRESULT r = mgt->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors);
  if (hr) *hr = r;
  std::vector<OPCHANDLE> handles;
  // Null results give an empty list. Otherwise handles line up with ids: a good item followed by a
  // refused one gives its handle, then 0.
  for (size_t i = 0; results && i < ids.size(); ++i) {
    handles.push_back(SUCCEEDED(errors[i]) ? results[i].hServer : 0);
    // Each blob is an allocation of its own, so it is freed before the array that points to it.
    CoTaskMemFree(results[i].pBlob);
  }
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return handles;
}

DWORD SimTest::Advise(IUnknown* group, IUnknown* sink, ComPtr<IConnectionPoint>* point) {
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(group->QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, point->ReleaseAndGetAddressOf()), S_OK);
  DWORD cookie = 0;
  EXPECT_EQ((*point)->Advise(sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  return cookie;
}

std::vector<std::u16string> SimTest::Drain(IEnumString* e) {
  std::vector<std::u16string> out;
  LPOLESTR s = nullptr;
  ULONG fetched = 0;
  // S_FALSE at the end and any error both stop the loop, and a null enumerator gives an empty
  // list. The callee allocates each string, so it is freed once copied.
  while (e && e->Next(1, &s, &fetched) == S_OK && fetched == 1) {
    out.emplace_back(s);
    CoTaskMemFree(s);
  }
  return out;
}

}  // namespace qiro::opcdasim::testing
