#pragma once
// The algorithms behind each encrypting security policy.

#include <cstddef>
#include <string_view>

#include "opcua/internal/Crypto.h"

namespace qiro::opcua {

// The algorithms of one security policy.
struct PolicyAlgorithms {
  const char* uri;
  crypto::Hash symmetricSignature;  // HMAC of the symmetric messages
  size_t signingKeyLength;
  size_t encryptingKeyLength;  // AES-CBC
  size_t nonceLength;
  crypto::Hash keyDerivation;  // P_SHA1 or P_SHA256
  crypto::RsaPadding asymmetricEncryption;
  const char* asymmetricEncryptionUri;
  crypto::Hash asymmetricSignature;  // RSA PKCS#1 v1.5
  const char* asymmetricSignatureUri;
  unsigned minKeyBits;
  unsigned maxKeyBits;
};

// The algorithms of an encrypting policy this library implements; nullptr
// for None and for every other URI.
const PolicyAlgorithms* policyAlgorithms(std::string_view uri);

}  // namespace qiro::opcua
