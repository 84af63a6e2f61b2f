// End-to-end load on the command server: a second process plays the clients
// over loopback while this process plays the service's loop thread, with a
// 100 ms timer standing in for the write pass. This process prints how late
// the timer ran and its resident memory before, at the peak and after; the
// client process prints what its scenario measured.
//
// Usage:
//   httpserv_load_bench [clients=32] [requests=20000] [seconds=20]
//       GET /help from `clients` threads, half on kept-alive connections and
//       half with "Connection: close": requests/s and latency of each half
//   httpserv_load_bench bomb [bombs=4] [lines=3000000]
//       `bombs` connections each send a request with `lines` header lines
//       ("X: y", 6 bytes each) while GET /help is probed every 100 ms
//   httpserv_load_bench slow [slow=4] [idle=2000] [seconds=20]
//       `slow` connections send one header line every 2 s and `idle`
//       connections send nothing (each reopened when the server closes it)
//       while GET /help is probed every 100 ms
// (the client half runs as: httpserv_load_bench --clients PORT SCENARIO ARGS...)

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "service/httpserv/CommandServer.h"
#include "service/httpserv/OpenFiles.h"
#include "service/httpserv/tests/RawClient.h"

// POSIX leaves this declaration to the program; posix_spawn gets it so that the client process
// inherits the environment.
extern char** environ;

using namespace qiro;
using namespace std::chrono;

namespace {

// ---- figures -----------------------------------------------------------------------

struct Latencies {
  std::vector<double> ms;
  void Add(double value) { ms.push_back(value); }
  void Merge(const Latencies& other) { ms.insert(ms.end(), other.ms.begin(), other.ms.end()); }
  // Sorts the samples in place, so their arrival order is lost, and takes the rank rounded down:
  // of 5 samples, 0.99 * 4 = 3.96 picks index 3, the second largest. Without samples the result is
  // 0.
  double At(double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[size_t(q * double(ms.size() - 1))];
  }
  std::string Text() {
    char line[160];
    std::snprintf(line, sizeof line, "median %.2f ms, p99 %.2f ms, max %.2f ms", At(0.5), At(0.99), At(1.0));
    return line;
  }
};

double MsSince(steady_clock::time_point start) {
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

// ---- client process -------------------------------------------------------------

// GET /help on a fresh connection every 100 ms until `stop`.
struct Probe {
  // The figures belong to the probe thread until Report has joined it, which is why they need no
  // lock.
  Latencies latency;
  long failed = 0;
  std::map<std::string, long> failures;
  std::thread thread;

  // The thread keeps `this` and a reference to `stop`, so both must stay in place until Report
  // returns.
  void Start(int port, const std::atomic<bool>& stop) {
    thread = std::thread([this, port, &stop] {
      while (!stop) {
        httplib::Client client("127.0.0.1", port);
        // With limits this long, a server that is merely slow shows up as latency and not as a
        // failure.
        client.set_connection_timeout(30);
        client.set_read_timeout(120);
        auto start = steady_clock::now();
        auto res = client.Get("/help");
        if (res && res->status == 200) {
          latency.Add(MsSince(start));
        } else {
          ++failed;
          ++failures[res ? "status " + std::to_string(res->status) : httplib::to_string(res.error())];
        }
        // The pause follows the answer, so slow answers stretch the interval: one that takes 400
        // ms puts 500 ms between two starts.
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  // `stop` must be set before this call, or the join does not end.
  void Report() {
    thread.join();
    std::printf("GET /help probes: %zu answered (%s), %ld failed\n", latency.ms.size(), latency.Text().c_str(), failed);
    for (const auto& [why, n] : failures) std::printf("  failed: %s: %ld\n", why.c_str(), n);
  }
};

int LoadClients(int port, int clients, long requests, int seconds) {
  // Shared by all threads: each value taken from it stands for one request, so the threads divide
  // the total among themselves and faster ones do more.
  std::atomic<long> next{0};
  std::mutex mutex;
  std::map<int, long> byStatus;  // 0: no answer
  Latencies kept, fresh;
  auto started = steady_clock::now();
  auto deadline = started + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      bool keepAlive = i % 2 == 0;  // half reuse connections, half do not
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(keepAlive);
      client.set_connection_timeout(5);
      client.set_read_timeout(15);
      std::map<int, long> mine;
      Latencies latency;
      // A thread leaves when its number reaches `requests` or time is up. The counter can end
      // above `requests`, but no request is sent for those numbers.
      while (next++ < requests && steady_clock::now() < deadline) {
        auto start = steady_clock::now();
        auto res = client.Get("/help");
        // Requests without an answer enter the latency too and are counted under status 0.
        latency.Add(MsSince(start));
        ++mine[res ? res->status : 0];
      }
      // Results are gathered per thread and merged once at the end, so the lock does not disturb
      // the measured requests.
      std::lock_guard<std::mutex> lock(mutex);
      for (auto [status, n] : mine) byStatus[status] += n;
      (keepAlive ? kept : fresh).Merge(latency);
    });
  }
  for (auto& t : threads) t.join();
  double elapsed = duration<double>(steady_clock::now() - started).count();
  for (auto [status, n] : byStatus) std::printf("status %d: %ld\n", status, n);
  // Both halves are divided by the same elapsed time, so the two rates add up to the total rate.
  std::printf("kept-alive: %.0f requests/s, %s\n", double(kept.ms.size()) / elapsed, kept.Text().c_str());
  std::printf("Connection: close: %.0f requests/s, %s\n", double(fresh.ms.size()) / elapsed, fresh.Text().c_str());
  return 0;
}

int BombClients(int port, int bombs, long lines) {
  std::atomic<bool> stop{false};
  Probe probe;
  probe.Start(port, stop);
  // Sized before the threads start and never resized; each thread writes only its own slot, so no
  // lock is needed.
  std::vector<std::string> answers(static_cast<size_t>(bombs));
  std::vector<long> sent(static_cast<size_t>(bombs));
  std::vector<std::thread> threads;
  for (int i = 0; i < bombs; ++i) {
    threads.emplace_back([&, i] {
      service::httpserv::testing::RawClient client(port);
      std::string chunk;
      // 10000 lines of 6 bytes make a block of 60000 bytes that is sent over and over.
      for (int n = 0; n < 10000; ++n) chunk += "X: y\r\n";
      bool open = client.Send("GET /help HTTP/1.1\r\n");
      long& done = sent[size_t(i)];
      while (open && done < lines) {
        // The last block may be shorter: 25000 lines go out as 10000, 10000 and 5000, the last
        // being the first 30000 bytes of the chunk.
        long n = std::min<long>(10000, lines - done);
        open = client.Send(std::string_view(chunk).substr(0, size_t(n) * 6));
        if (open) done += n;
      }
      // The empty line completes the request; it is left out once a send has failed.
      if (open) client.Send("\r\n");
      // Read even after a failed send, since the server may have answered before it closed the
      // connection.
      std::string answer = client.ReadUntil("\r\n", 120s);
      answers[size_t(i)] = answer.empty() ? "(none)" : answer.substr(0, answer.find("\r\n"));
    });
  }
  for (auto& t : threads) t.join();
  // Keeps the probes going for another second, so they also cover the time just after the last
  // bomb.
  std::this_thread::sleep_for(1s);
  stop = true;
  for (int i = 0; i < bombs; ++i)
    std::printf("bomb %d: %ld of %ld header lines sent, answer: %s\n", i, sent[size_t(i)], lines,
                answers[size_t(i)].c_str());
  probe.Report();
  return 0;
}

int SlowClients(int port, int slow, int idle, int seconds) {
  // Thousands of idle sockets can exceed the usual limit on open descriptors.
  service::httpserv::RaiseOpenFileLimit();
  std::atomic<bool> stop{false};
  // Fixed before any connection is opened, so opening the idle ones uses up part of `seconds`.
  auto deadline = steady_clock::now() + std::chrono::seconds(seconds);

  std::vector<std::thread> threads;
  std::atomic<long> slowLines{0}, slowClosed{0};
  for (int i = 0; i < slow; ++i) {
    threads.emplace_back([&] {
      service::httpserv::testing::RawClient client(port);
      // The empty line that would end the header is never sent, so the request stays unfinished
      // while lines keep arriving.
      bool open = client.Send("GET /help HTTP/1.1\r\n");
      while (open && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2s);
        open = client.Send("X-Slow: 1\r\n");
        if (open) ++slowLines;
      }
      // A failed send is taken as the server having closed the connection.
      if (!open) ++slowClosed;
    });
  }
  // The idle connections: all opened first, each reopened when closed.
  std::atomic<long> reopened{0};
  // Holds the probes back until every idle connection has been tried, so they measure the full
  // load from the start.
  std::atomic<bool> idleOpen{false};
  threads.emplace_back([&] {
    using service::httpserv::testing::RawClient;
    // Entry i here and entry i of `fds` are the same connection and must be replaced together.
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<pollfd> fds;
    for (int i = 0; i < idle; ++i) {
      clients.push_back(std::make_unique<RawClient>(port));
      fds.push_back({clients.back()->fd(), POLLIN, 0});
    }
    idleOpen = true;
    while (steady_clock::now() < deadline) {
      // The 100 ms limit brings the loop back to the deadline check even when nothing happens.
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        // These clients sent nothing, so any event is taken as the server ending the connection.
        // poll reports no events for a negative descriptor, so such an entry is let through here
        // to be opened again.
        if (fds[i].fd >= 0 && !fds[i].revents) continue;
        clients[i] = std::make_unique<RawClient>(port);
        fds[i].fd = clients[i]->fd();
        ++reopened;
      }
    }
  });
  while (!idleOpen) std::this_thread::sleep_for(10ms);
  Probe probe;
  probe.Start(port, stop);
  std::this_thread::sleep_until(deadline);
  // Must come before Report, which waits for the probe thread.
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("slow clients: %d, %ld header lines sent, %ld closed by the server\n", slow, slowLines.load(),
              slowClosed.load());
  std::printf("idle connections: %d, reopened %ld times after the server closed one\n", idle, reopened.load());
  probe.Report();
  return 0;
}

// Expects at least four arguments, which main has checked. Options start at argv[4] and missing
// ones take the default: "bomb 8" means 8 bombs of 3000000 lines. An unknown scenario runs the
// plain load.
int RunClients(int argc, char** argv) {
  int port = std::atoi(argv[2]);
  std::string scenario = argv[3];
  auto arg = [&](int i, long fallback) { return argc > i ? std::atol(argv[i]) : fallback; };
  if (scenario == "bomb") return BombClients(port, int(arg(4, 4)), arg(5, 3'000'000));
  if (scenario == "slow") return SlowClients(port, int(arg(4, 4)), int(arg(5, 2000)), int(arg(6, 20)));
  return LoadClients(port, int(arg(4, 32)), arg(5, 20000), int(arg(6, 20)));
}

// ---- service process ------------------------------------------------------------

long ResidentKiB() {
  // The second field counts resident pages; with 4096-byte pages, 250 of them are 1000 KiB.
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr win32::UINT_PTR kWriteTimer = 5;
constexpr win32::UINT kWritePeriodMs = 100;

struct LoopState {
  pid_t child = 0;
  steady_clock::time_point lastTick;
  Latencies late;
  long peakKiB = 0;
};
// Global because the window procedure has no other way to reach it. RunService fills in `child`
// and `lastTick` before it starts the timer.
LoopState g_state;

win32::LRESULT LoopWindowProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam) {
  if (msg != win32::WM_TIMER || wParam != kWriteTimer) return win32::DefWindowProcW(hwnd, msg, wParam, lParam);
  auto now = steady_clock::now();
  double sinceLast = duration<double, std::milli>(now - g_state.lastTick).count();
  // Lateness is counted from the previous tick, not from a fixed schedule: a gap of 130 ms is 30
  // ms late, and a tick that comes early counts as 0.
  g_state.late.Add(std::max(0.0, sinceLast - kWritePeriodMs));
  g_state.lastTick = now;
  // Sampled once per tick, so a peak between two ticks can be missed.
  g_state.peakKiB = std::max(g_state.peakKiB, ResidentKiB());
  int status = 0;
  // Asks without blocking whether the client process has ended; its end is what stops the message
  // loop.
  if (waitpid(g_state.child, &status, WNOHANG) == g_state.child) win32::PostQuitMessage(0);
  return 0;
}

// `clientArgs` must begin with the scenario name, which is passed on to the client process and
// printed at the end.
int RunService(std::vector<std::string> clientArgs) {
  service::httpserv::CommandServerEnv env;
  env.log = [](uint16_t, std::u16string_view line, bool) { std::printf("log: %s\n", text::Utf16ToUtf8(line).c_str()); };
  env.versionUtf8 = "10.0.0.0u.x64";
  env.bindAddress = "127.0.0.1";
  service::httpserv::CommandServer server(env);
  service::ServiceSettings settings;
  settings.HttpSupport = 1;
  settings.HttpPort = service::httpserv::testing::FreeLoopbackPort();
  win32::HWND hwnd =
      win32::CreateWindowExW(0, win32::kStaticClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Replaces the static control's own procedure, so the timer messages reach LoopWindowProc.
  win32::SetWindowLongPtrW(hwnd, win32::GWLP_WNDPROC, win32::LONG_PTR(&LoopWindowProc));
  server.Start(settings);
  if (server.Ports().empty()) return 1;
  // Taken with the server already started but no client yet, so the growth shown later comes from
  // the load.
  long residentBefore = ResidentKiB();

  // Starts this same program again; the "--clients" argument makes the copy play the clients.
  std::string self = "/proc/self/exe";
  std::vector<std::string> args = {self, "--clients", std::to_string(settings.HttpPort)};
  args.insert(args.end(), clientArgs.begin(), clientArgs.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn; the
  // list has to end with a null.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto started = steady_clock::now();
  if (posix_spawn(&g_state.child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 1;

  // Set just before the timer starts, so the first tick is measured from here and not from a zero
  // time.
  g_state.lastTick = steady_clock::now();
  win32::SetTimer(hwnd, kWriteTimer, kWritePeriodMs, nullptr);
  win32::MSG msg{};
  while (win32::GetMessageW(&msg, nullptr, 0, 0) > 0) win32::DispatchMessageW(&msg);
  double elapsed = duration<double>(steady_clock::now() - started).count();
  // Memory the load took and did not give back shows before the stop.
  std::this_thread::sleep_for(1s);
  long residentAfter = ResidentKiB();
  server.Stop();
  win32::DestroyWindow(hwnd);

  std::printf("scenario %s: %.1f s\n", clientArgs[0].c_str(), elapsed);
  std::printf("write timer (%u ms): %zu ticks, late %s\n", kWritePeriodMs, g_state.late.ms.size(),
              g_state.late.Text().c_str());
  std::printf("resident: before %ld KiB, peak during %ld KiB, after %ld KiB\n", residentBefore, g_state.peakKiB,
              residentAfter);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first, or the spawned copy would start a service and spawn yet another copy.
  if (argc >= 4 && std::string(argv[1]) == "--clients") return RunClients(argc, argv);
  // The client prints its own figures to the same stdout.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Plain numbers get the scenario name put in front: "64 50000" becomes "load 64 50000", which
  // keeps the options at the positions RunClients reads.
  if (args.empty() || (args[0] != "bomb" && args[0] != "slow")) args.insert(args.begin(), "load");
  return RunService(args);
}
