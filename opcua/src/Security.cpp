/*
 * Prepares a ClientConfig for encrypted connections and creates the client's own certificate. The
 * setup checks the certificate and the key, first alone and then as a pair, before it stores
 * either. A failed check leaves a config that still demands encryption but holds no credentials.
 * Parsing and certificate creation are left to Certificate, crypto::RsaKey and createCertificate.
 */
#include "opcua/Security.h"

#include "opcua/SecurityPolicy.h"
#include "opcua/internal/Crypto.h"

namespace qiro::opcua {

TrustList trustListInFolder(const std::string& pkiFolder) {
  return {pkiFolder + "/trusted", pkiFolder + "/issuers", pkiFolder + "/crl"};
}

StatusCode setDefaultEncryption(ClientConfig& config, const ByteString& certificate, const ByteString& privateKey,
                                const TrustList& trustList) {
  // Encryption was asked for: even when it cannot be set up, the client
  // must not fall back to an unsecured channel, so later connects fail too.
  auto refuse = [&config, &trustList](const char* why) {
    logFormat(config.logger, LogLevel::Error, LogCategory::SecurityPolicy, "Encryption not set up: %s", why);
    config.encrypt = true;
    // Emptying both fields drops a pair left by an earlier successful call, so a failed call does
    // not leave old credentials in use.
    config.certificate = {};
    config.privateKey = {};
    config.trustList = trustList;
    config.securityPolicies = supportedSecurityPolicies();
    return StatusCode(status::BadCertificateInvalid);
  };
  if (certificate.data.empty()) return refuse("no client certificate");
  if (privateKey.data.empty()) return refuse("no private key");
  Certificate cert;
  if (cert.parse(certificate.data).isBad()) return refuse("the client certificate is not readable");
  crypto::RsaKey key;
  if (!key.parsePrivate(privateKey.data)) return refuse("the private key is not a readable RSA key");
  // Two readable inputs can still come from different key pairs; without this test the mismatch
  // would surface only later, when signing or decrypting.
  if (!key.matches(cert.publicKey())) return refuse("the private key does not belong to the client certificate");

  std::string chain;
  // The DER certificates are joined back to back, in the order chain() gives them.
  for (const auto& der : cert.chain()) chain += der;
  config.certificate.data = std::move(chain);
  config.privateKey.data = key.privateKeyDer();
  config.trustList = trustList;
  config.securityPolicies = supportedSecurityPolicies();
  config.encrypt = true;
  return status::Good;
}

StatusCode createApplicationCertificate(std::string& certificateDer, std::string& keyDer, uint32_t days,
                                        const std::string& hostName) {
  CertificateOptions options;
  options.applicationUri = kClientApplicationUri;
  options.days = days;
  if (!hostName.empty()) options.hostNames.push_back(hostName);
  return createCertificate(options, certificateDer, keyDer);
}

}  // namespace qiro::opcua
