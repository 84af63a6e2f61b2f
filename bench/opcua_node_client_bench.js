// node-opcua's own client under the same subscription load as
// opcua_subscribe_bench, for comparison. Prints one line:
// "notifications_per_s <n> cpu_ms_per_1000 <ms>".
// Usage: NODE_PATH=<opcua-server>/node_modules node opcua_node_client_bench.js URL ITEMS RATE_MS SECONDS
"use strict";
const {
  OPCUAClient,
  AttributeIds,
  TimestampsToReturn,
  ClientMonitoredItemGroup,
  MessageSecurityMode,
  SecurityPolicy,
} = require("node-opcua");

async function main() {
  const [url, items, rate, seconds] = [process.argv[2], +process.argv[3], +process.argv[4], +process.argv[5]];
  const client = OPCUAClient.create({
    endpointMustExist: false,
    securityMode: MessageSecurityMode.None,
    securityPolicy: SecurityPolicy.None,
    connectionStrategy: { maxRetry: 0 },
  });
  await client.connect(url);
  const session = await client.createSession();
  const sub = await session.createSubscription2({
    requestedPublishingInterval: rate,
    requestedLifetimeCount: 10000,
    requestedMaxKeepAliveCount: 10,
    maxNotificationsPerPublish: 0,
    publishingEnabled: true,
    priority: 0,
  });
  let count = 0;
  for (let first = 0; first < items; first += 1000) {
    const nodes = [];
    for (let i = first; i < Math.min(items, first + 1000); i++) {
      nodes.push({ nodeId: `ns=1;s=Bench.${i}`, attributeId: AttributeIds.Value });
    }
    const group = ClientMonitoredItemGroup.create(
      sub,
      nodes,
      { samplingInterval: rate, queueSize: 1, discardOldest: true },
      TimestampsToReturn.Both
    );
    group.on("changed", () => count++);
    await new Promise((resolve) => group.once("initialized", resolve));
  }
  await new Promise((r) => setTimeout(r, 2000)); // warm-up
  count = 0;
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const cpu = process.cpuUsage(cpu0);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const n = count;
  console.log(`notifications_per_s ${(n / wall).toFixed(0)} cpu_ms_per_1000 ${(((cpu.user + cpu.system) / 1000) / (n / 1000)).toFixed(3)}`);
  await session.close();
  await client.disconnect();
  process.exit(0);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
