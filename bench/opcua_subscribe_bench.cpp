// End-to-end subscription load: N monitored items changing every R ms on the
// node-opcua test server. Measures notifications per second and CPU time per
// 1000 notifications of this library, then of node-opcua's own client on the
// same server, and prints the ratio.
//
// Usage: opcua_subscribe_bench [items=10000] [rate_ms=100] [seconds=10]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestServer.h"
#include "SubscriptionLoad.h"
#include "opcua/Client.h"

using namespace qiro::opcua;
using namespace std::chrono;

namespace {

// Runs the comparison client as a separate process and takes its two figures from its standard
// output; on false, out may be unset or partly filled.
bool measureNode(const std::string& url, int items, int rate, int seconds, qiro::bench::LoadFigures& out) {
  // The single quotes keep a path containing spaces as one shell word.
  const std::string cmd = "NODE_PATH='" + qiro::opcua::test::TestServer::directory() + "/node_modules' node '" +
                          QIRO_BENCH_DIR + "/opcua_node_client_bench.js' '" + url + "' " + std::to_string(items) + " " +
                          std::to_string(rate) + " " + std::to_string(seconds);
  // popen succeeds even when the shell cannot find node; that failure shows up later as a non-zero
  // status from pclose.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512];
  bool ok = false;
  while (std::fgets(line, sizeof line, p)) {
    // Both numbers must convert for a line to count, so other output is skipped, and a later
    // matching line overwrites an earlier one.
    if (std::sscanf(line, "notifications_per_s %lf cpu_ms_per_1000 %lf", &out.perSecond, &out.cpuMsPer1000) == 2)
      ok = true;
  }
  // pclose comes first in the test so that the child is waited for even when no figures were read.
  return pclose(p) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 100;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
  // Both clients are measured in turn against this one instance, with the same items and rate,
  // which keeps the ratios comparable.
  qiro::opcua::test::TestServer server(
      {"--bench-items", std::to_string(items), "--bench-rate", std::to_string(rate), "--lifetime", "600"});
  if (!server.start()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("%d monitored items changing every %d ms, %d s each\n", items, rate, seconds);
  qiro::bench::LoadFigures ours, node;
  ClientConfig config;
  config.logger = stdoutLogger(LogLevel::Warning);
  if (!qiro::bench::measureSubscriptionLoad(config, server.url(), items, rate, seconds, ours)) return 1;
  std::printf("qiro_opcua:  %10.0f notifications/s  %8.3f ms CPU per 1000\n", ours.perSecond, ours.cpuMsPer1000);
  if (!measureNode(server.url(), items, rate, seconds, node)) {
    std::fprintf(stderr, "the node-opcua client run failed\n");
    return 1;
  }
  std::printf("node-opcua:  %10.0f notifications/s  %8.3f ms CPU per 1000\n", node.perSecond, node.cpuMsPer1000);
  // Node's cost is the numerator: 9.0 ms against 2.0 ms prints 4.5, and above 1 means this library
  // uses less CPU. A zero divisor skips the line.
  if (ours.cpuMsPer1000 > 0)
    std::printf("CPU per notification, node-opcua / qiro_opcua: %.1f\n", node.cpuMsPer1000 / ours.cpuMsPer1000);
  if (node.perSecond > 0)
    std::printf("notifications per second, qiro_opcua / node-opcua: %.2f\n", ours.perSecond / node.perSecond);
  return 0;
}
