#pragma once
// The mbedTLS certificate behind a Certificate, for the library's own
// verification and signing (and its tests); callers of the library never see
// it.

#include <mbedtls/x509_crt.h>

#include "opcua/Certificate.h"

namespace qiro::opcua {

struct CertificateAccess {
  // Null for a certificate that holds none.
  static const mbedtls_x509_crt* x509(const Certificate& certificate);
};

}  // namespace qiro::opcua
