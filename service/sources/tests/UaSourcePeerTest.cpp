// The OPC UA source against the node-opcua plant server on 127.0.0.1:
// subscription, polls, the store, the upkeep's reconnect, replacing and
// dropping a client, and an Encrypt server that must not fall back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestServer.h"
#include "platform/com/Memory.h"
#include "service/sources/ServerPasses.h"
#include "service/sources/UaSource.h"
#include "service/sources/tests/SourceFixture.h"

namespace qiro::service {
namespace {

using opcua::test::TestServer;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class UaSourcePeerTest : public test::SourceFixture {
 protected:
  void SetUp() override {
    SourceFixture::SetUp();
    ASSERT_TRUE(server_.start()) << server_.error();
    InstallSourceSeams(svc_.seams);
  }

  OpcServerRecord& Plant() { return AddServer(kServerUa, server_.url()); }

  // Runs upkeep ticks until `done` holds, at most `ticks` of them; the log
  // lines they wrote are appended to `lines`.
  bool UpkeepUntil(const std::function<bool()>& done, std::vector<std::string>& lines, int ticks = 30) {
    for (int i = 0; i < ticks; ++i) {
      if (done()) return true;
      KeepServersConnected(svc_);
      for (std::string& l : TakeLog()) lines.push_back(std::move(l));
    }
    return done();
  }
  TagValueRecord& Stored(int32_t tagId) { return *TagTables().FindRecord(tagId); }
  static size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return StartsWith(l, prefix); }));
  }

  TestServer server_;
};

TEST_F(UaSourcePeerTest, SubscribedAndPolledTagsReachTheStore) {
  OpcServerRecord& plant = Plant();
  const int32_t counter = AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  const int32_t int32 = AddTag(plant, u"3:1:Plant.Int32", kSubscribe);
  AddTag(plant, u"3:1:Plant.NoSuchNode", kSubscribe);  // refused by the server: no line
  AddTag(plant, u"4:1:72962B91-FA75-4AE6-8D28-B404DC7DAF63", kSubscribe);  // never monitored
  const int32_t dbl = AddTag(plant, u"3:1:Plant.Double", kPollAsync);
  const int32_t text = AddTag(plant, u"3:1:Plant.String", kPollSync);
  const int32_t missing = AddTag(plant, u"3:1:Plant.Missing", kPollSync);

  ConnectServer(svc_, plant);
  std::vector<std::string> lines = TakeLog();
  const std::string sub = std::to_string(plant.subscriptionId);
  ASSERT_NE(plant.subscriptionId, 0u);
  EXPECT_EQ(lines[0], "300: OPCID: 1: \"" + server_.url() + "\"");
  EXPECT_EQ(CountPrefix(lines, "303: "), 2u);
  for (int32_t tagId : {counter, int32})
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "303: OPCID: 1: SubID: " + sub + ": TagID: " + std::to_string(tagId)),
              lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "301: OPCID: 1: OK"), lines.end());

  PollUaServers(svc_);
  KeepServersConnected(svc_);
  for (std::string& l : TakeLog()) lines.push_back(std::move(l));
  EXPECT_EQ(com::BstrView(Stored(text).value->bstrVal), u"Температура воды");
  EXPECT_FALSE(Stored(missing).updated);
  ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated && Stored(int32).updated && Stored(dbl).updated; },
                          lines));
  EXPECT_EQ(Stored(int32).value.Type(), VT_INT);
  EXPECT_EQ(Stored(int32).value->intVal, -7);
  EXPECT_EQ(Stored(counter).value.Type(), VT_UINT);
  EXPECT_EQ(Stored(dbl).value->dblVal, 3.25);
  FILETIME now;
  win32::GetSystemTimeAsFileTime(&now);
  for (int32_t tagId : {counter, int32, dbl, text}) {
    EXPECT_EQ(Stored(tagId).quality, 0u);
    EXPECT_EQ(win32::FileTimeToU64(Stored(tagId).timeStamp), win32::FileTimeToU64(now));
  }

  // Responses and data changes may arrive inside any call to the client.
  const std::string asyncRead = "OPCID: 1: TagID: " + std::to_string(dbl) + ": ReqID: ";
  const auto sent = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return StartsWith(l, "305: " + asyncRead); });
  ASSERT_NE(sent, lines.end());
  const std::string reqId = sent->substr(("305: " + asyncRead).size());
  for (const std::string& line : {"306: " + asyncRead + reqId + " ",
                                  "307: OPCID: 1: TagID: " + std::to_string(missing) + ": BadNodeIdUnknown",
                                  "307: OPCID: 1: TagID: " + std::to_string(text)})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  EXPECT_GE(CountPrefix(lines, "320: OPCID: 1"), 1u);
  EXPECT_GE(CountPrefix(lines, "304: OPCID: 1: SubID: " + sub + ": TagID: "), 2u);
  // Debug 0: the client's own lines stay out of the log.
  EXPECT_EQ(testing::ReadFileBytes(LogPath()).find("[OPC UA]"), std::string::npos);
}

TEST_F(UaSourcePeerTest, AServerOfPolledTagsOnlyGetsNoSubscription) {
  OpcServerRecord& plant = Plant();
  AddTag(plant, u"3:1:Plant.Double", kPollAsync);
  AddTag(plant, u"3:1:Plant.Int16", kPollSync);
  ConnectServer(svc_, plant);
  const std::vector<std::string> lines = TakeLog();
  EXPECT_EQ(CountPrefix(lines, "303: "), 0u);
  EXPECT_EQ(plant.subscriptionId, 0u);
  EXPECT_TRUE(UaConnectionOf(plant)->client().subscriptionIds().empty());
}

TEST_F(UaSourcePeerTest, TheUpkeepReconnectsAfterTheServerRestarts) {
  svc_.Debug = 1;
  OpcServerRecord& plant = Plant();
  const int32_t counter = AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  ConnectServer(svc_, plant);
  std::vector<std::string> lines = TakeLog();
  ASSERT_EQ(CountPrefix(lines, "303: "), 1u);
  EXPECT_GT(CountPrefix(lines, "[OPC UA] "), 0u);  // debug mode: the client's lines are logged

  const int port = server_.port();
  server_.stop();
  lines.clear();
  opcua::Client& client = UaConnectionOf(plant)->client();
  ASSERT_TRUE(UpkeepUntil([&] { return client.state().sessionState != opcua::SessionState::Activated; }, lines));
  KeepServersConnected(svc_);  // a failed reconnect, silently
  EXPECT_EQ(plant.subscriptionId, 0u);

  ASSERT_TRUE(server_.start(port)) << server_.error();
  Stored(counter).updated = false;
  lines.clear();
  ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated; }, lines));
  EXPECT_NE(plant.subscriptionId, 0u);
  EXPECT_EQ(CountPrefix(lines, "303: OPCID: 1: SubID: " + std::to_string(plant.subscriptionId) + ": TagID: "), 1u);
  EXPECT_EQ(CountPrefix(lines, "300: "), 0u);  // reconnects write no line of their own
}

TEST_F(UaSourcePeerTest, AReplacedClientEndsItsSubscriptionADroppedOneSilently) {
  OpcServerRecord& plant = Plant();
  AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  ConnectServer(svc_, plant);
  const uint32_t first = plant.subscriptionId;
  TakeLog();

  ConnectServer(svc_, plant);
  std::vector<std::string> lines = TakeLog();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "309: OPCID: 1: Delete subscription SubID: " + std::to_string(first));
  EXPECT_EQ(CountPrefix(lines, "303: "), 1u);

  TagTables().ForgetTagConfigs();
  svc_.servers.clear();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_F(UaSourcePeerTest, EncryptWithoutItsKeyNeverFallsBackToAnUnsecuredSession) {
  OpcServerRecord& plant = Plant();  // offers security policy None only
  plant.Encrypt = true;
  plant.Certificate = text::Utf8ToUtf16((root_.path() / "missing.der").string());
  plant.PrivateKey = text::Utf8ToUtf16((root_.path() / "missing.pem").string());
  AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  ConnectServer(svc_, plant);
  std::vector<std::string> lines = TakeLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[1], "301: OPCID: 1: Error code 0x8")) << lines[1];
  for (int tick = 0; tick < 2; ++tick) KeepServersConnected(svc_);
  lines = TakeLog();
  EXPECT_EQ(lines, (std::vector<std::string>{"320: OPCID: 1", "320: OPCID: 1"}));
  EXPECT_NE(UaConnectionOf(plant)->client().state().sessionState, opcua::SessionState::Activated);
}

}  // namespace
}  // namespace qiro::service
