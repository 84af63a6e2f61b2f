// Server connections: the ways of connecting, status, teardown.
#include "dabridge/tests/BridgeTesting.h"
#include "platform/com/Memory.h"
#include "platform/text/Text.h"

namespace qiro::opcda::testing {
namespace {

TEST_F(BridgeTest, ConnectsInProcessLocallyOrRemotely) {
  struct Case {
    int32_t remote;
    const char16_t* host;
    const char16_t* progId;
    const char16_t* way;
  };
  const Case cases[] = {
      {0, u"", u"Qiro.SimDA.Tree.1", u" Create server instance: INPROC_SERVER"},
      {0, u"", u"Qiro.SimDA.Flat.1", u" Create server instance: LOCAL_SERVER"},
      // Registered only on the remote host: the class comes from its server list.
      {1, u"plant-b", u"Qiro.SimDA.Remote.1", u" Create remote server instance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.progId));
    TakeLog();
    int32_t host = opcConnectToHost(c.remote, c.host, u"PLANT", u"opc", u"s3cret");
    // Drops the lines of the host step, so the checks below see only what connecting to the server
    // logged.
    TakeLog();
    int32_t server = opcConnectToServer(host, c.progId, nullptr, nullptr, 0);
    ASSERT_GE(server, 0);
    EXPECT_TRUE(Logged(c.way));
    EXPECT_TRUE(Logged(u" Connection successful"));
    EXPECT_TRUE(Logged(u" Server status: OPC_STATUS_RUNNING"));
    // The completion line comes last, after the status line.
    EXPECT_EQ(log_.back(), u" Complete processing connect to server: " + std::u16string(c.progId));
    EXPECT_EQ(opcGetServerStatus(server), 1);
  }
  // A free host slot connects locally.
  EXPECT_EQ(opcConnectToServer(200, u"Qiro.SimDA.Flat.1", nullptr, nullptr, 0), 3);
}

TEST_F(BridgeTest, UnknownProgIdFailsAndKeepsTheSlotFree) {
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  TakeLog();
  // 0x800401F3 is CO_E_CLASSSTRING, the COM error for a ProgID that cannot be resolved to a class.
  // The completion line is logged after this failure too.
  EXPECT_EQ(opcConnectToServer(host, u"No.Such.Server", nullptr, nullptr, 0), -1);
  EXPECT_TRUE(LoggedStart(u" Get CLSID from ServerProgID failed: 0x800401F3: \"No.Such.Server\" is not registered"));
  EXPECT_EQ(log_.back(), u" Complete processing connect to server: No.Such.Server");
  EXPECT_EQ(opcConnectToServer(host, u"Qiro.SimDA.Tree.1", nullptr, nullptr, 0), 0);
}

TEST_F(BridgeTest, ServerStatesAndTheirNames) {
  const char16_t* names[] = {u"OPC_STATUS_RUNNING",   u"OPC_STATUS_FAILED", u"OPC_STATUS_NOCONFIG",
                             u"OPC_STATUS_SUSPENDED", u"OPC_STATUS_TEST",   u"OPC_STATUS_COMM_FAULT"};
  int32_t server = ConnectLocal();
  for (uint32_t state = 1; state <= 7; ++state) {
    // The state is changed behind an open connection, so the new value shows that each status call
    // asks the server again.
    sim().SetServerState(u"Qiro.SimDA.Tree.1", state);
    TakeLog();
    EXPECT_EQ(opcGetServerStatus(server), static_cast<int32_t>(state));
    bool named = false;
    for (const auto& line : log_) named = named || line.starts_with(u" Server status: ");
    // States 1 to 6 map to names[state - 1]; for example, 6 gives OPC_STATUS_COMM_FAULT. State 7
    // is returned as a number but logs no name.
    if (state <= 6)
      EXPECT_TRUE(Logged(u" Server status: " + std::u16string(names[state - 1])));
    else
      EXPECT_FALSE(named) << "no name for state 7";
  }
  // A server in state 7 still connects.
  EXPECT_GE(ConnectLocal(), 0);
}

TEST_F(BridgeTest, StatusFailuresEndTheConnectOrReadAsMinusOne) {
  // Connecting reads the status itself, so a single fault here fails the first attempt. It is then
  // used up, and the second attempt gets slot 0, which the failed one did not keep.
  sim().AddFault({.method = "GetStatus", .hr = E_FAIL, .times = 1});
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  TakeLog();
  EXPECT_EQ(opcConnectToServer(host, u"Qiro.SimDA.Tree.1", nullptr, nullptr, 0), -1);
  EXPECT_TRUE(Logged(u" Try com_error: Unspecified error. : ErrorCode = 0x80004005"));
  EXPECT_EQ(sim().LiveObjects(), 0) << "the created server object was released";

  int32_t server = opcConnectToServer(host, u"Qiro.SimDA.Tree.1", nullptr, nullptr, 0);
  ASSERT_EQ(server, 0);
  sim().SetDead(u"Qiro.SimDA.Tree.1", true);
  TakeLog();
  EXPECT_EQ(opcGetServerStatus(server), -1);
  ASSERT_GE(log_.size(), 2u);
  // The error is expected as the second line of the call. Its code 0x80010108 is
  // RPC_E_DISCONNECTED, meaning that the object has left its clients.
  EXPECT_TRUE(log_[1].starts_with(u" Try com_error: ")) << text::Utf16ToUtf8(log_[1]);
  EXPECT_TRUE(log_[1].ends_with(u" : ErrorCode = 0x80010108"));
}

TEST_F(BridgeTest, DisconnectUnadvisesBeforeReleasingAndStopsCallbacks) {
  int32_t server = ConnectLocal(u"Qiro.SimDA.Flat.1");
  // Two different update rates lead to two advised connections, hence the two Unadvise calls
  // expected below. The sync item adds none.
  ASSERT_EQ(opcSubscribeItem(server, u"Flow", 1, 1000), 0);
  ASSERT_EQ(opcSubscribeItem(server, u"Level", 2, 2000), 0);
  ASSERT_EQ(opcAddSyncItem(server, u"Level", 3), 1);
  sim().ClearCalls();
  changes.clear();
  sim().SetValue(u"Qiro.SimDA.Flat.1", u"Level", opcdasim::SimValue{opcdasim::SimType::I2, false, {9}, u""});
  sim().Advance(2000);  // queued for this thread, not yet delivered
  EXPECT_EQ(opcDisconnectServer(server), 0);
  Pump();
  EXPECT_TRUE(changes.empty()) << "nothing reaches the caller after the disconnect";

  std::vector<opcdasim::CallRecord> calls = sim().Calls();
  // Both positions start at -1. A missing Release would fail the order check, since no position is
  // below -1, and a missing Unadvise is caught by the count.
  int lastUnadvise = -1, firstRelease = -1, unadvises = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].method == "IConnectionPoint::Unadvise") {
      lastUnadvise = static_cast<int>(i);
      ++unadvises;
    }
    if (calls[i].method.ends_with("::Release") && firstRelease < 0) firstRelease = static_cast<int>(i);
  }
  EXPECT_EQ(unadvises, 2);
  EXPECT_LT(lastUnadvise, firstRelease);
  EXPECT_EQ(sim().LiveObjects(), 0);
  EXPECT_EQ(ConnectLocal(), 0) << "the lowest slot is reused";
}

}  // namespace
}  // namespace qiro::opcda::testing
