// The program itself under a window manager (openbox) on an X server of its
// own: shown for the first time and resized down to its minimum and back,
// the toolkit complains of nothing on its standard error. Skipped where
// Xvfb, openbox or xdotool are not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Modules.h"

extern char** environ;

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;

bool Installed(const char* program) {
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A program started with `extra` added to the environment; its standard
// output and error go to `output` (or stay ours when empty).
// Other descriptors are inherited as they are.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            const std::string& output = "") {
  std::vector<std::string> env = extra;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& own : extra) replaced = replaced || own.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// What a command prints on its standard output (its exit status in `status`).
std::string Output(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    int rc = pclose(pipe);
    if (status) *status = rc;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

bool WaitFor(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The toolkit's complaints among the lines of `file`.
std::vector<std::string> Complaints(const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.find("-CRITICAL") != std::string::npos || line.find("-WARNING") != std::string::npos ||
        line.find("Invalid rectangle") != std::string::npos)
      found.push_back(line);
  }
  return found;
}

class WindowManagerGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"})
      if (!Installed(program)) GTEST_SKIP() << program << " is not installed";
    char pattern[] = "/tmp/qiro-wm-XXXXXX";
    folder_ = mkdtemp(pattern);
    // An X server of our own: the display number it chose comes through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                    {}, (folder_ / "xvfb.log").string());
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_GT(server_, 0);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = "DISPLAY=:" + number;
    manager_ = Start({"openbox"}, {display_}, (folder_ / "openbox.log").string());
    ASSERT_GT(manager_, 0);
    // The manager is up once it names itself on the root window.
    ASSERT_TRUE(WaitFor(
        [&] { return Output(X("xprop -root _NET_SUPPORTED")).find("_NET_REQUEST_FRAME_EXTENTS") != std::string::npos; },
        10));
  }
  void TearDown() override {
    Stop(program_);
    Stop(manager_);
    Stop(server_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  std::string X(const std::string& command) const { return display_ + " " + command + " 2>/dev/null"; }

  fs::path folder_;
  std::string display_;
  pid_t server_ = -1, manager_ = -1, program_ = -1;
};

TEST_F(WindowManagerGuiTest, FirstShowAndResizesLeaveTheToolkitNothingToComplainOf) {
  const fs::path built = text::Utf16ToUtf8(win32::GetProgramFolder());
  const fs::path errors = folder_ / "admin.err";
  program_ = Start({(built / "QiroOPCAdmin").string()},
                   {display_, "QIRO_ROOT=" + (folder_ / "root").string(),
                    "QIRO_GIS_HOME=" + (folder_ / "root" / "gis").string(), "LANG=C.UTF-8"},
                   errors.string());
  ASSERT_GT(program_, 0);
  std::string window;
  ASSERT_TRUE(WaitFor(
      [&] {
        window = Output(X("xdotool search --onlyvisible --class QiroOPCAdmin"));
        return !window.empty();
      },
      30));
  window = window.substr(0, window.find('\n'));
  // The program lays out what it got before the next size comes (no speed
  // is measured: each pause only lets the layout happen).
  Settle();
  std::vector<std::string> complaints = Complaints(errors);
  EXPECT_EQ(complaints, std::vector<std::string>{}) << "at the first show";
  // Down to the minimum (the tree and the log give way) and back.
  for (const char* size : {"500 400", "700 560", "1000 800"}) {
    Output(X("xdotool windowsize --sync " + window + " " + size));
    Settle();
    std::vector<std::string> now = Complaints(errors);
    EXPECT_EQ(std::vector<std::string>(now.begin() + static_cast<long>(complaints.size()), now.end()),
              std::vector<std::string>{})
        << "at " << size;
    complaints = now;
  }
}

}  // namespace
}  // namespace qiro::admin
