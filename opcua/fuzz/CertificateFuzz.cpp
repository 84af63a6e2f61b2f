// Fuzzes what the client reads from certificate and key files and from a
// server's endpoints: certificates and chains (DER, PEM), private and public
// RSA keys, and the trust-list check. Input: a certificate (or chain), then
// optionally "QIROCRL" and a revocation list; the certificate is checked with
// itself in the trusted folder and the revocation list in the CRL folder.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "opcua/Certificate.h"
#include "opcua/internal/Crypto.h"

using namespace qiro::opcua;

namespace {

// Folders of a trust list that hold one file each: the current input.
struct Folders {
  TrustList list;
  std::string root, trustedFile, crlFile;
  Folders() {
    char pattern[] = "/tmp/qiro-certificate-fuzz-XXXXXX";
    root = mkdtemp(pattern) ? pattern : "";
    if (root.empty()) std::abort();
    list.trustedFolder = root + "/trusted";
    list.issuerFolder = root + "/issuers";
    list.crlFolder = root + "/crl";
    for (const auto* folder : {&list.trustedFolder, &list.issuerFolder, &list.crlFolder})
      std::filesystem::create_directories(*folder);
    trustedFile = list.trustedFolder + "/input";
    crlFile = list.crlFolder + "/input";
  }
  // The run leaves nothing behind.
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folders folders;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const size_t marker = whole.find("QIROCRL");
  const std::string_view input = whole.substr(0, marker);
  const std::string_view crl = marker == std::string_view::npos ? std::string_view() : whole.substr(marker + 7);

  crypto::RsaKey key;
  if (key.parsePrivate(input)) {
    (void)key.sizeBytes();
    (void)key.privateKeyDer();
  }
  crypto::RsaKey publicKey;
  if (publicKey.parsePublic(input)) (void)publicKey.sizeBytes();

  Certificate certificate;
  if (certificate.parse(input).isBad()) return 0;
  (void)certificate.thumbprintHex();
  (void)certificate.subject();
  (void)certificate.applicationUri();
  (void)certificate.validFrom();
  (void)certificate.validTo();
  crypto::RsaKey certificateKey = certificate.publicKey();
  if (certificateKey.valid() && key.valid()) (void)certificateKey.matches(key);
  (void)certificatePem(certificate.der());

  write(folders.trustedFile, input);
  write(folders.crlFile, crl);
  (void)verifyCertificate(certificate, folders.list);
  return 0;
}
