// What signing and encryption cost on a subscription load: N monitored items
// changing every R ms on the node-opcua test server, received by this
// library's client over policy None and then over Basic256Sha256
// SignAndEncrypt on the same server. Prints notifications per second, CPU ms
// per 1000 notifications of both and the ratio SignAndEncrypt / None.
//
// Usage: opcua_secure_subscribe_bench [items=10000] [rate_ms=100] [seconds=10]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SubscriptionLoad.h"
#include "TestPki.h"
#include "TestServer.h"
#include "opcua/Security.h"

using namespace qiro::opcua;

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 100;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;

  test::TestPki pki;
  const test::KeyPair client = pki.make("client", CertificateOptions{});
  CertificateOptions serverOptions;
  serverOptions.applicationUri = "urn:qiroopc:test-server";
  serverOptions.hostNames = {"localhost", "127.0.0.1"};
  const test::KeyPair serverKeys = pki.make("server", serverOptions);
  const TrustList trust = pki.trustList("trust", {&serverKeys});

  test::TestServer server({"--bench-items", std::to_string(items), "--bench-rate", std::to_string(rate), "--lifetime",
                           "600", "--cert", serverKeys.certificatePath, "--key", serverKeys.keyPath, "--trust",
                           client.certificatePath, "--security-modes", "None,SignAndEncrypt", "--security-policies",
                           "None,Basic256Sha256"});
  if (!server.start()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("%d monitored items changing every %d ms, %d s each\n", items, rate, seconds);

  ClientConfig plain;
  plain.logger = stdoutLogger(LogLevel::Warning);
  ClientConfig secure = plain;
  if (StatusCode s = setDefaultEncryption(secure, ByteString{client.certificateDer}, ByteString{client.keyDer}, trust);
      s.isBad()) {
    std::fprintf(stderr, "encryption: %s\n", s.name());
    return 1;
  }
  qiro::bench::LoadFigures none, encrypted;
  if (!qiro::bench::measureSubscriptionLoad(plain, server.url(), items, rate, seconds, none)) return 1;
  std::printf("None:                          %10.0f notifications/s  %8.3f ms CPU per 1000\n", none.perSecond,
              none.cpuMsPer1000);
  if (!qiro::bench::measureSubscriptionLoad(secure, server.url(), items, rate, seconds, encrypted)) return 1;
  std::printf("Basic256Sha256 SignAndEncrypt: %10.0f notifications/s  %8.3f ms CPU per 1000\n", encrypted.perSecond,
              encrypted.cpuMsPer1000);
  if (none.cpuMsPer1000 > 0)
    std::printf("CPU per notification, SignAndEncrypt / None: %.2f\n", encrypted.cpuMsPer1000 / none.cpuMsPer1000);
  return 0;
}
