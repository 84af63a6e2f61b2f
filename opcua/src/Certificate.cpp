/*
 * Reads X.509 certificates through Mbed TLS and issues new ones together with a fresh RSA key.
 * Parsing splits PEM or DER input into a chain of DER strings and decodes just the first one into
 * a shared, reference-counted holder that the accessors read. While that holder is null, before a
 * successful parse or after a failed one, the accessors return empty or default values. Issuing
 * runs the other way: options fill an Mbed TLS write context, the extensions are encoded to DER,
 * and the result is signed by the new key itself or by a given issuer's key.
 */
#include "opcua/Certificate.h"

#include "opcua/internal/Crypto.h"
#include "opcua/internal/X509.h"

#include <mbedtls/asn1.h>
#include <mbedtls/asn1write.h>
#include <mbedtls/base64.h>
#include <mbedtls/bignum.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstdio>
#include <cstring>

namespace qiro::opcua {
namespace {

// The view is neither copied nor guaranteed to end in a NUL, so callers pass the length
// separately.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

DateTime fromX509Time(const mbedtls_x509_time& t) {
  DateTimeStruct s;
  s.year = static_cast<int16_t>(t.year);
  s.month = static_cast<uint16_t>(t.mon);
  s.day = static_cast<uint16_t>(t.day);
  s.hour = static_cast<uint16_t>(t.hour);
  s.min = static_cast<uint16_t>(t.min);
  s.sec = static_cast<uint16_t>(t.sec);
  return DateTime::fromStruct(s);
}

// Length of the DER element at the start of `der`, 0 when it is not one.
size_t derElementSize(std::string_view der) {
  unsigned char* p = const_cast<unsigned char*>(bytes(der));
  const unsigned char* end = p + der.size();
  size_t len = 0;
  // The call moves p past the tag and length bytes, so p minus the start is the header size. A
  // header 30 82 03 00 gives 4 + 768 = 772. It also fails when the stated length runs past end, so
  // a truncated element yields 0.
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return 0;
  return static_cast<size_t>(p - bytes(der)) + len;
}

// The DER certificates of `input`: PEM blocks, or DER elements one after another.
std::vector<std::string> splitCertificates(std::string_view input) {
  std::vector<std::string> out;
  if (input.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
    // The PEM reader searches for its markers as C strings, so it needs this NUL-terminated copy.
    std::string text(input);
    size_t pos = 0;
    for (;;) {
      mbedtls_pem_context pem;
      mbedtls_pem_init(&pem);
      size_t used = 0;
      const int rc = mbedtls_pem_read_buffer(&pem, "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----",
                                             bytes(text) + pos, nullptr, 0, &used);
      if (rc == 0) {
        out.emplace_back(reinterpret_cast<const char*>(pem.buf), pem.buflen);
      }
      mbedtls_pem_free(&pem);
      // Running out of BEGIN markers ends the loop, and so does a damaged block; certificates read
      // before it are kept. The DER branch below differs: one bad element or trailing byte
      // discards the whole list.
      if (rc != 0 || used == 0) break;
      pos += used;
    }
    return out;
  }
  while (!input.empty()) {
    const size_t n = derElementSize(input);
    if (n == 0 || n > input.size()) return {};
    out.emplace_back(input.substr(0, n));
    input.remove_prefix(n);
  }
  return out;
}

std::string hex(std::string_view data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up don't become negative indexes into
  // digits.
  for (unsigned char c : data) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

// Owns the Mbed TLS context and frees it once. A member-wise copy would free the same memory
// twice, so an Impl must stay behind its shared pointer.
struct Certificate::Impl {
  mbedtls_x509_crt crt;  // the leaf alone
  std::string der;
  Impl() { mbedtls_x509_crt_init(&crt); }
  ~Impl() { mbedtls_x509_crt_free(&crt); }
};

Certificate::Certificate() = default;
Certificate::~Certificate() = default;
// Copies share one Impl. That works because parse builds a new Impl instead of changing the
// current one, so parsing into one copy leaves the others as they were.
Certificate::Certificate(const Certificate&) = default;
Certificate& Certificate::operator=(const Certificate&) = default;

StatusCode Certificate::parse(std::string_view derOrPem) {
  impl_.reset();
  chain_ = splitCertificates(derOrPem);
  if (chain_.empty()) return status::BadCertificateInvalid;
  auto impl = std::make_shared<Impl>();
  // The leaf must come first in the input. The later chain entries are stored without being
  // decoded, so a good result says nothing about them.
  impl->der = chain_.front();
  if (mbedtls_x509_crt_parse_der(&impl->crt, bytes(impl->der), impl->der.size()) != 0) {
    chain_.clear();
    return status::BadCertificateInvalid;
  }
  impl_ = std::move(impl);
  return status::Good;
}

bool Certificate::valid() const { return impl_ != nullptr; }

// The reference points into the shared Impl, so it lasts until this object is parsed again or
// destroyed, unless another copy keeps the Impl alive.
const std::string& Certificate::der() const {
  static const std::string empty;
  return impl_ ? impl_->der : empty;
}

std::string Certificate::thumbprint() const { return impl_ ? crypto::digest(crypto::Hash::Sha1, impl_->der) : ""; }

std::string Certificate::thumbprintHex() const { return hex(thumbprint()); }

std::string Certificate::subject() const {
  if (!impl_) return {};
  char buf[1024];
  // The result is negative when the name doesn't fit in buf, and the caller then gets an empty
  // string.
  const int n = mbedtls_x509_dn_gets(buf, sizeof buf, &impl_->crt.subject);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string Certificate::applicationUri() const {
  if (!impl_) return {};
  // subjectAltName entries keep their context tag; [6] is a URI.
  for (const mbedtls_x509_sequence* s = &impl_->crt.subject_alt_names; s && s->buf.p; s = s->next) {
    // The tag compared is 0x80 | 6 = 0x86, and the first match wins. The list head is embedded in
    // crt, so without this extension the loop meets a head whose p is null and stops.
    if (s->buf.tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 6))
      return std::string(reinterpret_cast<const char*>(s->buf.p), s->buf.len);
  }
  return {};
}

DateTime Certificate::validFrom() const { return impl_ ? fromX509Time(impl_->crt.valid_from) : DateTime{}; }
DateTime Certificate::validTo() const { return impl_ ? fromX509Time(impl_->crt.valid_to) : DateTime{}; }

// A key that fails to parse isn't reported here; callers have to check valid() on the result, as
// ChannelSecurity::configure does.
crypto::RsaKey Certificate::publicKey() const {
  crypto::RsaKey key;
  if (impl_)
    key.parsePublic(std::string_view(reinterpret_cast<const char*>(impl_->crt.pk_raw.p), impl_->crt.pk_raw.len));
  return key;
}

const mbedtls_x509_crt* CertificateAccess::x509(const Certificate& certificate) {
  return certificate.impl_ ? &certificate.impl_->crt : nullptr;
}

std::string certificatePem(std::string_view der) {
  // Base64 grows data by a third, plus a newline per 64 characters and the two marker lines. For
  // 900 bytes that is 1200 + 19 + 54 characters and a NUL, well within the 2000 reserved.
  std::string out(der.size() * 2 + 200, '\0');
  size_t len = 0;
  if (mbedtls_pem_write_buffer("-----BEGIN CERTIFICATE-----\n", "-----END CERTIFICATE-----\n", bytes(der), der.size(),
                               reinterpret_cast<unsigned char*>(out.data()), out.size(), &len) != 0)
    return {};
  // The reported length counts the terminating NUL, which must not end up inside the string.
  out.resize(len > 0 && out[len - 1] == '\0' ? len - 1 : len);
  return out;
}

// --- writing ------------------------------------------------------------------

namespace {

std::string x509Time(DateTime t) {
  const DateTimeStruct s = t.toStruct();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u", static_cast<int>(s.year), s.month, s.day, s.hour, s.min,
                s.sec);
  return buf;
}

bool isIpv4(const std::string& host, unsigned char out[4]) {
  unsigned a, b, c, d;
  char tail;
  // The trailing %c catches leftovers: four numbers followed by anything convert 5 items, and
  // three numbers convert 3, so exactly 4 means a complete dotted address.
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out[0] = static_cast<unsigned char>(a);
  out[1] = static_cast<unsigned char>(b);
  out[2] = static_cast<unsigned char>(c);
  out[3] = static_cast<unsigned char>(d);
  return true;
}

// subjectAltName: the application URI, then the host names.
std::string subjectAltName(const CertificateOptions& o) {
  unsigned char buf[4096];
  // Mbed TLS writes ASN.1 backwards, so p starts at the end of buf and moves down. Each element is
  // therefore written as content, length, tag, and the entries go in from last to first, with the
  // URI written last so that it comes out first.
  unsigned char* p = buf + sizeof buf;
  size_t len = 0;
  int rc = 0;
  auto add = [&](int tag, const unsigned char* data, size_t n) {
    // The first error sticks in rc, making later calls do nothing, so one check after the loop is
    // enough.
    if (rc < 0) return;
    int r = mbedtls_asn1_write_raw_buffer(&p, buf, data, n);
    if (r < 0) {
      rc = r;
      return;
    }
    size_t l = static_cast<size_t>(r);
    r = mbedtls_asn1_write_len(&p, buf, n);
    if (r < 0) {
      rc = r;
      return;
    }
    l += static_cast<size_t>(r);
    r = mbedtls_asn1_write_tag(&p, buf, static_cast<unsigned char>(MBEDTLS_ASN1_CONTEXT_SPECIFIC | tag));
    if (r < 0) {
      rc = r;
      return;
    }
    len += l + static_cast<size_t>(r);
  };
  for (auto it = o.hostNames.rbegin(); it != o.hostNames.rend(); ++it) {
    unsigned char ip[4];
    // An IPv4 address goes in as its four raw bytes under tag 7, taking 6 bytes in all; other
    // names go in as text under tag 2.
    if (isIpv4(*it, ip))
      add(7, ip, 4);
    else
      add(2, bytes(*it), it->size());
  }
  add(6, bytes(o.applicationUri), o.applicationUri.size());
  // Entries that overflow buf give an empty string, which createCertificate treats as a failure.
  if (rc < 0) return {};
  int r = mbedtls_asn1_write_len(&p, buf, len);
  if (r < 0) return {};
  len += static_cast<size_t>(r);
  r = mbedtls_asn1_write_tag(&p, buf, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
  if (r < 0) return {};
  len += static_cast<size_t>(r);
  return std::string(reinterpret_cast<const char*>(p), len);
}

// extendedKeyUsage: serverAuth and clientAuth (an application is both).
std::string extendedKeyUsage() {
  static const unsigned char der[] = {0x30, 0x14, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03,
                                      0x01, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02};
  return std::string(reinterpret_cast<const char*>(der), sizeof der);
}

std::string escapeDnValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    // An unescaped comma would end the value and start another name attribute: "A,B" has to become
    // "A\,B".
    if (c == ',' || c == '=' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

StatusCode createCertificate(const CertificateOptions& o, std::string& certificateDer, std::string& keyDer,
                             const Certificate* issuer, const crypto::RsaKey* issuerKey) {
  // The issuer and its key come together or not at all. The application URI is required even for
  // an authority, whose certificate doesn't carry it.
  if (o.applicationUri.empty() || o.days == 0 || (issuer != nullptr) != (issuerKey != nullptr) ||
      (issuer && !issuer->valid()))
    return status::BadInvalidArgument;
  crypto::RsaKey key;
  if (!crypto::generateRsaKey(o.keyBits, key)) return status::BadInternalError;

  mbedtls_x509write_cert w;
  mbedtls_x509write_crt_init(&w);
  mbedtls_mpi serial;
  mbedtls_mpi_init(&serial);
  const std::string serialBytes = crypto::randomBytes(16);
  std::string serialPositive = serialBytes;
  // A DER INTEGER with its top bit set needs an extra zero byte to stay positive. Clearing the bit
  // avoids that: 0xC3 becomes 0x43.
  serialPositive[0] = static_cast<char>(serialPositive[0] & 0x7F);
  int rc = mbedtls_mpi_read_binary(&serial, bytes(serialPositive), serialPositive.size());

  const DateTime from = o.notBefore.ticks ? o.notBefore : DateTime::now();
  // Widening days first keeps the product in 64 bits; 365 days are 31,536,000 seconds before
  // scaling to ticks.
  const DateTime to{from.ticks + static_cast<int64_t>(o.days) * 86400 * DateTime::kTicksPerSecond};
  const std::string subject =
      "CN=" + escapeDnValue(o.commonName) + (o.organization.empty() ? "" : ",O=" + escapeDnValue(o.organization));
  std::string issuerName = subject;
  if (issuer) {
    char buf[1024];
    const int n = mbedtls_x509_dn_gets(buf, sizeof buf, &CertificateAccess::x509(*issuer)->subject);
    issuerName = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  mbedtls_x509write_crt_set_version(&w, MBEDTLS_X509_CRT_VERSION_3);
  mbedtls_x509write_crt_set_md_alg(&w, MBEDTLS_MD_SHA256);
  // The write context keeps pointers to the keys, so key and issuerKey must outlive w. Both must
  // also be set before the key identifiers below, which are computed from them.
  mbedtls_x509write_crt_set_subject_key(&w, static_cast<mbedtls_pk_context*>(key.context()));
  mbedtls_x509write_crt_set_issuer_key(
      &w, static_cast<mbedtls_pk_context*>(issuerKey ? issuerKey->context() : key.context()));
  // From here each step runs only if rc is still 0, so a failure falls through to the cleanup
  // instead of returning early.
  if (rc == 0) rc = mbedtls_x509write_crt_set_serial(&w, &serial);
  if (rc == 0) rc = mbedtls_x509write_crt_set_validity(&w, x509Time(from).c_str(), x509Time(to).c_str());
  if (rc == 0) rc = mbedtls_x509write_crt_set_subject_name(&w, subject.c_str());
  if (rc == 0) rc = mbedtls_x509write_crt_set_issuer_name(&w, issuerName.c_str());
  if (rc == 0) rc = mbedtls_x509write_crt_set_basic_constraints(&w, o.certificateAuthority ? 1 : 0, -1);
  if (rc == 0) rc = mbedtls_x509write_crt_set_subject_key_identifier(&w);
  if (rc == 0) rc = mbedtls_x509write_crt_set_authority_key_identifier(&w);
  if (rc == 0) {
    // A self-signed application certificate also gets the certificate signing bit, since it is its
    // own issuer. The values are 0x86 for an authority, 0xF4 for self-signed and 0xF0 for issued.
    const unsigned char usage =
        o.certificateAuthority
            ? MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN
            : MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_NON_REPUDIATION | MBEDTLS_X509_KU_KEY_ENCIPHERMENT |
                  MBEDTLS_X509_KU_DATA_ENCIPHERMENT | (issuer ? 0 : MBEDTLS_X509_KU_KEY_CERT_SIGN);
    rc = mbedtls_x509write_crt_set_key_usage(&w, usage);
  }
  if (rc == 0 && !o.certificateAuthority) {
    const std::string san = subjectAltName(o);
    const std::string eku = extendedKeyUsage();
    rc = san.empty() ? -1
                     : mbedtls_x509write_crt_set_extension(&w, MBEDTLS_OID_SUBJECT_ALT_NAME,
                                                           MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0,
                                                           bytes(san), san.size());
    if (rc == 0)
      rc = mbedtls_x509write_crt_set_extension(&w, MBEDTLS_OID_EXTENDED_KEY_USAGE,
                                               MBEDTLS_OID_SIZE(MBEDTLS_OID_EXTENDED_KEY_USAGE), 0, bytes(eku),
                                               eku.size());
  }
  std::string buf(8192, '\0');
  int n = rc == 0 ? mbedtls_x509write_crt_der(&w, reinterpret_cast<unsigned char*>(buf.data()), buf.size(),
                                              crypto::randomCallback, nullptr)
                  : -1;
  mbedtls_x509write_crt_free(&w);
  mbedtls_mpi_free(&serial);
  if (n <= 0) return status::BadInternalError;
  // The DER sits at the end of buf: with n = 1000 it starts at offset 7192. Both outputs are
  // assigned only after success, so a failed call leaves them untouched.
  certificateDer = buf.substr(buf.size() - static_cast<size_t>(n));
  keyDer = key.privateKeyDer();
  return status::Good;
}

}  // namespace qiro::opcua
