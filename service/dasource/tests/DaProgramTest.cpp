// The real program with an OPC DA server: the simulator registered in the
// COM runtime's class file, a layer made with the qiro-layer tool, and the
// service run in the foreground until the values are in the layer.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "service/tests/ProgramRunner.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BuildProgramFolder;
using testing::Eventually;
using testing::ReadFileBytes;
using testing::RunningProgram;
using testing::WriteFileBytes;

constexpr const char* kSimConfig = R"({
  "spaces": {"plant": {"organisation": "hierarchical", "branches": [{"name": "Plant", "items": [
    {"name": "Flow", "type": "r8", "value": 1, "pattern": "ramp", "min": 0, "max": 100, "step": 1, "periodMs": 200},
    {"name": "Level", "type": "i4", "value": 5}]}]}},
  "servers": [{"progId": "Qiro.SimDA.Plant.1", "clsid": "{6C2A0D21-1B4F-4E66-8F32-4E9B7C5A1B02}",
               "space": "plant", "contexts": ["local"]}]
})";

// A binding of object `sys` of the demo layer's "Objects" query.
std::string DaTag(const char* name, int tagId, int subscriptionType, int sys) {
  return std::string("<OPCDATag>\r\nName: ") + name + "\r\nTagId: " + std::to_string(tagId) +
         "\r\nRefreshRate: 500\r\nSubscriptionType: " + std::to_string(subscriptionType) +
         "\r\nQiroID: " + std::to_string(sys) +
         "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Value\r\nFieldNameDT: Stamp\r\nFieldNameST: Status\r\n"
         "</OPCDATag>\r\n";
}

std::string LayerDocument() {
  return "\xEF\xBB\xBF<QiroOPC>\r\n<OPCHistory>\r\nWriteHistory: 1\r\nBaseID: 2\r\nQueryName: HistoryQuery\r\n"
         "FieldQiroID: Sys\r\nFieldTagID: TagId\r\nFieldTagIndex: TagIdIndex\r\nFieldTagReal: TagReal\r\n"
         "FieldTagString: TagString\r\nFieldTagTimeStamp: TagTimeStamp\r\nFieldTagQuality: TagQuality\r\n"
         "FieldTagInfo: TagInfo\r\n</OPCHistory>\r\n<OPCDAServer>\r\n<ConnectionParams>\r\n"
         "ProgID: Qiro.SimDA.Plant.1\r\n</ConnectionParams>\r\n" +
         DaTag("Plant.Flow", 1, 0, 1) + DaTag("Plant.Level", 2, 1, 2) + "</OPCDAServer>\r\n</QiroOPC>\r\n";
}

class DaProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("QIRO_GIS_HOME", (root_.path() / "gis").c_str(), 1);
    const fs::path simConfig = root_.path() / "opcda-sim.json";
    WriteFileBytes(simConfig, kSimConfig);
    setenv("QIRO_OPCDASIM_CONFIG", simConfig.c_str(), 1);
    ASSERT_EQ(Tool("qiro-opcdasim-register", "'" + simConfig.string() + "'"), 0) << output_;

    testing::CopyProgram(bin_);
    ASSERT_EQ(Tool("qiro-layer", "demo '" + (root_.path() / "site").string() + "'"), 0) << output_;
    const fs::path document = root_.path() / "qv.opc";
    WriteFileBytes(document, LayerDocument());
    ASSERT_EQ(Tool("qiro-layer", "put-item '" + Layer() + "' _qv.opc '" + document.string() + "'"), 0) << output_;

    const fs::path data = root_.path() / "var/lib/Qiro/QiroOPCService";
    fs::create_directories(data);
    WriteFileBytes(data / "QiroOPCService.cfg", "<OPC-Layers>\n<Layer>\nPath: " + Layer() +
                                                    "\n</Layer>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n"
                                                    "DataWriteRate: 500\n</OPC-Config>\n");
  }
  void TearDown() override {
    unsetenv("QIRO_OPCDASIM_CONFIG");
    unsetenv("QIRO_GIS_HOME");
    unsetenv("QIRO_ROOT");
  }

  std::string Layer() const { return (root_.path() / "site/demo.qlayer").string(); }

  // Runs a tool of the build's program folder; its exit status, its output in output_.
  int Tool(const std::string& name, const std::string& args) {
    const std::string command = "'" + (BuildProgramFolder() / name).string() + "' " + args + " 2>&1";
    output_.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output_.append(buffer.data(), n);
    return pclose(pipe);
  }
  std::string Dump(const std::string& db, const std::string& query) {
    return Tool("qiro-layer", "dump '" + Layer() + "' " + db + " " + query) == 0 ? output_ : std::string();
  }
  std::string Logs() const {
    std::string all;
    for (const fs::directory_entry& e : fs::directory_iterator(bin_))
      if (e.path().extension() == ".log") all += ReadFileBytes(e.path());
    return all;
  }

  testing::TempFolder root_;
  fs::path bin_ = root_.path() / "bin";
  std::string output_;
};

TEST_F(DaProgramTest, SubscribedAndPolledValuesReachTheLayerRecordsAndHistory) {
  RunningProgram service(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  // Objects 1 (subscribed, a ramp) and 2 (polled, 5) get values, time stamps
  // and good quality (192).
  const bool written = Eventually(
      [&] {
        const std::string rows = Dump("1", "Objects");
        return rows.find("\n1\tValve 1\tNULL") == std::string::npos &&
               rows.find("\n2\tValve 2\t5\t") != std::string::npos && rows.find("\t192\n") != std::string::npos;
      },
      60s);
  EXPECT_TRUE(written) << Dump("1", "Objects") << Logs();
  // The header line and at least one row.
  auto historyRows = [&] {
    const std::string rows = Dump("2", "HistoryQuery");
    return std::count(rows.begin(), rows.end(), '\n') - 1;
  };
  EXPECT_TRUE(Eventually([&] { return historyRows() > 0; }, 30s)) << Dump("2", "HistoryQuery");

  kill(service.pid(), SIGTERM);
  EXPECT_EQ(service.Wait(30s), std::optional<int>(0));
  const std::string logs = Logs();
  for (const char* line : {"200: OPCID: 1: Host \"\": HostID: 0",
                           "201: OPCID: 1: HostID 0: ProgID: \"Qiro.SimDA.Plant.1\": SessionID: 0",
                           "203: OPCID: 1: TagID: 1", "202: OPCID: 1: TagID: 2", "204: OPCID: 1: TagID: 1",
                           "207: OPCID: 1: TagID: 2", "SHUTDOWN"})
    EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
}

}  // namespace
}  // namespace qiro::service
