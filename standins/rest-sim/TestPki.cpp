/*
 * Builds a throwaway two-level certificate chain in memory with OpenSSL and writes the parts a TLS
 * server and its clients need as PEM files. MakeTestPki first makes a self-signed CA, then a
 * server certificate issued under it, each passing through NewCertificate, AddExtension and
 * X509_sign in that order. Failures reported through Check become exceptions, and the smart
 * pointers then release the keys and certificates.
 */
#include "standins/rest-sim/TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qiro::restsim {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The callback returns 1 on success, as the PEM_write functions do. fclose stands first in the
// final test so that the file is closed even when the callback failed, and so that an error in
// flushing buffered data is noticed.
void WritePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.c_str(), "w");
  Check(f != nullptr, "open output");
  fchmod(fileno(f), 0600);
  int ok = write(f);
  Check(std::fclose(f) == 0 && ok == 1, "write PEM");
}

// The context gives OpenSSL both certificates because some values are computed: "hash" digests the
// subject's public key, and "keyid:always" copies the issuer's key identifier. The issuer must
// therefore already have that identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one still has to be freed.
  X509_EXTENSION_free(ext);
}

// Leaves the issuer unset and the certificate unsigned; the caller does both. The two times are
// offsets in seconds from now.
CertPtr NewCertificate(EVP_PKEY* key, const char* commonName, long serial, long notBefore, long notAfter) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "certificate");
  // The field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

}  // namespace

TestPki MakeTestPki(const std::filesystem::path& folder, const std::string& name,
                    const ServerCertificateOptions& options) {
  std::filesystem::create_directories(folder);

  KeyPtr caKey(EVP_EC_gen("P-256"));
  Check(caKey != nullptr, "CA key");
  CertPtr ca = NewCertificate(caKey.get(), "QiroOPC test CA (not for production)", 1, -3600, 7 * 24 * 3600);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the issuer name and extensions. X509_sign
  // returns the signature's length, hence the test for > 0.
  Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "server key");
  CertPtr cert = NewCertificate(key.get(), "rest-sim", 2, options.notBefore, options.notAfter);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  AddExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (!options.subjectAltName.empty()) AddExtension(cert.get(), ca.get(), NID_subject_alt_name, options.subjectAltName);
  Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");

  // With the name "rest-sim" this gives rest-sim-ca.crt, rest-sim.crt and rest-sim.key. The CA's
  // private key is not written, so nothing more can be signed by this CA after the return.
  TestPki pki{folder / (name + "-ca.crt"), folder / (name + ".crt"), folder / (name + ".key")};
  WritePem(pki.caCert, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  WritePem(pki.serverCert, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  WritePem(pki.serverKey,
           [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return pki;
}

}  // namespace qiro::restsim
