#pragma once
// Client certificate, private key and trust list for the encrypting security
// policies, and new application instance certificates.

#include <string>

#include "opcua/Certificate.h"
#include "opcua/Client.h"
#include "opcua/StatusCode.h"
#include "opcua/Types.h"

namespace qiro::opcua {

// The trust list kept under one PKI folder: <pki>/trusted, <pki>/issuers,
// <pki>/crl.
TrustList trustListInFolder(const std::string& pkiFolder);

// Sets the client up for the encrypting security policies: the client
// certificate and its private key (DER or PEM bytes) and the trust list that
// server certificates are verified against. From then on the client connects
// only to Sign or SignAndEncrypt endpoints. A certificate or key that cannot
// be used fails here with the reason (BadCertificateInvalid: missing or
// unreadable certificate or key, or a key that is not the certificate's);
// the client then stays set for encryption without a certificate, so its
// connects fail too and never fall back to an unsecured channel.
StatusCode setDefaultEncryption(ClientConfig& config, const ByteString& certificate, const ByteString& privateKey,
                                const TrustList& trustList);

// A self-signed application instance certificate for this client: URI
// "urn:qiroopc.application", `hostName` in subjectAltName, valid `days`.
// DER outputs.
StatusCode createApplicationCertificate(std::string& certificateDer, std::string& keyDer, uint32_t days = 365,
                                        const std::string& hostName = "");

}  // namespace qiro::opcua
