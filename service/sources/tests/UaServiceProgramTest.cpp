// QiroOPCService in the foreground with one layer whose OPC configuration
// names the node-opcua plant server: it connects, subscribes, polls and logs
// the values arriving, also beside servers that never answer, stop
// answering or refuse the subscription.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "SilentServer.h"
#include "TestServer.h"
#include "service/httpserv/tests/RawClient.h"
#include "service/tests/ProgramRunner.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Eventually;
using testing::WriteFileBytes;

int Tool(const std::string& args) {
  const fs::path tool = testing::BuildProgramFolder() / "qiro-layer";
  FILE* pipe = popen(("'" + tool.string() + "' " + args + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer;
  while (fread(buffer.data(), 1, buffer.size(), pipe) > 0) {}
  return pclose(pipe);
}

std::string UaTag(int tagId, const char* identifier, int subscriptionType, int refreshRate) {
  return "<OPCUATag>\r\nTagId: " + std::to_string(tagId) +
         "\r\nnamespaceIndex: 1\r\nidentifierType: 3\r\nidentifierString: " + identifier +
         "\r\nSubscriptionType: " + std::to_string(subscriptionType) +
         "\r\nRefreshRate: " + std::to_string(refreshRate) + "\r\nQiroID: " + std::to_string(tagId) +
         "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Value\r\n</OPCUATag>\r\n";
}

std::string UaServer(const std::string& url, const std::string& tags) {
  return "<OPCUAServer>\r\n<ConnectionParams>\r\nServerUrl: " + url + "\r\n</ConnectionParams>\r\n" + tags +
         "</OPCUAServer>\r\n";
}

class UaServiceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("QIRO_GIS_HOME", (root_.path() / "gis").c_str(), 1);
    testing::CopyProgram(bin_);
    ASSERT_TRUE(server_.start()) << server_.error();
  }
  void TearDown() override {
    unsetenv("QIRO_GIS_HOME");
    unsetenv("QIRO_ROOT");
  }
  std::string Logs() const { return testing::ReadProgramLogs(bin_); }
  // Puts the servers into the layer's "_qv.opc" and names the layer in the
  // service's configuration (a pass every second), with `settings` added.
  void Configure(const fs::path& layer, const std::string& servers, const std::string& settings = "") {
    const fs::path item = root_.path() / "qv.opc";
    WriteFileBytes(item, "\xEF\xBB\xBF<QiroOPC>\r\n" + servers + "</QiroOPC>\r\n");
    ASSERT_EQ(Tool("put-item '" + layer.string() + "' _qv.opc '" + item.string() + "'"), 0);
    const fs::path data = root_.path() / "var/lib/Qiro/QiroOPCService";
    fs::create_directories(data);
    WriteFileBytes(data / "QiroOPCService.cfg", "<OPC-Layers>\n<Layer>\nPath: " + layer.string() +
                                                    "\n</Layer>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n"
                                                    "DataWriteRate: 1000\n" +
                                                    settings + "</OPC-Config>\n");
  }

  testing::TempFolder root_;
  fs::path bin_ = root_.path() / "bin";
  opcua::test::TestServer server_;
};

TEST_F(UaServiceProgramTest, ALayerOfPlantTagsIsConnectedAndItsValuesArrive) {
  const fs::path layer = root_.path() / "plant.qlayer";
  ASSERT_EQ(Tool("create '" + layer.string() + "'"), 0);
  Configure(layer, UaServer(server_.url(), UaTag(1, "Plant.Counter", 0, 1000) + UaTag(2, "Plant.Double", 1, 500) +
                                               UaTag(3, "Plant.String", 2, 500)));

  testing::RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  const std::string url = server_.url();
  auto has = [&](const std::string& text) { return Logs().find(text) != std::string::npos; };
  ASSERT_TRUE(Eventually([&] { return has("304: OPCID: 1: SubID: ") && has("306: OPCID: 1: TagID: 2: ReqID: "); }, 60s))
      << Logs();
  // The polls come again at their period.
  ASSERT_TRUE(Eventually(
      [&] {
        const std::string logs = Logs();
        size_t n = 0;
        for (size_t at = logs.find("307: OPCID: 1: TagID: 3 "); at != std::string::npos;
             at = logs.find("307: OPCID: 1: TagID: 3 ", at + 1))
          ++n;
        return n >= 3;
      },
      60s))
      << Logs();
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));

  const std::string logs = Logs();
  for (const std::string& line :
       {"300: OPCID: 1: \"" + url + "\"", std::string("301: OPCID: 1: OK"), std::string("303: OPCID: 1: SubID: "),
        std::string("320: OPCID: 1 "), std::string("305: OPCID: 1: TagID: 2: ReqID: "), std::string(" SHUTDOWN ")})
    EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
  EXPECT_EQ(logs.find("[OPC UA]"), std::string::npos);
}

// The longest an upkeep step waits for a server's traffic.
constexpr int kUpkeepWaitMs = 1000;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(UaServiceProgramTest, AServerThatNeverAnswersHoldsUpNoOther) {
  opcua::test::SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  // The demo layer has objects 1 and 2 with a field "Value".
  const fs::path layer = root_.path() / "site/demo.qlayer";
  ASSERT_EQ(Tool("demo '" + (root_.path() / "site").string() + "'"), 0);
  Configure(layer, UaServer(server_.url(), UaTag(1, "Plant.Counter", 0, 1000) + UaTag(2, "Plant.Double", 1, 1000)) +
                       UaServer(silent.url(), UaTag(3, "Plant.Int32", 0, 1000)));

  testing::RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  // Every second a pass writes both records of the healthy server. A connect
  // that blocked the loop for the silent one's time-out (5 s) would let at
  // most one pass in five through, and the polled reads would time out.
  const std::string subscribedWritten = "403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK";
  const std::string polledWritten = "403: QlID: 1: TagID: 2: DB: OK: Query: OK: Field \"Value\": OK";
  ASSERT_TRUE(Eventually([&] { return Logs().find("301: OPCID: 1: OK") != std::string::npos; }, 30s)) << Logs();
  const auto start = std::chrono::steady_clock::now();
  const bool written = Eventually(
      [&] {
        const std::string logs = Logs();
        return Count(logs, subscribedWritten) >= 8 && Count(logs, polledWritten) >= 8;
      },
      30s);
  const auto took = std::chrono::steady_clock::now() - start;
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
  const std::string logs = Logs();
  EXPECT_TRUE(written) << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
                       << logs;
  EXPECT_EQ(Count(logs, "BadTimeout"), 0u) << "no read of the healthy server timed out\n" << logs;
  // The silent server is tried and reported like any other.
  EXPECT_NE(logs.find("300: OPCID: 2: \"" + silent.url() + "\""), std::string::npos) << logs;
  EXPECT_NE(logs.find("301: OPCID: 2: Error code 0x"), std::string::npos) << logs;
}

// A second server stops answering (SIGSTOP) once its synchronously polled
// tags are read: the healthy server's records go on being written at the
// write period. Blocking reads that each waited for the time-out (5 s per
// tag and poll) would let about one pass in sixteen through.
TEST_F(UaServiceProgramTest, AServerThatStopsAnsweringHoldsUpNoOther) {
  opcua::test::TestServer stopped;
  ASSERT_TRUE(stopped.start()) << stopped.error();
  const fs::path layer = root_.path() / "site/demo.qlayer";
  ASSERT_EQ(Tool("demo '" + (root_.path() / "site").string() + "'"), 0);
  Configure(layer, UaServer(server_.url(), UaTag(1, "Plant.Counter", 0, 1000) + UaTag(2, "Plant.Double", 1, 1000)) +
                       UaServer(stopped.url(), UaTag(3, "Plant.Int32", 2, 1000) + UaTag(4, "Plant.Int16", 2, 1000) +
                                                   UaTag(5, "Plant.String", 2, 1000)));

  testing::RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  const std::string written = "403: QlID: 1: TagID: 1: DB: OK: Query: OK: Field \"Value\": OK";
  const std::string paused = "312: OPCID: 2: No answer: synchronous reads go out without waiting";
  const std::string resumed = "312: OPCID: 2: Answering again: synchronous reads wait for their answer";
  ASSERT_TRUE(Eventually([&] { return Count(Logs(), "307: OPCID: 2: TagID: 5 ") >= 1; }, 60s)) << Logs();
  ASSERT_TRUE(stopped.pause());
  const size_t before = Count(Logs(), written);
  const bool goesOn = Eventually([&] { return Count(Logs(), written) >= before + 12; }, 60s);
  const size_t pausedLines = Count(Logs(), paused);
  ASSERT_TRUE(stopped.resume());
  // Once it answers, its reads block again and succeed.
  const bool answers = Eventually(
      [&] {
        const std::string logs = Logs();
        const size_t at = logs.find(resumed);
        return at != std::string::npos && logs.find("307: OPCID: 2: TagID: 5 ", at) != std::string::npos;
      },
      60s);
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
  const std::string logs = Logs();
  EXPECT_TRUE(goesOn) << Count(logs, written) - before << " writes\n" << logs;
  EXPECT_EQ(pausedLines, 1u) << logs;
  EXPECT_TRUE(answers) << logs;
  EXPECT_EQ(Count(logs, resumed), 1u) << logs;
}

// Two servers at their subscription limit beside a healthy one: each refusal
// is logged with its reason and tags, the healthy server's records are
// written at the write period and commands are answered at once. An upkeep
// step that waited a second on each idle session of the refusing servers
// would make each pass take three seconds and hold commands for a second.
// Given room, the refusing servers' tags are subscribed.
TEST_F(UaServiceProgramTest, ServersThatRefuseTheSubscriptionHoldUpNoOther) {
  opcua::test::TestServer full[2] = {opcua::test::TestServer({"--max-subscriptions", "0"}),
                                     opcua::test::TestServer({"--max-subscriptions", "0"})};
  for (opcua::test::TestServer& server : full) ASSERT_TRUE(server.start()) << server.error();
  const int port = httpserv::testing::FreeLoopbackPort();
  const fs::path layer = root_.path() / "site/demo.qlayer";
  ASSERT_EQ(Tool("demo '" + (root_.path() / "site").string() + "'"), 0);
  Configure(layer,
            UaServer(server_.url(), UaTag(1, "Plant.Counter", 0, 1000) + UaTag(2, "Plant.Double", 1, 1000)) +
                UaServer(full[0].url(), UaTag(3, "Plant.Int16", 0, 1000) + UaTag(4, "Plant.Int32", 0, 1000)) +
                UaServer(full[1].url(), UaTag(5, "Plant.Counter", 0, 1000)),
            "HttpSupport: 1\nHttpPort: " + std::to_string(port) + "\n");

  testing::RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  const std::string refused[] = {"302: OPCID: 2: Subscription refused: BadTooManySubscriptions: TagIDs: 3, 4 ",
                                 "302: OPCID: 3: Subscription refused: BadTooManySubscriptions: TagIDs: 5 "};
  const std::string polledWritten = "403: QlID: 1: TagID: 2: DB: OK: Query: OK: Field \"Value\": OK";
  ASSERT_TRUE(Eventually(
      [&] {
        const std::string logs = Logs();
        return Count(logs, refused[0]) == 1 && Count(logs, refused[1]) == 1 && Count(logs, polledWritten) >= 1;
      },
      60s))
      << Logs();

  // Commands all the while; one that waited as long as an upkeep step may
  // wait for traffic counts as held up.
  constexpr int kWrites = 12;
  const auto heldUp = std::chrono::milliseconds(kUpkeepWaitMs * 9 / 10);
  int commands = 0, held = 0;
  const size_t before = Count(Logs(), polledWritten);
  const auto start = std::chrono::steady_clock::now();
  const bool written = Eventually(
      [&] {
        const auto sent = std::chrono::steady_clock::now();
        httpserv::testing::RawClient command(port);
        command.Send("GET /help HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const std::string answer = command.ReadUntilClosed(10s);
        ++commands;
        if (answer.rfind("HTTP/1.1 200", 0) != 0 || std::chrono::steady_clock::now() - sent >= heldUp) ++held;
        return Count(Logs(), polledWritten) >= before + kWrites;
      },
      90s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  // Refused tries are repeated after pauses of up to a minute.
  for (opcua::test::TestServer& server : full) ASSERT_TRUE(server.sendSignal(SIGUSR2));
  const bool subscribed = Eventually(
      [&] {
        const std::string logs = Logs();
        return Count(logs, "304: OPCID: 2: SubID: ") >= 1 && Count(logs, "304: OPCID: 3: SubID: ") >= 1;
      },
      90s);
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
  const std::string logs = Logs();
  EXPECT_TRUE(written) << logs;
  // A pass a second, give or take what the healthy server's upkeep waits.
  EXPECT_LT(took.count(), kWrites * 1000 * 2) << logs;
  EXPECT_LE(held, 1) << held << " of " << commands << " commands held up\n" << logs;
  for (const std::string& line : refused) EXPECT_EQ(Count(logs, line), 1u) << "logged once: " << line << "\n" << logs;
  EXPECT_TRUE(subscribed) << logs;
  EXPECT_EQ(Count(logs, "303: OPCID: 2: SubID: "), 2u) << logs;
  EXPECT_EQ(Count(logs, "303: OPCID: 3: SubID: "), 1u) << logs;
}

}  // namespace
}  // namespace qiro::service
