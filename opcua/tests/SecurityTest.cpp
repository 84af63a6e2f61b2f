// Certificates, trust list verification, chunk signing and encryption of
// every policy, session signatures and user-name tokens, without a server.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestPki.h"
#include "TestPkiLeakCheck.h"
#include "opcua/Client.h"
#include "opcua/Security.h"
#include "opcua/internal/Binary.h"
#include "opcua/internal/ChannelSecurity.h"
#include "opcua/internal/SessionSecurity.h"

namespace qiro::opcua {
namespace {

using test::KeyPair;
using test::TestPki;

// One day in DateTime ticks, for shifting and comparing certificate dates.
constexpr int64_t kDay = 86400 * DateTime::kTicksPerSecond;

// Keys are slow to make: one set for all tests.
struct Keys {
  // Must stay the first member: members are initialised in the order of declaration, and the
  // initialisers below call pki.make.
  TestPki pki;
  KeyPair client = pki.make("client", CertificateOptions{});
  // The lambda is called on the spot, which lets a member initialiser fill in options field by
  // field.
  KeyPair server = pki.make("server", [] {
    CertificateOptions o;
    o.applicationUri = "urn:test:server";
    o.hostNames = {"localhost", "127.0.0.1"};
    return o;
  }());
  KeyPair ca = pki.make("ca", [] {
    CertificateOptions o;
    o.commonName = "Test CA";
    o.certificateAuthority = true;
    return o;
  }());
  // Signed by ca, so ca has to be declared above it.
  KeyPair issued = pki.make("issued", CertificateOptions{}, &ca);
  // Starts 30 days ago and lasts 10 days, so it has been out of date for 20 days.
  KeyPair expired = pki.make("expired", [] {
    CertificateOptions o;
    o.notBefore = DateTime{DateTime::now().ticks - 30 * kDay};
    o.days = 10;
    return o;
  }());
};
// Made by the first test that asks, removed (with its folder) when the run
// ends: the environment below is torn down before the leak check.
std::unique_ptr<Keys>& sharedKeys() {
  // Created empty on first use and handed out by reference, so that keys() can fill it and the
  // environment can empty it again.
  static std::unique_ptr<Keys> k;
  return k;
}
Keys& keys() {
  if (!sharedKeys()) sharedKeys() = std::make_unique<Keys>();
  return *sharedKeys();
}
// Google Test tears environments down in the reverse order of their registration. This one is
// registered after the leak check and so runs before it; swapping the two registrations would let
// the check find the shared folder still in place.
class SharedKeysRelease : public ::testing::Environment {
 public:
  void TearDown() override { sharedKeys().reset(); }
};
::testing::Environment* const kLeakCheck = ::testing::AddGlobalTestEnvironment(new test::TestPkiLeakCheck);
::testing::Environment* const kSharedKeys = ::testing::AddGlobalTestEnvironment(new SharedKeysRelease);

// Returns a copy with one bit changed, so the byte always differs while the length stays the same.
// The position must lie inside the string.
std::string flip(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x40);
  return s;
}

// --- certificates -------------------------------------------------------------

TEST(Certificate, NewApplicationCertificateReadsBackFromDerAndPem) {
  std::string der, key;
  ASSERT_EQ(createApplicationCertificate(der, key, 30, "plant-host"), status::Good);
  Certificate fromDer, fromPem;
  ASSERT_EQ(fromDer.parse(der), status::Good);
  ASSERT_EQ(fromPem.parse(certificatePem(der)), status::Good);
  // The certificate keeps DER whatever it was parsed from, so PEM input has to give back exactly
  // the same bytes.
  EXPECT_EQ(fromPem.der(), der);
  EXPECT_EQ(fromDer.applicationUri(), "urn:qiroopc.application");
  EXPECT_EQ(fromDer.subject(), "CN=QiroOPC, O=QiroOPC");
  // The thumbprint is the SHA-1 digest of the whole DER certificate: 20 bytes, hence 40 hex
  // digits.
  EXPECT_EQ(fromDer.thumbprint(), crypto::digest(crypto::Hash::Sha1, der));
  EXPECT_EQ(fromDer.thumbprintHex().size(), 40u);
  const int64_t days = (fromDer.validTo().ticks - fromDer.validFrom().ticks) / kDay;
  EXPECT_EQ(days, 30);
  crypto::RsaKey priv;
  ASSERT_TRUE(priv.parsePrivate(key));
  // Certificate and key come from one call and must belong together. The key size of 256 bytes is
  // 2048 bits.
  EXPECT_TRUE(priv.matches(fromDer.publicKey()));
  EXPECT_EQ(priv.sizeBytes(), 256u);
}

TEST(Certificate, ChainsAndBadInput) {
  Certificate chain;
  // A chain is plain concatenated DER with the leaf first. chain() gives both certificates, while
  // der() gives the leaf alone, which is what comparisons and thumbprints need.
  ASSERT_EQ(chain.parse(keys().issued.certificateDer + keys().ca.certificateDer), status::Good);
  ASSERT_EQ(chain.chain().size(), 2u);
  EXPECT_EQ(chain.der(), keys().issued.certificateDer);
  // Covers input that is no certificate, one cut off after 300 bytes, and one whose second byte,
  // part of the outer DER length, is damaged. A failed parse must also leave the object invalid.
  for (const std::string& bad : {std::string(), std::string("not a certificate"),
                                 keys().client.certificateDer.substr(0, 300), flip(keys().client.certificateDer, 1)}) {
    Certificate c;
    EXPECT_EQ(c.parse(bad), status::BadCertificateInvalid);
    EXPECT_FALSE(c.valid());
  }
}

// --- trust list -----------------------------------------------------------------

TEST(TrustList, VerifiesChainTimeRevocationAndUse) {
  Keys& k = keys();
  TestPki& pki = k.pki;
  // The arguments of trustList are the folder name, the trusted certificates, the issuers, the
  // signer of the CRL and the certificates it revokes. Cases t8 and t9 show that an issuer
  // completes a chain but grants no trust by itself. Case t5 shows that a CA without a CRL is
  // accepted, and t10 that being trusted does not make a CA certificate usable as a server's.
  const struct {
    const char* name;
    const KeyPair& subject;
    TrustList list;
    StatusCode expected;
  } cases[] = {
      {"self-signed and trusted", k.server, pki.trustList("t1", {&k.server}), status::Good},
      {"not in the list", k.server, pki.trustList("t2", {&k.client}), status::BadCertificateUntrusted},
      {"empty list", k.server, pki.trustList("t3", {}), status::BadCertificateUntrusted},
      {"missing folders", k.server, TrustList{"/nonexistent/a", "/nonexistent/b", "/nonexistent/c"},
       status::BadCertificateUntrusted},
      {"expired", k.expired, pki.trustList("t4", {&k.expired}), status::BadCertificateTimeInvalid},
      {"issuer trusted", k.issued, pki.trustList("t5", {&k.ca}), status::Good},
      {"issuer trusted, revoked", k.issued, pki.trustList("t6", {&k.ca}, {}, &k.ca, {&k.issued}),
       status::BadCertificateRevoked},
      {"issuer trusted, CRL revokes another", k.issued, pki.trustList("t7", {&k.ca}, {}, &k.ca, {&k.server}),
       status::Good},
      {"issuer only among issuers", k.issued, pki.trustList("t8", {}, {&k.ca}), status::BadCertificateUntrusted},
      {"itself trusted, issuer among issuers", k.issued, pki.trustList("t9", {&k.issued}, {&k.ca}), status::Good},
      {"CA certificate as a server's", k.ca, pki.trustList("t10", {&k.ca}), status::BadCertificateUseNotAllowed},
  };
  // EXPECT keeps the loop going, so one run reports all cases that fail, each by name.
  for (const auto& c : cases) EXPECT_EQ(verifyCertificate(c.subject.certificate, c.list), c.expected) << c.name;
}

TEST(TrustList, FolderLayoutUnderThePkiFolder) {
  // Only paths are put together here; the folder need not exist.
  const TrustList t = trustListInFolder("/var/lib/qiro/pki");
  EXPECT_EQ(t.trustedFolder, "/var/lib/qiro/pki/trusted");
  EXPECT_EQ(t.issuerFolder, "/var/lib/qiro/pki/issuers");
  EXPECT_EQ(t.crlFolder, "/var/lib/qiro/pki/crl");
}

// --- encryption set-up ------------------------------------------------------------

TEST(SetDefaultEncryption, AcceptsDerAndPemAndRefusesUnusableKeys) {
  Keys& k = keys();
  crypto::RsaKey clientKey;
  ASSERT_TRUE(clientKey.parsePrivate(k.client.keyDer));
  // Both PEM texts are made from the DER pair, so the first two cases describe the same identity
  // in two encodings.
  const std::string certPem = certificatePem(k.client.certificateDer), keyPem = clientKey.privateKeyPem();
  const TrustList trust = k.pki.trustList("setup", {&k.server});
  const struct {
    const char* name;
    std::string certificate, key;
    StatusCode expected;
  } cases[] = {
      {"DER", k.client.certificateDer, k.client.keyDer, status::Good},
      {"PEM", certPem, keyPem, status::Good},
      {"no certificate", "", k.client.keyDer, status::BadCertificateInvalid},
      {"no key (missing file)", k.client.certificateDer, "", status::BadCertificateInvalid},
      {"unreadable certificate", "garbage", k.client.keyDer, status::BadCertificateInvalid},
      {"unreadable key", k.client.certificateDer, "garbage", status::BadCertificateInvalid},
      {"key of another certificate", k.client.certificateDer, k.server.keyDer, status::BadCertificateInvalid},
  };
  for (const auto& c : cases) {
    ClientConfig config;
    config.logger = nullptr;
    EXPECT_EQ(setDefaultEncryption(config, ByteString{c.certificate}, ByteString{c.key}, trust), c.expected) << c.name;
    // Set even when the call fails. This is what makes the later connect refuse instead of
    // treating the configuration as one without encryption.
    EXPECT_TRUE(config.encrypt) << c.name;
    EXPECT_EQ(config.trustList.trustedFolder, trust.trustedFolder);
    if (c.expected.isGood()) {
      // Holds DER in the PEM case too, so code that uses the configuration need not care how the
      // certificate was supplied.
      EXPECT_EQ(config.certificate.data, k.client.certificateDer) << c.name;
      EXPECT_FALSE(config.securityPolicies.empty());
      continue;
    }
    // Encryption was asked for and cannot work: the connect fails before
    // any byte goes out, instead of falling back to an unsecured channel.
    Client client(config);
    // The status has to be the certificate error, although nothing is expected to listen on port
    // 1: a client that tried the network first would report a connection problem instead.
    EXPECT_EQ(client.connect("opc.tcp://127.0.0.1:1/none"), status::BadCertificateInvalid) << c.name;
    EXPECT_EQ(client.connectUsername("opc.tcp://127.0.0.1:1/none", "u", "p"), status::BadCertificateInvalid);
  }
}

// --- chunks -------------------------------------------------------------------------

// Two ends of one channel: `client` as this library uses it, `server` its
// mirror (keys and nonces swapped), so what one secures the other opens.
struct ChannelPair {
  // Each end is configured with its own certificate and key and the certificate of the other.
  // EXPECT is used because ASSERT does not compile in a constructor.
  ChannelSecurity client, server;
  ChannelPair(const char* policy, MessageSecurityMode mode, const KeyPair& clientKeys, const KeyPair& serverKeys) {
    EXPECT_EQ(client.configure(policy, mode, clientKeys.certificate, clientKeys.keyDer, serverKeys.certificate),
              status::Good);
    EXPECT_EQ(server.configure(policy, mode, serverKeys.certificate, serverKeys.keyDer, clientKeys.certificate),
              status::Good);
    // Nonces are made after configure, when the policy that governs them is known. deriveKeys
    // takes the token id, its own nonce and then the peer's, so the two ends pass them in opposite
    // order. Token 7 is the one the tests below begin with.
    const std::string clientNonce = client.makeNonce(), serverNonce = server.makeNonce();
    EXPECT_EQ(client.deriveKeys(7, clientNonce, serverNonce), status::Good);
    EXPECT_EQ(server.deriveKeys(7, serverNonce, clientNonce), status::Good);
  }
};

// A chunk of `type` with a `header` of that many bytes before the sequence header.
std::string plainChunk(const char* type, size_t header, size_t body) {
  // Three type bytes, 'F' and header - 4 filler bytes make up the header, so header must be at
  // least 8 to include the size field. With a header of 16 the sequence header occupies bytes 16
  // to 23 and the body starts at 24.
  std::string c(type, 3);
  c += 'F';
  c.append(header - 4, '\x11');
  // The explicit length of 8 is needed because the literal holds zero bytes, at which a string
  // built from it would otherwise end.
  c += std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8);  // sequence number, request id
  for (size_t i = 0; i < body; ++i) c.push_back(static_cast<char>(i * 7));
  return c;
}

// Reads the little-endian length at bytes 4 to 7, so 58 02 00 00 in hex gives 600. The casts to
// uint8_t stop bytes above 127 from being sign-extended, and the last byte is widened to unsigned
// before its shift. The chunk needs at least 8 bytes.
uint32_t sizeField(const std::string& chunk) {
  return static_cast<uint8_t>(chunk[4]) | static_cast<uint8_t>(chunk[5]) << 8 | static_cast<uint8_t>(chunk[6]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(chunk[7])) << 24;
}

// What a secured chunk opens to: the plain chunk with its size field set.
bool sameExceptSize(std::string a, std::string b) {
  // Works on copies and blanks bytes 4 to 7 in both. The plain chunk has filler there while the
  // opened one has a real length, so a direct comparison would always fail. Shorter input has no
  // size field and counts as different.
  if (a.size() < 8 || b.size() < 8) return false;
  a.replace(4, 4, 4, '\0');
  b.replace(4, 4, 4, '\0');
  return a == b;
}

const char* const kPolicies[] = {kSecurityPolicyBasic128Rsa15, kSecurityPolicyBasic256, kSecurityPolicyBasic256Sha256,
                                 kSecurityPolicyAes128Sha256RsaOaep};
const MessageSecurityMode kModes[] = {MessageSecurityMode::Sign, MessageSecurityMode::SignAndEncrypt};

TEST(ChannelSecurity, EveryPolicyAndModeRoundTripsAndDetectsTampering) {
  Keys& k = keys();
  for (const char* policy : kPolicies) {
    for (MessageSecurityMode mode : kModes) {
      SCOPED_TRACE(std::string(securityPolicyName(policy)) +
                   (mode == MessageSecurityMode::Sign ? " Sign" : " SignAndEncrypt"));
      ChannelPair pair(policy, mode, k.client, k.server);
      // The sizes lie around the 16-byte cipher block, where padding goes from one length to the
      // next, with an empty body and a large one at the ends.
      for (size_t body : {0u, 1u, 15u, 16u, 17u, 200u, 5000u}) {
        const std::string plain = plainChunk("MSG", 16, body);
        std::string secured = plain;
        // The chunk is secured in place, with the header length and the token id given by the
        // caller. The size field must then match the grown chunk.
        ASSERT_EQ(pair.client.secureSymmetric(secured, 16, 7), status::Good);
        EXPECT_EQ(sizeField(secured), secured.size());
        // Bytes 24 to 39 are the first 16 of the body. Shorter bodies are skipped, as so few bytes
        // could turn up in the ciphertext by chance, and in Sign mode the body stays readable.
        if (mode == MessageSecurityMode::SignAndEncrypt && body >= 16) {
          EXPECT_EQ(secured.find(plain.substr(24, 16)), std::string::npos) << "body left in clear";
        }
        // Opening also changes the string in place, so each attempt gets its own copy of the
        // secured chunk.
        std::string opened = secured;
        ASSERT_EQ(pair.server.openSymmetric(opened, 16, 7), status::Good) << body;
        EXPECT_TRUE(sameExceptSize(opened, plain)) << body;
        // Any changed byte after the header, and the wrong token, fail.
        for (size_t at : {size_t{2}, size_t{16}, secured.size() / 2, secured.size() - 1}) {
          std::string tampered = flip(secured, at);
          // Position 2 is left out here; the first byte after the header, one in the middle and
          // the last one remain. All must give the same status, whichever part of the chunk the
          // change damages.
          if (at < 8) continue;  // the type is not signed data of ours to check here
          EXPECT_EQ(pair.server.openSymmetric(tampered, 16, 7), status::BadSecurityChecksFailed) << at;
        }
        std::string other = secured;
        // The chunk itself is intact, but token 8 was never derived in this pair, so the status
        // differs from that of a damaged chunk.
        EXPECT_EQ(pair.server.openSymmetric(other, 16, 8), status::BadSecureChannelTokenUnknown);
      }
      // OpenSecureChannel chunks: signed and encrypted in both modes.
      const std::string plain = plainChunk("OPN", 40, 120);
      std::string secured = plain;
      ASSERT_EQ(pair.client.secureAsymmetric(secured, 40), status::Good);
      EXPECT_EQ(sizeField(secured), secured.size());
      // After the 40-byte header come whole RSA blocks of 256 bytes. Here 8 + 120 bytes, the
      // padding size byte and a 256-byte signature make 385 bytes, which need two blocks, so the
      // chunk is 552 bytes long.
      EXPECT_EQ((secured.size() - 40) % 256, 0u);
      std::string opened = secured;
      ASSERT_EQ(pair.server.openAsymmetric(opened, 40), status::Good);
      EXPECT_TRUE(sameExceptSize(opened, plain));
      std::string tampered = flip(secured, secured.size() - 3);
      EXPECT_EQ(pair.server.openAsymmetric(tampered, 40), status::BadSecurityChecksFailed);
      // Byte 20 lies in the 40-byte header, which travels in clear, so the signature alone can
      // reveal this change.
      std::string header = flip(secured, 20);  // signed, not encrypted
      EXPECT_EQ(pair.server.openAsymmetric(header, 40), status::BadSecurityChecksFailed);
    }
  }
}

TEST(ChannelSecurity, RenewedTokenKeysAndTheOldTokenIdOfALateAnswer) {
  Keys& k = keys();
  ChannelPair pair(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt, k.client, k.server);
  // A renewal derives keys for token 8 from fresh nonces on the configured pair, while both ends
  // still hold the keys of token 7.
  const std::string clientNonce = pair.client.makeNonce(), serverNonce = pair.server.makeNonce();
  ASSERT_EQ(pair.client.deriveKeys(8, clientNonce, serverNonce), status::Good);
  ASSERT_EQ(pair.server.deriveKeys(8, serverNonce, clientNonce), status::Good);
  const std::string plain = plainChunk("MSG", 16, 100);
  // securedWith selects the keys the server uses, labelled the token id the client is told. The
  // two differ when an answer crosses a renewal.
  const struct {
    uint32_t securedWith, labelled;
    StatusCode expected;
  } cases[] = {
      {7, 7, status::Good},                     // the old token, still known
      {8, 8, status::Good},                     // the new one
      {8, 7, status::Good},                     // new keys under the old token id
      {7, 8, status::BadSecurityChecksFailed},  // old keys never pass as the new token
  };
  for (const auto& c : cases) {
    std::string chunk = plain;
    ASSERT_EQ(pair.server.secureSymmetric(chunk, 16, c.securedWith), status::Good);
    EXPECT_EQ(pair.client.openSymmetric(chunk, 16, c.labelled), c.expected) << c.securedWith << "/" << c.labelled;
    if (c.expected.isGood()) {
      EXPECT_TRUE(sameExceptSize(chunk, plain));
    }
  }
  // A third token retires the keys of the first; an answer under its id
  // passes only with the newest keys.
  std::string oldKeys = plain, newestKeys = plain;
  // Secured before token 9 is derived, because the server needs the keys of token 7 for it and the
  // renewal retires them.
  ASSERT_EQ(pair.server.secureSymmetric(oldKeys, 16, 7), status::Good);
  ASSERT_EQ(pair.client.deriveKeys(9, clientNonce, serverNonce), status::Good);
  ASSERT_EQ(pair.server.deriveKeys(9, serverNonce, clientNonce), status::Good);
  ASSERT_EQ(pair.server.secureSymmetric(newestKeys, 16, 9), status::Good);
  // The status is a failed check and not an unknown token: id 7 is still accepted as a label, as
  // the next line shows, but its own keys are no longer tried with success.
  EXPECT_EQ(pair.client.openSymmetric(oldKeys, 16, 7), status::BadSecurityChecksFailed);
  EXPECT_EQ(pair.client.openSymmetric(newestKeys, 16, 7), status::Good);
}

TEST(ChannelSecurity, ChunksOfTheLargestBodyFitTheBuffer) {
  Keys& k = keys();
  for (const char* policy : kPolicies) {
    for (MessageSecurityMode mode : kModes) {
      ChannelPair pair(policy, mode, k.client, k.server);
      for (size_t buffer : {8192u, 65536u}) {
        // The result excludes the 8-byte sequence header, which plainChunk adds itself. A maximum
        // that forgot it, the padding or the signature would push the chunk over the buffer.
        const size_t body = pair.client.maxSymmetricBody(buffer, 16);
        std::string chunk = plainChunk("MSG", 16, body);
        ASSERT_EQ(pair.client.secureSymmetric(chunk, 16, 7), status::Good);
        EXPECT_LE(chunk.size(), buffer) << policy;
        // Fewer than 48 bytes may stay unused. Without this lower bound, a maximum of zero would
        // pass the test.
        EXPECT_GT(chunk.size() + 48, buffer) << policy << ": room left unused";
        // Only the upper bound is checked here, since whole RSA blocks leave larger gaps. Of 8192
        // bytes, 8152 follow the header and hold 31 blocks of 256, so such a chunk ends at 7976
        // bytes at most.
        const size_t asymBody = pair.client.maxAsymmetricBody(buffer, 40);
        std::string opn = plainChunk("OPN", 40, asymBody);
        ASSERT_EQ(pair.client.secureAsymmetric(opn, 40), status::Good);
        EXPECT_LE(opn.size(), buffer) << policy;
      }
    }
  }
}

TEST(ChannelSecurity, KeysLargerThan2048BitsAddTheExtraPaddingByte) {
  TestPki pki;
  CertificateOptions o;
  // 3072 bits make RSA blocks of 384 bytes. Padding can then exceed 255 bytes, more than one
  // length byte can express, so a second one is needed.
  o.keyBits = 3072;
  const KeyPair big = pki.make("big", o);
  ChannelPair pair(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt, keys().client, big);
  for (size_t body : {0u, 100u, 1000u}) {
    const std::string plain = plainChunk("OPN", 40, body);
    std::string secured = plain;
    ASSERT_EQ(pair.client.secureAsymmetric(secured, 40), status::Good);
    // The block size follows the key of the receiver, here the large one, although the signature
    // comes from the client's 2048-bit key.
    EXPECT_EQ((secured.size() - 40) % 384, 0u);
    std::string opened = secured;
    ASSERT_EQ(pair.server.openAsymmetric(opened, 40), status::Good) << body;
    EXPECT_TRUE(sameExceptSize(opened, plain));
    // And the other way round: the server encrypts for our 2048-bit key.
    std::string back = plain;
    // In this direction the blocks are 256 bytes and the signature is 384, so the two sizes must
    // not be mixed up in either role.
    ASSERT_EQ(pair.server.secureAsymmetric(back, 40), status::Good);
    ASSERT_EQ(pair.client.openAsymmetric(back, 40), status::Good);
    EXPECT_TRUE(sameExceptSize(back, plain));
  }
}

TEST(ChannelSecurity, RefusesUnknownPoliciesModesAndKeySizes) {
  Keys& k = keys();
  ChannelSecurity s;
  EXPECT_EQ(s.configure(kSecurityPolicyNone, MessageSecurityMode::None, k.client.certificate, k.client.keyDer,
                        k.server.certificate),
            status::BadSecurityPolicyRejected);
  // A policy the library can name but does not implement is refused just like None.
  EXPECT_EQ(s.configure(kSecurityPolicyAes256Sha256RsaPss, MessageSecurityMode::Sign, k.client.certificate,
                        k.client.keyDer, k.server.certificate),
            status::BadSecurityPolicyRejected);
  // A secured policy needs Sign or SignAndEncrypt; combined with mode None it is refused as well.
  EXPECT_EQ(s.configure(kSecurityPolicyBasic256, MessageSecurityMode::None, k.client.certificate, k.client.keyDer,
                        k.server.certificate),
            status::BadSecurityPolicyRejected);
  EXPECT_EQ(
      s.configure(kSecurityPolicyBasic256, MessageSecurityMode::Sign, k.client.certificate, "", k.server.certificate),
      status::BadCertificateInvalid);
  // The refused calls must not leave the object half configured: it still counts as an unsecured
  // channel.
  EXPECT_TRUE(s.isNone());
  // A short server nonce is refused.
  ASSERT_EQ(s.configure(kSecurityPolicyBasic256Sha256, MessageSecurityMode::Sign, k.client.certificate, k.client.keyDer,
                        k.server.certificate),
            status::Good);
  // The peer's nonce is the last argument. Basic256Sha256 uses nonces of 32 bytes, so one of 5
  // would weaken the derived keys and is rejected.
  EXPECT_EQ(s.deriveKeys(1, s.makeNonce(), "short"), status::BadNonceInvalid);
}

// --- session ----------------------------------------------------------------------

TEST(SessionSecurity, SignaturesProveTheKeysOfBothSides) {
  Keys& k = keys();
  ChannelPair pair(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt, k.client, k.server);
  const std::string nonce = crypto::randomBytes(32);
  // The server signs our certificate and nonce; our check accepts only that.
  const SignatureData byServer = makeClientSignature(pair.server, k.client.certificateDer, nonce);
  EXPECT_EQ(byServer.algorithm, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
  EXPECT_EQ(verifyServerSignature(pair.client, byServer, k.client.certificateDer, nonce), status::Good);
  // One changed bit in the nonce is enough to fail, which ties the signature to this session and
  // keeps an earlier one from being used again.
  EXPECT_EQ(verifyServerSignature(pair.client, byServer, k.client.certificateDer, flip(nonce, 0)),
            status::BadApplicationSignatureInvalid);
  SignatureData otherAlgorithm = byServer;
  // The signature bytes are still right; the algorithm named beside them must match the policy
  // too.
  otherAlgorithm.algorithm = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
  EXPECT_EQ(verifyServerSignature(pair.client, otherAlgorithm, k.client.certificateDer, nonce),
            status::BadApplicationSignatureInvalid);
  EXPECT_EQ(verifyServerSignature(pair.client, SignatureData{}, k.client.certificateDer, nonce),
            status::BadApplicationSignatureInvalid);
}

EndpointDescription endpointWith(const char* policy, MessageSecurityMode mode, std::vector<UserTokenPolicy> tokens) {
  EndpointDescription ep;
  ep.endpointUrl = "opc.tcp://127.0.0.1:4840";
  ep.securityPolicyUri = policy;
  ep.securityMode = mode;
  ep.userIdentityTokens = std::move(tokens);
  return ep;
}

// The policy id is what the tests compare afterwards to see which of several offers was chosen.
UserTokenPolicy userName(const char* id, const char* policy) {
  UserTokenPolicy p;
  p.policyId = id;
  p.tokenType = UserTokenType::UserName;
  p.securityPolicyUri = policy;
  return p;
}

TEST(SessionSecurity, PasswordIsEncryptedAsTheTokenPolicyOrChannelAsks) {
  Keys& k = keys();
  // A channel that was never configured counts as unsecured, which serves the cases on a None
  // channel.
  ChannelSecurity none;
  ChannelPair sign(kSecurityPolicyBasic256, MessageSecurityMode::Sign, k.client, k.server);
  ChannelPair encrypt(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt, k.client, k.server);
  const auto N = MessageSecurityMode::None;
  const auto S = MessageSecurityMode::Sign;
  const auto E = MessageSecurityMode::SignAndEncrypt;
  const char* oaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
  const char* rsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
  // The refused cases have null for policyId and algorithm, which holds because the loop moves on
  // before reading either. The channels are referenced, not copied, so they must outlive the
  // table.
  const struct {
    const char* name;
    const ChannelSecurity& channel;
    std::vector<EndpointDescription> endpoints;
    StatusCode expected;
    const char* policyId;
    const char* algorithm;  // "" : the password in clear inside the channel
  } cases[] = {
      {"None channel, token policy encrypts",
       none,
       {endpointWith(kSecurityPolicyNone, N,
                     {userName("clear", ""), userName("rsa15", kSecurityPolicyBasic128Rsa15),
                      userName("sha256", kSecurityPolicyBasic256Sha256)})},
       status::Good,
       "sha256",
       oaep},
      {"None channel, only a clear token policy",
       none,
       {endpointWith(kSecurityPolicyNone, N, {userName("clear", ""), userName("none", kSecurityPolicyNone)})},
       status::BadSecurityModeInsufficient,
       nullptr,
       nullptr},
      {"None channel, only PKCS#1 v1.5",
       none,
       {endpointWith(kSecurityPolicyNone, N, {userName("rsa15", kSecurityPolicyBasic128Rsa15)})},
       status::Good,
       "rsa15",
       rsa15},
      {"Sign channel, token policy names none: the channel's",
       sign.client,
       {endpointWith(kSecurityPolicyBasic256, S, {userName("channel", "")})},
       status::Good,
       "channel",
       oaep},
      {"Sign channel, token policy None: refused",
       sign.client,
       {endpointWith(kSecurityPolicyBasic256, S, {userName("none", kSecurityPolicyNone)})},
       status::BadSecurityModeInsufficient,
       nullptr,
       nullptr},
      {"encrypted channel, token policy None: clear inside it",
       encrypt.client,
       {endpointWith(kSecurityPolicyBasic256Sha256, E, {userName("none", kSecurityPolicyNone)})},
       status::Good,
       "none",
       ""},
      {"the channel's endpoint first",
       encrypt.client,
       {endpointWith(kSecurityPolicyNone, N, {userName("other", kSecurityPolicyBasic256Sha256)}),
        endpointWith(kSecurityPolicyBasic256Sha256, E, {userName("mine", "")})},
       status::Good,
       "mine",
       oaep},
      {"no user-name login offered",
       encrypt.client,
       {endpointWith(kSecurityPolicyBasic256Sha256, E, {})},
       status::BadIdentityTokenInvalid,
       nullptr,
       nullptr},
      {"only an unknown policy",
       none,
       {endpointWith(kSecurityPolicyNone, N, {userName("pss", kSecurityPolicyAes256Sha256RsaPss)})},
       status::BadSecurityModeInsufficient,
       nullptr,
       nullptr},
  };
  const std::string nonce = crypto::randomBytes(32);
  crypto::RsaKey serverKey;
  ASSERT_TRUE(serverKey.parsePrivate(k.server.keyDer));
  for (const auto& c : cases) {
    ExtensionObject token;
    UserNamePolicyChoice choice;
    // The token is built only from a successful choice, as a failed one leaves nothing valid to
    // build from. The expected status may come from either step.
    StatusCode s = chooseUserNamePolicy(c.endpoints, c.channel, choice);
    if (s.isGood()) s = makeUserNameToken(choice, k.server.certificate, nonce, "alice", "Wonder land", token);
    ASSERT_EQ(s, c.expected) << c.name;
    if (s.isBad()) {
      // A refused login must not leave a partly filled token behind that could be sent by mistake.
      EXPECT_TRUE(token.body.empty()) << c.name;
      continue;
    }
    UserNameIdentityToken t;
    ASSERT_TRUE(binary::decodeExtensionObject(token, UserNameIdentityToken::kEncodingId, t, {})) << c.name;
    EXPECT_EQ(t.policyId, c.policyId) << c.name;
    EXPECT_EQ(t.userName, "alice");
    EXPECT_EQ(t.encryptionAlgorithm, c.algorithm) << c.name;
    if (!*c.algorithm) {
      EXPECT_EQ(t.password.data, "Wonder land");
      continue;
    }
    // Searching for part of the password is enough to show that it was not copied in clear into
    // the token.
    EXPECT_EQ(t.password.data.find("Wonder"), std::string::npos);
    std::string secret;
    // Decrypts with the server's private key, as the server would, using the padding that the
    // token's algorithm names. A token that names one algorithm and uses the other fails here.
    ASSERT_TRUE(serverKey.decrypt(
        std::string(c.algorithm) == rsa15 ? crypto::RsaPadding::Pkcs1v15 : crypto::RsaPadding::OaepSha1,
        t.password.data, secret))
        << c.name;
    // The secret is a 4-byte little-endian length, the password and the server nonce. The length
    // counts what follows it: 11 + 32 = 43, or 2b in hex. The nonce ties the token to this
    // session.
    EXPECT_EQ(secret, std::string("\x2b\x00\x00\x00", 4) + "Wonder land" + nonce) << c.name;
  }
}

// Servers leave the certificate out of the session answer on an unsecured
// channel; the endpoint's stands in, and two that differ are refused.
TEST(SessionSecurity, PasswordCertificateComesFromTheSessionOrTheEndpointAndBothMustAgree) {
  Keys& k = keys();
  const std::string server = k.server.certificateDer, other = k.client.certificateDer;
  // In the chain case the session gives leaf and CA while the endpoint gives the leaf alone. They
  // agree because leaves are compared; comparing the raw bytes would refuse them.
  const struct {
    const char* name;
    std::string session, endpoint;
    StatusCode expected;
    const char* problem;  // part of the reason given
  } cases[] = {
      {"session answer only", server, "", status::Good, ""},
      {"endpoint only", "", server, status::Good, ""},
      {"both the same", server, server, status::Good, ""},
      {"session chain, endpoint leaf", k.issued.certificateDer + k.ca.certificateDer, k.issued.certificateDer,
       status::Good, ""},
      {"both, different", server, other, status::BadCertificateInvalid, "not the endpoint's"},
      {"neither", "", "", status::BadCertificateInvalid, "no certificate"},
      {"endpoint unreadable", "", "not a certificate", status::BadCertificateInvalid, "cannot be read"},
  };
  for (const auto& c : cases) {
    Certificate certificate;
    std::string problem;
    ASSERT_EQ(passwordCertificate(c.session, c.endpoint, certificate, problem), c.expected) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    if (c.expected.isGood()) {
      // A chain shrinks to its leaf in der(), so the expected value is the endpoint's certificate
      // where there is one and the session's otherwise.
      EXPECT_EQ(certificate.der(), c.endpoint.empty() ? c.session : c.endpoint) << c.name;
    }
  }
}

// The endpoint a discovery answer lists for the chosen token policy.
TEST(SessionSecurity, ChosenEndpointIsFoundByPolicyModeAndTokenPolicyId) {
  const auto N = MessageSecurityMode::None;
  // The session answer carries no certificate in its endpoint, so the choice made from it has to
  // be looked up in the discovery answer.
  const std::vector<EndpointDescription> session = {
      endpointWith(kSecurityPolicyNone, N, {userName("user-sha256", kSecurityPolicyBasic256Sha256)})};
  UserNamePolicyChoice choice;
  ASSERT_EQ(chooseUserNamePolicy(session, ChannelSecurity{}, choice), status::Good);
  // Takes the endpoint by value and returns the changed copy. The strings put in are labels to
  // tell the entries apart, not certificates, and the lookup does not parse them.
  auto withCertificate = [](EndpointDescription ep, const std::string& der) {
    ep.serverCertificate.data = der;
    return ep;
  };
  // The first entry has the right token id but another policy and mode, the second the right
  // policy and mode but another token id. The third alone matches in all of them.
  const std::vector<EndpointDescription> discovered = {
      withCertificate(endpointWith(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt,
                                   {userName("user-sha256", "")}),
                      "secure"),
      withCertificate(endpointWith(kSecurityPolicyNone, N, {userName("other", kSecurityPolicyBasic256Sha256)}),
                      "other"),
      withCertificate(endpointWith(kSecurityPolicyNone, N, {userName("user-sha256", kSecurityPolicyBasic256Sha256)}),
                      "mine")};
  // The result points into the vector, so the vector has to stay alive and unchanged while it is
  // used.
  const EndpointDescription* found = findChosenEndpoint(discovered, choice);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->serverCertificate.data, "mine");
  // With no full match the result is null, not the closest entry.
  EXPECT_EQ(findChosenEndpoint({discovered[0], discovered[1]}, choice), nullptr);
}

TEST(SessionSecurity, AnonymousTokenTakesThePolicyIdOfTheChannelsEndpoint) {
  Keys& k = keys();
  ChannelPair encrypt(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt, k.client, k.server);
  UserTokenPolicy a1, a2;
  a1.policyId = "anon-none";
  a2.policyId = "anon-secure";
  // The unsecured endpoint comes first, so code that simply took the first policy would return
  // "anon-none" and fail the secured check below.
  const std::vector<EndpointDescription> endpoints = {
      endpointWith(kSecurityPolicyNone, MessageSecurityMode::None, {a1}),
      endpointWith(kSecurityPolicyBasic256Sha256, MessageSecurityMode::SignAndEncrypt, {a2})};
  AnonymousIdentityToken t;
  ASSERT_TRUE(binary::decodeExtensionObject(makeAnonymousToken(endpoints, encrypt.client),
                                            AnonymousIdentityToken::kEncodingId, t, {}));
  EXPECT_EQ(t.policyId, "anon-secure");
  // The same list with an unconfigured channel must lead to the other id, which shows that the
  // channel decides and not the order.
  ChannelSecurity none;
  ASSERT_TRUE(
      binary::decodeExtensionObject(makeAnonymousToken(endpoints, none), AnonymousIdentityToken::kEncodingId, t, {}));
  EXPECT_EQ(t.policyId, "anon-none");
}

}  // namespace
}  // namespace qiro::opcua
