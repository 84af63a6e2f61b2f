// qiro-opcua-cert OUT_CERT OUT_KEY [--days N] [--host H]
//
// Creates a self-signed application instance certificate for the OPC UA
// client (URI "urn:qiroopc.application") and its private key. A file name
// ending in ".pem" gets PEM, any other DER. The key file is created
// owner-only.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "opcua/Security.h"
#include "opcua/internal/Crypto.h"

using namespace qiro::opcua;

namespace {

// The length test comes first because the unsigned subtraction would wrap for a string shorter
// than the tail. Case counts: ".PEM" does not match ".pem".
bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// True only when every byte was written, synced and the file closed without error.
bool writeFile(const std::string& path, const std::string& data, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode given to open applies only to a new file and is narrowed by the umask; this sets it
  // on an existing file too.
  fchmod(fd, mode);
  size_t done = 0;
  while (done < data.size()) {
    // write may accept only part of the data, so the loop continues from what is done.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == data.size() && fsync(fd) == 0;
  // close stands first so that it also runs after a failed write.
  return ::close(fd) == 0 && ok;
}

int usage() {
  std::fprintf(stderr, "usage: qiro-opcua-cert OUT_CERT OUT_KEY [--days N] [--host H]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string certPath = argv[1], keyPath = argv[2];
  uint32_t days = 365;
  std::string host;
  for (int i = 3; i < argc; ++i) {
    // An option without a value, being the last argument, falls through to the usage message.
    if (!std::strcmp(argv[i], "--days") && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // Trailing characters as in "30x" are refused; an empty value parses as 0 and fails the
      // range check.
      if (*end || v < 1 || v > 36500) return usage();
      days = static_cast<uint32_t>(v);
    } else if (!std::strcmp(argv[i], "--host") && i + 1 < argc) {
      host = argv[++i];
    } else {
      return usage();
    }
  }
  std::string certDer, keyDer;
  if (StatusCode s = createApplicationCertificate(certDer, keyDer, days, host); s.isBad()) {
    std::fprintf(stderr, "qiro-opcua-cert: %s\n", s.name());
    return 1;
  }
  std::string keyOut = keyDer;
  if (endsWith(keyPath, ".pem")) {
    crypto::RsaKey key;
    key.parsePrivate(keyDer);
    keyOut = key.privateKeyPem();
  }
  const std::string certOut = endsWith(certPath, ".pem") ? certificatePem(certDer) : certDer;
  // The key goes first: if it cannot be written, the certificate file is left untouched.
  if (!writeFile(keyPath, keyOut, 0600) || !writeFile(certPath, certOut, 0644)) {
    std::fprintf(stderr, "qiro-opcua-cert: cannot write %s\n", std::strerror(errno));
    return 1;
  }
  Certificate cert;
  cert.parse(certDer);
  std::printf("%s\nthumbprint %s\n", cert.subject().c_str(), cert.thumbprintHex().c_str());
  return 0;
}
