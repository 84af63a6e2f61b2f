/*
 * Hashing, AES-CBC, random bytes and RSA for the OPC UA security policies, built on Mbed TLS and
 * the Linux getrandom call. The symmetric helpers are stateless functions. An RSA key owns one
 * Mbed TLS context that stays empty until a parse or generateRsaKey fills it. The RSA operations
 * check the key first, then work in blocks of the key's size. That context also holds the current
 * padding mode, so even const operations change shared state and one key must not be used by two
 * threads at once.
 */
#include "opcua/internal/Crypto.h"

#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qiro::opcua::crypto {
namespace {

const mbedtls_md_info_t* mdInfo(Hash hash) {
  return mbedtls_md_info_from_type(hash == Hash::Sha1 ? MBEDTLS_MD_SHA1 : MBEDTLS_MD_SHA256);
}

mbedtls_md_type_t mdType(Hash hash) { return hash == Hash::Sha1 ? MBEDTLS_MD_SHA1 : MBEDTLS_MD_SHA256; }

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Works in place on data and adds or strips no padding, so the caller must supply whole blocks. A
// wrong key, IV or data length returns false before data is touched. Empty data succeeds once the
// key has been set.
bool aesCbc(int mode, std::string_view key, std::string_view iv, std::string& data) {
  if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.size() != kAesBlockSize ||
      data.size() % kAesBlockSize != 0)
    return false;
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  // CBC decryption needs its own key schedule; the bit count is 128, 192 or 256 after the check
  // above.
  int rc = mode == MBEDTLS_AES_ENCRYPT ? mbedtls_aes_setkey_enc(&aes, bytes(key), key.size() * 8)
                                       : mbedtls_aes_setkey_dec(&aes, bytes(key), key.size() * 8);
  unsigned char ivCopy[kAesBlockSize];
  // Mbed TLS overwrites the IV while it chains blocks, so it gets a copy and the caller's view
  // stays unchanged.
  std::memcpy(ivCopy, iv.data(), kAesBlockSize);
  if (rc == 0 && !data.empty()) rc = mbedtls_aes_crypt_cbc(&aes, mode, data.size(), ivCopy, bytes(data), bytes(data));
  mbedtls_aes_free(&aes);
  return rc == 0;
}

}  // namespace

size_t hashSize(Hash hash) { return hash == Hash::Sha1 ? 20 : 32; }

std::string digest(Hash hash, std::string_view data) {
  std::string out(hashSize(hash), '\0');
  mbedtls_md(mdInfo(hash), bytes(data), data.size(), bytes(out));
  return out;
}

std::string hmac(Hash hash, std::string_view key, std::string_view data) {
  std::string out(hashSize(hash), '\0');
  mbedtls_md_hmac(mdInfo(hash), bytes(key), key.size(), bytes(data), data.size(), bytes(out));
  return out;
}

// Each round adds one whole HMAC and the last is cut to fit. For SHA-256 and length 80, three
// rounds give 96 bytes and resize drops 16. The spare hash in reserve covers that overshoot.
std::string pSha(Hash hash, std::string_view secret, std::string_view seed, size_t length) {
  // A(0) = seed, A(i) = HMAC(secret, A(i-1)); output = HMAC(secret, A(i) + seed) ...
  std::string out;
  out.reserve(length + hashSize(hash));
  std::string a = hmac(hash, secret, seed);
  while (out.size() < length) {
    std::string input = a;
    input.append(seed);
    out += hmac(hash, secret, input);
    a = hmac(hash, secret, a);
  }
  out.resize(length);
  return out;
}

bool aesCbcEncrypt(std::string_view key, std::string_view iv, std::string& data) {
  return aesCbc(MBEDTLS_AES_ENCRYPT, key, iv, data);
}

bool aesCbcDecrypt(std::string_view key, std::string_view iv, std::string& data) {
  return aesCbc(MBEDTLS_AES_DECRYPT, key, iv, data);
}

// Has the signature Mbed TLS expects of a random source, so the RSA calls and randomBytes share
// it. getrandom may return fewer bytes than asked for, hence the loop; a zero or negative result
// ends it with an error.
int randomCallback(void*, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) return MBEDTLS_ERR_RSA_RNG_FAILED;
    got += static_cast<size_t>(r);
  }
  return 0;
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (randomCallback(nullptr, bytes(out), n) != 0) std::abort();  // no safe way to go on without randomness
  return out;
}

// --- RSA ----------------------------------------------------------------------

struct RsaKey::Impl {
  // Released by the destructor, so replacing impl_ is enough to drop an old key.
  mbedtls_pk_context pk;
  Impl() { mbedtls_pk_init(&pk); }
  ~Impl() { mbedtls_pk_free(&pk); }
  mbedtls_rsa_context* rsa() { return mbedtls_pk_rsa(pk); }
};

// A new key has a context without a type: valid() is false and sizeBytes() is 0.
RsaKey::RsaKey() : impl_(std::make_unique<Impl>()) {}
RsaKey::~RsaKey() = default;
// The moved-from key is left with a null impl_, which valid() dereferences. It must be assigned to
// or parsed into before any other use.
RsaKey::RsaKey(RsaKey&&) noexcept = default;
RsaKey& RsaKey::operator=(RsaKey&&) noexcept = default;

bool RsaKey::parsePrivate(std::string_view derOrPem, std::string* why) {
  impl_ = std::make_unique<Impl>();
  private_ = false;
  // PEM parsing wants the terminating NUL counted in the length.
  std::string input(derOrPem);
  const bool pem = input.find("-----BEGIN") != std::string::npos;
  // The view may lack a terminator, but the std::string copy has a NUL just past size(), which the
  // extra byte for PEM takes in.
  const int rc = mbedtls_pk_parse_key(&impl_->pk, bytes(input), input.size() + (pem ? 1 : 0), nullptr, 0);
  if (rc != 0 || mbedtls_pk_get_type(&impl_->pk) != MBEDTLS_PK_RSA) {
    if (why) *why = rc != 0 ? "not a readable private key (unencrypted DER or PEM)" : "not an RSA key";
    // A parsed key of another type, such as an EC key, would otherwise stay in the context. After
    // failure the object is an empty key again.
    impl_ = std::make_unique<Impl>();
    return false;
  }
  private_ = true;
  return true;
}

bool RsaKey::parsePublic(std::string_view der) {
  impl_ = std::make_unique<Impl>();
  private_ = false;
  std::string input(der);
  if (mbedtls_pk_parse_public_key(&impl_->pk, bytes(input), input.size()) != 0 ||
      mbedtls_pk_get_type(&impl_->pk) != MBEDTLS_PK_RSA) {
    impl_ = std::make_unique<Impl>();
    return false;
  }
  return true;
}

// True for public and private keys alike; operations that need the private half test private_
// instead.
bool RsaKey::valid() const { return mbedtls_pk_get_type(&impl_->pk) == MBEDTLS_PK_RSA; }

size_t RsaKey::sizeBytes() const { return valid() ? mbedtls_pk_get_len(&impl_->pk) : 0; }

bool RsaKey::matches(const RsaKey& other) const {
  if (!valid() || !other.valid()) return false;
  // The second argument must hold the private half. Both orders are tried because either key may
  // be the private one; two public keys never match.
  return mbedtls_rsa_check_pub_priv(other.impl_->rsa(), impl_->rsa()) == 0 ||
         mbedtls_rsa_check_pub_priv(impl_->rsa(), other.impl_->rsa()) == 0;
}

std::string RsaKey::privateKeyDer() const {
  std::vector<unsigned char> buf(16384);
  const int n = mbedtls_pk_write_key_der(&impl_->pk, buf.data(), buf.size());
  if (n <= 0) return {};
  // Mbed TLS writes DER at the end of the buffer. With n = 1200 the key starts at offset 16384 -
  // 1200 = 15184.
  return std::string(reinterpret_cast<const char*>(buf.data() + buf.size() - n), static_cast<size_t>(n));
}

std::string RsaKey::privateKeyPem() const {
  std::string buf(16384, '\0');
  if (mbedtls_pk_write_key_pem(&impl_->pk, bytes(buf), buf.size()) != 0) return {};
  // The PEM text ends in a NUL, so the unused rest of the buffer is cut there.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

size_t RsaKey::plainBlockSize(RsaPadding padding) const {
  const size_t n = sizeBytes();
  // Padding costs 11 bytes for PKCS#1 v1.5 and two hashes plus 2 for OAEP: 42 with SHA-1, 66 with
  // SHA-256. A 256-byte key thus takes 245, 214 or 190 bytes per block. Zero means the key is
  // missing or too small.
  const size_t overhead = padding == RsaPadding::Pkcs1v15 ? 11 : padding == RsaPadding::OaepSha1 ? 42 : 66;
  return n > overhead ? n - overhead : 0;
}

namespace {
void setPadding(mbedtls_rsa_context* rsa, RsaPadding padding) {
  if (padding == RsaPadding::Pkcs1v15)
    mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
  else
    mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V21,
                            padding == RsaPadding::OaepSha1 ? MBEDTLS_MD_SHA1 : MBEDTLS_MD_SHA256);
}
}  // namespace

// Splits plain into blocks and writes one key-sized block for each. With a 256-byte key and
// OaepSha1, 500 bytes become 214 + 214 + 72, so out gets 768. Empty input gives empty output.
// plain must not point into out, which is cleared first, and after a failure out may hold part of
// the result.
bool RsaKey::encrypt(RsaPadding padding, std::string_view plain, std::string& out) const {
  const size_t block = plainBlockSize(padding), n = sizeBytes();
  if (block == 0) return false;
  mbedtls_rsa_context* rsa = impl_->rsa();
  setPadding(rsa, padding);
  out.clear();
  out.reserve((plain.size() + block - 1) / block * n);
  for (size_t pos = 0; pos < plain.size(); pos += block) {
    const size_t len = std::min(block, plain.size() - pos);
    const size_t at = out.size();
    out.resize(at + n);
    if (mbedtls_rsa_pkcs1_encrypt(rsa, randomCallback, nullptr, MBEDTLS_RSA_PUBLIC, len, bytes(plain) + pos,
                                  bytes(out) + at) != 0)
      return false;
  }
  return true;
}

bool RsaKey::decrypt(RsaPadding padding, std::string_view cipher, std::string& out) const {
  const size_t n = sizeBytes();
  // Cipher text comes in whole key-sized blocks, and the n == 0 test must precede the remainder to
  // avoid dividing by zero.
  if (!private_ || n == 0 || cipher.size() % n != 0) return false;
  mbedtls_rsa_context* rsa = impl_->rsa();
  setPadding(rsa, padding);
  out.clear();
  std::string block(n, '\0');
  for (size_t pos = 0; pos < cipher.size(); pos += n) {
    size_t len = 0;
    if (mbedtls_rsa_pkcs1_decrypt(rsa, randomCallback, nullptr, MBEDTLS_RSA_PRIVATE, &len, bytes(cipher) + pos,
                                  bytes(block), block.size()) != 0)
      return false;
    // len is the size after unpadding, which may differ from block to block.
    out.append(block.data(), len);
  }
  return true;
}

bool RsaKey::sign(Hash hash, std::string_view data, std::string& signature) const {
  if (!private_) return false;
  const std::string h = digest(hash, data);
  mbedtls_rsa_context* rsa = impl_->rsa();
  // An earlier encrypt or decrypt may have left OAEP set in the context.
  mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
  signature.assign(sizeBytes(), '\0');
  return mbedtls_rsa_rsassa_pkcs1_v15_sign(rsa, randomCallback, nullptr, MBEDTLS_RSA_PRIVATE, mdType(hash),
                                           static_cast<unsigned>(h.size()), bytes(h), bytes(signature)) == 0;
}

bool RsaKey::verify(Hash hash, std::string_view data, std::string_view signature) const {
  // The verify call takes no signature length and reads a full key size, so a shorter one must be
  // turned away here.
  if (!valid() || signature.size() != sizeBytes()) return false;
  const std::string h = digest(hash, data);
  return mbedtls_rsa_rsassa_pkcs1_v15_verify(impl_->rsa(), nullptr, nullptr, MBEDTLS_RSA_PUBLIC, mdType(hash),
                                             static_cast<unsigned>(h.size()), bytes(h), bytes(signature)) == 0;
}

void* RsaKey::context() const { return &impl_->pk; }

bool generateRsaKey(unsigned bits, RsaKey& out) {
  out = RsaKey();
  // Points into out's present Impl, which parsePrivate below replaces, so it must not be used
  // after that.
  auto* pk = static_cast<mbedtls_pk_context*>(out.context());
  if (mbedtls_pk_setup(pk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)) != 0) return false;
  if (mbedtls_rsa_gen_key(mbedtls_pk_rsa(*pk), randomCallback, nullptr, bits, 65537) != 0) return false;
  // Round-trip through DER so the key is marked private by the same path as a loaded one.
  const std::string der = out.privateKeyDer();
  return !der.empty() && out.parsePrivate(der);
}

}  // namespace qiro::opcua::crypto
