#include "opcua/Security.h"

namespace qiro::opcua {

TrustList trustListInFolder(const std::string& pkiFolder) {
    return {pkiFolder + "/trusted", pkiFolder + "/issuers", pkiFolder + "/crl"};
}

// The encrypting policies are not built yet: refuse rather than fall back to
// an unsecured channel.
StatusCode setDefaultEncryption(ClientConfig&, const ByteString&, const ByteString&, const TrustList&) {
    return status::BadNotSupported;
}

}  // namespace qiro::opcua
