#pragma once
// Client certificate, private key and trust list for the encrypting security
// policies.

#include <string>

#include "opcua/Client.h"
#include "opcua/StatusCode.h"
#include "opcua/Types.h"

namespace qiro::opcua {

// Where the trusted server certificates, their issuers and the revocation
// lists are kept (UTF-8 paths; DER or PEM files).
struct TrustList {
    std::string trustedFolder;
    std::string issuerFolder;
    std::string crlFolder;
};

// The trust list kept under one PKI folder: <pki>/trusted, <pki>/issuers,
// <pki>/crl.
TrustList trustListInFolder(const std::string& pkiFolder);

// Sets the client up for the encrypting security policies: the client
// certificate and its private key (DER or PEM bytes) and the trust list that
// server certificates are verified against. From then on the client connects
// only to Sign or SignAndEncrypt endpoints. A certificate or key that cannot
// be used fails here with the reason and leaves the configuration unchanged.
StatusCode setDefaultEncryption(ClientConfig& config, const ByteString& certificate, const ByteString& privateKey,
                                const TrustList& trustList);

}  // namespace qiro::opcua
