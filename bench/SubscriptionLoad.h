#pragma once
// One end-to-end subscription load with this library's client: N monitored
// items on the test server's Bench folder, measured after a warm-up.

#include <string>

#include "opcua/Client.h"

namespace qiro::bench {

struct LoadFigures {
  double perSecond = 0;     // notifications per second
  double cpuMsPer1000 = 0;  // CPU time of this process per 1000 notifications
};

// Connects with `config`, subscribes to `items` values sampled every `rateMs`,
// and measures for `seconds`. False (with a reason on stderr) when it fails.
bool measureSubscriptionLoad(opcua::ClientConfig config, const std::string& url, int items, int rateMs, int seconds,
                             LoadFigures& out);

}  // namespace qiro::bench
