#pragma once
// X.509 application instance certificates: reading (DER, PEM, DER chains),
// thumbprint, subject and application URI, verification against a trust
// list, and writing new ones (self-signed or signed by an issuer).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "opcua/DateTime.h"
#include "opcua/StatusCode.h"

namespace qiro::opcua {

namespace crypto {
class RsaKey;  // opcua/internal/Crypto.h
}

// Where the trusted certificates, their issuers and the revocation lists are
// kept (UTF-8 paths; DER or PEM files). A certificate is trusted when it, or
// one of its issuers, is in `trustedFolder`; `issuerFolder` only completes
// chains.
struct TrustList {
  std::string trustedFolder;
  std::string issuerFolder;
  std::string crlFolder;
};

class Certificate {
 public:
  Certificate();
  ~Certificate();
  Certificate(const Certificate&);
  Certificate& operator=(const Certificate&);

  // Reads one certificate in PEM or DER, or a chain of DER certificates one
  // after another (the leaf first). BadCertificateInvalid when unreadable.
  StatusCode parse(std::string_view derOrPem);
  bool valid() const;

  const std::string& der() const;  // the leaf in DER
  // Leaf and the certificates after it, as they were given.
  const std::vector<std::string>& chain() const { return chain_; }
  std::string thumbprint() const;      // SHA-1 of the leaf's DER
  std::string thumbprintHex() const;   // upper-case hex
  std::string subject() const;         // "CN=..., O=..."
  std::string applicationUri() const;  // the URI of subjectAltName, "" if none
  DateTime validFrom() const;
  DateTime validTo() const;
  crypto::RsaKey publicKey() const;  // invalid when the key is not RSA

 private:
  friend struct CertificateAccess;  // the mbedTLS certificate: opcua/internal/X509.h

  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::vector<std::string> chain_;
};

// Verifies `certificate` (with the issuers it came with) against the trust
// list folders, read now: chain to a trusted certificate, validity period of
// every certificate in the chain, revocation by the CRLs of the CRL folder,
// key usage (digital signature and key or data encipherment) and an RSA key.
// Good, or BadCertificateUntrusted, BadCertificateTimeInvalid,
// BadCertificateRevoked, BadCertificateUseNotAllowed, BadCertificateInvalid.
StatusCode verifyCertificate(const Certificate& certificate, const TrustList& trustList);

// What a new certificate says about itself.
struct CertificateOptions {
  std::string applicationUri = "urn:qiroopc.application";
  std::string commonName = "QiroOPC";
  std::string organization = "QiroOPC";
  std::vector<std::string> hostNames;  // DNS names (or IPv4 addresses) of subjectAltName
  DateTime notBefore;                  // 0: now
  uint32_t days = 365;
  unsigned keyBits = 2048;
  bool certificateAuthority = false;  // an issuer of other certificates and CRLs
};

// Creates a key and a certificate for it, self-signed, or signed by
// `issuer`/`issuerKey` when both are given. Outputs DER.
StatusCode createCertificate(const CertificateOptions& options, std::string& certificateDer, std::string& keyDer,
                             const Certificate* issuer = nullptr, const crypto::RsaKey* issuerKey = nullptr);

// DER to PEM ("CERTIFICATE" armour).
std::string certificatePem(std::string_view der);

}  // namespace qiro::opcua
