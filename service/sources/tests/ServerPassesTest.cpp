// The polls and the upkeep over the server list, on virtual time, with the
// OPC DA parts played by recording seams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/ServiceMain.h"
#include "service/sources/ServerPasses.h"
#include "service/sources/UaSource.h"
#include "service/sources/tests/SourceFixture.h"

namespace qiro::service {
namespace {

namespace wt = win32::test;

class ServerPassesTest : public test::SourceFixture {
 protected:
  // The recorders are assigned after InstallSourceSeams so that they are the ones in place when a
  // test runs; each notes its step with the record's OPCID.
  void SetUp() override {
    SourceFixture::SetUp();
    InstallSourceSeams(svc_.seams);
    svc_.seams.connectDaServer = [this](ServiceObject&, DaServerRecord& r) { Call("connect", r.OPCID); };
    svc_.seams.readDaTagSync = [this](ServiceObject&, DaServerRecord& r, const std::u16string& key, TagConfig&) {
      Call("read " + text::Utf16ToUtf8(key), r.OPCID);
    };
    svc_.seams.keepDaServerConnected = [this](ServiceObject&, DaServerRecord& r) { Call("keep", r.OPCID); };
  }
  void Call(const std::string& what, int32_t opcId) { calls_.push_back(what + "@" + std::to_string(opcId)); }
  // Empties the list as it hands it over, so a check sees just the steps since the previous one.
  std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }
  FILETIME Now() {
    FILETIME now;
    win32::GetSystemTimeAsFileTime(&now);
    return now;
  }

  std::vector<std::string> calls_;
};

TEST_F(ServerPassesTest, ATagIsDueOnceItsRefreshRateHasPassed) {
  const FILETIME now = Now();
  // FILETIME counts units of 100 ns, so 10000 of them make one millisecond.
  const uint64_t ms = 10000;
  // The limit is inclusive: at a rate of 60000 ms, a tag polled 59999 ms ago still waits and one
  // polled 60000 ms ago is due. A rate of zero or below makes a tag due even when it was polled
  // this instant.
  struct Case {
    int32_t refreshRate;
    uint64_t lastPoll;  // 0: never polled
    bool due;
  } cases[] = {
      {60000, 0, true},
      {60000, win32::FileTimeToU64(now) - 59999 * ms, false},
      {60000, win32::FileTimeToU64(now) - 60000 * ms, true},
      {0, win32::FileTimeToU64(now), true},
      {-5, win32::FileTimeToU64(now), true},
      {1000, win32::FileTimeToU64(now) + 1000 * ms, false},  // the clock went back
  };
  for (const Case& c : cases) {
    TagConfig tag;
    tag.RefreshRate = c.refreshRate;
    tag.lastPollTime = win32::U64ToFileTime(c.lastPoll);
    EXPECT_EQ(TagIsDue(tag, now), c.due) << c.refreshRate << " " << c.lastPoll;
  }
}

TEST_F(ServerPassesTest, TheDaPollReadsDueTagsAtTheirRatesThroughItsTimer) {
  DaServerRecord& da = AddDaServer();
  AddTag(da, u"Fast.Async", kPollAsync, 1000);
  AddTag(da, u"Slow.Sync", kPollSync, 60000);
  AddTag(da, u"Subscribed", kSubscribe, 1000);
  UaServerRecord& ua = AddUaServer();  // not the DA poll's
  AddTag(ua, u"0:1:5", kPollSync, 1000);
  svc_.timers.pollDaPeriod = 1000;
  svc_.seams.keepDaServerConnected = nullptr;  // only the reads here
  ASSERT_NE(StartServiceLoop(svc_), nullptr);

  // Neither polled tag has been read yet, so the first tick reads both. The subscribed tag gets
  // its poll time stamped without a read, while the OPC UA tag's stays at zero.
  wt::RunFor(1000);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"read Fast.Async@1", "read Slow.Sync@1"}));
  EXPECT_EQ(win32::FileTimeToU64(da.tags.at(u"Subscribed").lastPollTime), win32::FileTimeToU64(Now()));
  EXPECT_EQ(win32::FileTimeToU64(ua.tags.at(u"0:1:5").lastPollTime), 0u);

  // Ticks 2 to 60 read the fast tag once each, hence 59 calls. Slow.Sync was read at 1000 ms, so
  // at 60000 ms it is just 59000 ms old; the tick at 61000 ms is the first to find it due.
  wt::RunFor(59000);
  std::vector<std::string> calls = TakeCalls();
  EXPECT_EQ(calls.size(), 59u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "read Slow.Sync@1"), 0);
  wt::RunFor(1000);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"read Fast.Async@1", "read Slow.Sync@1"}));
}

TEST_F(ServerPassesTest, UpkeepVisitsTheServersInListOrder) {
  UaServerRecord& ua = AddUaServer("opc.tcp://127.0.0.1:1/UA/None");
  // Building the connection directly, not through ConnectUaServer, leaves a client that has no
  // session and no connect in flight, so the upkeep step starts a reconnect (log 320, not 300).
  ua.connection = std::make_unique<UaConnection>(svc_.sourceParts(), ua);
  AddDaServer();
  AddUaServer();  // no client: skipped
  AddDaServer();
  KeepServersConnected(svc_);
  // The result has to be taken up before the second pass below: a connect still in flight would be
  // left to run, and no second 320 would be logged.
  SettleConnect(ua);  // the reconnect the step started
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"320: OPCID: 1", "220: OPCID: 2", "220: OPCID: 4"}));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"keep@2", "keep@4"}));
  EXPECT_NE(UaConnectionOf(ua)->client().state().sessionState, opcua::SessionState::Activated);

  // With the seam empty the 220 lines still appear, so the log alone doesn't show that a DA step
  // ran; calls_ does.
  svc_.seams.keepDaServerConnected = nullptr;  // no OPC DA source: its step is skipped
  KeepServersConnected(svc_);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"320: OPCID: 1", "220: OPCID: 2", "220: OPCID: 4"}));
}

TEST_F(ServerPassesTest, ConnectingGoesToTheSourceOfTheKind) {
  DaServerRecord& da = AddDaServer();
  UaServerRecord& ua = AddUaServer("opc.tcp://127.0.0.1:1/UA/None");
  ConnectServer(svc_, da);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"connect@1"});
  Connect(ua);
  const std::vector<std::string> lines = TakeLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "300: OPCID: 2: \"opc.tcp://127.0.0.1:1/UA/None\"");
  // A prefix match, since the exact code depends on how the connect fails; a leading hex digit of
  // 8 marks a Bad status in OPC UA.
  EXPECT_EQ(lines[1].rfind("301: OPCID: 2: Error code 0x8", 0), 0u) << lines[1];
  // The client stays, for the upkeep to connect again.
  EXPECT_NE(UaConnectionOf(ua), nullptr);
}

TEST_F(ServerPassesTest, EncryptWithoutItsKeyFileNeverConnects) {
  UaServerRecord& ua = AddUaServer("opc.tcp://127.0.0.1:1/UA/None");
  ua.Encrypt = true;
  ua.Certificate = text::Utf8ToUtf16((root_.path() / "client.der").string());
  ua.PrivateKey = text::Utf8ToUtf16((root_.path() / "missing.pem").string());
  // The certificate file exists but the key file doesn't, so the encryption setup can't complete;
  // the connect must still end with a result that gets logged as 301.
  testing::WriteFileBytes(root_.path() / "client.der", "not a certificate");
  Connect(ua);
  const std::vector<std::string> lines = TakeLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("301: OPCID: 1: Error code 0x8", 0), 0u) << lines[1];
  // Connect has already taken up the first result; otherwise this call would do nothing. It
  // repeats the attempt as the upkeep would, and waiting in TakeConnectResult yields the raw
  // status, where 0 would mean Good.
  UaConnectionOf(ua)->StartConnect(false);
  const auto again = UaConnectionOf(ua)->TakeConnectResult(true);
  ASSERT_TRUE(again);
  EXPECT_NE(again->first.code, 0u);
}

}  // namespace
}  // namespace qiro::service
