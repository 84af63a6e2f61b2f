// Runs a copy of the service program in a temporary program folder, so its
// log files land there, and collects its exit code and error output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/tests/TempFolder.h"

extern char** environ;

namespace qiro::service::testing {

// The program folder of this test: where the build put QiroOPCService.
inline std::filesystem::path BuildProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A program folder with QiroOPCService and the shared libraries beside it.
inline void CopyProgram(const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::path from = BuildProgramFolder();
  fs::create_directories(to);
  fs::copy_file(from / "QiroOPCService", to / "QiroOPCService");
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    if (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos) fs::copy_file(e.path(), to / name);
  }
}

class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& errFile) {
    std::vector<char*> argv;
    std::string prog = program.string();
    argv.push_back(prog.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // Exit code once the program has ended, within `bound`; nullopt if it is
  // still running then (128 + n when signal n ended it).
  std::optional<int> Wait(std::chrono::milliseconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0 && !exited_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// The daily log files in the program folder, one after the other.
inline std::string ReadProgramLogs(const std::filesystem::path& programFolder) {
  std::string all;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(programFolder))
    if (e.path().extension() == ".log") all += ReadFileBytes(e.path());
  return all;
}

// Polls `check` until it holds, within a bound.
template <class F>
bool Eventually(F check, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace qiro::service::testing
