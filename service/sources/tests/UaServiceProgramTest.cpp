// QiroOPCService in the foreground with one layer whose OPC configuration
// names the node-opcua plant server: it connects, subscribes, polls and logs
// the values arriving.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "TestServer.h"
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
  while (fread(buffer.data(), 1, buffer.size(), pipe) > 0) {
  }
  return pclose(pipe);
}

std::string UaTag(int tagId, const char* identifier, int subscriptionType, int refreshRate) {
  return "<OPCUATag>\r\nTagId: " + std::to_string(tagId) +
         "\r\nnamespaceIndex: 1\r\nidentifierType: 3\r\nidentifierString: " + identifier +
         "\r\nSubscriptionType: " + std::to_string(subscriptionType) + "\r\nRefreshRate: " +
         std::to_string(refreshRate) + "\r\nQiroID: " + std::to_string(tagId) +
         "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Value\r\n</OPCUATag>\r\n";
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

  testing::TempFolder root_;
  fs::path bin_ = root_.path() / "bin";
  opcua::test::TestServer server_;
};

TEST_F(UaServiceProgramTest, ALayerOfPlantTagsIsConnectedAndItsValuesArrive) {
  const fs::path layer = root_.path() / "plant.qlayer";
  const fs::path item = root_.path() / "qv.opc";
  WriteFileBytes(item, "\xEF\xBB\xBF<QiroOPC>\r\n<OPCUAServer>\r\n<ConnectionParams>\r\nServerUrl: " + server_.url() +
                           "\r\n</ConnectionParams>\r\n" + UaTag(1, "Plant.Counter", 0, 1000) +
                           UaTag(2, "Plant.Double", 1, 500) + UaTag(3, "Plant.String", 2, 500) +
                           "</OPCUAServer>\r\n</QiroOPC>\r\n");
  ASSERT_EQ(Tool("create '" + layer.string() + "'"), 0);
  ASSERT_EQ(Tool("put-item '" + layer.string() + "' _qv.opc '" + item.string() + "'"), 0);
  const fs::path data = root_.path() / "var/lib/Qiro/QiroOPCService";
  fs::create_directories(data);
  WriteFileBytes(data / "QiroOPCService.cfg", "<OPC-Layers>\n<Layer>\nPath: " + layer.string() +
                                                  "\n</Layer>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n"
                                                  "DataWriteRate: 1000\n</OPC-Config>\n");

  testing::RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  const std::string url = server_.url();
  auto has = [&](const std::string& text) { return Logs().find(text) != std::string::npos; };
  ASSERT_TRUE(Eventually([&] { return has("304: OPCID: 1: SubID: ") && has("306: OPCID: 1: TagID: 2: ReqID: "); },
                         60s))
      << Logs();
  // The polls come again at their period.
  ASSERT_TRUE(Eventually([&] {
    const std::string logs = Logs();
    size_t n = 0;
    for (size_t at = logs.find("307: OPCID: 1: TagID: 3 "); at != std::string::npos; at = logs.find("307: OPCID: 1: TagID: 3 ", at + 1)) ++n;
    return n >= 3;
  }, 60s)) << Logs();
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));

  const std::string logs = Logs();
  for (const std::string& line : {"300: OPCID: 1: \"" + url + "\"", std::string("301: OPCID: 1: OK"),
                                  std::string("303: OPCID: 1: SubID: "), std::string("320: OPCID: 1 "),
                                  std::string("305: OPCID: 1: TagID: 2: ReqID: "), std::string(" SHUTDOWN ")})
    EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
  EXPECT_EQ(logs.find("[OPC UA]"), std::string::npos);
}

}  // namespace
}  // namespace qiro::service
