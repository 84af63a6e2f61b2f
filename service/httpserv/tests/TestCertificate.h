// A self-signed certificate for 127.0.0.1 with its key, written as PEM files
// into a folder; and a raw TLS handshake with a chosen protocol version.
#pragma once

#include <filesystem>
#include <string>

namespace qiro::service::httpserv::testing {

struct CertificateFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
};

enum class KeyKind { Ec, Rsa };

// EC P-256 (or RSA 2048) key, subjectAltName IP:127.0.0.1, valid for a day.
CertificateFiles MakeTestCertificate(const std::filesystem::path& folder, KeyKind kind = KeyKind::Ec);

// Connects to 127.0.0.1:port and runs a TLS handshake that offers exactly
// `version` (TLS1_1_VERSION, TLS1_2_VERSION ...) and, when given, only the
// suites of the OpenSSL cipher list `ciphers` (below TLS 1.3). True when it
// succeeds.
bool TlsHandshakeSucceeds(int port, int version, const char* ciphers = nullptr);

}  // namespace qiro::service::httpserv::testing
