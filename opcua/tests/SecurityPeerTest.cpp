// Signed and encrypted channels, certificates, trust lists and user-name
// logins against the node-opcua test server on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "TestPki.h"
#include "TestServer.h"
#include "opcua/Client.h"
#include "opcua/Security.h"

namespace qiro::opcua {
namespace {

using test::KeyPair;
using test::TestPki;
using test::TestServer;
using namespace std::chrono;

// Basic128Rsa15 needs RSA PKCS#1 v1.5 decryption, which Node refuses by default.
const std::vector<std::string> kNodeArgs = {"--security-revert=CVE-2023-46809"};
const char* kAllPolicies = "None,Basic128Rsa15,Basic256,Basic256Sha256,Aes128_Sha256_RsaOaep";

NodeId plant(const std::string& name) { return NodeId::makeString(1, "Plant." + name); }

struct LogCapture {
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    Logger logger() const {
        return [text = text](LogLevel, LogCategory, std::string_view m) {
            text->append(m);
            text->push_back('\n');
        };
    }
};

CertificateOptions serverOptions(uint32_t days = 365) {
    CertificateOptions o;
    o.applicationUri = "urn:qiroopc:test-server";
    o.commonName = "QiroTestServer";
    o.hostNames = {"localhost", "127.0.0.1"};
    o.days = days;
    return o;
}

std::vector<std::string> serverArgs(const KeyPair& server, const KeyPair& client, const std::string& modes,
                                    const std::string& policies = kAllPolicies) {
    return {"--cert", server.certificatePath, "--key", server.keyPath, "--trust", client.certificatePath,
            "--security-modes", modes, "--security-policies", policies, "--user", "alice:Wonder land",
            "--buffer-size", "8192"};
}

// Runs the client until `done` or a bounded time has passed.
template <class Pred> bool iterateUntil(Client& client, Pred done, int maxMs = 15000) {
    const auto deadline = steady_clock::now() + milliseconds(maxMs);
    while (!done()) {
        if (steady_clock::now() > deadline) return false;
        client.runIterate(100);
    }
    return true;
}

class SecureServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki();
        client_ = new KeyPair(pki_->make("client", CertificateOptions{}));
        server_ = new KeyPair(pki_->make("server", serverOptions()));
        trusting_ = new TrustList(pki_->trustList("trusting", {server_}));
        // One server with every endpoint (SignAndEncrypt is preferred), one
        // with Sign endpoints only.
        all_ = new TestServer(serverArgs(*server_, *client_, "None,Sign,SignAndEncrypt"), kNodeArgs);
        signOnly_ = new TestServer(serverArgs(*server_, *client_, "Sign"), kNodeArgs);
        for (TestServer* s : {all_, signOnly_})
            if (startError_.empty() && !s->start()) startError_ = s->error();
    }
    static void TearDownTestSuite() {
        delete all_;
        delete signOnly_;
        delete trusting_;
        delete server_;
        delete client_;
        delete pki_;
    }
    void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

    // A client set up for encryption with the test client certificate.
    static ClientConfig secureConfig(const TrustList& trust, LogCapture* log = nullptr) {
        ClientConfig config;
        config.logger = log ? log->logger() : (getenv("QIRO_OPCUA_TEST_LOG") ? stdoutLogger(LogLevel::Debug) : nullptr);
        EXPECT_EQ(setDefaultEncryption(config, ByteString{client_->certificateDer}, ByteString{client_->keyDer}, trust),
                  status::Good);
        return config;
    }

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

TEST_F(SecureServers, Basic256Sha256SignAndEncryptWithUserNameLogin) {
    ClientConfig config = secureConfig(*trusting_);
    config.securityPolicies = {kSecurityPolicyBasic256Sha256};
    Client client(config);
    ASSERT_EQ(client.connectUsername(all_->url(), "alice", "Wonder land"), status::Good);
    Variant v;
    ASSERT_EQ(client.readValueAttribute(plant("Int32"), v), status::Good);
    EXPECT_EQ(v, Variant(int32_t{-7}));
    ASSERT_EQ(client.readValueAttribute(plant("String"), v), status::Good);
    EXPECT_EQ(v, Variant(std::string("Температура воды")));
}

}  // namespace
}  // namespace qiro::opcua
