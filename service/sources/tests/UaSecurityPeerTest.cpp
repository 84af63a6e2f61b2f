// Encrypt against a node-opcua plant server that offers Basic256Sha256
// SignAndEncrypt only: a trusted server certificate connects (also with a
// user-name login), an untrusted one fails the connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestPki.h"
#include "TestPkiLeakCheck.h"
#include "TestServer.h"
#include "service/sources/ServerPasses.h"
#include "service/sources/UaSource.h"
#include "service/sources/tests/SourceFixture.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using opcua::test::KeyPair;

::testing::Environment* const kLeakCheck = ::testing::AddGlobalTestEnvironment(new opcua::test::TestPkiLeakCheck);

// The key pairs and the server process are made once and shared by the tests of the suite, while
// service, records and trust list are set up for each test. A test must therefore leave the shared
// server as it found it.
class UaSecurityPeerTest : public test::SourceFixture {
 protected:
  static void SetUpTestSuite() {
    pki_ = new opcua::test::TestPki();
    client_ = new KeyPair(pki_->make("client", opcua::CertificateOptions{}));
    opcua::CertificateOptions server;
    server.applicationUri = "urn:qiroopc:test-server";
    server.commonName = "QiroTestServer";
    server.hostNames = {"localhost", "127.0.0.1"};
    server_ = new KeyPair(pki_->make("server", server));
    // The server is told to trust the client's certificate, so whether a connect succeeds turns on
    // the client's view of the server. With one mode and one policy on offer, a client that did
    // not encrypt would find no endpoint to use.
    plant_ = new opcua::test::TestServer({"--cert", server_->certificatePath, "--key", server_->keyPath, "--trust",
                                          client_->certificatePath, "--security-modes", "SignAndEncrypt",
                                          "--security-policies", "Basic256Sha256", "--user", "alice:Wonder land"});
    // Only kept here; SetUp asserts on it, so each test fails with the reason instead of running
    // against a server that is not there.
    if (!plant_->start()) startError_ = plant_->error();
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation: the server goes before the key pairs it was
    // started with, and the pki that made them goes last.
    delete plant_;
    delete server_;
    delete client_;
    delete pki_;
  }
  void SetUp() override {
    SourceFixture::SetUp();
    ASSERT_TRUE(startError_.empty()) << startError_;
    InstallSourceSeams(svc_.seams);
  }

  // The service's trust list: <data folder>/pki/trusted.
  void TrustServer() {
    const fs::path trusted = root_.path() / "var/lib/Qiro/QiroOPCService/pki/trusted";
    fs::create_directories(trusted);
    // The server's own certificate is put on the list, not that of an issuer.
    ASSERT_TRUE(opcua::test::writeFile((trusted / "server.der").string(), server_->certificateDer));
  }
  // Each call adds another record for the same server. The first test keeps the reference from its
  // first call across the second, so adding a server must not move the records already there.
  UaServerRecord& SecuredPlant() {
    UaServerRecord& plant = AddUaServer(plant_->url());
    plant.Encrypt = true;
    plant.Certificate = text::Utf8ToUtf16(client_->certificatePath);
    plant.PrivateKey = text::Utf8ToUtf16(client_->keyPath);
    // The subscribed tag is what brings the 303 line after a successful connect.
    AddTag(plant, u"3:1:Plant.Counter", kSubscribe);
    return plant;
  }
  // Compares whole lines, so an expected line must be complete, up to its last character.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static opcua::test::TestPki* pki_;
  static KeyPair* client_;
  static KeyPair* server_;
  static opcua::test::TestServer* plant_;
  static std::string startError_;
};
opcua::test::TestPki* UaSecurityPeerTest::pki_ = nullptr;
KeyPair* UaSecurityPeerTest::client_ = nullptr;
KeyPair* UaSecurityPeerTest::server_ = nullptr;
opcua::test::TestServer* UaSecurityPeerTest::plant_ = nullptr;
std::string UaSecurityPeerTest::startError_;

TEST_F(UaSecurityPeerTest, ATrustedServerConnectsAnonymouslyAndWithAUserName) {
  svc_.log.Debug = 1;  // the client's own lines too: none carries the password
  TrustServer();
  UaServerRecord& anonymous = SecuredPlant();
  UaServerRecord& alice = SecuredPlant();
  alice.uaAuthentication = true;
  alice.uaUserName = u"alice";
  alice.uaPassword = u"Wonder land";
  for (UaServerRecord* record : {&anonymous, &alice}) {
    Connect(*record);
    // Taken inside the loop, so that each record is judged by the lines of its own connect.
    std::vector<std::string> lines = TakeLog();
    // Drops the lines that start with the client's prefix, which Debug adds, to keep the printout
    // of a failed check short.
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("[OPC UA] ", 0) == 0; }),
        lines.end());
    const std::string opcId = std::to_string(record->OPCID);
    EXPECT_TRUE(Has(lines, "301: OPCID: " + opcId + ": OK")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "303: OPCID: " + opcId + ": SubID: " + std::to_string(record->subscriptionId) +
                               ": TagID: " + std::to_string(record->tags.begin()->second.TagID)));
  }
  // The file still holds the lines taken above, so this search covers both connects.
  const std::string log = testing::ReadFileBytes(LogPath());
  // Guards the next check: if the client had logged nothing, a missing password would prove
  // nothing.
  EXPECT_NE(log.find("[OPC UA] "), std::string::npos);
  EXPECT_EQ(log.find("Wonder land"), std::string::npos);
}

TEST_F(UaSecurityPeerTest, AnUntrustedServerFailsTheConnect) {
  svc_.log.Debug = 1;
  UaServerRecord& plant = SecuredPlant();  // nothing trusted
  Connect(plant);
  std::vector<std::string> lines = TakeLog();
  EXPECT_TRUE(Has(lines, "301: OPCID: 1: Error code 0x801A0000"))
      << ::testing::PrintToString(lines);  // BadCertificateUntrusted
  // The rejected certificate is named in the client's lines.
  const std::string rejected = "Server certificate rejected (BadCertificateUntrusted): subject \"";
  // One single line must carry level, category, reason and thumbprint together, and exactly one
  // such line may appear for the connect. The thumbprint ties the rejection to this server's
  // certificate.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) {
                            return l.rfind("[OPC UA] error/securitypolicy\t ", 0) == 0 &&
                                   l.find(rejected) != std::string::npos &&
                                   l.find("thumbprint " + server_->certificate.thumbprintHex()) != std::string::npos;
                          }),
            1);
  // The upkeep gets a turn as well, and a connect it may have begun is brought to its end first.
  // Even then the session must not be active.
  KeepServersConnected(svc_);
  SettleConnect(plant);
  EXPECT_NE(UaConnectionOf(plant)->client().state().sessionState, opcua::SessionState::Activated);
}

}  // namespace
}  // namespace qiro::service
