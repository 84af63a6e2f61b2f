// End-to-end subscription load: N monitored items changing every R ms on the
// node-opcua test server. Measures notifications per second and CPU time per
// 1000 notifications of this library, then of node-opcua's own client on the
// same server, and prints the ratio.
//
// Usage: opcua_subscribe_bench [items=10000] [rate_ms=100] [seconds=10]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestServer.h"
#include "opcua/Client.h"

using namespace qiro::opcua;
using namespace std::chrono;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double perSecond = 0;
    double cpuMsPer1000 = 0;
};

bool measureOurs(const std::string& url, int items, int rate, int seconds, Figures& out) {
    ClientConfig config;
    config.logger = stdoutLogger(LogLevel::Warning);
    Client client(config);
    if (StatusCode s = client.connect(url); s.isBad()) {
        std::fprintf(stderr, "connect: %s\n", s.name());
        return false;
    }
    CreateSubscriptionRequest req = defaultCreateSubscriptionRequest();
    req.requestedPublishingInterval = rate;
    auto sub = client.createSubscription(req, nullptr, nullptr, nullptr);
    if (sub.responseHeader.serviceResult.isBad()) return false;
    uint64_t count = 0;
    for (int first = 0; first < items; first += 1000) {
        std::vector<DataChangeItem> batch;
        for (int i = first; i < std::min(items, first + 1000); ++i) {
            DataChangeItem item;
            item.request = defaultMonitoredItemCreateRequest(NodeId::makeString(1, "Bench." + std::to_string(i)));
            item.request.requestedParameters.samplingInterval = rate;
            item.onChange = [&count](Client&, uint32_t, void*, uint32_t, void*, const DataValue&) { ++count; };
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
    const double wall = duration<double>(steady_clock::now() - t0).count();
    out.perSecond = count / wall;
    out.cpuMsPer1000 = count ? cpu * 1000.0 / (count / 1000.0) : 0;
    client.disconnect();
    return count > 0;
}

bool measureNode(const std::string& url, int items, int rate, int seconds, Figures& out) {
    const std::string cmd = "NODE_PATH='" + qiro::opcua::test::TestServer::directory() + "/node_modules' node '" +
                            QIRO_BENCH_DIR + "/opcua_node_client_bench.js' '" + url + "' " + std::to_string(items) +
                            " " + std::to_string(rate) + " " + std::to_string(seconds);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[512];
    bool ok = false;
    while (std::fgets(line, sizeof line, p)) {
        if (std::sscanf(line, "notifications_per_s %lf cpu_ms_per_1000 %lf", &out.perSecond, &out.cpuMsPer1000) == 2)
            ok = true;
    }
    return pclose(p) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 100;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    qiro::opcua::test::TestServer server(
        {"--bench-items", std::to_string(items), "--bench-rate", std::to_string(rate), "--lifetime", "600"});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    std::printf("%d monitored items changing every %d ms, %d s each\n", items, rate, seconds);
    Figures ours, node;
    if (!measureOurs(server.url(), items, rate, seconds, ours)) return 1;
    std::printf("qiro_opcua:  %10.0f notifications/s  %8.3f ms CPU per 1000\n", ours.perSecond, ours.cpuMsPer1000);
    if (!measureNode(server.url(), items, rate, seconds, node)) {
        std::fprintf(stderr, "the node-opcua client run failed\n");
        return 1;
    }
    std::printf("node-opcua:  %10.0f notifications/s  %8.3f ms CPU per 1000\n", node.perSecond, node.cpuMsPer1000);
    if (ours.cpuMsPer1000 > 0)
        std::printf("CPU per notification, node-opcua / qiro_opcua: %.1f\n", node.cpuMsPer1000 / ours.cpuMsPer1000);
    if (node.perSecond > 0)
        std::printf("notifications per second, qiro_opcua / node-opcua: %.2f\n", ours.perSecond / node.perSecond);
    return 0;
}
