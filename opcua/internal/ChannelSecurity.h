#pragma once
// Signing and encryption of the chunks of one secure channel: the
// asymmetric OpenSecureChannel chunks (our private key signs, the server's
// public key encrypts) and the symmetric chunks with the keys derived from
// both nonces, per security token. Policy None passes chunks through.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "opcua/Certificate.h"
#include "opcua/Messages.h"
#include "opcua/SecurityPolicy.h"
#include "opcua/StatusCode.h"
#include "opcua/internal/Crypto.h"
#include "opcua/internal/PolicyAlgorithms.h"

namespace qiro::opcua {

class ChannelSecurity {
 public:
  // Policy None, mode None.
  ChannelSecurity() = default;
  ChannelSecurity(const ChannelSecurity&) = delete;
  ChannelSecurity& operator=(const ChannelSecurity&) = delete;

  // An encrypting policy in mode Sign or SignAndEncrypt, with our
  // certificate and key and the server's certificate. BadSecurityPolicyRejected
  // for an unknown policy or a key size it does not allow.
  StatusCode configure(const std::string& policyUri, MessageSecurityMode mode, const Certificate& local,
                       const std::string& localKeyDer, const Certificate& remote);

  bool isNone() const { return policy_ == nullptr; }
  const std::string& policyUri() const { return policyUri_; }
  MessageSecurityMode mode() const { return mode_; }
  const PolicyAlgorithms* algorithms() const { return policy_; }
  const Certificate& localCertificate() const { return local_; }
  const Certificate& remoteCertificate() const { return remote_; }
  const crypto::RsaKey& localKey() const { return localKey_; }
  const crypto::RsaKey& remoteKey() const { return remoteKey_; }

  // A fresh nonce of the policy's length (empty for None).
  std::string makeNonce() const;
  // Derives the keys of `tokenId` from both nonces; keeps the keys of the
  // token before it for messages still under way. BadNonceInvalid when the
  // server's nonce is too short.
  StatusCode deriveKeys(uint32_t tokenId, std::string_view clientNonce, std::string_view serverNonce);
  // Whether `tokenId` is the current token of the channel or one of the
  // last earlier ones (answers to requests that waited at the server over
  // renewals may still carry it).
  bool knowsToken(uint32_t tokenId) const;

  // Body bytes that fit into one chunk of `chunkSize` after a header of
  // `headerSize` bytes (up to the sequence header).
  size_t maxSymmetricBody(size_t chunkSize, size_t headerSize) const;
  size_t maxAsymmetricBody(size_t chunkSize, size_t headerSize) const;

  // `chunk` holds the plain chunk: header, security header, and from
  // `sequenceStart` the sequence header and body. Adds padding and the
  // signature, sets the message size, and encrypts.
  StatusCode secureAsymmetric(std::string& chunk, size_t sequenceStart) const;
  StatusCode secureSymmetric(std::string& chunk, size_t sequenceStart, uint32_t tokenId) const;
  // The reverse: decrypts, verifies the signature and strips padding and
  // signature from `chunk`. BadSecurityChecksFailed when anything is wrong.
  StatusCode openAsymmetric(std::string& chunk, size_t sequenceStart) const;
  StatusCode openSymmetric(std::string& chunk, size_t sequenceStart, uint32_t tokenId) const;

 private:
  struct Keys {
    std::string signingKey, encryptingKey, iv;
  };
  struct TokenKeys {
    Keys client, server;
  };
  StatusCode deriveTokenKeys(uint32_t tokenId, std::string_view clientNonce, std::string_view serverNonce);
  const TokenKeys* keysOf(uint32_t tokenId) const;
  // Decrypts and verifies with `keys`; `chunk` changes only on success.
  bool openWith(const Keys& keys, std::string& chunk, size_t sequenceStart) const;
  bool encrypts() const { return mode_ == MessageSecurityMode::SignAndEncrypt; }

  const PolicyAlgorithms* policy_ = nullptr;
  std::string policyUri_ = kSecurityPolicyNone;
  MessageSecurityMode mode_ = MessageSecurityMode::None;
  Certificate local_, remote_;
  crypto::RsaKey localKey_, remoteKey_;
  std::map<uint32_t, TokenKeys> tokens_;  // the current token and the one before
  static constexpr size_t kTokenIdsKept = 16;
  std::deque<uint32_t> tokenIds_;  // of this channel, oldest first
};

}  // namespace qiro::opcua
