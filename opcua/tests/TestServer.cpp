/*
 * Runs a node process as a child and ties its life to the object. start() builds the argument
 * list, forks, and reads the child's stdout until it announces that it listens; stop() ends the
 * child and reaps it. The process id is the shared state: above zero it names a child not yet
 * reaped, and the signal methods act only then. The certificate folder outlives restarts and goes
 * with the object.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qiro::opcua::test {

namespace {
constexpr int kStartTimeoutMs = 60000;
constexpr int kStopTimeoutMs = 10000;
}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed so that the server can bind the port itself. Returns 0 when bind fails.
int freeLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

TestServer::TestServer(std::vector<std::string> extraArgs, std::vector<std::string> nodeArgs)
    : extraArgs_(std::move(extraArgs)), nodeArgs_(std::move(nodeArgs)) {
  // mkdtemp rewrites the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/qiro-opcua-pki-XXXXXX";
  if (mkdtemp(tmpl)) pkiDir_ = tmpl;
}

TestServer::~TestServer() {
  // The server must be gone before its folder is deleted, or it could still write there.
  stop();
  if (!pkiDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(pkiDir_, ec);
  }
}

std::string TestServer::directory() { return QIRO_OPCUA_SERVER_DIR; }

std::string TestServer::url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_) + "/UA/QiroTest"; }

bool TestServer::start(int port) {
  stop();
  port_ = port ? port : freeLocalPort();
  const std::string dir = directory();
  if (!std::filesystem::exists(dir + "/node_modules/node-opcua")) {
    error_ = "node-opcua is not installed in " + dir + " (run scripts/setup-deps)";
    return false;
  }
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the write end of its own stdin, which would hide
  // end of file from it. The dup2 copies on 0 and 1 lack the flag and survive.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::vector<std::string> args = {"node"};
  args.insert(args.end(), nodeArgs_.begin(), nodeArgs_.end());
  args.insert(args.end(), {dir + "/server.js", "--port", std::to_string(port_), "--pki", pkiDir_});
  args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("node", argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(in[0]);
  // Unless the parent drops its write end, read below never reports end of file when node dies
  // early.
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    error_ = "fork failed";
    return false;
  }
  pid_ = pid;
  stdinFd_ = in[1];

  // Wait for "LISTENING <port>", bounded.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // The short wait lets the loop recheck its deadline while the server is silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    // Searching everything read so far finds the word even when split, as "LIST" then "ENING".
    ready = seen.find("LISTENING") != std::string::npos;
  }
  close(out[0]);  // later output goes nowhere; the server ignores a closed stdout
  if (!ready) {
    error_ = "the test server did not start: " + seen.substr(0, 2000);
    stop();
    return false;
  }
  return true;
}

void TestServer::stop() {
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  kill(pid_, SIGCONT);  // a paused server ends too
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
  int status = 0;
  // Zero means the child still runs. Past the deadline SIGKILL ends it, and the blocking wait
  // reaps it.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

// The pid_ check matters: kill with -1 would signal every process this user may signal.
bool TestServer::pause() { return pid_ > 0 && kill(pid_, SIGSTOP) == 0; }

bool TestServer::resume() { return pid_ > 0 && kill(pid_, SIGCONT) == 0; }

bool TestServer::sendSignal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

}  // namespace qiro::opcua::test
