// The real program: foreground runs, and installation and control through
// the service manager on a temporary platform root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Services.h"
#include "service/tests/ProgramRunner.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CopyProgram;
using testing::Eventually;
using testing::ReadFileBytes;
using testing::RunningProgram;
using testing::TempFolder;
using testing::WriteFileBytes;

class ServiceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    CopyProgram(bin_);
    fs::path data = root_.path() / "var/lib/Qiro/QiroOPCService";
    fs::create_directories(data);
    WriteFileBytes(data / "QiroOPCService.cfg",
                   "<OPC-Layers>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\nDataWriteRate: 500\n</OPC-Config>\n");
  }
  void TearDown() override { unsetenv("QIRO_ROOT"); }

  fs::path Program() const { return bin_ / "QiroOPCService"; }

  // Runs one command-line action to its end; its exit code.
  int Act(std::vector<std::string> args) { return ActAs(Program(), std::move(args)); }
  int ActAs(const fs::path& program, std::vector<std::string> args) {
    RunningProgram p(program, args, root_.path() / "stderr.txt");
    std::optional<int> code = p.Wait(60s);
    EXPECT_TRUE(code.has_value()) << "still running";
    return code.value_or(-1);
  }
  std::string Stderr() const { return ReadFileBytes(root_.path() / "stderr.txt"); }

  // Every log file of a folder, in name order.
  static std::string LogsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".log") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const fs::path& f : files) all += ReadFileBytes(f);
    return all;
  }
  // The logs of foreground runs (program folder) and service runs (the log
  // folder that installation makes).
  std::string Logs() const { return LogsIn(bin_) + LogsIn(logFolder_); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  }

  TempFolder root_;
  fs::path bin_ = root_.path() / "bin";
  fs::path logFolder_ = root_.path() / "var/log/QiroOPCService";
};

TEST_F(ServiceProgramTest, NoSwitchDoesNothing) {
  EXPECT_EQ(Act({}), 0);
  EXPECT_EQ(Act({"/x", "word"}), 0);
  EXPECT_EQ(Logs(), "");
}

TEST_F(ServiceProgramTest, ForegroundRunStopsCleanlyOnSignals) {
  for (int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo);
    RunningProgram first(Program(), {"/d"}, root_.path() / "first.txt");
    ASSERT_TRUE(Eventually([&] { return Count(Logs(), " START ") == Count(Logs(), "SHUTDOWN") + 1; }));
    // A second foreground run finds the loop's window and does nothing.
    size_t before = Logs().size();
    EXPECT_EQ(Act({"/d"}), 0);
    EXPECT_EQ(Logs().size(), before);

    kill(first.pid(), signo);
    EXPECT_EQ(first.Wait(30s), std::optional<int>(0));
    std::string logs = Logs();
    EXPECT_EQ(Count(logs, " START "), Count(logs, " SHUTDOWN "));
  }
}

// Makes a file come and go until it ends.
class FileComingAndGoing {
 public:
  explicit FileComingAndGoing(fs::path file) : file_(std::move(file)), thread_([this] { Run(); }) {}
  ~FileComingAndGoing() {
    going_ = false;
    thread_.join();
  }

 private:
  void Run() {
    for (bool there = true; going_; there = !there) {
      std::error_code ec;
      if (there)
        WriteFileBytes(file_, "no layer");
      else
        fs::remove(file_, ec);
      std::this_thread::sleep_for(150ms);
    }
  }

  fs::path file_;
  std::atomic<bool> going_{true};
  std::thread thread_;
};

TEST_F(ServiceProgramTest, AFileSizeLimitCostsLogLinesNotTheService) {
  // A layer that cannot be opened, for a reason that keeps changing: a line
  // at every change.
  const fs::path layer = root_.path() / "none.map";
  WriteFileBytes(root_.path() / "var/lib/Qiro/QiroOPCService/QiroOPCService.cfg",
                 "<OPC-Layers>\n<Layer>\nPath: " + layer.string() +
                     "\n</Layer>\n</OPC-Layers>\n<OPC-Config>\nLogUse: 1\nDataWriteRate: 100\n</OPC-Config>\n");
  FileComingAndGoing comingAndGoing(layer);
  RunningProgram run(Program(), {"/d"}, root_.path() / "run.txt");
  ASSERT_TRUE(Eventually([&] { return Count(Logs(), "Open Layer: Error") >= 1; }));

  // As `ulimit -f`: the log file, already longer, takes no more.
  rlimit unlimited{};
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, nullptr, &unlimited), 0);
  rlimit full = unlimited;
  full.rlim_cur = 1;
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, &full, nullptr), 0);
  std::this_thread::sleep_for(1s);  // several write passes
  EXPECT_EQ(run.Wait(0s), std::nullopt) << "the program ended";
  ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);

  ASSERT_TRUE(Eventually([&] { return Logs().find(" opcsvc: Log: lines lost: ") != std::string::npos; }));
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Wait(30s), std::optional<int>(0));
  const std::string logs = Logs();
  EXPECT_EQ(Count(logs, " SHUTDOWN "), 1u);
  EXPECT_EQ(Count(logs, "\r\n"), Count(logs, "\n")) << "every line whole";
}

// The service's record and state as the service manager reports them.
struct ServiceRecord {
  bool exists = false;
  win32::QUERY_SERVICE_CONFIGW config;
  win32::SERVICE_STATUS status;
};

ServiceRecord QueryRecord() {
  using namespace win32;
  ServiceRecord r;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return r;
  if (SC_HANDLE service = OpenServiceW(manager, u"QiroOPCService", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS)) {
    r.exists = QueryServiceConfigW(service, &r.config) && QueryServiceStatus(service, &r.status);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return r;
}

TEST_F(ServiceProgramTest, InstallReconfigureAndUninstall) {
  const std::string registered = "\"" + Program().string() + "\" /s";
  EXPECT_EQ(Act({"/ra"}), 0);
  ServiceRecord r = QueryRecord();
  ASSERT_TRUE(r.exists);
  EXPECT_EQ(r.config.dwStartType, win32::SERVICE_AUTO_START);
  EXPECT_EQ(r.config.dwServiceType, win32::SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(r.config.dwErrorControl, win32::SERVICE_ERROR_NORMAL);
  EXPECT_EQ(text::Utf16ToUtf8(r.config.lpDisplayName), "QiroOPCService");
  EXPECT_EQ(text::Utf16ToUtf8(r.config.lpBinaryPathName), registered);
  EXPECT_EQ(r.status.dwCurrentState, win32::SERVICE_STOPPED);

  EXPECT_EQ(Act({"/r"}), 0);  // keeps the start type
  EXPECT_EQ(QueryRecord().config.dwStartType, win32::SERVICE_AUTO_START);
  EXPECT_EQ(Act({"-RM"}), 0);
  EXPECT_EQ(QueryRecord().config.dwStartType, win32::SERVICE_DEMAND_START);
  EXPECT_EQ(Act({"/Register"}), 0);
  EXPECT_EQ(QueryRecord().config.dwStartType, win32::SERVICE_DEMAND_START);

  EXPECT_EQ(Act({"/u"}), 0);
  EXPECT_FALSE(QueryRecord().exists);
  EXPECT_EQ(Act({"/r"}), 0);  // a new service without a start type starts on demand
  EXPECT_EQ(QueryRecord().config.dwStartType, win32::SERVICE_DEMAND_START);
  EXPECT_EQ(Act({"/UnRegister"}), 0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(ServiceProgramTest, FailuresShowTheirBoxAndExitNonZero) {
  // 1060 & 0xFF: the process exit code carries the low byte of the error.
  EXPECT_EQ(Act({"/u"}), 1060 & 0xFF);
  EXPECT_EQ(Stderr(),
            "QiroServer: Не удалось удалить службу сервера QiroServer.\n"
            "Error 1060: The specified service does not exist as an installed service.\n");
  EXPECT_EQ(Act({"/t-"}), 1060 & 0xFF);  // control actions show nothing
  EXPECT_EQ(Stderr(), "");
  EXPECT_EQ(Act({"/t+"}), 1060 & 0xFF);

  // A locked database.
  using namespace win32;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_LOCK);
  ASSERT_NE(manager, nullptr);
  SC_LOCK lock = LockServiceDatabase(manager);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(Act({"/ra"}), 1055 & 0xFF);
  EXPECT_EQ(Stderr().rfind("QiroServer: Не удалось зарегистрировать службу сервера QiroServer.\n"
                           "Error 1055: ",
                           0),
            0u)
      << Stderr();
  EXPECT_EQ(Act({"/u"}), 1055 & 0xFF);
  UnlockServiceDatabase(lock);
  CloseServiceHandle(manager);
  EXPECT_FALSE(QueryRecord().exists);
}

TEST_F(ServiceProgramTest, AProgramFolderWithAQuoteIsRefusedAndNothingElseStarts) {
  // Stored as "<root>/a" x/QiroOPCService" /s, the manager would run <root>/a.
  const fs::path folder = root_.path() / "a\" x";
  CopyProgram(folder);
  const fs::path decoy = root_.path() / "a";
  const fs::path decoyRan = root_.path() / "decoy-ran";
  WriteFileBytes(decoy, "#!/bin/sh\ntouch '" + decoyRan.string() + "'\n");
  fs::permissions(decoy, fs::perms::owner_all);

  EXPECT_EQ(ActAs(folder / "QiroOPCService", {"/ra"}), int(win32::ERROR_INVALID_NAME));
  EXPECT_EQ(Stderr(),
            "QiroServer: Не удалось зарегистрировать службу сервера QiroServer.\n"
            "Error 123: The filename, directory name, or volume label syntax is incorrect.\n");
  EXPECT_FALSE(QueryRecord().exists);
  EXPECT_EQ(ActAs(folder / "QiroOPCService", {"/t+"}), 1060 & 0xFF);
  EXPECT_FALSE(fs::exists(decoyRan)) << "another program was started";
}

bool Running() {
  return Eventually([] { return QueryRecord().status.dwCurrentState == win32::SERVICE_RUNNING; });
}

TEST_F(ServiceProgramTest, StartStopAndRestartAsAService) {
  ASSERT_EQ(Act({"/rm"}), 0);
  EXPECT_EQ(Act({"/t+"}), 0);
  // Running detached, under the manager, with its start line written. The
  // manager shows START_PENDING until the service's own first report.
  EXPECT_TRUE(Running());
  EXPECT_EQ(QueryRecord().status.dwControlsAccepted, win32::SERVICE_ACCEPT_STOP | win32::SERVICE_ACCEPT_SHUTDOWN);
  EXPECT_TRUE(Eventually([&] { return Count(Logs(), " START QiroOPCService/") == 1; }));
  EXPECT_EQ(Act({"/t+"}), 1056 & 0xFF);  // already running

  // The stop returns once the handler has returned: the loop has ended.
  EXPECT_EQ(Act({"/t-"}), 0);
  EXPECT_EQ(Count(Logs(), " SHUTDOWN "), 1u);
  EXPECT_EQ(QueryRecord().status.dwCurrentState, win32::SERVICE_STOPPED);
  EXPECT_EQ(Act({"/t-"}), 1062 & 0xFF);  // not running

  EXPECT_EQ(Act({"/t*"}), 0);  // restart from stopped: the stop fails, the start goes on
  EXPECT_TRUE(Running());
  EXPECT_EQ(Act({"/T*"}), 0);  // restart while running
  EXPECT_TRUE(Running());
  EXPECT_TRUE(Eventually([&] { return Count(Logs(), " START QiroOPCService/") == 3; }));
  EXPECT_EQ(Count(Logs(), " SHUTDOWN "), 2u);

  EXPECT_EQ(Act({"/t-"}), 0);
  EXPECT_EQ(Act({"/u"}), 0);
  EXPECT_FALSE(QueryRecord().exists);
  // Every start of the run had its stop.
  EXPECT_EQ(Count(Logs(), " START "), Count(Logs(), " SHUTDOWN "));
}

TEST_F(ServiceProgramTest, UninstallingARunningServiceLeavesItToBeStoppedThenRemovesIt) {
  ASSERT_EQ(Act({"/rm"}), 0);
  ASSERT_EQ(Act({"/t+"}), 0);
  ASSERT_TRUE(Running());
  EXPECT_EQ(Act({"/u"}), 0);
  // Marked for deletion: still running and within reach.
  EXPECT_TRUE(QueryRecord().exists);
  EXPECT_EQ(QueryRecord().status.dwCurrentState, win32::SERVICE_RUNNING);
  EXPECT_EQ(Act({"/u"}), int(win32::ERROR_SERVICE_MARKED_FOR_DELETE & 0xFF));
  EXPECT_EQ(Act({"/ra"}), int(win32::ERROR_SERVICE_MARKED_FOR_DELETE & 0xFF));
  EXPECT_EQ(Act({"/t-"}), 0);
  EXPECT_EQ(Count(Logs(), " SHUTDOWN "), 1u);
  EXPECT_TRUE(Eventually([] { return !QueryRecord().exists; }));
  // Installed anew from here on.
  EXPECT_EQ(Act({"/ra"}), 0);
  EXPECT_EQ(QueryRecord().config.dwStartType, win32::SERVICE_AUTO_START);
}

TEST_F(ServiceProgramTest, ServiceRunsLogIntoTheLogFolderThatInstallationMakes) {
  ASSERT_EQ(Act({"/rm"}), 0);
  ASSERT_TRUE(fs::is_directory(logFolder_));
  EXPECT_EQ(fs::status(logFolder_).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_EQ(Act({"/t+"}), 0);
  ASSERT_TRUE(Running());
  EXPECT_TRUE(Eventually([&] { return Count(LogsIn(logFolder_), " START QiroOPCService/") == 1; }));
  EXPECT_EQ(Act({"/t-"}), 0);
  EXPECT_EQ(Count(LogsIn(logFolder_), " SHUTDOWN "), 1u);
  EXPECT_EQ(LogsIn(bin_), "");

  // A foreground run logs beside the program; without the folder, so does
  // a service run.
  RunningProgram foreground(Program(), {"/d"}, root_.path() / "run.txt");
  ASSERT_TRUE(Eventually([&] { return Count(LogsIn(bin_), " START ") == 1; }));
  kill(foreground.pid(), SIGTERM);
  EXPECT_EQ(foreground.Wait(30s), std::optional<int>(0));
  fs::remove_all(logFolder_);
  ASSERT_EQ(Act({"/t+"}), 0);
  ASSERT_TRUE(Running());
  EXPECT_TRUE(Eventually([&] { return Count(LogsIn(bin_), " START ") == 2; }));
  EXPECT_EQ(Act({"/t-"}), 0);
}

TEST_F(ServiceProgramTest, ServiceSwitchOutsideTheManagerDoesNothing) {
  EXPECT_EQ(Act({"/s"}), 0);  // the dispatcher refuses; its result is not used
  EXPECT_EQ(Logs(), "");
}

}  // namespace
}  // namespace qiro::service
