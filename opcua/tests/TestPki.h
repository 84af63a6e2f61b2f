#pragma once
// Certificates, keys, trust lists and revocation lists for the security
// tests, in a temporary folder removed at the end.

#include <string>
#include <vector>

#include "opcua/Certificate.h"
#include "opcua/internal/Crypto.h"

namespace qiro::opcua::test {

struct KeyPair {
  Certificate certificate;
  std::string certificateDer;
  std::string keyDer;
  std::string certificatePath;  // DER
  std::string keyPath;          // PEM
};

class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& root() const { return root_; }
  // Folders of this process's test PKIs that are still there: a TestPki
  // never destroyed, or one whose folder could not be removed.
  static std::vector<std::string> leftOver();
  // A certificate written as <root>/<name>.der with its key <root>/<name>.key.pem.
  KeyPair make(const std::string& name, CertificateOptions options, const KeyPair* issuer = nullptr);
  // A trust list folder <root>/<name> with these certificates trusted, these
  // issuers, and a CRL of `crlIssuer` that revokes `revoked` (when given).
  TrustList trustList(const std::string& name, const std::vector<const KeyPair*>& trusted,
                      const std::vector<const KeyPair*>& issuers = {}, const KeyPair* crlIssuer = nullptr,
                      const std::vector<const KeyPair*>& revoked = {});

 private:
  std::string root_;
};

// A DER CRL of `issuer`, signed with its key, revoking `revoked`.
std::string makeCrl(const KeyPair& issuer, const std::vector<const KeyPair*>& revoked);

bool writeFile(const std::string& path, const std::string& data);

}  // namespace qiro::opcua::test
