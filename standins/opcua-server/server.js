#!/usr/bin/env node
// OPC UA test server (node-opcua) for the QiroOPC tests, benchmarks and demo.
//
// Usage: node server.js --port N [--host 127.0.0.1] [--max-references N]
//                       [--bench-items N] [--bench-rate MS] [--bench-ticks FILE] [--lifetime S]
//                       [--buffer-size N] [--max-message-size N] [--max-chunk-count N]
//                       [--max-monitored-items-per-call N] [--wide-items N] [--pki DIR]
//                       [--security-policies P,... --security-modes M,...]
//                       [--cert FILE --key FILE] [--trust FILE]...
//                       [--user NAME:PASSWORD]... [--allow-unsecure-password] [--site N]
//                       [--none-session-without-certificate] [--session-endpoint-certificates]
//                       [--none-session-certificate FILE] [--max-subscriptions N]
//
// Prints "LISTENING <port>" once it accepts connections. Stops by itself
// when its standard input closes (the parent went away), on SIGTERM/SIGINT,
// or after --lifetime seconds.
"use strict";

const os = require("os");
const path = require("path");
const fs = require("fs");
const {
  OPCUAServer,
  OPCUACertificateManager,
  Variant,
  DataType,
  VariantArrayType,
  MessageSecurityMode,
  SecurityPolicy,
  ServerSecureChannelLayer,
  CreateSessionResponse,
  coerceLocalizedText,
} = require("node-opcua");

function parseArgs(argv) {
  const args = {
    port: 4840,
    host: "127.0.0.1",
    maxReferences: 0,
    benchItems: 0,
    benchRate: 100,
    benchTicks: "",
    lifetime: 900,
    bufferSize: 0,
    maxMessageSize: 0,
    maxChunkCount: 0,
    maxMonitoredItemsPerCall: 0,
    wideItems: 250,
    pki: path.join(os.tmpdir(), "qiro-opcua-server-pki"),
    securityPolicies: ["None"],
    securityModes: ["None"],
    cert: "",
    key: "",
    trust: [],
    users: [],
    allowUnsecurePassword: false,
    site: 0,
    noneSessionWithoutCertificate: false,
    sessionEndpointCertificates: false,
    noneSessionCertificate: "",
    maxSubscriptions: -1,
  };
  for (let i = 2; i < argv.length; i++) {
    const next = () => argv[++i];
    switch (argv[i]) {
      case "--port": args.port = parseInt(next(), 10); break;
      case "--host": args.host = next(); break;
      case "--max-references": args.maxReferences = parseInt(next(), 10); break;
      case "--bench-items": args.benchItems = parseInt(next(), 10); break;
      case "--bench-rate": args.benchRate = parseInt(next(), 10); break;
      case "--bench-ticks": args.benchTicks = next(); break;
      case "--lifetime": args.lifetime = parseInt(next(), 10); break;
      case "--buffer-size": args.bufferSize = parseInt(next(), 10); break;
      case "--max-message-size": args.maxMessageSize = parseInt(next(), 10); break;
      case "--max-chunk-count": args.maxChunkCount = parseInt(next(), 10); break;
      case "--max-monitored-items-per-call": args.maxMonitoredItemsPerCall = parseInt(next(), 10); break;
      case "--wide-items": args.wideItems = parseInt(next(), 10); break;
      case "--pki": args.pki = next(); break;
      case "--security-policies": args.securityPolicies = next().split(","); break;
      case "--security-modes": args.securityModes = next().split(","); break;
      case "--cert": args.cert = next(); break;
      case "--key": args.key = next(); break;
      case "--trust": args.trust.push(next()); break;
      case "--user": args.users.push(next()); break;
      case "--allow-unsecure-password": args.allowUnsecurePassword = true; break;
      case "--site": args.site = parseInt(next(), 10); break;
      case "--none-session-without-certificate": args.noneSessionWithoutCertificate = true; break;
      case "--session-endpoint-certificates": args.sessionEndpointCertificates = true; break;
      case "--none-session-certificate": args.noneSessionCertificate = next(); break;
      case "--max-subscriptions": args.maxSubscriptions = parseInt(next(), 10); break;
      default:
        console.error(`unknown argument ${argv[i]}`);
        process.exit(2);
    }
  }
  return args;
}

// Caps the references per node of one Browse so that clients must follow
// continuation points even when they ask for no limit.
function capBrowseReferences(maxReferences) {
  if (!(maxReferences > 0)) return;
  const original = OPCUAServer.prototype._on_BrowseRequest;
  OPCUAServer.prototype._on_BrowseRequest = function (message, channel) {
    const request = message.request;
    if (request.requestedMaxReferencesPerNode === 0 || request.requestedMaxReferencesPerNode > maxReferences) {
      request.requestedMaxReferencesPerNode = maxReferences;
    }
    return original.call(this, message, channel);
  };
}

// CreateSession answers as other servers give them: on an unsecured channel
// without the server certificate unless the client sent one of its own
// (open62541), or with another certificate; endpoint descriptions with their
// server certificates (open62541; node-opcua leaves them out).
function shapeCreateSessionAnswers(server, args) {
  if (!args.noneSessionWithoutCertificate && !args.sessionEndpointCertificates && !args.noneSessionCertificate) return;
  const replacement = args.noneSessionCertificate ? fs.readFileSync(args.noneSessionCertificate) : null;
  const original = ServerSecureChannelLayer.prototype.send_response;
  ServerSecureChannelLayer.prototype.send_response = function (msgType, response, message, callback) {
    if (response instanceof CreateSessionResponse && response.responseHeader.serviceResult.isGood()) {
      const unsecured = this.securityMode === MessageSecurityMode.None;
      const clientCertificate = message.request.clientCertificate;
      if (unsecured && replacement) {
        response.serverCertificate = replacement;
      } else if (unsecured && args.noneSessionWithoutCertificate && !(clientCertificate && clientCertificate.length)) {
        response.serverCertificate = null;
      }
      if (args.sessionEndpointCertificates) {
        for (const endpoint of response.serverEndpoints || []) endpoint.serverCertificate = server.getCertificate();
      }
    }
    return original.call(this, msgType, response, message, callback);
  };
}

// The plant: one variable of every scalar type, arrays, changing values,
// a deep branch and a wide folder.
function buildPlant(server, args) {
  const addressSpace = server.engine.addressSpace;
  const ns = addressSpace.getOwnNamespace();
  const plant = ns.addFolder(addressSpace.rootFolder.objects, { browseName: "Plant", nodeId: "s=Plant" });

  const scalars = [
    ["Boolean", DataType.Boolean, true],
    ["SByte", DataType.SByte, -12],
    ["Byte", DataType.Byte, 200],
    ["Int16", DataType.Int16, -1234],
    ["UInt16", DataType.UInt16, 54321],
    ["Int32", DataType.Int32, -7],
    ["UInt32", DataType.UInt32, 4000000000],
    ["Int64", DataType.Int64, [0xffffffff, 0xfffffffe]], // -2 as [high, low]
    ["UInt64", DataType.UInt64, [0x00000001, 0x00000002]], // 4294967298
    ["Float", DataType.Float, 1.5],
    ["Double", DataType.Double, 3.25],
    ["String", DataType.String, "Температура воды"],
    ["DateTime", DataType.DateTime, new Date(Date.UTC(2024, 1, 29, 13, 45, 30, 123))],
    ["Guid", DataType.Guid, "72962B91-FA75-4AE6-8D28-B404DC7DAF63"],
    ["ByteString", DataType.ByteString, Buffer.from([0x00, 0x01, 0xfe, 0xff])],
    ["LocalizedText", DataType.LocalizedText, coerceLocalizedText({ locale: "ru", text: "Насос" })],
  ];
  for (const [name, dataType, value] of scalars) {
    ns.addVariable({
      componentOf: plant,
      browseName: name,
      nodeId: `s=Plant.${name}`,
      dataType,
      minimumSamplingInterval: 50,
      accessLevel: "CurrentRead | CurrentWrite",
      userAccessLevel: "CurrentRead | CurrentWrite",
      value: new Variant({ dataType, arrayType: VariantArrayType.Scalar, value }),
    });
  }
  ns.addVariable({
    componentOf: plant,
    browseName: "DoubleArray",
    nodeId: "s=Plant.DoubleArray",
    dataType: DataType.Double,
    valueRank: 1,
    arrayDimensions: [4],
    value: new Variant({ dataType: DataType.Double, arrayType: VariantArrayType.Array, value: [1.5, -2.5, 0, 1e300] }),
  });
  ns.addVariable({
    componentOf: plant,
    browseName: "Int32Array",
    nodeId: "s=Plant.Int32Array",
    dataType: DataType.Int32,
    valueRank: 1,
    arrayDimensions: [3],
    value: new Variant({ dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: [1, -2, 2147483647] }),
  });
  ns.addVariable({
    componentOf: plant,
    browseName: "ReadOnly",
    nodeId: "i=1001",
    dataType: DataType.Int32,
    accessLevel: "CurrentRead",
    userAccessLevel: "CurrentRead",
    value: new Variant({ dataType: DataType.Int32, value: 42 }),
  });

  // Changing values.
  let counter = 0;
  const counterVar = ns.addVariable({
    componentOf: plant,
    browseName: "Counter",
    nodeId: "s=Plant.Counter",
    dataType: DataType.UInt32,
    minimumSamplingInterval: 50,
    value: new Variant({ dataType: DataType.UInt32, value: 0 }),
  });
  const sineVar = ns.addVariable({
    componentOf: plant,
    browseName: "Sine",
    nodeId: "s=Plant.Sine",
    dataType: DataType.Double,
    minimumSamplingInterval: 50,
    value: new Variant({ dataType: DataType.Double, value: 0 }),
  });
  const changing = setInterval(() => {
    counter = (counter + 1) >>> 0;
    counterVar.setValueFromSource(new Variant({ dataType: DataType.UInt32, value: counter }));
    sineVar.setValueFromSource(new Variant({ dataType: DataType.Double, value: Math.sin(counter / 10) }));
  }, 100);

  // A deep branch: Plant/Deep/Level1/Level2/Level3/Level4 with a leaf variable.
  let parent = ns.addFolder(plant, { browseName: "Deep", nodeId: "s=Plant.Deep" });
  let id = "Plant.Deep";
  for (let level = 1; level <= 4; level++) {
    id += `.Level${level}`;
    parent = ns.addFolder(parent, { browseName: `Level${level}`, nodeId: `s=${id}` });
  }
  ns.addVariable({
    componentOf: parent,
    browseName: "Leaf",
    nodeId: `s=${id}.Leaf`,
    dataType: DataType.Int32,
    value: new Variant({ dataType: DataType.Int32, value: 4 }),
  });

  // A wide folder: more references than one capped Browse returns.
  const wide = ns.addFolder(plant, { browseName: "Wide", nodeId: "s=Plant.Wide" });
  for (let i = 0; i < args.wideItems; i++) {
    ns.addVariable({
      componentOf: wide,
      browseName: `Item${String(i).padStart(3, "0")}`,
      nodeId: `s=Plant.Wide.Item${String(i).padStart(3, "0")}`,
      dataType: DataType.Int32,
      value: new Variant({ dataType: DataType.Int32, value: i }),
    });
  }

  // Load items for the benchmarks, all changing every benchRate ms.
  const timers = [changing];
  if (args.benchItems > 0) {
    const bench = ns.addFolder(addressSpace.rootFolder.objects, { browseName: "Bench", nodeId: "s=Bench" });
    const vars = [];
    for (let i = 0; i < args.benchItems; i++) {
      vars.push(
        ns.addVariable({
          componentOf: bench,
          browseName: `B${i}`,
          nodeId: `s=Bench.${i}`,
          dataType: DataType.Double,
          minimumSamplingInterval: 0,
          value: new Variant({ dataType: DataType.Double, value: 0 }),
        })
      );
    }
    // With --bench-ticks every value of a change is its time (ms since 1970),
    // and the time is appended to that file: a reader of the values can tell
    // how old each one is.
    const stamped = args.benchTicks !== "";
    let tick = 0;
    timers.push(
      setInterval(() => {
        tick++;
        const now = Date.now();
        for (let i = 0; i < vars.length; i++) {
          const value = stamped ? now : tick + i / 1e6;
          vars[i].setValueFromSource(new Variant({ dataType: DataType.Double, value }));
        }
        if (stamped) fs.appendFileSync(args.benchTicks, `${now}\n`);
      }, args.benchRate)
    );
  }
  if (args.site > 0) timers.push(buildSite(ns, addressSpace, args.site));
  return timers;
}

// A small water site for the demo: N pumps (speed, rpm), N valves (open,
// on/off) and N tanks (level, %), each changing once a second.
function buildSite(ns, addressSpace, n) {
  const site = ns.addFolder(addressSpace.rootFolder.objects, { browseName: "Site", nodeId: "s=Site" });
  const add = (name, dataType, value) =>
    ns.addVariable({
      componentOf: site,
      browseName: name,
      nodeId: `s=Site.${name}`,
      dataType,
      minimumSamplingInterval: 100,
      value: new Variant({ dataType, value }),
    });
  const item = (kind, i) => `${kind}${String(i + 1).padStart(2, "0")}`;
  const pumps = [], valves = [], tanks = [];
  for (let i = 0; i < n; i++) {
    pumps.push(add(`${item("Pump", i)}.Speed`, DataType.Double, 0));
    valves.push(add(`${item("Valve", i)}.Open`, DataType.Boolean, false));
    tanks.push(add(`${item("Tank", i)}.Level`, DataType.Double, 50));
  }
  let second = 0;
  return setInterval(() => {
    second++;
    for (let i = 0; i < n; i++) {
      const speed = Math.round(1450 + 300 * Math.sin((second + 7 * i) / 9));
      pumps[i].setValueFromSource(new Variant({ dataType: DataType.Double, value: speed }));
      const open = Math.floor((second + 3 * i) / 10) % 2 === 0;
      valves[i].setValueFromSource(new Variant({ dataType: DataType.Boolean, value: open }));
      const level = Math.round(500 + 400 * Math.sin((second + 11 * i) / 30)) / 10;
      tanks[i].setValueFromSource(new Variant({ dataType: DataType.Double, value: level }));
    }
  }, 1000);
}

// A server at its subscription limit: CreateSubscription is answered with
// BadTooManySubscriptions while it holds `max` of them (0: always). The
// option of the constructor takes 0 for "unset", so the limit is set on the
// engine. SIGUSR2 gives room again (node-opcua's default limit).
function limitSubscriptions(server, max) {
  if (!(max >= 0)) return;
  const capabilities = server.engine.serverCapabilities;
  const roomy = capabilities.maxSubscriptions;
  capabilities.maxSubscriptions = max;
  process.on("SIGUSR2", () => {
    capabilities.maxSubscriptions = roomy;
  });
}

async function main() {
  const args = parseArgs(process.argv);
  capBrowseReferences(args.maxReferences);
  fs.mkdirSync(args.pki, { recursive: true });
  const serverCertificateManager = new OPCUACertificateManager({
    rootFolder: path.join(args.pki, "server"),
    automaticallyAcceptUnknownCertificate: false,
  });
  await serverCertificateManager.initialize();
  // Client certificates to accept (DER files); every other one is refused.
  for (const file of args.trust) {
    await serverCertificateManager.trustCertificate(fs.readFileSync(file));
  }
  const users = new Map(
    args.users.map((u) => {
      const i = u.indexOf(":");
      return [u.slice(0, i), u.slice(i + 1)];
    })
  );
  const server = new OPCUAServer({
    port: args.port,
    hostname: args.host,
    resourcePath: "/UA/QiroTest",
    buildInfo: { productName: "QiroTestServer", manufacturerName: "QiroOPC tests", softwareVersion: "1.0" },
    serverInfo: { applicationUri: "urn:qiroopc:test-server", productUri: "urn:qiroopc:test-server" },
    serverCertificateManager,
    ...(args.cert ? { certificateFile: args.cert, privateKeyFile: args.key } : {}),
    securityModes: args.securityModes.map((m) => MessageSecurityMode[m]),
    securityPolicies: args.securityPolicies.map((p) => SecurityPolicy[p]),
    allowAnonymous: true,
    allowUnsecurePassword: args.allowUnsecurePassword,
    userManager: { isValidUser: (name, password) => users.has(name) && users.get(name) === password },
    serverCapabilities: {
      maxSessions: 100,
      ...(args.maxMonitoredItemsPerCall > 0
        ? { operationLimits: { maxMonitoredItemsPerCall: args.maxMonitoredItemsPerCall } }
        : {}),
    },
    maxConnectionsPerEndpoint: 100,
    // Small buffers make both sides split messages into many chunks; a small
    // message size or chunk count makes clients split their requests.
    transportSettings:
      args.bufferSize > 0 || args.maxMessageSize > 0 || args.maxChunkCount > 0
        ? {
            adjustTransportLimits: (hello) => ({
              ...hello,
              ...(args.bufferSize > 0
                ? {
                    receiveBufferSize: Math.min(hello.receiveBufferSize, args.bufferSize),
                    sendBufferSize: Math.min(hello.sendBufferSize, args.bufferSize),
                  }
                : {}),
              ...(args.maxMessageSize > 0
                ? { maxMessageSize: Math.min(hello.maxMessageSize || args.maxMessageSize, args.maxMessageSize) }
                : {}),
              ...(args.maxChunkCount > 0
                ? { maxChunkCount: Math.min(hello.maxChunkCount || args.maxChunkCount, args.maxChunkCount) }
                : {}),
            }),
          }
        : undefined,
  });
  await server.initialize();
  shapeCreateSessionAnswers(server, args);
  limitSubscriptions(server, args.maxSubscriptions);
  const timers = buildPlant(server, args);
  await server.start();
  process.stdout.write(`LISTENING ${server.endpoints[0].port}\n`);
  // The parent reads standard output only up to this line.
  process.stdout.on("error", () => {});
  console.log = console.info = console.error;

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    timers.forEach(clearInterval);
    try {
      await server.shutdown(0);
    } finally {
      process.exit(0);
    }
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  process.stdin.on("end", stop);
  process.stdin.on("error", stop);
  process.stdin.resume();
  setTimeout(stop, args.lifetime * 1000).unref();
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
