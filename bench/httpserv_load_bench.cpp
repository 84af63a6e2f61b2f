// End-to-end load on the command server: a second process fires many
// concurrent GET /help requests over loopback while this process plays the
// service's loop thread, with a 100 ms timer standing in for the write pass.
// Prints requests per second, the answers by status, how late the timer ran
// and the resident memory before, during and after the load.
//
// Usage: httpserv_load_bench [clients=32] [requests=20000] [seconds=20]
// (the client half runs as: httpserv_load_bench --client PORT CLIENTS REQUESTS SECONDS)

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "service/httpserv/CommandServer.h"

extern char** environ;

using namespace qiro;
using namespace std::chrono;

namespace {

// ---- client process -------------------------------------------------------------

int RunClients(int port, int clients, long requests, int seconds) {
  std::atomic<long> next{0};
  std::mutex mutex;
  std::map<int, long> byStatus;  // 0: no answer
  auto deadline = steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(i % 2 == 0);  // half reuse connections, half do not
      client.set_connection_timeout(5);
      client.set_read_timeout(15);
      std::map<int, long> mine;
      while (next++ < requests && steady_clock::now() < deadline) {
        auto res = client.Get("/help");
        ++mine[res ? res->status : 0];
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (auto [status, n] : mine) byStatus[status] += n;
    });
  }
  for (auto& t : threads) t.join();
  for (auto [status, n] : byStatus) std::printf("status %d: %ld\n", status, n);
  return 0;
}

// ---- service process ------------------------------------------------------------

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

constexpr win32::UINT_PTR kWriteTimer = 5;
constexpr win32::UINT kWritePeriodMs = 100;

struct LoopState {
  pid_t child = 0;
  steady_clock::time_point lastTick;
  std::vector<double> lateMs;
  std::vector<long> residentKiB;
};
LoopState g_state;

win32::LRESULT LoopWindowProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                              win32::LPARAM lParam) {
  if (msg != win32::WM_TIMER || wParam != kWriteTimer)
    return win32::DefWindowProcW(hwnd, msg, wParam, lParam);
  auto now = steady_clock::now();
  double sinceLast = duration<double, std::milli>(now - g_state.lastTick).count();
  g_state.lateMs.push_back(std::max(0.0, sinceLast - kWritePeriodMs));
  g_state.lastTick = now;
  if (g_state.lateMs.size() % 10 == 0) g_state.residentKiB.push_back(ResidentKiB());
  int status = 0;
  if (waitpid(g_state.child, &status, WNOHANG) == g_state.child) win32::PostQuitMessage(0);
  return 0;
}

int RunService(int clients, long requests, int seconds) {
  service::httpserv::CommandServerEnv env;
  env.log = [](uint16_t, std::u16string_view line, bool) {
    std::printf("log: %s\n", text::Utf16ToUtf8(line).c_str());
  };
  env.versionUtf8 = "10.0.0.0u.x64";
  env.bindAddress = "127.0.0.1";
  service::httpserv::CommandServer server(env);
  service::ServiceSettings settings;
  settings.HttpSupport = 1;
  settings.HttpPort = FreeLoopbackPort();
  win32::HWND hwnd = win32::CreateWindowExW(0, win32::kStaticClass, nullptr, 0, 0, 0, 0, 0,
                                            nullptr, nullptr, nullptr, nullptr);
  win32::SetWindowLongPtrW(hwnd, win32::GWLP_WNDPROC, win32::LONG_PTR(&LoopWindowProc));
  server.Start(settings);
  if (server.Ports().empty()) return 1;
  long residentBefore = ResidentKiB();

  std::string self = "/proc/self/exe";
  std::vector<std::string> args = {self, "--client", std::to_string(settings.HttpPort),
                                   std::to_string(clients), std::to_string(requests),
                                   std::to_string(seconds)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto started = steady_clock::now();
  if (posix_spawn(&g_state.child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return 1;

  g_state.lastTick = steady_clock::now();
  win32::SetTimer(hwnd, kWriteTimer, kWritePeriodMs, nullptr);
  win32::MSG msg{};
  while (win32::GetMessageW(&msg, nullptr, 0, 0) > 0) win32::DispatchMessageW(&msg);
  double elapsed = duration<double>(steady_clock::now() - started).count();
  server.Stop();
  win32::DestroyWindow(hwnd);

  auto late = g_state.lateMs;
  std::sort(late.begin(), late.end());
  auto at = [&](double q) { return late.empty() ? 0.0 : late[size_t(q * (late.size() - 1))]; };
  std::printf("load: %d clients, at most %ld requests, %.1f s\n", clients, requests, elapsed);
  std::printf("write timer (%u ms): %zu ticks, late median %.1f ms, p99 %.1f ms, max %.1f ms\n",
              kWritePeriodMs, late.size(), at(0.5), at(0.99), at(1.0));
  long peak = g_state.residentKiB.empty()
                  ? 0
                  : *std::max_element(g_state.residentKiB.begin(), g_state.residentKiB.end());
  std::printf("resident: before %ld KiB, peak during %ld KiB, after %ld KiB\n", residentBefore,
              peak, ResidentKiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--client")
    return RunClients(std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]), std::atoi(argv[5]));
  int clients = argc > 1 ? std::atoi(argv[1]) : 32;
  long requests = argc > 2 ? std::atol(argv[2]) : 20000;
  int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
  // The client prints its own figures to the same stdout.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return RunService(std::clamp(clients, 1, 512), std::max(1L, requests), std::clamp(seconds, 1, 300));
}
