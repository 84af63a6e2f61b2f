/*
 * Makes a throwaway self-signed certificate with OpenSSL and probes which TLS versions and ciphers
 * a local server accepts. OpenSSL objects are held by smart pointers, so a failed Check, which
 * throws, still frees them. The probe reports a refused connection or handshake as false and
 * throws only when its own setup fails.
 */
#include "service/httpserv/tests/TestCertificate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qiro::service::httpserv::testing {

namespace {

// The free function is a template argument, so the deleter has no state and the smart pointer
// needs none passed in.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void WritePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "w");
  Check(f != nullptr, "open output");
  // The result is checked only after fclose, so a failed write does not leave the file open.
  int ok = write(f);
  std::fclose(f);
  Check(ok == 1, "write PEM");
}

}  // namespace

CertificateFiles MakeTestCertificate(const std::filesystem::path& folder, KeyKind kind) {
  KeyPtr key(kind == KeyKind::Rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  CertPtr cert(X509_new());
  Check(cert != nullptr, "certificate");
  // The field counts from zero: 2 stands for X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject, together with signing by its own key, makes the certificate
  // self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  Check(san != nullptr, "subjectAltName");
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert.get(), san, -1);
  X509_EXTENSION_free(san);
  // The signature covers the fields set above, so signing comes last.
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  CertificateFiles files{folder / "server.crt", folder / "server.key"};
  WritePem(files.cert, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  WritePem(files.key,
           [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return files;
}

bool TlsHandshakeSucceeds(int port, int version, const char* ciphers) {
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  Check(ctx != nullptr, "client context");
  // Equal minimum and maximum leave exactly one version to offer, so the handshake cannot settle
  // on another.
  SSL_CTX_set_min_proto_version(ctx.get(), version);
  SSL_CTX_set_max_proto_version(ctx.get(), version);
  // Old protocol versions need the lowest security level on this side, so
  // that only the server's choice decides.
  SSL_CTX_set_security_level(ctx.get(), 0);
  // Without `ciphers` the list becomes "ALL:@SECLEVEL=0". A list that selects no cipher makes the
  // call fail and throws.
  Check(SSL_CTX_set_cipher_list(ctx.get(), (std::string(ciphers ? ciphers : "ALL") + ":@SECLEVEL=0").c_str()) == 1,
        "cipher list");

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  Check(fd >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each blocking send or receive gives up after 10 seconds, so a silent server ends in false
  // instead of a hang.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    SslPtr ssl(SSL_new(ctx.get()));
    SSL_set_fd(ssl.get(), fd);
    // The client context keeps OpenSSL's default of not verifying the peer, so an untrusted
    // certificate does not turn the result to false.
    ok = SSL_connect(ssl.get()) == 1 && SSL_version(ssl.get()) == version;
    if (ok) SSL_shutdown(ssl.get());
  }
  // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close it.
  close(fd);
  return ok;
}

}  // namespace qiro::service::httpserv::testing
