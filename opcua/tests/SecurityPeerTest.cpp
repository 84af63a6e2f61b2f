// Signed and encrypted channels, certificates, trust lists and user-name
// logins against the node-opcua test server on 127.0.0.1.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "ChunkRelay.h"
#include "TestPki.h"
#include "TestPkiLeakCheck.h"
#include "IterateUntil.h"
#include "TestServer.h"
#include "opcua/Client.h"
#include "opcua/Security.h"
#include "opcua/SecurityPolicy.h"

namespace qiro::opcua {
namespace {

using test::KeyPair;
using test::TestPki;
using test::TestServer;
using namespace std::chrono;

::testing::Environment* const kLeakCheck = ::testing::AddGlobalTestEnvironment(new test::TestPkiLeakCheck);

// Basic128Rsa15 needs RSA PKCS#1 v1.5 decryption, which Node refuses by default.
const std::vector<std::string> kNodeArgs = {"--security-revert=CVE-2023-46809"};
// Handed over as one argument after --security-policies, so the list must stay comma-separated
// without spaces. It uses the short policy names, while kPolicies further down holds the URI
// constants of the four secured ones. None has to stay in it for the login test on an unsecured
// channel.
const char* kAllPolicies = "None,Basic128Rsa15,Basic256,Basic256Sha256,Aes128_Sha256_RsaOaep";

// Builds a string node id in namespace 1, so plant("Int32") addresses "Plant.Int32".
NodeId plant(const std::string& name) { return NodeId::makeString(1, "Plant." + name); }

// Collects the client's log so that a test can search it for the endpoint used, a thumbprint or a
// leaked password. The text sits behind a shared pointer, so copies of this struct and of its
// logger append to the same string.
struct LogCapture {
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  Logger logger() const {
    // The capture copies the shared pointer and not this, so a logger kept inside a client stays
    // valid after the LogCapture is gone. The line break added after each message stops a search
    // from matching across two messages.
    return [text = text](LogLevel, LogCategory, std::string_view m) {
      text->append(m);
      text->push_back('\n');
    };
  }
};

// The identity shared by the test server certificates. Tests that need another validity period
// change days here and set notBefore on the result; the host names cover both ways of naming the
// local machine.
CertificateOptions serverOptions(uint32_t days = 365) {
  CertificateOptions o;
  o.applicationUri = "urn:qiroopc:test-server";
  o.commonName = "QiroTestServer";
  o.hostNames = {"localhost", "127.0.0.1"};
  o.days = days;
  return o;
}

// The server gets its own certificate and key but just the certificate of the client, which it has
// to trust before a secured channel can open. The password holds a space on purpose, so it must
// remain one element of the list. The small buffer of 8192 bytes makes large messages split into
// chunks.
std::vector<std::string> serverArgs(const KeyPair& server, const KeyPair& client, const std::string& modes,
                                    const std::string& policies = kAllPolicies) {
  return {"--cert",
          server.certificatePath,
          "--key",
          server.keyPath,
          "--trust",
          client.certificatePath,
          "--security-modes",
          modes,
          "--security-policies",
          policies,
          "--user",
          "alice:Wonder land",
          "--buffer-size",
          "8192"};
}

using test::iterateUntil;

// Key pairs and servers are made once for the suite and shared by its tests through static
// members. The tests therefore leave the servers as they found them and create their own client,
// configuration and log each time.
class SecureServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    client_ = new KeyPair(pki_->make("client", CertificateOptions{}));
    server_ = new KeyPair(pki_->make("server", serverOptions()));
    // This list trusts the server certificate alone; the test for an untrusted server builds a
    // different list.
    trusting_ = new TrustList(pki_->trustList("trusting", {server_}));
    // One server with every endpoint (SignAndEncrypt is preferred), one
    // with Sign endpoints only.
    all_ = new TestServer(serverArgs(*server_, *client_, "None,Sign,SignAndEncrypt"), kNodeArgs);
    signOnly_ = new TestServer(serverArgs(*server_, *client_, "Sign"), kNodeArgs);
    // The first start error is kept and ends further starts: if the first server fails, the second
    // is not started and cannot overwrite the message. SetUp then reports it for every test.
    for (TestServer* s : {all_, signOnly_})
      if (startError_.empty() && !s->start()) startError_ = s->error();
  }
  // Servers go before the key pairs and pki_, because they were started with paths of files made
  // by pki_. pki_ goes last, as everything else here was derived from it.
  static void TearDownTestSuite() {
    delete all_;
    delete signOnly_;
    delete trusting_;
    delete server_;
    delete client_;
    delete pki_;
  }
  // A fatal failure in SetUp makes Google Test skip the test body, so no test runs against a
  // server that did not start.
  void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

  // A client set up for encryption with the test client certificate.
  static ClientConfig secureConfig(const TrustList& trust, LogCapture* log = nullptr) {
    ClientConfig config;
    // A capture passed by the test wins. Without one, setting QIRO_OPCUA_TEST_LOG in the
    // environment prints the debug log to standard output; otherwise the logger stays empty.
    config.logger = log ? log->logger() : (getenv("QIRO_OPCUA_TEST_LOG") ? stdoutLogger(LogLevel::Debug) : nullptr);
    // EXPECT is needed here since ASSERT returns without a value, which does not compile in a
    // function that returns a ClientConfig.
    EXPECT_EQ(setDefaultEncryption(config, ByteString{client_->certificateDer}, ByteString{client_->keyDer}, trust),
              status::Good);
    return config;
  }

  // Plain pointers, because the objects are created in SetUpTestSuite and must be destroyed in
  // TearDownTestSuite, not at program exit.
  static TestPki* pki_;
  static KeyPair* client_;
  static KeyPair* server_;
  static TrustList* trusting_;
  static TestServer* all_;
  static TestServer* signOnly_;
  static std::string startError_;
};
TestPki* SecureServers::pki_ = nullptr;
KeyPair* SecureServers::client_ = nullptr;
KeyPair* SecureServers::server_ = nullptr;
TrustList* SecureServers::trusting_ = nullptr;
TestServer* SecureServers::all_ = nullptr;
TestServer* SecureServers::signOnly_ = nullptr;
std::string SecureServers::startError_;

// The secured policies as URIs. The test below pairs each with both servers, which gives 4 x 2 = 8
// clients, and checkLogins connects each of them three times.
const char* const kPolicies[] = {kSecurityPolicyBasic128Rsa15, kSecurityPolicyBasic256, kSecurityPolicyBasic256Sha256,
                                 kSecurityPolicyAes128Sha256RsaOaep};

// Anonymous, right and wrong password on one client; the endpoint it used is
// in the log.
void checkLogins(Client& client, const std::string& url, const std::string& expectedUse, const LogCapture& log) {
  SCOPED_TRACE(expectedUse);
  // A failed ASSERT leaves just this helper, not the calling test, so a loop over policies goes on
  // to the next one. The trace above tells which combination failed.
  ASSERT_EQ(client.connect(url), status::Good);
  Variant v;
  ASSERT_EQ(client.readValueAttribute(plant("Int32"), v), status::Good);
  EXPECT_EQ(v, Variant(int32_t{-7}));
  EXPECT_NE(log.text->find(expectedUse), std::string::npos) << *log.text;
  client.disconnect();

  // The same client object connects again after a disconnect, so this also checks that nothing of
  // the anonymous session gets in the way of a user-name login.
  ASSERT_EQ(client.connectUsername(url, "alice", "Wonder land"), status::Good);
  ASSERT_EQ(client.readValueAttribute(plant("String"), v), status::Good);
  // The Cyrillic text checks that UTF-8 bytes outside ASCII survive signing, encryption and
  // decoding unchanged.
  EXPECT_EQ(v, Variant(std::string("Температура воды")));
  client.disconnect();

  // Differs from the right password in case and in the space. Any bad status is accepted, as the
  // exact code is up to the server, but the session has to end up Closed.
  const StatusCode wrong = client.connectUsername(url, "alice", "wonderland");
  EXPECT_TRUE(wrong.isBad()) << wrong.name();
  EXPECT_EQ(client.state().sessionState, SessionState::Closed);
  // By now the log covers all three logins, so this one search checks that the right password was
  // not written at any step.
  EXPECT_EQ(log.text->find("Wonder land"), std::string::npos) << "password in the log";
}

TEST_F(SecureServers, EveryPolicyInBothModesWithAnonymousAndUserNameLogins) {
  for (const char* policy : kPolicies) {
    for (TestServer* server : {all_, signOnly_}) {
      LogCapture log;
      ClientConfig config = secureConfig(*trusting_, &log);
      // Narrowing the list to one policy forces the choice; otherwise the client would settle on
      // Basic256Sha256 each time and the other policies would go untested.
      config.securityPolicies = {policy};
      Client client(config);
      // The first server offers both modes and the client prefers SignAndEncrypt, so Sign can be
      // reached only through the Sign-only server. A typical expected text is "Using Basic256,
      // Sign".
      const std::string use =
          std::string("Using ") + securityPolicyName(policy) + (server == all_ ? ", SignAndEncrypt" : ", Sign");
      checkLogins(client, server->url(), use, log);
    }
  }
}

TEST_F(SecureServers, PolicyNoneWithAnonymousAndTokenEncryptedUserNameLogins) {
  LogCapture log;
  // Without setDefaultEncryption the client has no certificate of its own and uses the unsecured
  // endpoint, even though the same server offers secured ones.
  ClientConfig config;
  config.logger = log.logger();
  Client client(config);
  // The None endpoint's user-name token policies encrypt the password themselves.
  checkLogins(client, all_->url(), "", log);
  // The server lists several policies, so the log line also proves which one was picked for the
  // password.
  EXPECT_NE(log.text->find("password encrypted with Basic256Sha256"), std::string::npos) << *log.text;
}

TEST_F(SecureServers, EncryptedClientPrefersSignAndEncryptAndTheStrongestPolicy) {
  LogCapture log;
  // The policy list is left as setDefaultEncryption fills it, so this test fixes the outcome of
  // the default choice among all endpoints of the server.
  Client client(secureConfig(*trusting_, &log));
  ASSERT_EQ(client.connect(all_->url()), status::Good);
  EXPECT_NE(log.text->find("Using Basic256Sha256, SignAndEncrypt"), std::string::npos) << *log.text;
}

TEST_F(SecureServers, SubscriptionAndChannelRenewalOverSignAndEncrypt) {
  LogCapture log;
  ClientConfig config = secureConfig(*trusting_, &log);
  config.secureChannelLifeTime = 1000;  // renewed every 750 ms
  Client client(config);
  ASSERT_EQ(client.connect(all_->url()), status::Good);
  auto sub = client.createSubscription(defaultCreateSubscriptionRequest(), nullptr, nullptr);
  ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);
  int changes = 0;
  auto item = client.createDataChange(
      sub.subscriptionId, TimestampsToReturn::Both, defaultMonitoredItemCreateRequest(plant("Counter")),
      [&](Client&, uint32_t, uint32_t, const DataValue&) { ++changes; }, nullptr);
  ASSERT_EQ(item.statusCode, status::Good);
  // Counts the log lines for opened tokens. Searching on from p + 1 steps past the last hit,
  // without which the loop would find the same line forever. A count of 4 means two lines from
  // connecting plus two renewals.
  auto renewals = [&] {
    size_t n = 0;
    for (size_t p = log.text->find("open with token"); p != std::string::npos;
         p = log.text->find("open with token", p + 1))
      ++n;
    return n;
  };
  // Data keeps coming over two token renewals, with the new keys (the
  // discovery channel and the first token log the same line).
  ASSERT_TRUE(iterateUntil(client, [&] { return renewals() >= 4; })) << *log.text;
  // Taking the count after the renewals matters: changes received earlier were protected with
  // older keys and would prove nothing about the new ones. Three more have to arrive from here on.
  const int before = changes;
  ASSERT_TRUE(iterateUntil(client, [&] { return changes >= before + 3; })) << *log.text;
  Variant v;
  // A plain request and answer must work beside the subscription once the keys have changed.
  EXPECT_EQ(client.readValueAttribute(plant("Int32"), v), status::Good);
  EXPECT_EQ(client.state().channelState, SecureChannelState::Open);
}

TEST_F(SecureServers, LargeMessagesTravelInManySignedAndEncryptedChunks) {
  Client client(secureConfig(*trusting_));
  ASSERT_EQ(client.connect(all_->url()), status::Good);
  // 250 references come back in chunks of at most 8 KB.
  BrowseDescription d;
  d.nodeId = NodeId::makeString(1, "Plant.Wide");
  std::vector<ReferenceDescription> refs;
  ASSERT_EQ(client.browseAll(d, refs), status::Good);
  // At least 250, not exactly, since the node may have references besides its items.
  EXPECT_GE(refs.size(), 250u);
  // And a request larger than one chunk goes out in several.
  ReadRequest req;
  // Item names carry three digits, so 7 becomes Item007 and 42 becomes Item042. One encoded entry
  // takes 39 bytes, 25 of them for the node id, so 250 entries need about 9750 bytes and cannot
  // fit into one chunk of 8192.
  for (int i = 0; i < 250; ++i) {
    ReadValueId id;
    id.nodeId = NodeId::makeString(1, "Plant.Wide.Item" +
                                          std::string(i < 10    ? "00"
                                                      : i < 100 ? "0"
                                                                : "") +
                                          std::to_string(i));
    req.nodesToRead.push_back(id);
  }
  ReadResponse resp = client.read(req);
  ASSERT_EQ(resp.responseHeader.serviceResult, status::Good);
  ASSERT_EQ(resp.results.size(), 250u);
  // Checking the last item shows that the chunks were put together completely and in order.
  EXPECT_EQ(resp.results[249].value, Variant(int32_t{249}));
}

TEST_F(SecureServers, UntrustedServerCertificateIsLoggedAndRefused) {
  LogCapture log;
  // The list is not empty but names the client's own certificate, so the refusal comes from the
  // server certificate not being in it.
  Client client(secureConfig(pki_->trustList("untrusting", {client_}), &log));
  EXPECT_EQ(client.connect(all_->url()), status::BadCertificateUntrusted);
  // The user-name path must stop at the same certificate check, before a session exists that could
  // receive the password.
  EXPECT_EQ(client.connectUsername(all_->url(), "alice", "Wonder land"), status::BadCertificateUntrusted);
  EXPECT_EQ(client.state().sessionState, SessionState::Closed);
  EXPECT_EQ(client.state().channelState, SecureChannelState::Closed);
  // Subject and thumbprint in the log let an operator identify the certificate and decide whether
  // to add it to the trusted folder.
  EXPECT_NE(log.text->find("CN=QiroTestServer"), std::string::npos) << *log.text;
  EXPECT_NE(log.text->find(server_->certificate.thumbprintHex()), std::string::npos) << *log.text;
}

TEST_F(SecureServers, TamperedMessageIsRejectedAndTheChannelClosed) {
  // Armed, the relay changes one byte of the signed part of the next MSG chunk from the server.
  std::atomic<bool> armed{false};
  // Atomic like the flag above, because the relay's callback shares both with the test body and
  // may run on another thread.
  std::atomic<int> flipped{0};
  test::ChunkRelay relay(all_->port(), [&](test::ChunkRelay::Direction d, std::string& chunk) {
    // The exchange has to come last. Short-circuit evaluation then disarms the relay only for a
    // MSG chunk on its way to the client; placed first, a request from the client would use up the
    // flag and nothing would be changed.
    if (d == test::ChunkRelay::Direction::ToClient && chunk.compare(0, 3, "MSG") == 0 && armed.exchange(false)) {
      // Flipping one bit always alters the byte and keeps the length, so the size field in the
      // header still fits and the chunk arrives whole. What fails is the security check, not the
      // framing.
      chunk[chunk.size() - 5] = static_cast<char>(chunk[chunk.size() - 5] ^ 0x01);
      ++flipped;
    }
    return true;
  });
  ASSERT_GT(relay.port(), 0);
  Client client(secureConfig(*trusting_));
  // The relay's URL: the client connects where it was told, whatever the
  // endpoints say.
  const std::string url = relay.url();
  ASSERT_EQ(client.connect(url), status::Good);
  Variant v;
  // This read passes through the relay while it is not armed, which shows that the relay alone
  // does no harm.
  ASSERT_EQ(client.readValueAttribute(plant("Int32"), v), status::Good);
  armed = true;
  EXPECT_TRUE(client.readValueAttribute(plant("Int32"), v).isBad());
  // Exactly one chunk was changed, so the failed read is due to that change and not to some other
  // fault.
  EXPECT_EQ(flipped, 1);
  EXPECT_EQ(client.state().channelState, SecureChannelState::Closed);
  // The read reports just some bad status; the precise reason is kept in the client's
  // connectStatus.
  EXPECT_EQ(client.state().connectStatus, status::BadSecurityChecksFailed);
  // A new connect works again.
  ASSERT_EQ(client.connect(url), status::Good);
  EXPECT_EQ(client.readValueAttribute(plant("Int32"), v), status::Good);
}

// Servers that present other certificates: expired, or issued by a CA whose
// CRL may revoke them.
TEST(ServerCertificates, ExpiredRevokedAndIssuedCertificates) {
  TestPki pki;
  const KeyPair client = pki.make("client", CertificateOptions{});
  // Valid for 10 days starting 30 days ago, so it ended 20 days ago.
  CertificateOptions old = serverOptions(10);
  old.notBefore = DateTime{DateTime::now().ticks - 30 * 86400 * DateTime::kTicksPerSecond};
  const KeyPair expired = pki.make("expired", old);
  CertificateOptions caOptions;
  caOptions.commonName = "Plant CA";
  caOptions.certificateAuthority = true;
  const KeyPair ca = pki.make("ca", caOptions);
  const KeyPair issued = pki.make("issued", serverOptions(), &ca);

  // The last two cases use the same certificate and the same trusted CA and differ by the CRL
  // alone, so the change from Good to BadCertificateRevoked is due to it. The keys are held by
  // reference because the loop compares their addresses.
  const struct {
    const char* name;
    const KeyPair& serverKeys;
    TrustList trust;
    StatusCode expected;
  } cases[] = {
      {"expired", expired, pki.trustList("e", {&expired}), status::BadCertificateTimeInvalid},
      {"issued by a trusted CA", issued, pki.trustList("i", {&ca}), status::Good},
      {"revoked by the CA's CRL", issued, pki.trustList("r", {&ca}, {}, &ca, {&issued}), status::BadCertificateRevoked},
  };
  std::unique_ptr<TestServer> server;
  const KeyPair* running = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Consecutive cases with the same server keys share a process, so three cases start two
    // servers. The order of the table matters for this saving.
    if (running != &c.serverKeys) {
      // No kNodeArgs here: with Basic256Sha256 as the sole policy, the server never has to decrypt
      // PKCS#1 v1.5.
      server = std::make_unique<TestServer>(serverArgs(c.serverKeys, client, "SignAndEncrypt", "Basic256Sha256"));
      ASSERT_TRUE(server->start()) << server->error();
      running = &c.serverKeys;
    }
    LogCapture log;
    ClientConfig config;
    config.logger = log.logger();
    ASSERT_EQ(setDefaultEncryption(config, ByteString{client.certificateDer}, ByteString{client.keyDer}, c.trust),
              status::Good);
    Client uaClient(config);
    EXPECT_EQ(uaClient.connect(server->url()), c.expected) << *log.text;
    if (c.expected.isBad()) {
      EXPECT_NE(log.text->find(c.serverKeys.certificate.thumbprintHex()), std::string::npos) << *log.text;
      EXPECT_EQ(uaClient.state().channelState, SecureChannelState::Closed);
    }
  }
}

// User-name logins on an unsecured channel whose token policy encrypts the
// password, against CreateSession answers as servers give them: node-opcua's
// (the server certificate in the answer, endpoints without), open62541's (no
// certificate in the answer unless the client sent one; endpoints with or
// without theirs), and one with a certificate that is not the endpoint's.
TEST(UnsecuredChannel, PasswordTakesTheEndpointsCertificateWhenTheSessionAnswerHasNone) {
  TestPki pki;
  const KeyPair client = pki.make("client", CertificateOptions{});
  const KeyPair server = pki.make("server", serverOptions());
  // Made with the same options as the server's, so URI, common name and host names agree and the
  // difference lies in the certificate itself.
  const KeyPair other = pki.make("other", serverOptions());
  const std::string noCertificate = "--none-session-without-certificate";
  const std::string endpointsWithTheirs = "--session-endpoint-certificates";
  const std::string anotherCertificate = "--none-session-certificate";
  const char* encrypted = "password encrypted with Basic256Sha256";
  const char* refused = "is not the endpoint's";
  // One login attempt: the password, the status the client must return and a text that must appear
  // in its log.
  struct Login {
    const char* password;
    StatusCode expected;
    const char* logged;
  };
  // The answer field holds extra server arguments that shape the CreateSession answer; an option
  // that takes a path is followed by it as a separate element.
  const struct {
    const char* name;
    std::vector<std::string> answer;
    std::vector<Login> logins;
  } cases[] = {
      {"certificate in the answer", {}, {{"Wonder land", status::Good, encrypted}}},
      {"none in the answer, endpoints without",
       {noCertificate},
       {{"Wonder land", status::Good, encrypted}, {"wonderland", status::BadUserAccessDenied, encrypted}}},
      {"none in the answer, endpoints with theirs",
       {noCertificate, endpointsWithTheirs},
       {{"Wonder land", status::Good, encrypted}}},
      {"another certificate in the answer",
       {anotherCertificate, other.certificatePath},
       {{"Wonder land", status::BadCertificateInvalid, refused}}},
      {"another certificate in the answer, endpoints with theirs",
       {anotherCertificate, other.certificatePath, endpointsWithTheirs},
       {{"Wonder land", status::BadCertificateInvalid, refused}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = serverArgs(server, client, "None,SignAndEncrypt", "None,Basic256Sha256");
    args.insert(args.end(), c.answer.begin(), c.answer.end());
    // The answers are set on the command line, so each case needs its own server, which is stopped
    // at the end of the loop pass.
    TestServer peer(args);
    ASSERT_TRUE(peer.start()) << peer.error();
    for (const Login& login : c.logins) {
      SCOPED_TRACE(login.password);
      LogCapture log;
      ClientConfig config;
      config.logger = log.logger();
      Client uaClient(config);
      // A denied wrong password still logs its encryption, so the server made that decision. With
      // a differing certificate the client refuses even the right password.
      EXPECT_EQ(uaClient.connectUsername(peer.url(), "alice", login.password), login.expected) << *log.text;
      EXPECT_NE(log.text->find(login.logged), std::string::npos) << *log.text;
      EXPECT_EQ(log.text->find(login.password), std::string::npos) << "password in the log";
      // A good status alone could hide a session that is not usable, so a read has to succeed too.
      // A refused login must leave the session Closed.
      if (login.expected.isGood()) {
        Variant v;
        EXPECT_EQ(uaClient.readValueAttribute(plant("Int32"), v), status::Good);
      } else {
        EXPECT_EQ(uaClient.state().sessionState, SessionState::Closed);
      }
    }
  }
}

TEST(UnsecuredServer, EncryptingClientNeverFallsBackToPolicyNone) {
  TestPki pki;
  const KeyPair client = pki.make("client", CertificateOptions{});
  TestServer server;  // None endpoints only
  ASSERT_TRUE(server.start()) << server.error();
  LogCapture log;
  ClientConfig config;
  config.logger = log.logger();
  // The trust list is empty, yet the expected status is not BadCertificateUntrusted: the search
  // for a secured endpoint fails first, so trust plays no part in this result.
  ASSERT_EQ(setDefaultEncryption(config, ByteString{client.certificateDer}, ByteString{client.keyDer},
                                 pki.trustList("any", {})),
            status::Good);
  Client uaClient(config);
  EXPECT_EQ(uaClient.connect(server.url()), status::BadSecurityPolicyRejected);
  EXPECT_EQ(uaClient.state().sessionState, SessionState::Closed);
  EXPECT_NE(log.text->find("no Sign or SignAndEncrypt endpoint"), std::string::npos) << *log.text;
}

}  // namespace
}  // namespace qiro::opcua
