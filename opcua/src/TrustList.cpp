// Server certificate verification against the trust list folders.

#include <mbedtls/x509_crl.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "opcua/Certificate.h"
#include "opcua/internal/X509.h"

namespace qiro::opcua {
namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The files of a folder, sorted; none when it does not exist.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The overloads with an error code make a missing folder give an empty list instead of an
  // exception.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) out.push_back(entry.path().string());
  // Directory order is unspecified; sorting makes the load order repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds the certificates of every file in `folder`; unreadable files are skipped.
void loadCertificates(const std::string& folder, mbedtls_x509_crt& list, std::vector<std::string>* ders = nullptr) {
  for (const auto& path : filesIn(folder)) {
    Certificate c;
    if (c.parse(readFile(path)).isBad()) continue;
    for (const auto& der : c.chain()) {
      // Only certificates that mbedtls accepted are recorded in ders, so it matches what was added
      // to the list.
      if (mbedtls_x509_crt_parse_der(&list, bytes(der), der.size()) == 0 && ders) ders->push_back(der);
    }
  }
}

void loadCrls(const std::string& folder, mbedtls_x509_crl& list) {
  for (const auto& path : filesIn(folder)) {
    std::string data = readFile(path);
    // For PEM, mbedtls wants the length to include the terminating NUL, which std::string keeps
    // behind its data. DER has to be passed with its exact length.
    const bool pem = data.find("-----BEGIN") != std::string::npos;
    mbedtls_x509_crl_parse(&list, bytes(data), data.size() + (pem ? 1 : 0));
  }
}

// Application certificates may still be signed with SHA-1 and carry 1024-bit
// keys (Basic128Rsa15); the policy's own limits are checked elsewhere.
const mbedtls_x509_crt_profile kProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA1) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA224) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    MBEDTLS_X509_ID_FLAG(MBEDTLS_PK_RSA),
    0,
    1024,
};

// Ties the mbedtls structures to a scope, so they are freed on every return from
// verifyCertificate. A copy would free the same memory twice, so it must not be copied.
struct Lists {
  mbedtls_x509_crt chain, trusted;
  mbedtls_x509_crl crls;
  Lists() {
    mbedtls_x509_crt_init(&chain);
    mbedtls_x509_crt_init(&trusted);
    mbedtls_x509_crl_init(&crls);
  }
  ~Lists() {
    mbedtls_x509_crt_free(&chain);
    mbedtls_x509_crt_free(&trusted);
    mbedtls_x509_crl_free(&crls);
  }
};

// The order of the tests decides which status is reported when several flags are set: a
// certificate that is both untrusted and expired gives BadCertificateUntrusted. What matches no
// test, such as a key or hash the profile does not allow, ends as BadCertificateInvalid.
StatusCode statusOf(uint32_t flags) {
  if (flags & MBEDTLS_X509_BADCERT_NOT_TRUSTED) return status::BadCertificateUntrusted;
  if (flags & MBEDTLS_X509_BADCERT_REVOKED) return status::BadCertificateRevoked;
  if (flags & (MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_FUTURE)) return status::BadCertificateTimeInvalid;
  if (flags & (MBEDTLS_X509_BADCERT_KEY_USAGE | MBEDTLS_X509_BADCERT_EXT_KEY_USAGE))
    return status::BadCertificateUseNotAllowed;
  return status::BadCertificateInvalid;
}

}  // namespace

// First the certificate's own key type and usage are checked, then its chain is verified against
// the folders, which are read again on each call, so changed files take effect without a restart.
StatusCode verifyCertificate(const Certificate& certificate, const TrustList& trustList) {
  if (!certificate.valid()) return status::BadCertificateInvalid;
  const auto* leaf = CertificateAccess::x509(certificate);
  if (mbedtls_pk_get_type(&leaf->pk) != MBEDTLS_PK_RSA) return status::BadCertificateInvalid;
  // The key must be allowed to sign and also to encipher either keys or data. mbedtls lets a
  // certificate without a key usage extension pass these checks.
  if (mbedtls_x509_crt_check_key_usage(leaf, MBEDTLS_X509_KU_DIGITAL_SIGNATURE) != 0 ||
      (mbedtls_x509_crt_check_key_usage(leaf, MBEDTLS_X509_KU_KEY_ENCIPHERMENT) != 0 &&
       mbedtls_x509_crt_check_key_usage(leaf, MBEDTLS_X509_KU_DATA_ENCIPHERMENT) != 0))
    return status::BadCertificateUseNotAllowed;

  Lists lists;
  // The chain is parsed into a separate list because issuers may be appended to it below, which
  // must not change the caller's certificate.
  for (const auto& der : certificate.chain())
    if (mbedtls_x509_crt_parse_der(&lists.chain, bytes(der), der.size()) != 0) return status::BadCertificateInvalid;
  std::vector<std::string> trustedDers;
  loadCertificates(trustList.trustedFolder, lists.trusted, &trustedDers);
  // The leaf counts as trusted itself only if the very same bytes are in the trusted folder; a
  // trusted issuer does not set this.
  const bool leafTrusted = std::find(trustedDers.begin(), trustedDers.end(), certificate.der()) != trustedDers.end();
  // Issuers complete chains; they make a certificate trusted only when the
  // certificate itself was trusted.
  loadCertificates(trustList.issuerFolder, leafTrusted ? lists.trusted : lists.chain);
  loadCrls(trustList.crlFolder, lists.crls);
  // An mbedtls list into which nothing was parsed has no raw data in its first element, so there
  // is nothing to verify against.
  if (lists.trusted.raw.p == nullptr) return status::BadCertificateUntrusted;

  uint32_t flags = 0;
  const int rc = mbedtls_x509_crt_verify_with_profile(&lists.chain, &lists.trusted, &lists.crls, &kProfile, nullptr,
                                                      &flags, nullptr, nullptr);
  // A CRL that is stale or not from a trusted issuer says nothing either way.
  const uint32_t crlFlags = MBEDTLS_X509_BADCRL_NOT_TRUSTED | MBEDTLS_X509_BADCRL_EXPIRED | MBEDTLS_X509_BADCRL_FUTURE |
                            MBEDTLS_X509_BADCRL_BAD_MD | MBEDTLS_X509_BADCRL_BAD_PK | MBEDTLS_X509_BADCRL_BAD_KEY;
  // With only CRL flags left the certificate passes, although mbedtls reports failure. Revocation
  // has a flag outside this mask and still fails. If a certificate is expired and the CRL is stale
  // too, the expiry remains and is reported. When verification cannot be completed, mbedtls sets
  // all flags, so that does not pass either.
  if (rc == 0 || (flags & ~crlFlags) == 0) return status::Good;
  return statusOf(flags);
}

}  // namespace qiro::opcua
