// The command server inside the real program: started before the main loop
// from the configuration, answering with the program's version, and stopped
// after the loop.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/httpserv/tests/ServerFixture.h"
#include "service/tests/ProgramRunner.h"
#include "service/tests/TempFolder.h"

namespace qiro::service::httpserv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using service::testing::CopyProgram;
using service::testing::Eventually;
using service::testing::RunningProgram;
using service::testing::TempFolder;

class ServiceProgramHttp : public ::testing::Test {
 protected:
  // The data folder has to exist before Config runs, because an ofstream creates files but no
  // folders.
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    CopyProgram(bin_);
    fs::create_directories(data_);
  }
  // The variable belongs to the whole test process, so it is removed before other tests run.
  void TearDown() override { unsetenv("QIRO_ROOT"); }

  // `opcConfig` has to end with a line end, since the closing tag follows it directly. The
  // temporary stream closes at the end of the statement, so the file is complete before a program
  // is started.
  void Config(const std::string& opcConfig) {
    std::ofstream(data_ / "QiroOPCService.cfg", std::ios::binary)
        << "<OPC-Layers>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\n"
        << opcConfig << "</OPC-Config>\n";
  }
  std::string Logs() const { return service::testing::ReadProgramLogs(bin_); }

  TempFolder root_;
  // Built from `root_`, which therefore has to be declared first.
  fs::path bin_ = root_.path() / "bin";
  fs::path data_ = root_.path() / "var/lib/Qiro/QiroOPCService";
};

TEST_F(ServiceProgramHttp, ServesWhileTheLoopRunsAndStopsWithIt) {
  int port = FreePort();
  Config("HttpSupport: 1\nHttpPort: " + std::to_string(port) + "\n");
  RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  std::string listening = "HTTP listener on port " + std::to_string(port);
  // The listener comes up some time after the process starts; a request sent before this line is
  // logged could be refused.
  ASSERT_TRUE(Eventually([&] { return Logs().find(listening) != std::string::npos; }));

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20);
  auto res = client.Get("/help");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The reply carries the version of the START line's banner.
  std::string logs = Logs();
  size_t banner = logs.find("START QiroOPCService/");
  ASSERT_NE(banner, std::string::npos);
  size_t from = banner + std::string("START QiroOPCService/").size();
  // The version is the text between the slash and the next blank: "START QiroOPCService/1.2 x"
  // would give "1.2".
  std::string version = logs.substr(from, logs.find(' ', from) - from);
  // The whole body is compared, so key order and spacing count as well.
  EXPECT_EQ(res->body, R"({"commands":["/HELP"],"error":"","retval":0,"version":")" + version + "\"}");

  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
  // Read again after the exit, because the earlier copy cannot hold the shutdown line.
  logs = Logs();
  // Positions in the log text stand for order in time. A missing START would give npos, the
  // largest value, and fail here.
  EXPECT_LT(logs.find(" START "), logs.find(listening));
  EXPECT_LT(logs.find(listening), logs.find(" SHUTDOWN "));
  // With the process gone nothing accepts on the port, so the client gets no result at all.
  EXPECT_FALSE(client.Get("/help"));
}

TEST_F(ServiceProgramHttp, OffByDefault) {
  // A port alone must not switch the listener on; HttpSupport is left out on purpose.
  Config("HttpPort: " + std::to_string(FreePort()) + "\n");
  RunningProgram program(bin_ / "QiroOPCService", {"/d"}, root_.path() / "stderr.txt");
  ASSERT_TRUE(Eventually([&] { return Logs().find(" START ") != std::string::npos; }));
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
  // Checked only after the program has ended, so a listener line written late would be found too.
  EXPECT_EQ(Logs().find("listener"), std::string::npos);
}

}  // namespace
}  // namespace qiro::service::httpserv::testing
