/*
 * Connects a client, creates one subscription, adds the monitored items in batches and then keeps
 * calling runIterate while the items' callbacks count data changes. A two-second warm-up runs
 * first and the counter is cleared after it, so setup and initial values stay out of the figures.
 * Rate and CPU cost are then taken over the same measured stretch.
 */
#include "SubscriptionLoad.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace qiro::bench {

using namespace qiro::opcua;
using namespace std::chrono;

namespace {

// User plus system time of the whole process, all its threads included.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

bool measureSubscriptionLoad(ClientConfig config, const std::string& url, int items, int rate, int seconds,
                             LoadFigures& out) {
  Client client(config);
  if (StatusCode s = client.connect(url); s.isBad()) {
    std::fprintf(stderr, "connect: %s\n", s.name());
    return false;
  }
  CreateSubscriptionRequest req = defaultCreateSubscriptionRequest();
  req.requestedPublishingInterval = rate;
  auto sub = client.createSubscription(req, nullptr, nullptr);
  if (sub.responseHeader.serviceResult.isBad()) return false;
  uint64_t count = 0;
  // At most 1000 items go into one request: 2500 items make batches of 1000, 1000 and 500.
  for (int first = 0; first < items; first += 1000) {
    std::vector<DataChangeItem> batch;
    for (int i = first; i < std::min(items, first + 1000); ++i) {
      DataChangeItem item;
      item.request = defaultMonitoredItemCreateRequest(NodeId::makeString(1, "Bench." + std::to_string(i)));
      item.request.requestedParameters.samplingInterval = rate;
      item.onChange = [&count](Client&, uint32_t, uint32_t, const DataValue&) { ++count; };
      batch.push_back(std::move(item));
    }
    auto resp = client.createDataChanges(sub.subscriptionId, TimestampsToReturn::Both, std::move(batch));
    if (resp.responseHeader.serviceResult.isBad()) {
      std::fprintf(stderr, "create monitored items: %s\n", resp.responseHeader.serviceResult.name());
      return false;
    }
  }
  const auto warm = steady_clock::now() + std::chrono::seconds(2);
  while (steady_clock::now() < warm) client.runIterate(100);
  count = 0;
  const double cpu0 = cpuSeconds();
  const auto t0 = steady_clock::now();
  while (steady_clock::now() - t0 < std::chrono::seconds(seconds)) client.runIterate(100);
  const double cpu = cpuSeconds() - cpu0;
  // Measured again because the last runIterate can run past `seconds`.
  const double wall = duration<double>(steady_clock::now() - t0).count();
  out.perSecond = count / wall;
  // 0.5 s of CPU for 20000 notifications is 500 ms / 20 = 25 ms per 1000; without notifications
  // the division is skipped.
  out.cpuMsPer1000 = count ? cpu * 1000.0 / (count / 1000.0) : 0;
  client.disconnect();
  return count > 0;
}

}  // namespace qiro::bench
