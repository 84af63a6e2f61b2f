// A certificate authority made at run time and a server certificate it
// signs, written as PEM files. For tests and the stand-in only: the keys live
// in a folder the caller owns and are never kept in the source tree.
#pragma once

#include <filesystem>
#include <string>

namespace qiro::restsim {

struct ServerCertificateOptions {
  // subjectAltName entries, e.g. "IP:127.0.0.1,DNS:localhost".
  std::string subjectAltName = "IP:127.0.0.1,DNS:localhost";
  // Validity relative to now, in seconds; an expired certificate has both < 0.
  long notBefore = -60;
  long notAfter = 24 * 3600;
};

struct TestPki {
  std::filesystem::path caCert;      // the CA's certificate (what clients trust)
  std::filesystem::path serverCert;  // the server's certificate
  std::filesystem::path serverKey;   // the server's private key
};

// Makes a fresh CA and a server certificate signed by it inside `folder`
// (created when missing). `name` prefixes the file names so that several sets
// can share a folder. Throws std::runtime_error on failure.
TestPki MakeTestPki(const std::filesystem::path& folder, const std::string& name = "rest-sim",
                    const ServerCertificateOptions& options = {});

}  // namespace qiro::restsim
