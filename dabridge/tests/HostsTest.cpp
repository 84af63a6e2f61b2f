// Hosts and the OPC server list.
#include "dabridge/tests/BridgeTesting.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/tests/Fixtures.h"
#include "platform/com/Activation.h"
#include "platform/com/Faults.h"
#include "platform/com/Memory.h"
#include "platform/com/Security.h"

namespace qiro::opcda::testing {
namespace {

// Checks how hosts are recorded and how their OPC server lists are filled, read and refused.
// Connecting to a host enumerates its servers once and stores them under a number, and the list
// exports then answer from that number. A repeated connect with the same values finds the stored
// record. Failures are provoked through simulator faults and activation faults, and show in the
// log and the list count, while the host number stays valid.
std::vector<std::u16string> ServerList(int32_t host) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < opcGetServerListCount(host); ++i) {
    BSTR progId = nullptr;
    EXPECT_EQ(opcGetServerListItem(host, i, &progId), -1);
    out.emplace_back(com::BstrView(progId));
    // The export hands over a string that the caller owns, so it is freed once its text is copied.
    SysFreeString(progId);
  }
  return out;
}

TEST_F(BridgeTest, SameFiveValuesReuseTheHost) {
  int32_t first = opcConnectToHost(0, u"", u"", u"", u"");
  ASSERT_EQ(first, 0);
  EXPECT_EQ(ServerList(first), (std::vector<std::u16string>{u"Qiro.SimDA.Flat.1", u"Qiro.SimDA.Tree.1"}));
  sim().ClearCalls();
  TakeLog();
  EXPECT_EQ(opcConnectToHost(0, u"", u"", u"", u""), first);
  EXPECT_TRUE(sim().Calls("EnumClassesOfCategories").empty()) << "no second enumeration";
  EXPECT_TRUE(TakeLog().empty());

  // Letter case and the unused host name of a local record count.
  EXPECT_EQ(opcConnectToHost(0, u"", u"", u"Opc", u""), 1);
  EXPECT_EQ(opcConnectToHost(0, u"", u"", u"opc", u""), 2);
  EXPECT_EQ(opcConnectToHost(0, u"elsewhere", u"", u"opc", u""), 3);
  // Only the first value, the remote flag, differs from the record numbered 2, and that alone
  // makes a new host.
  EXPECT_EQ(opcConnectToHost(1, u"", u"", u"opc", u""), 4);

  // After a full disconnect numbering starts again at 0.
  opcDisconnectServers();
  EXPECT_EQ(opcConnectToHost(0, u"x", u"", u"", u""), 0);
  // Host 1 existed before the full disconnect. Its number is now unknown, which gives a count of 0
  // rather than an error code.
  EXPECT_EQ(opcGetServerListCount(1), 0);
}

TEST_F(BridgeTest, TheTwoHundredFiftySeventhHostIsRefused) {
  // The user name is the running number, which makes the 256 records distinct. With equal values
  // they would all be host 0.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(opcConnectToHost(0, u"", u"", text::FormatInt(i).c_str(), u""), i);
  TakeLog();
  EXPECT_EQ(opcConnectToHost(0, u"", u"", u"one more", u""), -1);
  EXPECT_TRUE(TakeLog().empty());
  // The search for a known record comes before the limit, so a full table still serves the hosts
  // it holds.
  EXPECT_EQ(opcConnectToHost(0, u"", u"", u"17", u""), 17) << "a known record is still found";
}

TEST_F(BridgeTest, RemoteHostWithCredentials) {
  int32_t host = opcConnectToHost(1, u"plant-b", u"PLANT", u"opc", u"s3cret");
  EXPECT_EQ(ServerList(host), std::vector<std::u16string>{u"Qiro.SimDA.Remote.1"});
  // The proxy security named the account, at packet integrity; never the password.
  std::vector<opcdasim::CallRecord> enums = sim().Calls("EnumClassesOfCategories");
  ASSERT_EQ(enums.size(), 1u);
  // level=5 is packet integrity and imp=3 impersonation. An identity appears only when a user name
  // was given; the call without one, further down, also has authz=0.
  EXPECT_EQ(enums[0].blanket, "authn=10 authz=1 level=5 imp=3 identity=PLANT\\opc");
  for (const std::u16string& line : log_) EXPECT_EQ(line.find(u"s3cret"), std::u16string::npos);
  EXPECT_TRUE(Logged(u" Processing connect to remote host: plant-b domain: PLANT user: opc"));
  EXPECT_TRUE(Logged(u" Find OPCDA-server: Qiro.SimDA.Remote.1"));
  EXPECT_TRUE(Logged(u" Complete processing connect to remote host: plant-b domain: PLANT user: opc"));

  // Without a user name: the caller's own account, still at packet integrity.
  sim().ClearCalls();
  opcConnectToHost(0, u"", u"", u"", u"");
  enums = sim().Calls("EnumClassesOfCategories");
  ASSERT_EQ(enums.size(), 1u);
  EXPECT_EQ(enums[0].blanket, "authn=10 authz=0 level=5 imp=3");
}

TEST_F(BridgeTest, ServerListFailuresLeaveAnEmptyListAndAValidHost) {
  // A row holds the fault to arrange, the connect arguments, the log line that names the cause and
  // the number of servers still listed.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t remote;
    const char16_t* host;
    const char16_t* password;
    std::u16string line;
    // Servers found before a failure stay in the list. The last row lets one GetClassDetails call
    // pass, so Qiro.SimDA.Flat.1 is kept and the count is 1.
    size_t listed;
    bool described = false;  // the line goes on with where the registry file is
  };
  const Case cases[] = {
      {"not registered", [] { com::UnregisterClass(CLSID_OpcServerList); }, 0, u"", u"",
       u" Get CLSID from \"OPC.ServerList\" failed: 0x800401F3: \"OPC.ServerList\" is not registered", 0, true},
      {"local creation fails", [] { com::InjectActivationFault(CLSID_OpcServerList, E_FAIL); }, 0, u"", u"",
       u" CoCreateInstance for \"IOPCServerList\" failed: 0x80004005", 0},
      {"unknown host", [] {}, 1, u"nowhere", u"s3cret",
       u" CoCreateInstanceEx for \"IOPCServerList\" failed: 0x800706BA", 0},
      {"wrong password", [] {}, 1, u"plant-b", u"guess",
       u" CoCreateInstanceEx for \"IOPCServerList\" failed: 0x80070005", 0},
      {"category enumeration S_FALSE",
       [&] { opcdasim::Simulator::Instance().AddFault({.method = "EnumClassesOfCategories", .hr = S_FALSE}); }, 0, u"",
       u"", u" Get \"IEnumCLSID\" from \"IOPCServerList\" failed: 0x1", 0},
      {"class details fail after the first",
       [&] { opcdasim::Simulator::Instance().AddFault({.method = "GetClassDetails", .hr = E_FAIL, .skip = 1}); }, 0,
       u"", u"", u" Find OPCDA-server: Qiro.SimDA.Flat.1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Most rows connect with equal values. Without the disconnect a row would be given the stored
    // host, no enumeration would run and its fault would never be met. It also brings numbering
    // back to 0.
    opcDisconnectServers();
    // Loading again restores the server list class that the first row unregisters. It has to come
    // before the row's own fault is arranged, or it could undo it.
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    TakeLog();
    c.arrange();
    int32_t host = opcConnectToHost(c.remote, c.host, u"PLANT", u"opc", c.password);
    EXPECT_EQ(host, 0);
    EXPECT_EQ(static_cast<size_t>(opcGetServerListCount(host)), c.listed);
    EXPECT_TRUE(c.described ? LoggedStart(c.line) : Logged(c.line)) << text::Utf16ToUtf8(c.line);
    // The closing line is written after a failed enumeration too, since the host itself is still
    // accepted.
    EXPECT_TRUE(log_.back().starts_with(u" Complete processing connect to"));
    sim().ClearFaults();
    // Activation faults are kept apart from the simulator's own, so both sets are cleared before
    // the next row.
    com::ClearInjectedFaults();
  }
}

TEST_F(BridgeTest, ServerListIndexOutsideTheListWritesNothing) {
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  // A marker that is neither null nor a real string, so that a write of null would be noticed too.
  // It is only compared, never read through or freed.
  BSTR progId = reinterpret_cast<BSTR>(0x42);
  EXPECT_EQ(opcGetServerListItem(host, -1, &progId), 0);
  // The count itself is the first index past the end. With -1 above, both edges of the range are
  // covered.
  EXPECT_EQ(opcGetServerListItem(host, opcGetServerListCount(host), &progId), 0);
  EXPECT_EQ(progId, reinterpret_cast<BSTR>(0x42));
}

}  // namespace
}  // namespace qiro::opcda::testing
