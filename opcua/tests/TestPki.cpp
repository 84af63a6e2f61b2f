/*
 * Builds throwaway keys, certificates and trust folders on disk, and assembles revocation lists by
 * hand as DER. The small helpers each return one finished DER element as a string, and makeCrl()
 * joins these in order, signs the inner part and wraps the whole. TestPki owns a temporary folder
 * that its destructor removes, while a process-wide list remembers each folder so that leftOver()
 * can check them later.
 */
#include "TestPki.h"

#include <mbedtls/asn1write.h>
#include <mbedtls/oid.h>
#include <mbedtls/x509_crt.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "opcua/internal/X509.h"

namespace qiro::opcua::test {
namespace {

// Writes backwards into `buf` as mbedTLS's ASN.1 writer does; throws nothing,
// the tests fail on a short CRL instead.
struct Asn1 {
  unsigned char buf[16384];
  // Starts one past the end and moves down with each write, so `p` is at the first valid byte and
  // `len` counts from there.
  unsigned char* p = buf + sizeof buf;
  size_t len = 0;
  void raw(const std::string& s) {
    len += mbedtls_asn1_write_raw_buffer(&p, buf, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  }
  // Call it after the content is written: the length goes in front of that, then the tag in front
  // of the length. For 200 bytes of content this adds 30 81 C8 for a sequence.
  void wrap(unsigned char tag, size_t inner) {
    len += mbedtls_asn1_write_len(&p, buf, inner);
    len += mbedtls_asn1_write_tag(&p, buf, tag);
  }
  std::string str() const { return std::string(reinterpret_cast<const char*>(p), len); }
};

std::string utcTime(DateTime t) {
  const DateTimeStruct s = t.toStruct();
  char text[32];
  // UTCTime has a two-digit year: 2 January 2025, 03:04:05 becomes 250102030405Z, 13 characters,
  // or 15 bytes with tag and length.
  std::snprintf(text, sizeof text, "%02d%02u%02u%02u%02u%02uZ", s.year % 100, s.month, s.day, s.hour, s.min, s.sec);
  Asn1 a;
  const size_t before = a.len;
  a.raw(text);
  a.wrap(MBEDTLS_ASN1_UTC_TIME, a.len - before);
  return a.str();
}

std::string algorithmSha256Rsa() {
  Asn1 a;
  a.len += mbedtls_asn1_write_algorithm_identifier(&a.p, a.buf, MBEDTLS_OID_PKCS1_SHA256,
                                                   MBEDTLS_OID_SIZE(MBEDTLS_OID_PKCS1_SHA256), 0);
  return a.str();
}

std::string sequence(const std::string& inner) {
  Asn1 a;
  a.raw(inner);
  a.wrap(MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE, inner.size());
  return a.str();
}

std::string rawOf(const mbedtls_x509_buf& b) { return std::string(reinterpret_cast<const char*>(b.p), b.len); }

// Copies the serial's content bytes as they stand in the certificate, so the revocation entry
// matches it exactly, leading zero included.
std::string serialOf(const Certificate& c) {
  const auto* crt = CertificateAccess::x509(c);
  Asn1 a;
  a.raw(rawOf(crt->serial));
  a.wrap(MBEDTLS_ASN1_INTEGER, crt->serial.len);
  return a.str();
}

// Every folder this process made, for leftOver().
struct Made {
  std::mutex mutex;
  std::vector<std::string> folders;
};
// Built on first use, so a TestPki made during static initialisation finds it ready.
Made& made() {
  static Made m;
  return m;
}

}  // namespace

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  return static_cast<bool>(out);
}

std::string makeCrl(const KeyPair& issuer, const std::vector<const KeyPair*>& revoked) {
  const DateTime now = DateTime::now();
  std::string entries;
  for (const KeyPair* r : revoked) entries += sequence(serialOf(r->certificate) + utcTime(now));
  const auto* ca = CertificateAccess::x509(issuer.certificate);
  const std::string version = std::string("\x02\x01\x01", 3);  // v2
  // The field order is fixed by the CRL format, and the issuer name is the CA's subject copied
  // byte for byte so that the two match. A list made at 12:00 runs from 11:00 to 12:00 the next
  // day. With nothing revoked the entries field is left out, since the format does not allow an
  // empty one.
  const std::string tbs = sequence(version + algorithmSha256Rsa() + rawOf(ca->subject_raw) +
                                   utcTime(DateTime{now.ticks - 3600 * DateTime::kTicksPerSecond}) +
                                   utcTime(DateTime{now.ticks + 86400 * DateTime::kTicksPerSecond}) +
                                   (entries.empty() ? "" : sequence(entries)));
  crypto::RsaKey key;
  key.parsePrivate(issuer.keyDer);
  std::string signature;
  // The signature covers the exact bytes of `tbs`, so these must go unchanged into the result.
  key.sign(crypto::Hash::Sha256, tbs, signature);
  Asn1 bits;
  // The length is given in bits: a 256-byte signature is 2048.
  bits.len += mbedtls_asn1_write_bitstring(&bits.p, bits.buf, reinterpret_cast<const unsigned char*>(signature.data()),
                                           signature.size() * 8);
  return sequence(tbs + algorithmSha256Rsa() + bits.str());
}

TestPki::TestPki() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/qiro-opcua-testpki-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  root_ = tmpl;
  std::lock_guard<std::mutex> lock(made().mutex);
  made().folders.push_back(root_);
}

std::vector<std::string> TestPki::leftOver() {
  std::lock_guard<std::mutex> lock(made().mutex);
  std::vector<std::string> left;
  std::error_code ec;
  // Folders stay on the list after removal, so what counts is whether each still exists.
  for (const std::string& folder : made().folders)
    if (std::filesystem::exists(folder, ec)) left.push_back(folder);
  return left;
}

TestPki::~TestPki() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

KeyPair TestPki::make(const std::string& name, CertificateOptions options, const KeyPair* issuer) {
  KeyPair kp;
  crypto::RsaKey issuerKey;
  if (issuer) issuerKey.parsePrivate(issuer->keyDer);
  createCertificate(options, kp.certificateDer, kp.keyDer, issuer ? &issuer->certificate : nullptr,
                    issuer ? &issuerKey : nullptr);
  // makeCrl() reads the subject and serial from this parsed form, so a pair can serve as issuer or
  // as revoked entry.
  kp.certificate.parse(kp.certificateDer);
  kp.certificatePath = root_ + "/" + name + ".der";
  kp.keyPath = root_ + "/" + name + ".key.pem";
  crypto::RsaKey key;
  key.parsePrivate(kp.keyDer);
  writeFile(kp.certificatePath, kp.certificateDer);
  writeFile(kp.keyPath, key.privateKeyPem());
  return kp;
}

TrustList TestPki::trustList(const std::string& name, const std::vector<const KeyPair*>& trusted,
                             const std::vector<const KeyPair*>& issuers, const KeyPair* crlIssuer,
                             const std::vector<const KeyPair*>& revoked) {
  const TrustList list{root_ + "/" + name + "/trusted", root_ + "/" + name + "/issuers", root_ + "/" + name + "/crl"};
  for (const auto& folder : {list.trustedFolder, list.issuerFolder, list.crlFolder})
    std::filesystem::create_directories(folder);
  // The number runs on across both folders: two trusted and one issuer give trusted/0.der,
  // trusted/1.der and issuers/2.der. It restarts at 0 on each call, so reusing a name overwrites
  // files and may leave older ones beside them.
  int i = 0;
  for (const KeyPair* t : trusted)
    writeFile(list.trustedFolder + "/" + std::to_string(i++) + ".der", t->certificateDer);
  for (const KeyPair* t : issuers) writeFile(list.issuerFolder + "/" + std::to_string(i++) + ".der", t->certificateDer);
  // Without a `crlIssuer` the folder stays empty and `revoked` is ignored.
  if (crlIssuer) writeFile(list.crlFolder + "/revoked.crl", makeCrl(*crlIssuer, revoked));
  return list;
}

}  // namespace qiro::opcua::test
