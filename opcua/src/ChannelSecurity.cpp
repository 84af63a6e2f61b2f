/*
 * Secures outgoing and opens incoming OPC UA message chunks in place, for the client side of a
 * secure channel. Once configure has accepted a policy, mode and certificates, the asymmetric pair
 * works with the RSA keys, and deriveKeys turns the exchanged nonces into the per-token keys that
 * the symmetric pair uses. Sending pads, patches the size, signs and then encrypts; receiving
 * undoes this in reverse. While policy_ is null, chunks pass without cryptography, though token
 * ids are still checked on receipt.
 */
#include "opcua/internal/ChannelSecurity.h"

#include <algorithm>

namespace qiro::opcua {
namespace {

constexpr size_t kSequenceHeaderSize = 8;
constexpr size_t kMessageSizeOffset = 4;

// Writes the size in little-endian order over bytes 4 to 7, so the chunk must already hold its
// header. 8192 becomes 00 20 00 00.
void patchSize(std::string& chunk, size_t size) {
  for (int i = 0; i < 4; ++i) chunk[kMessageSizeOffset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length, so the time taken doesn't reveal where the
  // first mismatch is.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Appends the padding that makes `plainSize` plus padding plus `signatureSize`
// a multiple of `block`: the size byte, the padding bytes, and the size's
// high byte when `extraByte`.
void appendPadding(std::string& chunk, size_t plainSize, size_t signatureSize, size_t block, bool extraByte) {
  const size_t fixed = plainSize + 1 + (extraByte ? 1 : 0) + signatureSize;
  // The outer modulo turns a full block of padding into none. With plainSize 28, a 32-byte
  // signature and block 16, fixed is 61 and padding 3; four bytes of value 3 are appended and the
  // total is 64.
  const size_t padding = (block - fixed % block) % block;
  chunk.append(padding + 1, static_cast<char>(padding & 0xFF));
  if (extraByte) chunk.push_back(static_cast<char>((padding >> 8) & 0xFF));
}

// Removes the padding before a signature already cut off; false when it does
// not fit.
bool stripPadding(std::string& chunk, size_t sequenceStart, bool extraByte) {
  const size_t need = extraByte ? 2 : 1;
  if (chunk.size() < sequenceStart + kSequenceHeaderSize + need) return false;
  size_t padding = static_cast<unsigned char>(chunk.back());
  // The high byte comes last and the low byte just before it. A padding of 300 (0x012C) is 301
  // bytes of 0x2C followed by 0x01, so the check below leaves out the final byte when extraByte is
  // set.
  if (extraByte) padding = (padding << 8) | static_cast<unsigned char>(chunk[chunk.size() - 2]);
  const size_t total = padding + need;
  if (chunk.size() < sequenceStart + kSequenceHeaderSize + total) return false;
  const char low = static_cast<char>(padding & 0xFF);
  for (size_t i = chunk.size() - total; i < chunk.size() - (extraByte ? 1 : 0); ++i)
    if (chunk[i] != low) return false;
  chunk.resize(chunk.size() - total);
  return true;
}

}  // namespace

StatusCode ChannelSecurity::configure(const std::string& policyUri, MessageSecurityMode mode, const Certificate& local,
                                      const std::string& localKeyDer, const Certificate& remote) {
  const PolicyAlgorithms* policy = policyAlgorithms(policyUri);
  if (!policy || (mode != MessageSecurityMode::Sign && mode != MessageSecurityMode::SignAndEncrypt))
    return status::BadSecurityPolicyRejected;
  crypto::RsaKey localKey, remoteKey = remote.publicKey();
  if (!local.valid() || !localKey.parsePrivate(localKeyDer)) return status::BadCertificateInvalid;
  if (!remoteKey.valid()) return status::BadCertificateInvalid;
  // Both keys must lie within the policy's range; 256 bytes count as 2048 bits.
  for (size_t bytes : {localKey.sizeBytes(), remoteKey.sizeBytes()})
    if (bytes * 8 < policy->minKeyBits || bytes * 8 > policy->maxKeyBits) return status::BadSecurityPolicyRejected;
  // Members change only after every check has passed, so a rejected call keeps the previous
  // configuration. Old tokens are dropped because their keys belong to the former policy.
  policy_ = policy;
  policyUri_ = policyUri;
  mode_ = mode;
  local_ = local;
  remote_ = remote;
  localKey_ = std::move(localKey);
  remoteKey_ = std::move(remoteKey);
  tokens_.clear();
  tokenIds_.clear();
  return status::Good;
}

std::string ChannelSecurity::makeNonce() const {
  return policy_ ? crypto::randomBytes(policy_->nonceLength) : std::string();
}

StatusCode ChannelSecurity::deriveKeys(uint32_t tokenId, std::string_view clientNonce, std::string_view serverNonce) {
  if (policy_) {
    if (StatusCode s = deriveTokenKeys(tokenId, clientNonce, serverNonce); s.isBad()) return s;
  }
  // An id is recorded only after its keys exist. openSymmetric relies on this: with a policy set,
  // a known id means tokens_ isn't empty. Without a policy the id is recorded alone.
  tokenIds_.push_back(tokenId);
  if (tokenIds_.size() > kTokenIdsKept) tokenIds_.pop_front();
  return status::Good;
}

bool ChannelSecurity::knowsToken(uint32_t tokenId) const {
  return std::find(tokenIds_.begin(), tokenIds_.end(), tokenId) != tokenIds_.end();
}

StatusCode ChannelSecurity::deriveTokenKeys(uint32_t tokenId, std::string_view clientNonce,
                                            std::string_view serverNonce) {
  if (serverNonce.size() < policy_->nonceLength) return status::BadNonceInvalid;
  const size_t sig = policy_->signingKeyLength, enc = policy_->encryptingKeyLength, iv = crypto::kAesBlockSize;
  // Cuts the material in the order signing key, encrypting key, IV. With lengths 32, 32 and 16
  // these are bytes 0-31, 32-63 and 64-79.
  auto split = [&](const std::string& material) {
    return Keys{material.substr(0, sig), material.substr(sig, enc), material.substr(sig + enc, iv)};
  };
  TokenKeys keys;
  // Swapping the nonces gives each direction its own keys: client keys protect what is sent,
  // server keys open what is received.
  keys.client = split(crypto::pSha(policy_->keyDerivation, serverNonce, clientNonce, sig + enc + iv));
  keys.server = split(crypto::pSha(policy_->keyDerivation, clientNonce, serverNonce, sig + enc + iv));
  // Keep only the newest earlier token: the server may still answer with it.
  while (tokens_.size() > 1) tokens_.erase(tokens_.begin());
  tokens_[tokenId] = std::move(keys);
  return status::Good;
}

const ChannelSecurity::TokenKeys* ChannelSecurity::keysOf(uint32_t tokenId) const {
  auto it = tokens_.find(tokenId);
  return it == tokens_.end() ? nullptr : &it->second;
}

// The subtractions are unsigned, so chunkSize must be larger than the headers, signature and
// padding overhead together.
size_t ChannelSecurity::maxSymmetricBody(size_t chunkSize, size_t headerSize) const {
  if (!policy_) return chunkSize - headerSize - kSequenceHeaderSize;
  const size_t signature = crypto::hashSize(policy_->symmetricSignature);
  if (!encrypts()) return chunkSize - headerSize - kSequenceHeaderSize - signature;
  const size_t block = crypto::kAesBlockSize;
  // The 1 is the padding size byte. For chunkSize 8192, headerSize 16 and a 32-byte signature,
  // 8143 / 16 gives 508 blocks, or 8128 bytes, less 8 for the sequence header: a body of 8120.
  const size_t blocks = (chunkSize - headerSize - signature - 1) / block;
  return blocks * block - kSequenceHeaderSize;
}

size_t ChannelSecurity::maxAsymmetricBody(size_t chunkSize, size_t headerSize) const {
  if (!policy_) return chunkSize - headerSize - kSequenceHeaderSize;
  const size_t cipherBlock = remoteKey_.sizeBytes();
  const size_t plainBlock = remoteKey_.plainBlockSize(policy_->asymmetricEncryption);
  const size_t blocks = (chunkSize - headerSize) / cipherBlock;
  // The signature has the size of our key, while the blocks follow the remote key. With 256-byte
  // keys, a 214-byte plain block and 6692 bytes after the header, 26 blocks hold 5564 bytes; less
  // an overhead of 265, the body can be 5299.
  const size_t overhead = kSequenceHeaderSize + localKey_.sizeBytes() + 1 + (cipherBlock > 256 ? 1 : 0);
  return blocks * plainBlock > overhead ? blocks * plainBlock - overhead : 0;
}

StatusCode ChannelSecurity::secureAsymmetric(std::string& chunk, size_t sequenceStart) const {
  if (!policy_) {
    patchSize(chunk, chunk.size());
    return status::Good;
  }
  // OpenSecureChannel chunks are signed and encrypted in both modes.
  const size_t cipherBlock = remoteKey_.sizeBytes();
  const size_t plainBlock = remoteKey_.plainBlockSize(policy_->asymmetricEncryption);
  const size_t signatureSize = localKey_.sizeBytes();
  appendPadding(chunk, chunk.size() - sequenceStart, signatureSize, plainBlock, cipherBlock > 256);
  const size_t plainSize = chunk.size() - sequenceStart + signatureSize;
  // The signature covers the header, so the size field must hold the encrypted size before
  // signing. Padding makes the division exact: 428 plain bytes in blocks of 214 become 2 * 256 =
  // 512 cipher bytes.
  patchSize(chunk, sequenceStart + plainSize / plainBlock * cipherBlock);
  std::string signature;
  if (!localKey_.sign(policy_->asymmetricSignature, chunk, signature)) return status::BadSecurityChecksFailed;
  chunk += signature;
  std::string cipher;
  if (!remoteKey_.encrypt(policy_->asymmetricEncryption, std::string_view(chunk).substr(sequenceStart), cipher))
    return status::BadSecurityChecksFailed;
  // The headers before sequenceStart are signed but stay readable; only the rest is replaced by
  // cipher text.
  chunk.resize(sequenceStart);
  chunk += cipher;
  return status::Good;
}

StatusCode ChannelSecurity::openAsymmetric(std::string& chunk, size_t sequenceStart) const {
  if (!policy_) return status::Good;
  std::string plain;
  if (!localKey_.decrypt(policy_->asymmetricEncryption, std::string_view(chunk).substr(sequenceStart), plain))
    return status::BadSecurityChecksFailed;
  chunk.resize(sequenceStart);
  chunk += plain;
  const size_t signatureSize = remoteKey_.sizeBytes();
  if (chunk.size() < sequenceStart + kSequenceHeaderSize + signatureSize) return status::BadSecurityChecksFailed;
  const std::string signature = chunk.substr(chunk.size() - signatureSize);
  chunk.resize(chunk.size() - signatureSize);
  // The signature is verified over the header and padding too, so the padding must still be in
  // place here. A failure from this point leaves chunk decrypted and shortened.
  if (!remoteKey_.verify(policy_->asymmetricSignature, chunk, signature)) return status::BadSecurityChecksFailed;
  // The server encrypted with our key: its size decides the extra byte.
  if (!stripPadding(chunk, sequenceStart, localKey_.sizeBytes() > 256)) return status::BadSecurityChecksFailed;
  return status::Good;
}

StatusCode ChannelSecurity::secureSymmetric(std::string& chunk, size_t sequenceStart, uint32_t tokenId) const {
  if (!policy_) {
    patchSize(chunk, chunk.size());
    return status::Good;
  }
  const TokenKeys* keys = keysOf(tokenId);
  if (!keys) return status::BadSecureChannelTokenUnknown;
  const size_t signatureSize = crypto::hashSize(policy_->symmetricSignature);
  if (encrypts()) appendPadding(chunk, chunk.size() - sequenceStart, signatureSize, crypto::kAesBlockSize, false);
  // AES-CBC keeps the length, so the final size is already known and can be covered by the HMAC.
  patchSize(chunk, chunk.size() + signatureSize);
  chunk += crypto::hmac(policy_->symmetricSignature, keys->client.signingKey, chunk);
  if (encrypts()) {
    std::string region = chunk.substr(sequenceStart);
    if (!crypto::aesCbcEncrypt(keys->client.encryptingKey, keys->client.iv, region))
      return status::BadSecurityChecksFailed;
    chunk.replace(sequenceStart, region.size(), region);
  }
  return status::Good;
}

StatusCode ChannelSecurity::openSymmetric(std::string& chunk, size_t sequenceStart, uint32_t tokenId) const {
  // This comes before the policy check, so an unknown token is refused even on a channel without
  // security.
  if (!knowsToken(tokenId)) return status::BadSecureChannelTokenUnknown;
  if (!policy_) return status::Good;
  const TokenKeys* keys = keysOf(tokenId);
  // Ids and keys are kept in separate lists with separate limits, so keys may be null for a known
  // id; the newest keys are then tried directly.
  if (keys && openWith(keys->server, chunk, sequenceStart)) return status::Good;
  // Some servers secure the answer to a request made under an earlier token
  // (one that waited at the server over renewals, like a Publish) with the
  // newest token's keys but keep the old token id in the header; the newest
  // keys of this channel authenticate it just as well.
  const TokenKeys& newest = tokens_.rbegin()->second;
  if (&newest != keys && openWith(newest.server, chunk, sequenceStart)) return status::Good;
  return status::BadSecurityChecksFailed;
}

bool ChannelSecurity::openWith(const Keys& keys, std::string& chunk, size_t sequenceStart) const {
  // Works on a copy, because openSymmetric may try a second key set and needs the original chunk
  // after a failure.
  std::string opened = chunk;
  if (encrypts()) {
    std::string region = opened.substr(sequenceStart);
    if (!crypto::aesCbcDecrypt(keys.encryptingKey, keys.iv, region)) return false;
    opened.replace(sequenceStart, region.size(), region);
  }
  const size_t signatureSize = crypto::hashSize(policy_->symmetricSignature);
  if (opened.size() < sequenceStart + kSequenceHeaderSize + signatureSize) return false;
  const std::string_view signed_(opened.data(), opened.size() - signatureSize);
  const std::string expected = crypto::hmac(policy_->symmetricSignature, keys.signingKey, signed_);
  // The HMAC is compared before the padding is looked at, so stripPadding sees only authenticated
  // bytes.
  if (!equalInConstantTime(expected, std::string_view(opened).substr(signed_.size()))) return false;
  opened.resize(signed_.size());
  if (encrypts() && !stripPadding(opened, sequenceStart, false)) return false;
  chunk = std::move(opened);
  return true;
}

}  // namespace qiro::opcua
