// The real program with an OPC DA server: the simulator registered in the
// COM runtime's class file, a layer made with the qiro-layer tool, and the
// service run in the foreground until the values are in the layer.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "service/dasource/tests/DaSite.h"
#include "service/tests/ProgramRunner.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Eventually;
using testing::RunningProgram;
using testing::WriteFileBytes;

// This name goes into both the simulator's configuration and the layer's document, and the
// expected log lines of the test repeat it as text, so a change here must be made there too.
constexpr char kProgId[] = "Qiro.SimDA.Plant.1";

// Builds a complete site below one temporary folder: simulator configuration, program folder,
// layer, document and service configuration. The test then needs nothing but to start the service
// and look at the layer.
class DaProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variables are set before any tool runs, because the tools and the service are child
    // processes and take their environment from this one.
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("QIRO_GIS_HOME", (root_.path() / "gis").c_str(), 1);
    const fs::path simConfig = root_.path() / "opcda-sim.json";
    WriteFileBytes(simConfig, testing::DaSiteSimConfig(kProgId, "{6C2A0D21-1B4F-4E66-8F32-4E9B7C5A1B02}"));
    setenv("QIRO_OPCDASIM_CONFIG", simConfig.c_str(), 1);
    // Tool() returns the status from pclose(), which is 0 when the tool ran and exited with 0. An
    // ASSERT in SetUp also keeps the test body from running on a half-made site.
    ASSERT_EQ(Tool("qiro-opcdasim-register", "'" + simConfig.string() + "'"), 0) << output_;

    testing::CopyProgram(bin_);
    ASSERT_EQ(Tool("qiro-layer", "demo '" + (root_.path() / "site").string() + "'"), 0) << output_;
    const fs::path document = root_.path() / "qv.opc";
    // With `true` the document also has the history element, without which the wait for rows in
    // database 2 would run into its timeout.
    WriteFileBytes(document, testing::DaSiteDocument(kProgId, true));
    ASSERT_EQ(Tool("qiro-layer", "put-item '" + Layer() + "' _qv.opc '" + document.string() + "'"), 0) << output_;

    const fs::path data = root_.path() / "var/lib/Qiro/QiroOPCService";
    fs::create_directories(data);
    // The Path line names the same layer file that Dump() reads, so what the service writes is
    // what the test sees.
    WriteFileBytes(data / "QiroOPCService.cfg", "<OPC-Layers>\n<Layer>\nPath: " + Layer() +
                                                    "\n</Layer>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n"
                                                    "DataWriteRate: 500\n</OPC-Config>\n");
  }
  // The environment belongs to the process and outlives the fixture, so it is cleared for the
  // tests that follow.
  void TearDown() override {
    unsetenv("QIRO_OPCDASIM_CONFIG");
    unsetenv("QIRO_GIS_HOME");
    unsetenv("QIRO_ROOT");
  }

  std::string Layer() const { return (root_.path() / "site/demo.qlayer").string(); }

  int Tool(const std::string& name, const std::string& args) { return testing::RunBuildTool(name, args, output_); }
  // A failed dump gives an empty string rather than an error, so a caller that polls tries again.
  // Conditions on the result must therefore not hold for empty text.
  std::string Dump(const std::string& db, const std::string& query) {
    return Tool("qiro-layer", "dump '" + Layer() + "' " + db + " " + query) == 0 ? output_ : std::string();
  }
  std::string Logs() const { return testing::ReadProgramLogs(bin_); }

  // Must stay ahead of `bin_`, whose initializer uses it: members are initialized in the order of
  // their declaration.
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
        // The first condition also holds for an empty dump, so it proves nothing alone; the row of
        // object 2 with its value 5 shows that there was a real dump.
        return rows.find("\n1\tValve 1\tNULL") == std::string::npos &&
               rows.find("\n2\tValve 2\t5\t") != std::string::npos && rows.find("\t192\n") != std::string::npos;
      },
      60s);
  EXPECT_TRUE(written) << Dump("1", "Objects") << Logs();
  // The header line and at least one row.
  auto historyRows = [&] {
    const std::string rows = Dump("2", "HistoryQuery");
    // A header and one row hold two line ends, which gives 1. An empty dump gives -1, so the test
    // for more than 0 fails for it as well.
    return std::count(rows.begin(), rows.end(), '\n') - 1;
  };
  EXPECT_TRUE(Eventually([&] { return historyRows() > 0; }, 30s)) << Dump("2", "HistoryQuery");

  // The program must end by itself with status 0 after the signal. The logs are read after that,
  // since the SHUTDOWN line is among those expected.
  kill(service.pid(), SIGTERM);
  EXPECT_EQ(service.Wait(30s), std::optional<int>(0));
  const std::string logs = Logs();
  // The lines are looked for as parts of the log, in no fixed order. The host is empty because the
  // document gives none.
  for (const char* line :
       {"200: OPCID: 1: Host \"\": HostID: 0", "201: OPCID: 1: HostID 0: ProgID: \"Qiro.SimDA.Plant.1\": SessionID: 0",
        "203: OPCID: 1: TagID: 1", "202: OPCID: 1: TagID: 2", "204: OPCID: 1: TagID: 1", "207: OPCID: 1: TagID: 2",
        "SHUTDOWN"})
    EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
}

}  // namespace
}  // namespace qiro::service
