// Connecting a large server: the time to create the monitored items of N
// values on the node-opcua test server, one request per item (one round trip
// each) and all of them in one createDataChanges call (requests within the
// server's limits, sent before their answers are collected).
//
// Usage: opcua_create_items_bench [items=25000] [rounds=3]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestServer.h"
#include "opcua/Client.h"

using namespace qiro::opcua;
using namespace std::chrono;

namespace {

MonitoredItemCreateRequest benchItem(int i) {
  return defaultMonitoredItemCreateRequest(NodeId::makeString(1, "Bench." + std::to_string(i)));
}

// Milliseconds to create the items on a fresh session; negative when any
// item failed.
double createItems(const std::string& url, int items, bool oneCall) {
  ClientConfig config;
  config.logger = nullptr;
  Client client(config);
  if (client.connect(url).isBad()) return -1;
  const auto sub = client.createSubscription(defaultCreateSubscriptionRequest(), nullptr, nullptr);
  if (sub.responseHeader.serviceResult.isBad()) return -1;
  size_t good = 0;
  const auto t0 = steady_clock::now();
  if (oneCall) {
    std::vector<DataChangeItem> all(items);
    for (int i = 0; i < items; ++i) all[i].request = benchItem(i);
    const auto resp = client.createDataChanges(sub.subscriptionId, TimestampsToReturn::Both, std::move(all));
    for (const auto& r : resp.results) good += r.statusCode.isGood();
  } else {
    for (int i = 0; i < items; ++i)
      good += client.createDataChange(sub.subscriptionId, TimestampsToReturn::Both, benchItem(i), nullptr, nullptr)
                  .statusCode.isGood();
  }
  const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
  client.disconnect();
  return good == size_t(items) ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 25000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  test::TestServer server({"--bench-items", std::to_string(items), "--bench-rate", "1000", "--lifetime", "600"});
  if (!server.start()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("creating %d monitored items on loopback, %d rounds\n", items, rounds);
  for (int round = 1; round <= rounds; ++round) {
    const double single = createItems(server.url(), items, false);
    const double batched = createItems(server.url(), items, true);
    if (single < 0 || batched < 0) {
      std::fprintf(stderr, "creating the items failed\n");
      return 1;
    }
    std::printf("round %d: one request per item %8.0f ms, one call %8.0f ms, %.1fx\n", round, single, batched,
                single / batched);
  }
  return 0;
}
