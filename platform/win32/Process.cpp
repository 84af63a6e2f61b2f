/*
 * Starts child processes with posix_spawn and presents them as waitable handles whose exit code
 * arrives later from a watcher thread. StartProcess and ShellExecuteExW both lead to
 * detail::Spawn, which registers a ProcessObject and hands it to ChildWatcher; the watcher reaps
 * the child and wakes the waiters. The exit state is shared with the handle functions under the
 * state mutex, while the watch list has a mutex of its own. Elevation follows the effective user
 * id unless a test overrides it, and an unelevated "runas" request goes through the helper program
 * named in the registry, if there is one.
 */
#include "platform/win32/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Internal.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Spawn.h"
#include "platform/win32/Sync.h"

extern char** environ;

namespace qiro::win32 {
namespace {

using detail::Lock;

// The pid is set before the object is shared and stays fixed; the exit fields change under the
// state mutex.
class ProcessObject : public detail::KernelObject {
 public:
  bool IsSignaled() const override { return done; }
  pid_t pid = 0;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  // The code passed to TerminateProcess, kept here because SIGKILL cannot carry one to the child.
  std::optional<DWORD> terminatedWith;
};

// Reaps every child this layer started: one thread polls their pidfds and
// signals the process objects when they end.
class ChildWatcher {
 public:
  static ChildWatcher& Instance() {
    // Never deleted, because the detached thread uses it until the process ends.
    static ChildWatcher* watcher = new ChildWatcher;  // runs for the process's life
    return *watcher;
  }

  void Watch(std::shared_ptr<ProcessObject> process) {
    int fd = int(syscall(SYS_pidfd_open, process->pid, 0));
    std::lock_guard lock(mutex_);
    if (fd < 0) {  // cannot happen for our own child; reap it blocking then
      std::thread([process] { Reap(*process, 0); }).detach();
      return;
    }
    watched_.push_back({fd, std::move(process)});
    // Wakes the poll in Run so that it rebuilds its list; otherwise the new child would go
    // unnoticed until some other event.
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof(one));
  }

 private:
  struct Entry {
    int pidfd;
    std::shared_ptr<ProcessObject> process;
  };

  ChildWatcher() {
    wake_ = eventfd(0, EFD_CLOEXEC);
    std::thread([this] { Run(); }).detach();
  }

  // The wait comes before the state mutex is taken, so a child that is still running does not hold
  // up the handle functions.
  static void Reap(ProcessObject& process, int options) {
    int status = 0;
    pid_t r;
    do r = waitpid(process.pid, &status, options);
    while (r < 0 && errno == EINTR);
    if (r != process.pid) return;
    Lock lock(detail::StateMutex());
    // A child killed by a signal reports 128 plus its number, so SIGTERM (15) gives 143.
    if (WIFEXITED(status))
      process.exitCode = DWORD(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      process.exitCode = DWORD(128 + WTERMSIG(status));
    // The requested code counts only if a signal ended the child; one that exited by itself first
    // keeps its own code. TerminateProcess with 7 thus turns 137 into 7.
    if (process.terminatedWith && WIFSIGNALED(status)) process.exitCode = *process.terminatedWith;
    // Set after the exit code and under the same lock, so a woken waiter finds the final value.
    process.done = true;
    process.NotifyWaiters();
  }

  void Run() {
    for (;;) {
      // A snapshot for one poll: slot 0 is the wake descriptor, the rest are children. The poll
      // runs without the mutex, so Watch can add entries meanwhile.
      std::vector<pollfd> fds{{wake_, POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (auto& e : watched_) fds.push_back({e.pidfd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        // Reading resets the counter, however many wakes it has gathered. Left unread, it would
        // make every later poll return at once.
        uint64_t n;
        (void)!read(wake_, &n, sizeof(n));
      }
      std::vector<Entry> ended;
      {
        std::lock_guard lock(mutex_);
        for (size_t i = 1; i < fds.size(); ++i) {
          if (!fds[i].revents) continue;
          // Looked up by descriptor and not by index, because each erase shifts the entries behind
          // it.
          auto it =
              std::find_if(watched_.begin(), watched_.end(), [&](const Entry& e) { return e.pidfd == fds[i].fd; });
          if (it == watched_.end()) continue;
          ended.push_back(std::move(*it));
          watched_.erase(it);
        }
      }
      // Reaping happens outside the list mutex, so this thread never holds it together with the
      // state mutex. The entry has left the list before its descriptor is closed, so a reused
      // number cannot match it.
      for (auto& e : ended) {
        Reap(*e.process, 0);
        close(e.pidfd);
      }
    }
  }

  std::mutex mutex_;
  std::vector<Entry> watched_;
  int wake_ = -1;
};

DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ErrorFromErrno(err);
  }
}

// A handle to another kind of object fails the cast and is reported like an unknown one. Callers
// hold the state mutex.
std::shared_ptr<ProcessObject> LookupProcess(HANDLE h) {
  auto process = std::dynamic_pointer_cast<ProcessObject>(detail::LookupHandle(h));
  if (!process) SetLastError(ERROR_INVALID_HANDLE);
  return process;
}

std::mutex g_elevatedMutex;
std::optional<bool> g_elevatedOverride;

}  // namespace

namespace detail {

HANDLE Spawn(const SpawnRequest& request, pid_t* pidOut) {
  if (!request.program.starts_with('/')) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.nullStdio) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Duplicating a descriptor onto itself here clears its close-on-exec flag in the child, so it
  // survives the exec under the same number.
  if (request.keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, request.keepFd, request.keepFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and nothing blocked (this
  // process ignores SIGPIPE; exec would keep that).
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& extra : request.extraEnv) {
    // The prefix includes the '=', so an extra "PATH=/x" replaces PATH but leaves "PATH_EXTRA=1"
    // alone.
    std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(extra);
  }
  // The pointers lead into the strings of `env` and `args`, so they are taken only once each
  // vector is complete; later growth could move the text.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = request.argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns the error number directly instead of setting errno, and does not search
  // PATH.
  int err = posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    SetLastError(SpawnError(err));
    return nullptr;
  }
  auto process = std::make_shared<ProcessObject>();
  process->pid = pid;
  // The handle and the watcher share the object, so a child is still reaped after its handle is
  // closed.
  HANDLE h = RegisterHandle(process);
  ChildWatcher::Instance().Watch(process);
  if (pidOut) *pidOut = pid;
  return h;
}

}  // namespace detail

HANDLE StartProcess(const std::u16string& program, const std::vector<std::u16string>& args, DWORD* processId) {
  detail::SpawnRequest request;
  request.program = text::Utf16ToUtf8(program);
  request.argv.push_back(request.program);
  for (const auto& a : args) request.argv.push_back(text::Utf16ToUtf8(a));
  if (!request.program.starts_with('/')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  pid_t pid = 0;
  HANDLE h = detail::Spawn(request, &pid);
  if (h && processId) *processId = DWORD(pid);
  return h;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  Lock lock(detail::StateMutex());
  // Until the child has been reaped the code read here is STILL_ACTIVE.
  auto p = LookupProcess(process);
  if (!p) return FALSE;
  *exitCode = p->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  Lock lock(detail::StateMutex());
  auto p = LookupProcess(process);
  if (!p) return FALSE;
  if (p->done) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Recorded before the kill and under the lock that Reap needs, so Reap finds it when it works
  // out the exit code.
  p->terminatedWith = exitCode;
  kill(p->pid, SIGKILL);
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  Lock lock(detail::StateMutex());
  auto p = LookupProcess(process);
  return p ? DWORD(p->pid) : 0;
}

std::vector<std::u16string> CommandLineToArgv(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size()) {
      char16_t c = line[i];
      if (c == u'\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
        // Backslashes are special only before a quote. Three give one backslash and a literal
        // quote (3 / 2 = 1, one left over); two give one backslash and leave the quote to switch
        // quoting in the next round.
        if (i < line.size() && line[i] == u'"') {
          arg.append(slashes / 2, u'\\');
          if (slashes % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(slashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        // The quote itself is dropped, and quoting may start or end inside an argument: a" "b is
        // one argument. A lone "" between spaces yields an empty argument, and an unclosed quote
        // runs to the end of the line.
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == u' ' || c == u'\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

bool IsProcessElevated() {
  std::lock_guard lock(g_elevatedMutex);
  return g_elevatedOverride ? *g_elevatedOverride : geteuid() == 0;
}

std::optional<std::u16string> GetElevationHelper() {
  char16_t buffer[1024];
  // The size is in bytes, 2048 for the 1024 characters.
  DWORD size = sizeof(buffer), type = 0;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qiro\\Platform", u"ElevationHelper", &type, buffer, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  std::u16string helper(buffer);
  if (!helper.starts_with(u'/')) return std::nullopt;
  return helper;
}

bool IsElevationThroughHelper() { return !IsProcessElevated() && GetElevationHelper().has_value(); }

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  // A working directory is refused, since nothing below could pass it on to the child.
  if (!info || !info->lpFile || info->lpDirectory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string verb = info->lpVerb ? info->lpVerb : u"open";
  bool runas = text::EqualsNoCase(verb, u"runas");
  if (!runas && !text::EqualsNoCase(verb, u"open")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string file = info->lpFile;
  if (!file.starts_with(u'/')) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::u16string> args = CommandLineToArgv(info->lpParameters ? info->lpParameters : u"");
  std::u16string program = file;
  if (runas && !IsProcessElevated()) {
    if (auto helper = GetElevationHelper()) {
      // The helper receives the requested file as its first argument, followed by the original
      // ones: "/bin/x" with "a b" runs the helper with "/bin/x", "a", "b".
      args.insert(args.begin(), file);
      program = *helper;
    }
  }
  HANDLE process = StartProcess(program, args);
  if (!process) return FALSE;
  // By the ShellExecute convention, values above 32 mean success.
  info->hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(33));
  // With the flag the caller owns the handle and has to close it; without it the handle is closed
  // here while the child runs on.
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
    info->hProcess = process;
  else
    CloseHandle(process);
  return TRUE;
}

namespace test {
// An empty value brings back the check of the effective user id.
void SetProcessElevated(std::optional<bool> elevated) {
  std::lock_guard lock(g_elevatedMutex);
  g_elevatedOverride = elevated;
}
}  // namespace test

}  // namespace qiro::win32
