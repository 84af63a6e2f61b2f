#pragma once
// The cryptographic primitives of the security policies, on mbedTLS: hashes,
// HMAC, the P_SHA key derivation, AES-CBC without padding, random bytes and
// RSA keys (encryption in blocks, PKCS#1 v1.5 signatures).
//
// No global state: each RsaKey owns its mbedTLS context, so keys are never
// shared between threads.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qiro::opcua::crypto {

enum class Hash { Sha1, Sha256 };
size_t hashSize(Hash hash);
std::string digest(Hash hash, std::string_view data);
std::string hmac(Hash hash, std::string_view key, std::string_view data);
// P_SHA1 / P_SHA256 of the TLS 1.0/1.2 PRF: `length` bytes from secret and seed.
std::string pSha(Hash hash, std::string_view secret, std::string_view seed, size_t length);

inline constexpr size_t kAesBlockSize = 16;
// In place; the data must be a multiple of the block size. False on a bad
// key, IV or length.
bool aesCbcEncrypt(std::string_view key, std::string_view iv, std::string& data);
bool aesCbcDecrypt(std::string_view key, std::string_view iv, std::string& data);

// Bytes from the kernel's random source.
std::string randomBytes(size_t n);
// The same, as mbedTLS's random callback (no context).
int randomCallback(void* unused, unsigned char* out, size_t n);

enum class RsaPadding { Pkcs1v15, OaepSha1, OaepSha256 };

class RsaKey {
 public:
  RsaKey();
  ~RsaKey();
  RsaKey(RsaKey&&) noexcept;
  RsaKey& operator=(RsaKey&&) noexcept;

  // A private key (DER or PEM, PKCS#1 or PKCS#8, not encrypted). False with
  // mbedTLS's reason in `why` when it is not a usable RSA key.
  bool parsePrivate(std::string_view derOrPem, std::string* why = nullptr);
  // A public key from a SubjectPublicKeyInfo (DER).
  bool parsePublic(std::string_view der);
  bool valid() const;
  bool isPrivate() const { return private_; }
  size_t sizeBytes() const;
  // Public part of a private key matches `other`'s.
  bool matches(const RsaKey& other) const;
  std::string privateKeyDer() const;
  std::string privateKeyPem() const;

  // Bytes of plain text per cipher block for the padding.
  size_t plainBlockSize(RsaPadding padding) const;
  // Encrypts `plain` block by block (each up to plainBlockSize).
  bool encrypt(RsaPadding padding, std::string_view plain, std::string& out) const;
  // Decrypts whole blocks of sizeBytes(); needs a private key.
  bool decrypt(RsaPadding padding, std::string_view cipher, std::string& out) const;
  // PKCS#1 v1.5 signature of the hash of `data`.
  bool sign(Hash hash, std::string_view data, std::string& signature) const;
  bool verify(Hash hash, std::string_view data, std::string_view signature) const;

  // The mbedTLS context (mbedtls_pk_context*), for certificate writing.
  void* context() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool private_ = false;
};

// Generates an RSA key of `bits` with exponent 65537.
bool generateRsaKey(unsigned bits, RsaKey& out);

}  // namespace qiro::opcua::crypto
