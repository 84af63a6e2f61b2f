// The program itself under a window manager (openbox) on an X server of its
// own: shown for the first time and resized down to its minimum and back,
// the toolkit complains of nothing on its standard error; its save
// question answers only by its buttons, with real key presses and clicks.
// Skipped where Xvfb, openbox or xdotool are not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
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

  // The administrator on a site of its own, in Russian; `window` is its
  // main window once shown.
  void StartProgram(const fs::path& errors, std::string& window) {
    const fs::path built = text::Utf16ToUtf8(win32::GetProgramFolder());
    program_ = Start({(built / "QiroOPCAdmin").string()},
                     {display_, "QIRO_ROOT=" + (folder_ / "root").string(),
                      "QIRO_GIS_HOME=" + (folder_ / "root" / "gis").string(), "LANG=C.UTF-8"},
                     errors.string());
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(WaitFor(
        [&] {
          window = ProgramWindows().empty() ? "" : ProgramWindows().front();
          return !window.empty();
        },
        30));
  }
  std::vector<std::string> ProgramWindows() const {
    std::vector<std::string> windows;
    std::string all = Output(X("xdotool search --onlyvisible --class QiroOPCAdmin"));
    for (size_t at = 0; at < all.size();) {
      size_t end = std::min(all.find('\n', at), all.size());
      if (end > at) windows.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return windows;
  }
  // Whether the program still runs; reaps it when it has ended.
  bool ProgramRuns() {
    if (program_ <= 0) return false;
    if (waitpid(program_, nullptr, WNOHANG) == 0) return true;
    program_ = -1;
    return false;
  }
  // Presses the close button in the title bar the window manager drew over
  // `window` (the right end of the title bar).
  void ClickCloseButton(const std::string& window) {
    auto number = [&](const std::string& info, const std::string& label) {
      size_t at = info.find(label);
      return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
    };
    const std::string info = Output(X("xwininfo -id " + window));
    const int left = number(info, "Absolute upper-left X:"), top = number(info, "Absolute upper-left Y:"),
              width = number(info, "Width:");
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    const std::string extents = Output(X("xprop -id " + window + " _NET_FRAME_EXTENTS"));
    int title = 20;
    if (size_t eq = extents.find('='); eq != std::string::npos)
      std::sscanf(extents.c_str() + eq + 1, " %*d, %*d, %d", &title);
    Output(X("xdotool mousemove " + std::to_string(left + width - 8) + " " + std::to_string(top - title / 2) +
             " click 1"));
  }

  fs::path folder_;
  std::string display_;
  pid_t server_ = -1, manager_ = -1, program_ = -1;
};

TEST_F(WindowManagerGuiTest, FirstShowAndResizesLeaveTheToolkitNothingToComplainOf) {
  const fs::path errors = folder_ / "admin.err";
  std::string window;
  ASSERT_NO_FATAL_FAILURE(StartProgram(errors, window));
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

namespace qiro::admin {
namespace {

// The save question on closing is a Yes/No box: Escape, the window
// manager's close key and the close button of its title bar leave it open
// (the program does not end and the edit is not lost); only its buttons
// answer.
TEST_F(WindowManagerGuiTest, EscapeOrTheCloseButtonLeaveTheSaveQuestionOpen) {
  std::string window;
  ASSERT_NO_FATAL_FAILURE(StartProgram(folder_ / "admin.err", window));
  Settle();
  // The write period: "Параметры службы" is the tree's first item; its
  // period is the page's first field.
  Output(X("xdotool mousemove --window " + window + " 100 400 click 1"));
  Output(X("xdotool key Home"));
  Settle();
  Output(X("xdotool key Tab Tab"));
  Output(X("xdotool type 2500"));
  Output(X("xdotool key Tab"));
  Settle();
  Output(X("xdotool key alt+F4"));
  std::string box;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& w : ProgramWindows())
          if (w != window) box = w;
        return !box.empty();
      },
      10))
      << "no save question";
  Settle();
  const std::pair<const char*, std::function<void()>> wayOuts[] = {
      {"Escape", [&] { Output(X("xdotool key Escape")); }},
      {"the close key", [&] { Output(X("xdotool key alt+F4")); }},
      {"the close button", [&] { ClickCloseButton(box); }},
  };
  for (const auto& [name, press] : wayOuts) {
    press();
    Settle();
    ASSERT_TRUE(ProgramRuns()) << "the program ended at " << name;
    const std::vector<std::string> shown = ProgramWindows();
    ASSERT_NE(std::find(shown.begin(), shown.end(), box), shown.end()) << "the question went at " << name;
  }
  // "Да" is the box's default button: the edit is saved and the program ends.
  Output(X("xdotool key Return"));
  ASSERT_TRUE(WaitFor([&] { return !ProgramRuns(); }, 10));
  std::ifstream saved(folder_ / "root" / "var" / "lib" / "Qiro" / "QiroOPCService" / "QiroOPCService.cfg");
  const std::string written((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("DataWriteRate: 2500"), std::string::npos) << written;
}

}  // namespace
}  // namespace qiro::admin
