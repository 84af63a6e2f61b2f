// The server list and the server object, through their interfaces only.
#include "platform/com/Memory.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Security.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/tests/Fixtures.h"
#include "standins/opcda-sim/tests/SimTesting.h"

namespace qiro::opcdasim::testing {
namespace {

using Names = std::vector<std::u16string>;

// ProgIDs of the OPC DA 2.0 servers that "OPC.ServerList" on `host` lists.
HRESULT ListServers(const std::u16string& host, COAUTHIDENTITY* identity, Names& progIds) {
  // Resolves the server list's class locally, activates it here or on `host`, then walks the
  // classes of the DA 2.0 category. Names are appended to `progIds`, which is not cleared. Any
  // result of the enumeration other than S_OK is handed back as it is, so S_FALSE means an empty
  // category and no names.
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kOpcServerListProgId, &clsid);
  if (FAILED(hr)) return hr;
  ComPtr<IOPCServerList> list;
  if (host.empty()) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServerList, list.ReleaseAndGetVoidAddressOf());
  } else {
    COAUTHINFO auth{RPC_C_AUTHN_WINNT,           RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                    RPC_C_IMP_LEVEL_IMPERSONATE, identity,         0};
    // COSERVERINFO takes a non-const string, so the name is copied; the copy, `auth` and
    // `identity` must all live until the activation returns.
    std::u16string name = host;
    COSERVERINFO info{0, name.data(), &auth, 0};
    MULTI_QI qi{&IID_IOPCServerList, nullptr, S_OK};
    hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &qi);
    // Attach takes over the reference that the activation returned, without adding one. After a
    // failure the pointer is null, and the shared check of `hr` below leaves before it is used.
    list.Attach(static_cast<IOPCServerList*>(qi.pItf));
  }
  if (FAILED(hr)) return hr;
  CATID category = CATID_OPCDAServer20;
  ComPtr<IEnumGUID> classes;
  hr = list->EnumClassesOfCategories(1, &category, 0, nullptr, classes.ReleaseAndGetAddressOf());
  if (hr != S_OK) return hr;
  GUID c{};
  ULONG fetched = 0;
  // Next asks for one class at a time and answers S_FALSE at the end of the list, which ends the
  // loop.
  while (classes->Next(1, &c, &fetched) == S_OK) {
    LPOLESTR progId = nullptr, userType = nullptr;
    // A class whose details fail is left out and the walk goes on, so the function can return S_OK
    // with fewer names than there are classes. The strings start as null and can be freed either
    // way.
    if (list->GetClassDetails(c, &progId, &userType) == S_OK) progIds.emplace_back(progId);
    CoTaskMemFree(progId);
    CoTaskMemFree(userType);
  }
  return S_OK;
}

TEST_F(SimTest, ServerListsEachHostsServersByCategory) {
  Names local;
  ASSERT_EQ(ListServers(u"", nullptr, local), S_OK);
  // The order is not that of the configuration, which defines Tree before Flat. The server on
  // plant-b is absent because it belongs to that host only.
  EXPECT_EQ(local, (Names{u"Qiro.SimDA.Flat.1", u"Qiro.SimDA.Tree.1"}));

  std::u16string user = u"opc", domain = u"PLANT", password = u"s3cret";
  // The numbers are lengths in characters without the terminator, 3 for "opc" and 5 for "PLANT".
  // The structure only points at the strings, so they have to outlive it.
  COAUTHIDENTITY identity{user.data(), 3, domain.data(), 5, password.data(), 6, SEC_WINNT_AUTH_IDENTITY_UNICODE};
  Names remote;
  ASSERT_EQ(ListServers(u"plant-b", &identity, remote), S_OK);
  EXPECT_EQ(remote, (Names{u"Qiro.SimDA.Remote.1"}));

  std::u16string wrong = u"guess";
  COAUTHIDENTITY bad{user.data(), 3, domain.data(), 5, wrong.data(), 5, SEC_WINNT_AUTH_IDENTITY_UNICODE};
  Names none;
  EXPECT_EQ(ListServers(u"plant-b", &bad, none), E_ACCESSDENIED);
  // 0x800706BA is the Win32 error 1722, "RPC server unavailable", as an HRESULT: an unknown host
  // looks like one that cannot be reached, while wrong credentials on a known host give access
  // denied.
  EXPECT_EQ(ListServers(u"nowhere", &identity, none), static_cast<HRESULT>(0x800706BAu));
  EXPECT_TRUE(none.empty());
}

TEST_F(SimTest, ServerListFaultsAnswerAsInjected) {
  // GetClassDetails fails after the first entry: the rest of the list is skipped by the client.
  sim().AddFault({.method = "GetClassDetails", .hr = E_FAIL, .skip = 1});
  Names some;
  // Two servers are registered here. `skip = 1` lets the first GetClassDetails through and fails
  // the second, so one name remains and the listing still counts as a success.
  ASSERT_EQ(ListServers(u"", nullptr, some), S_OK);
  EXPECT_EQ(some.size(), 1u);
  // The fault has no limit on its number of uses and would go on failing GetClassDetails in the
  // second half.
  sim().ClearFaults();

  sim().AddFault({.method = "EnumClassesOfCategories", .hr = S_FALSE, .times = 1});
  Names none;
  EXPECT_EQ(ListServers(u"", nullptr, none), S_FALSE);
  // The log stores arguments as text, so the category appears as a GUID string. The call is
  // recorded even though a fault answered it.
  EXPECT_EQ(sim().Calls("EnumClassesOfCategories").back().Arg("implemented"), "{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}");
}

TEST_F(SimTest, ActivationFollowsTheRegisteredContexts) {
  CLSID flat{};
  ASSERT_EQ(CLSIDFromProgID(u"Qiro.SimDA.Flat.1", &flat), S_OK);
  ComPtr<IOPCServer> server;
  // The fixture registers this server for the "local" context only, so an in-process activation
  // finds no class although the ProgID resolves.
  EXPECT_EQ(CoCreateInstance(flat, nullptr, CLSCTX_INPROC_SERVER, IID_IOPCServer, server.ReleaseAndGetVoidAddressOf()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(flat, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, server.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // The remote server is known only on its host.
  CLSID remote{};
  EXPECT_EQ(CLSIDFromProgID(u"Qiro.SimDA.Remote.1", &remote), CO_E_CLASSSTRING);
}

TEST_F(SimTest, AServerMayLeaveOutTheBrowseInterface) {
  // Changes the parsed configuration rather than the JSON text. Load has to come before Connect,
  // so that the server object is created from the changed definition.
  SimConfig config = ParseSimConfig(kPlantConfig);
  config.servers[0].browse = false;
  sim().Load(config);
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  ASSERT_TRUE(server);
  ComPtr<IOPCBrowseServerAddressSpace> browse;
  EXPECT_EQ(server.As(&browse), E_NOINTERFACE);
  EXPECT_FALSE(browse);
  ComPtr<IOPCItemProperties> properties;
  EXPECT_EQ(server.As(&properties), S_OK) << "the other interfaces stay";
  // Reuses `browse`, which the failed query above left empty.
  EXPECT_EQ(Connect(u"Qiro.SimDA.Flat.1").As(&browse), S_OK) << "only the configured server";
}

TEST_F(SimTest, StatusReportsStateGroupsAndVendor) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  // The state is passed through as a plain number, and the status below must report the same 7.
  // The fixture's default is 1.
  sim().SetServerState(u"Qiro.SimDA.Tree.1", 7);
  Group g = AddGroup(server.Get(), u"G", true, 1000);
  ASSERT_EQ(g.hr, S_OK);

  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwServerState, 7u);
  // The group counts because `g` still holds it and nothing has removed it.
  EXPECT_EQ(status->dwGroupCount, 1u);
  EXPECT_EQ(std::u16string(status->szVendorInfo), u"Qiro simulated OPC DA server");
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  sim().AddFault({.method = "IOPCServer::GetStatus", .hr = S_OK, .nullOutputs = true, .times = 1});
  // An invalid pointer on purpose: only if the call really writes its output does it become null.
  // It is never dereferenced.
  status = reinterpret_cast<OPCSERVERSTATUS*>(1);
  EXPECT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status, nullptr);
}

TEST_F(SimTest, BrowsesAHierarchicalSpace) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  ComPtr<IOPCBrowseServerAddressSpace> browse;
  ASSERT_EQ(server.As(&browse), S_OK);
  OPCNAMESPACETYPE org{};
  ASSERT_EQ(browse->QueryOrganization(&org), S_OK);
  EXPECT_EQ(org, OPC_NS_HIERARCHIAL);

  // Lists from the current position with no name, type or rights filter and checks the result code
  // on the way. An empty list answers S_FALSE but must still hand out an enumerator, which Drain
  // then finds empty.
  auto list = [&](OPCBROWSETYPE type, HRESULT expected) {
    ComPtr<IEnumString> e;
    EXPECT_EQ(browse->BrowseOPCItemIDs(type, u"", VT_EMPTY, 0, e.ReleaseAndGetAddressOf()), expected);
    EXPECT_TRUE(e) << "an enumerator also with S_FALSE";
    return Drain(e.Get());
  };
  EXPECT_EQ(list(OPC_LEAF, S_OK), (Names{u"A", u"B"}));
  EXPECT_EQ(list(OPC_BRANCH, S_OK), (Names{u"X", u"W", u"Z"}));
  // The refused move leaves the position at the root; otherwise the next move down to X would not
  // succeed.
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, u"W"), E_FAIL);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, u"X"), S_OK);
  EXPECT_EQ(list(OPC_LEAF, S_OK), (Names{u"x1"}));
  std::u16string name = u"x1";
  LPWSTR id = nullptr;
  // The returned ID is the full one, joined from the position X and the leaf x1. It is allocated
  // for the caller, who frees it with CoTaskMemFree.
  ASSERT_EQ(browse->GetItemID(name.data(), &id), S_OK);
  EXPECT_EQ(std::u16string(id), u"X.x1");
  CoTaskMemFree(id);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, u""), S_OK);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, u"Z"), S_OK);
  EXPECT_EQ(list(OPC_LEAF, S_FALSE), Names{});
  EXPECT_EQ(list(OPC_FLAT, S_FALSE), Names{});
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, u""), S_OK);
  // From the root again, the flat list reaches into every branch, including W, which could not be
  // entered above.
  EXPECT_EQ(list(OPC_FLAT, S_OK), (Names{u"A", u"B", u"X.x1", u"X.Y.y1", u"W.w1"}));
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, u""), E_FAIL);

  // A fault on one position: leaves inside X fail, the root still lists.
  sim().AddFault({.method = "BrowseOPCItemIDs", .hr = E_FAIL, .subject = u"X"});
  // Moving is not affected, because the fault names the browse method and the position X only.
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, u"X"), S_OK);
  ComPtr<IEnumString> e;
  EXPECT_EQ(browse->BrowseOPCItemIDs(OPC_LEAF, u"", VT_EMPTY, 0, e.ReleaseAndGetAddressOf()), E_FAIL);
  // A failure leaves no enumerator, unlike the S_FALSE of an empty list. Going back up makes the
  // same request work although the fault is still active.
  EXPECT_FALSE(e);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, u""), S_OK);
  EXPECT_EQ(list(OPC_LEAF, S_OK), (Names{u"A", u"B"}));
}

TEST_F(SimTest, BrowsesAFlatSpace) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Flat.1");
  ComPtr<IOPCBrowseServerAddressSpace> browse;
  ASSERT_EQ(server.As(&browse), S_OK);
  OPCNAMESPACETYPE org{};
  ASSERT_EQ(browse->QueryOrganization(&org), S_OK);
  EXPECT_EQ(org, OPC_NS_FLAT);
  ComPtr<IEnumString> e;
  ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, u"", VT_EMPTY, 0, e.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Drain(e.Get()), (Names{u"Flow", u"Level", u"Pump.Run"}));
  // The name filter is applied by the server: of the three items only Pump.Run starts with P. The
  // previous enumerator is released when its pointer is reused here.
  ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, u"P*", VT_EMPTY, 0, e.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Drain(e.Get()), (Names{u"Pump.Run"}));
  // Pump is only the first part of an item name, not a branch, so there is nothing to enter.
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, u"Pump"), E_FAIL);
  std::u16string name = u"Level";
  LPWSTR id = nullptr;
  ASSERT_EQ(browse->GetItemID(name.data(), &id), S_OK);
  EXPECT_EQ(std::u16string(id), u"Level");
  CoTaskMemFree(id);
}

TEST_F(SimTest, ItemPropertiesWithErrorsAndArrays) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  ComPtr<IOPCItemProperties> props;
  ASSERT_EQ(server.As(&props), S_OK);

  std::u16string a = u"A";
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* descriptions = nullptr;
  VARTYPE* types = nullptr;
  ASSERT_EQ(props->QueryAvailableProperties(a.data(), &count, &ids, &descriptions, &types), S_OK);
  // Six built-in properties come first, at indexes 0 to 5, followed by the two that the fixture
  // gives A: ID 100 at index 6 and ID 101 at index 7.
  ASSERT_EQ(count, 8u);
  EXPECT_EQ(ids[0], OPC_PROP_CDT);
  EXPECT_EQ(ids[6], 100u);
  EXPECT_EQ(std::u16string(descriptions[6]), u"EU Units");
  EXPECT_EQ(types[1], VT_R8);

  VARIANT* values = nullptr;
  HRESULT* errors = nullptr;
  // S_FALSE because property 101 is configured with an error. The other seven are still answered,
  // each with its own result.
  ASSERT_EQ(props->GetItemProperties(a.data(), count, ids, &values, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(values[0].vt, VT_I2);
  // The canonical type is itself a value: a VT_I2 that holds the number of the type, here VT_R8.
  EXPECT_EQ(values[0].iVal, VT_R8);
  EXPECT_EQ(values[1].dblVal, 1.5);
  EXPECT_EQ(values[3].vt, VT_DATE);
  EXPECT_EQ(std::u16string(com::BstrView(values[6].bstrVal)), u"m3/h");
  // The configured code -1073479165 is 0xC0040203, the value of OPC_E_INVALID_PID. The text given
  // beside it in the fixture is not delivered; the variant stays empty.
  EXPECT_EQ(errors[7], OPC_E_INVALID_PID);
  EXPECT_EQ(values[7].vt, VT_EMPTY);
  // Contents first, then the arrays: every variant and every description owns memory that could
  // not be reached once its array is gone.
  for (DWORD i = 0; i < count; ++i) {
    VariantClear(&values[i]);
    CoTaskMemFree(descriptions[i]);
  }
  CoTaskMemFree(values);
  CoTaskMemFree(errors);
  CoTaskMemFree(ids);
  CoTaskMemFree(descriptions);
  CoTaskMemFree(types);

  // The value of an array item is an array.
  std::u16string b = u"B";
  DWORD valueId = OPC_PROP_VALUE;
  ASSERT_EQ(props->GetItemProperties(b.data(), 1, &valueId, &values, &errors), S_OK);
  EXPECT_EQ(values[0].vt, VT_ARRAY | VT_I4);
  LONG upper = -1;
  SafeArrayGetUBound(values[0].parray, 1, &upper);
  // The upper bound is the last index, so 2 stands for B's three elements, counted from 0.
  EXPECT_EQ(upper, 2);
  VariantClear(&values[0]);
  CoTaskMemFree(values);
  CoTaskMemFree(errors);

  std::u16string nothing = u"Q";
  EXPECT_EQ(props->QueryAvailableProperties(nothing.data(), &count, &ids, &descriptions, &types), OPC_E_UNKNOWNITEMID);
  // `ids` still held the address freed above, so null here shows that the failed call resets its
  // outputs and a caller cannot free the old block twice.
  EXPECT_EQ(ids, nullptr);
}

TEST_F(SimTest, GroupNamesAreUniqueUntilRemoved) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  Group one = AddGroup(server.Get(), u"SubscribeGroup1", true, 1000, 1);
  ASSERT_EQ(one.hr, S_OK);
  EXPECT_EQ(one.revisedRate, 1000u);
  // The name is what clashes; the different rate and client handle do not matter. The first group
  // is unaffected.
  EXPECT_EQ(AddGroup(server.Get(), u"SubscribeGroup1", true, 2000, 2).hr, OPC_E_DUPLICATENAME);

  // A second server object has its own private groups.
  ComPtr<IOPCServer> other = Connect(u"Qiro.SimDA.Tree.1");
  Group elsewhere = AddGroup(other.Get(), u"SubscribeGroup1", true, 1000);
  EXPECT_EQ(elsewhere.hr, S_OK);

  // The client still holds the group: removal answers "in use", the name is free again.
  EXPECT_EQ(server->RemoveGroup(one.hServer, FALSE), OPC_S_INUSE);
  // The first removal already ended the handle, so repeating it is an invalid argument, even while
  // the client keeps its reference to the group.
  EXPECT_EQ(server->RemoveGroup(one.hServer, FALSE), E_INVALIDARG);
  Group again = AddGroup(server.Get(), u"SubscribeGroup1", true, 1000, 3);
  EXPECT_EQ(again.hr, S_OK);
  // With the last client reference gone before the removal, the answer is a plain S_OK instead of
  // "in use".
  again.state.Reset();
  EXPECT_EQ(server->RemoveGroup(again.hServer, FALSE), S_OK);

  // Unnamed groups get a unique name from the server.
  Group unnamed = AddGroup(server.Get(), u"", false, 0);
  ASSERT_EQ(unnamed.hr, S_OK);
  LPWSTR name = nullptr;
  DWORD rate = 0, lcid = 0;
  BOOL active = TRUE;
  LONG bias = 0;
  FLOAT deadband = 0;
  OPCHANDLE hClient = 0, hServer = 0;
  // Every output is supplied, and the name is allocated for the caller. A client needs this call
  // to learn the name that the server made up.
  ASSERT_EQ(unnamed.state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &hClient, &hServer), S_OK);
  EXPECT_FALSE(std::u16string(name).empty());
  EXPECT_EQ(active, FALSE);
  EXPECT_EQ(hServer, unnamed.hServer);
  CoTaskMemFree(name);

  // Counted over both server objects. The two removed groups are gone from the list, although
  // `one` still holds a reference to the first.
  EXPECT_EQ(sim().GroupNames(u"Qiro.SimDA.Tree.1").size(), 2u);  // "SubscribeGroup1" of `other`, the unnamed one
}

TEST_F(SimTest, UnsupportedRatesAreRevised) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  sim().SetMinUpdateRate(u"Qiro.SimDA.Tree.1", 250);
  Group g = AddGroup(server.Get(), u"SyncGroup1", false, 0);
  // The requested rate 0 asks for the fastest possible and is raised to the minimum of 250. The
  // code is a success code, so callers have to use FAILED and not compare with S_OK.
  EXPECT_EQ(g.hr, OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(g.revisedRate, 250u);
  DWORD requested = 100, revised = 0;
  // The minimum also holds for later changes: 100 is raised to 250 in the same way.
  EXPECT_EQ(g.state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr),
            OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(revised, 250u);

  // Injected as a fault: the group still comes back with the answer.
  sim().AddFault({.method = "AddGroup", .hr = OPC_S_UNSUPPORTEDRATE, .times = 1});
  Group h = AddGroup(server.Get(), u"SubscribeGroup2", true, 1000);
  EXPECT_EQ(h.hr, OPC_S_UNSUPPORTEDRATE);
  // The rate of 1000 is above the minimum, so this code comes from the fault alone, and it must
  // not cost the client its group.
  EXPECT_TRUE(h.state);
}

// The client keeps its server, group and subscription throughout, while the simulated process goes
// away and comes back.
TEST_F(SimTest, DeadServerFailsEveryCallUntilRevived) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  Group g = AddGroup(server.Get(), u"G", true, 1000);
  ASSERT_EQ(g.hr, S_OK);
  ComPtr<RecordingSink> sink = com::Make<RecordingSink>();
  ComPtr<IConnectionPoint> point;
  DWORD cookie = Advise(g.state.Get(), sink.Get(), &point);
  AddItems(g.state.Get(), {u"A"});
  // Runs whatever is still queued before the list is cleared, so that nothing from before the
  // failure is counted later.
  Pump();
  sink->calls.clear();

  sim().SetDead(u"Qiro.SimDA.Tree.1", true);
  OPCSERVERSTATUS* status = nullptr;
  EXPECT_EQ(server->GetStatus(&status), RPC_E_DISCONNECTED);
  EXPECT_EQ(status, nullptr);
  EXPECT_EQ(AddGroup(server.Get(), u"H", true, 1000).hr, RPC_E_DISCONNECTED);
  DWORD cancel = 0;
  ComPtr<IOPCAsyncIO2> async;
  // Asking the group for another interface still works while the server is dead; the failure shows
  // only when a method is called.
  ASSERT_EQ(g.state.As(&async), S_OK);
  EXPECT_EQ(async->Refresh2(OPC_DS_CACHE, 1, &cancel), RPC_E_DISCONNECTED);
  // Five periods of A, and five times the group's rate: a living server would have had changes to
  // report.
  sim().Advance(5000);
  Pump();
  EXPECT_TRUE(sink->calls.empty()) << "a dead server sends nothing";

  // The failure code can be chosen, so clients can be tested with either of the two errors that a
  // lost server gives.
  sim().SetDead(u"Qiro.SimDA.Tree.1", true, RPC_E_SERVER_UNAVAILABLE);
  EXPECT_EQ(server->GetStatus(&status), RPC_E_SERVER_UNAVAILABLE);

  sim().SetDead(u"Qiro.SimDA.Tree.1", false);
  // The old pointer works again without a new activation, and the cookie from before the failure
  // is still valid for Unadvise below.
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(SimTest, CallLogRecordsArgumentsAndProxyBlankets) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  std::u16string user = u"opc", domain = u"PLANT", password = u"s3cret";
  COAUTHIDENTITY identity{user.data(), 3, domain.data(), 5, password.data(), 6, SEC_WINNT_AUTH_IDENTITY_UNICODE};
  // Sets the security for calls made through this one pointer, so the blanket should show up in
  // the records of its calls.
  CoSetProxyBlanket(server.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NAME, COLE_DEFAULT_PRINCIPAL,
                    RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, RPC_C_IMP_LEVEL_IMPERSONATE, &identity, EOAC_NONE);
  // Drops the records of connecting, so that the single AddGroup is easy to find.
  sim().ClearCalls();
  Group g = AddGroup(server.Get(), u"SubscribeGroup1", true, 1000, 1);
  ASSERT_EQ(g.hr, S_OK);

  std::vector<CallRecord> calls = sim().Calls("IOPCServer::AddGroup");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Arg("name"), "SubscribeGroup1");
  // Arguments are logged as text, with BOOL as a number, so TRUE reads "1".
  EXPECT_EQ(calls[0].Arg("active"), "1");
  EXPECT_EQ(calls[0].Arg("rate"), "1000");
  EXPECT_EQ(calls[0].Arg("hClientGroup"), "1");
  EXPECT_EQ(calls[0].Arg("lcid"), "0");
  // The numbers are those of the constants passed above: 10 for WINNT, 1 for authorisation by
  // name, 5 for packet integrity and 3 for impersonation. The identity shows domain and user, and
  // the next check makes sure that the password stays out of the log.
  EXPECT_EQ(calls[0].blanket, "authn=10 authz=1 level=5 imp=3 identity=PLANT\\opc");
  EXPECT_EQ(calls[0].blanket.find("s3cret"), std::string::npos);
}

TEST_F(SimTest, CallLogKeepsOnlyTheNewestCalls) {
  ComPtr<IOPCServer> server = Connect(u"Qiro.SimDA.Tree.1");
  sim().ClearCalls();
  // Five more calls than the log holds, followed by one AddGroup, so the oldest records must give
  // way.
  for (size_t i = 0; i < Simulator::kCallLogLimit + 5; ++i) {
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
  }
  ASSERT_EQ(AddGroup(server.Get(), u"Last", true, 1000, 1).hr, S_OK);
  std::vector<CallRecord> calls = sim().Calls();
  ASSERT_EQ(calls.size(), Simulator::kCallLogLimit);
  // The size alone would also fit a log that stops recording when full. The oldest record left is
  // a GetStatus and the late AddGroup is present, so it is the old end that was dropped.
  EXPECT_EQ(calls.front().method, "IOPCServer::GetStatus");
  EXPECT_EQ(sim().Calls("IOPCServer::AddGroup").size(), 1u);
}

}  // namespace
}  // namespace qiro::opcdasim::testing
