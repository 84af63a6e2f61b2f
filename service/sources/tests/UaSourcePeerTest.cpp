// The OPC UA source against the node-opcua plant server on 127.0.0.1:
// subscription (also refused until the server has room, answered late, or
// asked for as the server stops or dies), polls, the store,
// the upkeep's reconnect, replacing and
// dropping a client, an ended connect taken up before the upkeep tick, and
// an Encrypt server that must not fall back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChunkRelay.h"
#include "SilentServer.h"
#include "SubscriptionWire.h"
#include "TestServer.h"
#include "opcua/Messages.h"
#include "platform/com/Memory.h"
#include "service/sources/ServerPasses.h"
#include "service/sources/UaSource.h"
#include "service/sources/tests/SourceFixture.h"

namespace qiro::service {
namespace {

using opcua::test::ChunkRelay;
using opcua::test::SilentServer;
using opcua::test::SubscriptionWire;
using opcua::test::TestServer;
using namespace std::chrono_literals;
using Direction = ChunkRelay::Direction;

// Past the client's request time-out: the answer comes after it stopped waiting.
constexpr int kLateMs = int(kUaRequestTimeoutMs) + 1500;

// A relay to `port` whose chunks `wire` sees and `delay` holds back.
std::unique_ptr<ChunkRelay> WatchedRelay(int port, SubscriptionWire& wire, ChunkRelay::Delay delay = nullptr) {
  return std::make_unique<ChunkRelay>(
      port,
      [&wire](Direction d, std::string& chunk) {
        wire.see(d, chunk);
        return true;
      },
      std::move(delay));
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class UaSourcePeerTest : public test::SourceFixture {
 protected:
  void SetUp() override {
    SourceFixture::SetUp();
    ASSERT_TRUE(server_.start()) << server_.error();
    InstallSourceSeams(svc_.seams);
  }

  UaServerRecord& Plant() { return AddUaServer(server_.url()); }

  // Runs upkeep ticks until `done` holds, at most `ticks` of them 50 ms
  // apart; the log lines they wrote are appended to `lines`.
  bool UpkeepUntil(const std::function<bool()>& done, std::vector<std::string>& lines, int ticks = 300) {
    for (int i = 0; i < ticks; ++i) {
      if (done()) return true;
      KeepServersConnected(svc_);
      for (std::string& l : TakeLog()) lines.push_back(std::move(l));
      std::this_thread::sleep_for(50ms);
    }
    return done();
  }
  TagValueRecord& Stored(int32_t tagId) { return *svc_.model.tags.FindRecord(tagId); }
  static size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return size_t(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return StartsWith(l, prefix); }));
  }

  TestServer server_;
};

TEST_F(UaSourcePeerTest, SubscribedAndPolledTagsReachTheStore) {
  UaServerRecord& plant = Plant();
  const int32_t counter = AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  const int32_t int32 = AddTag(plant, u"3:1:Plant.Int32", kSubscribe);
  TagConfig refused;  // refused by the server: a line with the reason
  refused.kind = kTagKindUa;
  refused.TagId = 17;
  refused.bindings.emplace_back().LayerID = 2;
  plant.tags[u"3:1:Plant.NoSuchNode"] = refused;
  RegisterTag(svc_.model.tags, plant, plant.tags[u"3:1:Plant.NoSuchNode"], [](std::u16string_view, bool) {});
  const int32_t noSuchNode = plant.tags[u"3:1:Plant.NoSuchNode"].TagID;
  AddTag(plant, u"4:1:72962B91-FA75-4AE6-8D28-B404DC7DAF63", kSubscribe);  // never monitored
  const int32_t dbl = AddTag(plant, u"3:1:Plant.Double", kPollAsync);
  const int32_t text = AddTag(plant, u"3:1:Plant.String", kPollSync);
  const int32_t missing = AddTag(plant, u"3:1:Plant.Missing", kPollSync);

  Connect(plant);
  std::vector<std::string> lines = TakeLog();
  const std::string sub = std::to_string(plant.subscriptionId);
  ASSERT_NE(plant.subscriptionId, 0u);
  // 300, the items, then 301 (then what the first iteration brought).
  ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "300: OPCID: 1: \"" + server_.url() + "\"");
  EXPECT_EQ(CountPrefix(lines, "303: "), 2u);
  for (int32_t tagId : {counter, int32})
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "303: OPCID: 1: SubID: " + sub + ": TagID: " + std::to_string(tagId)),
        lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "310: OPCID: 1: SubID: " + sub + ": TagID: " + std::to_string(noSuchNode) +
                          ": LayerID: 2: TagId: 17: BadNodeIdUnknown"),
            lines.end());
  EXPECT_EQ(lines[4], "301: OPCID: 1: OK");

  PollUaServers(svc_);
  KeepServersConnected(svc_);
  for (std::string& l : TakeLog()) lines.push_back(std::move(l));
  EXPECT_EQ(com::BstrView(Stored(text).value->bstrVal), u"Температура воды");
  EXPECT_FALSE(Stored(missing).updated);
  ASSERT_TRUE(
      UpkeepUntil([&] { return Stored(counter).updated && Stored(int32).updated && Stored(dbl).updated; }, lines));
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
  for (const std::string& line :
       {"306: " + asyncRead + reqId + " ", "307: OPCID: 1: TagID: " + std::to_string(missing) + ": BadNodeIdUnknown",
        "307: OPCID: 1: TagID: " + std::to_string(text)})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  EXPECT_GE(CountPrefix(lines, "320: OPCID: 1"), 1u);
  EXPECT_GE(CountPrefix(lines, "304: OPCID: 1: SubID: " + sub + ": TagID: "), 2u);
  // Debug 0: the client's own lines stay out of the log.
  EXPECT_EQ(testing::ReadFileBytes(LogPath()).find("[OPC UA]"), std::string::npos);
}

TEST_F(UaSourcePeerTest, AServerOfPolledTagsOnlyGetsNoSubscription) {
  UaServerRecord& plant = Plant();
  AddTag(plant, u"3:1:Plant.Double", kPollAsync);
  AddTag(plant, u"3:1:Plant.Int16", kPollSync);
  Connect(plant);
  const std::vector<std::string> lines = TakeLog();
  EXPECT_EQ(CountPrefix(lines, "303: "), 0u);
  EXPECT_EQ(plant.subscriptionId, 0u);
  EXPECT_TRUE(UaConnectionOf(plant)->client().subscriptionIds().empty());
}

// A server at its subscription limit: the refusal is logged once with its
// reason and tags, the upkeep steps do not wait on the idle session, and the
// tags come back once the server has room.
TEST_F(UaSourcePeerTest, ARefusedSubscriptionIsAskedForAgainUntilTheServerHasRoom) {
  TestServer full({"--max-subscriptions", "0"});
  ASSERT_TRUE(full.start()) << full.error();
  UaServerRecord& record = AddUaServer(full.url());
  const int32_t counter = AddTag(record, u"3:1:Plant.Counter", kSubscribe);
  AddTag(record, u"3:1:Plant.Double", kPollAsync);
  const int32_t int32 = AddTag(record, u"3:1:Plant.Int32", kSubscribe);
  Connect(record);
  const std::string refused =
      "302: OPCID: 1: Subscription refused: BadTooManySubscriptions: TagIDs: " + std::to_string(counter) + ", " +
      std::to_string(int32);
  EXPECT_EQ(TakeLog(),
            (std::vector<std::string>{"300: OPCID: 1: \"" + full.url() + "\"", refused, "301: OPCID: 1: OK"}));
  EXPECT_EQ(record.subscriptionId, 0u);

  const auto start = std::chrono::steady_clock::now();
  for (int tick = 0; tick < 3; ++tick) KeepServersConnected(svc_);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(kUaIterateMs)) << "three steps, each may wait that long for traffic";
  EXPECT_EQ(TakeLog(), (std::vector<std::string>(3, "320: OPCID: 1")));

  ASSERT_TRUE(full.sendSignal(SIGUSR2));
  std::vector<std::string> lines;
  ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated && Stored(int32).updated; }, lines));
  ASSERT_NE(record.subscriptionId, 0u);
  const std::string sub = "303: OPCID: 1: SubID: " + std::to_string(record.subscriptionId) + ": TagID: ";
  EXPECT_EQ(CountPrefix(lines, sub), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(CountPrefix(lines, "302: "), 0u);
  // Once made, the subscription is not asked for again.
  for (int tick = 0; tick < 3; ++tick) KeepServersConnected(svc_);
  EXPECT_EQ(CountPrefix(TakeLog(), "303: "), 0u);
}

// A server at its subscription limit is not asked at every upkeep step:
// the tries wait longer each time (1 s, 2 s, 4 s ... up to a minute).
TEST_F(UaSourcePeerTest, ARefusedSubscriptionIsAskedForAgainAfterGrowingPauses) {
  TestServer full({"--max-subscriptions", "0"});
  ASSERT_TRUE(full.start()) << full.error();
  SubscriptionWire wire;
  const std::unique_ptr<ChunkRelay> relay = WatchedRelay(full.port(), wire);
  UaServerRecord& record = AddUaServer(relay->url());
  AddTag(record, u"3:1:Plant.Counter", kSubscribe);
  Connect(record);
  ASSERT_EQ(CountPrefix(TakeLog(), "302: OPCID: 1: Subscription refused: BadTooManySubscriptions"), 1u);
  // Steps 50 ms apart for 8 s: tries at 1 s, 3 s and 7 s after the first.
  int steps = 0;
  for (const auto end = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < end; ++steps) {
    KeepServersConnected(svc_);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(wire.requested(), 5) << "in " << steps << " upkeep steps";
  EXPECT_GE(wire.requested(), 3);
  EXPECT_EQ(CountPrefix(TakeLog(), "302: "), 0u);
}

// The server answers its first three CreateSubscription requests after the
// request time-out and has room for three subscriptions: the one it made
// late is the service's subscription, no other is made beside it, and
// another client of the server still gets one.
TEST_F(UaSourcePeerTest, ASubscriptionAnsweredLateIsTakenAndNoneIsLeftBehind) {
  TestServer roomForThree({"--max-subscriptions", "3"});
  ASSERT_TRUE(roomForThree.start()) << roomForThree.error();
  SubscriptionWire wire;
  std::atomic<int> heldBack{0};
  const std::unique_ptr<ChunkRelay> relay =
      WatchedRelay(roomForThree.port(), wire, [&](Direction d, const std::string& chunk) {
        const bool created = d == Direction::ToClient &&
                             opcua::test::unsecuredMessageType(chunk) == opcua::CreateSubscriptionResponse::kEncodingId;
        return created && ++heldBack <= 3 ? kLateMs : 0;
      });
  UaServerRecord& record = AddUaServer(relay->url());
  const int32_t counter = AddTag(record, u"3:1:Plant.Counter", kSubscribe);
  Connect(record);
  std::vector<std::string> lines = TakeLog();
  EXPECT_EQ(CountPrefix(lines, "302: OPCID: 1: Subscription refused: BadTimeout: TagIDs: " + std::to_string(counter)),
            1u)
      << ::testing::PrintToString(lines);

  lines.clear();
  ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated; }, lines, 600)) << ::testing::PrintToString(lines);
  EXPECT_NE(record.subscriptionId, 0u);
  EXPECT_EQ(UaConnectionOf(record)->client().subscriptionIds(), std::vector<uint32_t>{record.subscriptionId});
  EXPECT_EQ(CountPrefix(lines, "303: OPCID: 1: SubID: " + std::to_string(record.subscriptionId)), 1u);
  EXPECT_EQ(CountPrefix(lines, "302: "), 0u);
  EXPECT_EQ(wire.left(), 1u);
  EXPECT_EQ(wire.mostLeft(), 1u);

  opcua::ClientConfig quiet;
  quiet.logger = nullptr;
  opcua::Client operatorStation(quiet);
  ASSERT_EQ(operatorStation.connect(roomForThree.url()), opcua::status::Good);
  EXPECT_EQ(operatorStation.createSubscription(opcua::defaultCreateSubscriptionRequest(), nullptr, nullptr)
                .responseHeader.serviceResult,
            opcua::status::Good);
}

// The server stops (SIGSTOP) as the subscription is asked for: the request
// times out in silence, the upkeep neither asks again nor waits meanwhile,
// and once the server goes on the subscription it made is the service's.
TEST_F(UaSourcePeerTest, ASubscriptionAskedForWhileTheServerStoodStillIsTakenWhenItGoesOn) {
  SubscriptionWire wire;
  std::atomic<bool> paused{false};
  const std::unique_ptr<ChunkRelay> relay =
      WatchedRelay(server_.port(), wire, [&](Direction d, const std::string& chunk) {
        if (d == Direction::ToServer && !paused &&
            opcua::test::unsecuredMessageType(chunk) == opcua::CreateSubscriptionRequest::kEncodingId)
          paused = server_.pause();
        return 0;
      });
  UaServerRecord& record = AddUaServer(relay->url());
  const int32_t counter = AddTag(record, u"3:1:Plant.Counter", kSubscribe);
  Connect(record);
  ASSERT_TRUE(paused);
  std::vector<std::string> lines = TakeLog();
  EXPECT_EQ(CountPrefix(lines, "302: OPCID: 1: Subscription refused: BadTimeout"), 1u)
      << ::testing::PrintToString(lines);
  for (int tick = 0; tick < 3; ++tick) KeepServersConnected(svc_);
  EXPECT_EQ(wire.requested(), 1);

  ASSERT_TRUE(server_.resume());
  lines.clear();
  ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated; }, lines)) << ::testing::PrintToString(lines);
  EXPECT_EQ(CountPrefix(lines, "303: OPCID: 1: SubID: " + std::to_string(record.subscriptionId)), 1u);
  EXPECT_EQ(wire.requested(), 1);
  EXPECT_EQ(wire.mostLeft(), 1u);
}

// The server dies (SIGKILL) as the subscription is asked for: the upkeep
// reconnects once it is back, and the subscription is made then, once.
TEST_F(UaSourcePeerTest, ASubscriptionAskedForAsTheServerDiesIsMadeWhenItIsBack) {
  SubscriptionWire wire;
  std::atomic<bool> killed{false};
  const std::unique_ptr<ChunkRelay> relay =
      WatchedRelay(server_.port(), wire, [&](Direction d, const std::string& chunk) {
        if (d == Direction::ToServer && !killed &&
            opcua::test::unsecuredMessageType(chunk) == opcua::CreateSubscriptionRequest::kEncodingId)
          killed = server_.sendSignal(SIGKILL);
        return 0;
      });
  UaServerRecord& record = AddUaServer(relay->url());
  const int32_t counter = AddTag(record, u"3:1:Plant.Counter", kSubscribe);
  Connect(record);
  ASSERT_TRUE(killed);
  EXPECT_EQ(record.subscriptionId, 0u);
  const int port = server_.port();
  server_.stop();
  ASSERT_TRUE(server_.start(port)) << server_.error();
  std::vector<std::string> lines = TakeLog();
  ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated; }, lines)) << ::testing::PrintToString(lines);
  EXPECT_EQ(CountPrefix(lines, "303: OPCID: 1: SubID: "), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(wire.requested(), 2);
  EXPECT_EQ(wire.left(), 1u);
}

// A server slow on every answer once the session is up (each held back past
// the request time-out): the upkeep steps, a second apart for a minute, are
// not held a request time-out each, and the server is left with at most one
// subscription of the service.
TEST_F(UaSourcePeerTest, AServerSlowOnEveryAnswerHoldsUpTheLoopLittleAndKeepsOneSubscription) {
  SubscriptionWire wire;
  std::atomic<bool> sessionActive{false};
  const std::unique_ptr<ChunkRelay> relay =
      WatchedRelay(server_.port(), wire, [&](Direction d, const std::string& chunk) {
        if (d != Direction::ToClient) return 0;
        if (opcua::test::unsecuredMessageType(chunk) == opcua::ActivateSessionResponse::kEncodingId) {
          sessionActive = true;
          return 0;
        }
        return sessionActive ? kLateMs : 0;
      });
  UaServerRecord& record = AddUaServer(relay->url());
  AddTag(record, u"3:1:Plant.Counter", kSubscribe);
  ConnectServer(svc_, record);

  // As the upkeep timer runs them: a second after the end of each step.
  using Clock = std::chrono::steady_clock;
  Clock::duration heldUp{};
  std::vector<long> longSteps;
  for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
    const auto start = Clock::now();
    KeepServersConnected(svc_);
    const auto took = Clock::now() - start;
    if (took > 2s) {
      heldUp += took;
      longSteps.push_back(long(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
    std::this_thread::sleep_for(1s);
  }
  EXPECT_LE(heldUp, 20s) << "steps over 2 s (ms): " << ::testing::PrintToString(longSteps);
  EXPECT_LE(wire.mostLeft(), 1u) << wire.requested() << " asked for";
  EXPECT_LE(wire.left(), 1u);
  EXPECT_NE(record.subscriptionId, 0u) << "the subscription answered late is the service's";
}

// Flips the top byte of the service result in the first answer of the kind
// (numeric type id in four bytes, then time stamp, request handle, result):
// Good becomes Bad.
bool DamageFirstAnswer(std::atomic<bool>& damaged, uint32_t responseId, std::string& chunk) {
  const std::string_view body = opcua::test::unsecuredMessageBody(chunk);
  constexpr size_t kResultTopByte = 4 + 8 + 4 + 3;
  if (damaged || body.size() <= kResultTopByte || uint8_t(body[0]) != 1 ||
      uint32_t(uint8_t(body[2]) | uint8_t(body[3]) << 8) != responseId)
    return false;
  chunk[size_t(body.data() - chunk.data()) + kResultTopByte] ^= char(0x80);
  return damaged = true;
}

// One flipped byte in the answer to CreateSubscription or CreateMonitoredItems:
// a refused subscription is logged and made at the next upkeep step; each
// item of a failed CreateMonitoredItems is logged with the status.
TEST_F(UaSourcePeerTest, ADamagedAnswerIsLoggedPerSubscriptionAndPerItem) {
  for (const uint32_t responseId :
       {opcua::CreateSubscriptionResponse::kEncodingId, opcua::CreateMonitoredItemsResponse::kEncodingId}) {
    SCOPED_TRACE(responseId);
    std::atomic<bool> damaged{false};
    opcua::test::ChunkRelay relay(server_.port(), [&](opcua::test::ChunkRelay::Direction d, std::string& chunk) {
      if (d == opcua::test::ChunkRelay::Direction::ToClient) DamageFirstAnswer(damaged, responseId, chunk);
      return true;
    });
    svc_.model.ClearServers();
    TakeLog();
    UaServerRecord& record = AddUaServer(relay.url());
    const int32_t counter = AddTag(record, u"3:1:Plant.Counter", kSubscribe);
    const int32_t int32 = AddTag(record, u"3:1:Plant.Int32", kSubscribe);
    Connect(record);
    std::vector<std::string> lines = TakeLog();
    ASSERT_TRUE(damaged);
    if (responseId == opcua::CreateSubscriptionResponse::kEncodingId) {
      EXPECT_EQ(CountPrefix(lines, "302: OPCID: 1: Subscription refused: Bad: TagIDs: " + std::to_string(counter) +
                                       ", " + std::to_string(int32)),
                1u)
          << ::testing::PrintToString(lines);
      ASSERT_TRUE(UpkeepUntil([&] { return record.subscriptionId != 0; }, lines));
      EXPECT_EQ(CountPrefix(lines, "303: OPCID: 1: SubID: "), 2u) << ::testing::PrintToString(lines);
    } else {
      const std::string sub = "310: OPCID: 1: SubID: " + std::to_string(record.subscriptionId) + ": TagID: ";
      for (int32_t tagId : {counter, int32})
        EXPECT_NE(std::find(lines.begin(), lines.end(), sub + std::to_string(tagId) + ": LayerID: 0: TagId: -1: Bad"),
                  lines.end())
            << ::testing::PrintToString(lines);
      EXPECT_EQ(CountPrefix(lines, "303: "), 0u);
    }
  }
}

TEST_F(UaSourcePeerTest, TheUpkeepReconnectsAfterTheServerRestarts) {
  svc_.log.Debug = 1;
  UaServerRecord& plant = Plant();
  const int32_t counter = AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  Connect(plant);
  std::vector<std::string> lines = TakeLog();
  ASSERT_EQ(CountPrefix(lines, "303: "), 1u);
  EXPECT_GT(CountPrefix(lines, "[OPC UA] "), 0u);  // debug mode: the client's lines are logged

  const int port = server_.port();
  server_.stop();
  lines.clear();
  opcua::Client& client = UaConnectionOf(plant)->client();
  ASSERT_TRUE(UpkeepUntil([&] { return client.state().sessionState != opcua::SessionState::Activated; }, lines));
  // Failed reconnects, silently.
  ASSERT_TRUE(UpkeepUntil([&] { return !UaConnectionOf(plant)->Connecting(); }, lines));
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
  UaServerRecord& plant = Plant();
  AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  AddTag(plant, u"3:1:Plant.Double", kPollAsync);
  Connect(plant);
  const uint32_t first = plant.subscriptionId;
  TakeLog();

  Connect(plant);
  std::vector<std::string> lines = TakeLog();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "309: OPCID: 1: Delete subscription SubID: " + std::to_string(first));
  EXPECT_EQ(CountPrefix(lines, "303: "), 1u);

  // A read still unanswered when the client goes is dropped without a line.
  PollUaServers(svc_);
  ASSERT_EQ(CountPrefix(TakeLog(), "305: OPCID: 1: TagID: "), 1u);
  svc_.model.ClearServers();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_F(UaSourcePeerTest, AConnectThatHangsHoldsUpNeitherTheLoopNorTheOtherServers) {
  SilentServer silent;
  ASSERT_TRUE(silent.listening());
  UaServerRecord& plant = Plant();
  const int32_t counter = AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  const int32_t dbl = AddTag(plant, u"3:1:Plant.Double", kPollAsync);
  UaServerRecord& hung = AddUaServer(silent.url());
  AddTag(hung, u"3:1:Plant.Counter", kSubscribe);
  const int32_t hungPolled = AddTag(hung, u"3:1:Plant.Double", kPollAsync);

  ConnectServer(svc_, plant);
  ConnectServer(svc_, hung);
  std::vector<std::string> lines;
  ASSERT_TRUE(UpkeepUntil([&] { return plant.subscriptionId != 0; }, lines));
  EXPECT_TRUE(UaConnectionOf(hung)->Connecting());
  // Polls and upkeeps go on at their pace while the silent server's connect runs.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    Stored(counter).updated = Stored(dbl).updated = false;
    PollUaServers(svc_);
    ASSERT_TRUE(UpkeepUntil([&] { return Stored(counter).updated && Stored(dbl).updated; }, lines, 40));
    win32::test::Advance(1000);
  }
  // Its polled tag waits for the connect's end, still due.
  EXPECT_EQ(CountPrefix(lines, "305: OPCID: 2: "), 0u);
  EXPECT_EQ(win32::FileTimeToU64(hung.tags.at(u"3:1:Plant.Double").lastPollTime), 0u);
  EXPECT_EQ(svc_.model.tags.FindRecord(hungPolled)->updated, false);
  // The silent server's connect ends at the request time-out, with its line.
  ASSERT_TRUE(UpkeepUntil([&] { return CountPrefix(lines, "301: OPCID: 2: Error code 0x") == 1; }, lines));
  const auto connecting = std::find(lines.begin(), lines.end(), "300: OPCID: 2: \"" + hung.ServerUrl + "\"");
  const auto failed = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return StartsWith(l, "301: OPCID: 2: Error code 0x"); });
  EXPECT_LT(connecting, failed);
}

// A server that stops answering once connected costs the loop one request
// time-out: its synchronous reads then go out without waiting until it
// answers again, and block again from then on.
TEST_F(UaSourcePeerTest, AServerThatStopsAnsweringHoldsUpOneBlockingReadNotEveryOne) {
  UaServerRecord& plant = Plant();
  const int32_t int16 = AddTag(plant, u"3:1:Plant.Int16", kPollSync);
  const int32_t text = AddTag(plant, u"3:1:Plant.String", kPollSync);
  const std::string int16Read = "307: OPCID: 1: TagID: " + std::to_string(int16);
  const std::string textRead = "307: OPCID: 1: TagID: " + std::to_string(text);
  const std::string paused = "312: OPCID: 1: No answer: synchronous reads go out without waiting";
  const std::string resumed = "312: OPCID: 1: Answering again: synchronous reads wait for their answer";
  Connect(plant);
  TakeLog();
  PollUaServers(svc_);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{int16Read, textRead}));

  ASSERT_TRUE(server_.pause());
  // The first read waits for its time-out; the second goes out without waiting.
  win32::test::Advance(1000);
  PollUaServers(svc_);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{int16Read + ": BadTimeout", paused}));
  win32::test::Advance(1000);
  PollUaServers(svc_);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{});

  ASSERT_TRUE(server_.resume());
  std::vector<std::string> lines;
  // The reads sent meanwhile (one of the first poll, two of the second) end too.
  ASSERT_TRUE(UpkeepUntil(
      [&] {
        return CountPrefix(lines, resumed) == 1 && CountPrefix(lines, int16Read) == 1 &&
               CountPrefix(lines, textRead) == 2;
      },
      lines))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(CountPrefix(lines, paused), 0u);
  // Blocking again: both reads end inside the poll.
  for (int32_t tagId : {int16, text}) Stored(tagId).updated = false;
  win32::test::Advance(1000);
  PollUaServers(svc_);
  lines = TakeLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), int16Read), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), textRead), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(CountPrefix(lines, "312: "), 0u);
  EXPECT_TRUE(Stored(int16).updated);
  EXPECT_TRUE(Stored(text).updated);
}

// An ended connect is taken up at once, not at the next upkeep tick: its
// worker posts to the loop's window, and the step for ended connects makes
// the subscription; a connect still running is left alone.
TEST_F(UaSourcePeerTest, AnEndedConnectIsTakenUpBeforeTheNextUpkeepTick) {
  const win32::HWND window =
      win32::CreateWindowExW(0, win32::kStaticClass, u"loop", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  svc_.timers.hiddenWindow.store(window);
  SilentServer silent;
  ASSERT_TRUE(silent.listening());
  UaServerRecord& plant = Plant();
  AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  UaServerRecord& hung = AddUaServer(silent.url());
  AddTag(hung, u"3:1:Plant.Counter", kSubscribe);
  ConnectServer(svc_, plant);
  ConnectServer(svc_, hung);
  TakeLog();

  win32::MSG msg{};
  bool posted = false;
  for (int i = 0; i < 500 && !posted; ++i) {
    posted = win32::PeekMessageW(&msg, window, WM_SVC_CONNECTED, WM_SVC_CONNECTED, win32::PM_REMOVE);
    if (!posted) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(posted);
  TakeUpEndedConnects(svc_);
  const std::vector<std::string> lines = TakeLog();
  const auto upkeep = std::find(lines.begin(), lines.end(), "320: OPCID: 1");
  const auto item = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return StartsWith(l, "303: OPCID: 1: SubID: "); });
  const auto connected = std::find(lines.begin(), lines.end(), "301: OPCID: 1: OK");
  ASSERT_NE(connected, lines.end());
  EXPECT_LT(upkeep, item);
  EXPECT_LT(item, connected);
  EXPECT_NE(plant.subscriptionId, 0u);
  EXPECT_EQ(CountPrefix(lines, "320: OPCID: 2"), 0u);
  EXPECT_TRUE(UaConnectionOf(hung)->Connecting());
}

TEST_F(UaSourcePeerTest, EncryptWithoutItsKeyNeverFallsBackToAnUnsecuredSession) {
  UaServerRecord& plant = Plant();  // offers security policy None only
  plant.Encrypt = true;
  plant.Certificate = text::Utf8ToUtf16((root_.path() / "missing.der").string());
  plant.PrivateKey = text::Utf8ToUtf16((root_.path() / "missing.pem").string());
  AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
  Connect(plant);
  std::vector<std::string> lines = TakeLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[1], "301: OPCID: 1: Error code 0x8")) << lines[1];
  for (int tick = 0; tick < 2; ++tick) KeepServersConnected(svc_);  // a reconnect, then its failure taken up
  lines = TakeLog();
  EXPECT_EQ(lines, (std::vector<std::string>{"320: OPCID: 1", "320: OPCID: 1"}));
  EXPECT_NE(UaConnectionOf(plant)->client().state().sessionState, opcua::SessionState::Activated);
}

}  // namespace
}  // namespace qiro::service
