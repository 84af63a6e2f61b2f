/*
 * Makes and checks the security data exchanged when a session is opened: the application
 * signatures and the user identity token. For a login by user name, chooseUserNamePolicy picks the
 * token policy, findChosenEndpoint looks that choice up in an endpoint list, passwordCertificate
 * settles on a server certificate, and makeUserNameToken protects the password with it. A
 * UserNamePolicyChoice points into the endpoint list it was made from, so that list must outlive
 * it unchanged. The functions keep no state between calls.
 */
#include "opcua/internal/SessionSecurity.h"

#include "opcua/internal/Binary.h"

namespace qiro::opcua {
namespace {

// Endpoints with the channel's policy and mode, or all when none has them.
std::vector<const EndpointDescription*> matchingEndpoints(const std::vector<EndpointDescription>& endpoints,
                                                          const ChannelSecurity& channel) {
  // A channel without security counts as mode None here, whatever its mode() returns.
  const MessageSecurityMode mode = channel.isNone() ? MessageSecurityMode::None : channel.mode();
  std::vector<const EndpointDescription*> same, all;
  for (const auto& ep : endpoints) {
    all.push_back(&ep);
    if (ep.securityPolicyUri == channel.policyUri() && ep.securityMode == mode) same.push_back(&ep);
  }
  return same.empty() ? all : same;
}

// Lower is stronger; -1 when the password would not be protected.
int protectionRank(const std::string& effectivePolicy, const ChannelSecurity& channel) {
  // The rank is the index in the policy table. With its four rows, Basic256Sha256 gives 0 and
  // Basic128Rsa15 gives 3, while a password sent as it is inside an encrypted channel gives 4, so
  // it is chosen only when no token policy encrypts by itself.
  const std::vector<std::string> supported = supportedSecurityPolicies();
  for (size_t i = 0; i < supported.size(); ++i)
    if (supported[i] == effectivePolicy) return static_cast<int>(i);
  const bool none = effectivePolicy.empty() || effectivePolicy == kSecurityPolicyNone;
  // Mode Sign is not enough: it protects against changes but leaves the password readable on the
  // wire.
  if (none && !channel.isNone() && channel.mode() == MessageSecurityMode::SignAndEncrypt)
    return static_cast<int>(supported.size());
  // An unsupported policy URI also ends here, even in an encrypted channel, because the client
  // could not encrypt the password the way the server expects.
  return -1;
}

}  // namespace

StatusCode verifyServerSignature(const ChannelSecurity& channel, const SignatureData& signature,
                                 const std::string& clientCertificate, const std::string& clientNonce) {
  if (channel.isNone()) return status::Good;
  // The pointer is used without a check: a channel that is not None must have algorithms.
  const PolicyAlgorithms& p = *channel.algorithms();
  // The server signs what this client sent, its certificate followed by its nonce, in that order.
  // The algorithm URI must be the one of the channel's policy, so a signature that names another
  // algorithm is refused before the key is used.
  if (signature.algorithm != p.asymmetricSignatureUri ||
      !channel.remoteKey().verify(p.asymmetricSignature, clientCertificate + clientNonce, signature.signature.data))
    return status::BadApplicationSignatureInvalid;
  return status::Good;
}

SignatureData makeClientSignature(const ChannelSecurity& channel, const std::string& serverCertificate,
                                  const std::string& serverNonce) {
  SignatureData out;
  if (channel.isNone()) return out;
  const PolicyAlgorithms& p = *channel.algorithms();
  // The URI is filled in only after signing worked. On a secured channel an empty algorithm
  // therefore tells the caller that signing failed.
  if (channel.localKey().sign(p.asymmetricSignature, serverCertificate + serverNonce, out.signature.data))
    out.algorithm = p.asymmetricSignatureUri;
  return out;
}

ExtensionObject makeAnonymousToken(const std::vector<EndpointDescription>& endpoints, const ChannelSecurity& channel) {
  // When no endpoint offers anonymous login, the token is still returned with its default policyId
  // and no error is reported.
  AnonymousIdentityToken token;
  bool found = false;
  for (const EndpointDescription* ep : matchingEndpoints(endpoints, channel)) {
    for (const auto& policy : ep->userIdentityTokens) {
      if (policy.tokenType == UserTokenType::Anonymous) {
        token.policyId = policy.policyId;
        found = true;
        break;
      }
    }
    // The break above leaves only the inner loop; this one ends the search, so the first anonymous
    // policy wins.
    if (found) break;
  }
  return binary::makeExtensionObject(AnonymousIdentityToken::kEncodingId, token);
}

// This is the same lookup that makeUserNameToken uses, so both agree on whether the password gets
// encrypted. None has no table row and gives false.
bool UserNamePolicyChoice::encryptsPassword() const { return policyAlgorithms(securityPolicyUri) != nullptr; }

StatusCode chooseUserNamePolicy(const std::vector<EndpointDescription>& endpoints, const ChannelSecurity& channel,
                                UserNamePolicyChoice& choice) {
  // Starting from an empty choice keeps a result of an earlier call from surviving a failure.
  choice = UserNamePolicyChoice{};
  int bestRank = -1;
  bool anyUserName = false;
  for (const EndpointDescription* ep : matchingEndpoints(endpoints, channel)) {
    for (const auto& policy : ep->userIdentityTokens) {
      if (policy.tokenType != UserTokenType::UserName) continue;
      anyUserName = true;
      // A token policy without a URI of its own inherits the channel's policy.
      const std::string effective = policy.securityPolicyUri.empty() ? channel.policyUri() : policy.securityPolicyUri;
      const int rank = protectionRank(effective, channel);
      // Rank -1 is skipped and ties keep the earlier policy: of ranks 4, 0 and 0, the second entry
      // is chosen.
      if (rank >= 0 && (bestRank < 0 || rank < bestRank)) {
        bestRank = rank;
        choice = UserNamePolicyChoice{ep, &policy, effective};
      }
    }
  }
  // The two errors differ on purpose: here the server offers no user name login at all, while
  // below it offers one, but none that would protect the password.
  if (!anyUserName) return status::BadIdentityTokenInvalid;
  if (!choice.policy) return status::BadSecurityModeInsufficient;
  return status::Good;
}

const EndpointDescription* findChosenEndpoint(const std::vector<EndpointDescription>& endpoints,
                                              const UserNamePolicyChoice& choice) {
  if (!choice.endpoint || !choice.policy) return nullptr;
  for (const auto& ep : endpoints) {
    // The comparison is by value, not by pointer, so the choice can be looked up in a list other
    // than the one it came from, for instance one fetched later. An endpoint must agree in policy,
    // mode and user name policyId.
    if (ep.securityPolicyUri != choice.endpoint->securityPolicyUri || ep.securityMode != choice.endpoint->securityMode)
      continue;
    for (const auto& policy : ep.userIdentityTokens)
      if (policy.tokenType == UserTokenType::UserName && policy.policyId == choice.policy->policyId) return &ep;
  }
  return nullptr;
}

StatusCode passwordCertificate(const std::string& sessionCertificate, const std::string& endpointCertificate,
                               Certificate& certificate, std::string& problem) {
  if (sessionCertificate.empty() && endpointCertificate.empty()) {
    problem = "The server gave no certificate to encrypt the password with";
    return status::BadCertificateInvalid;
  }
  Certificate fromSession, fromEndpoint;
  // A certificate that is present must be readable; a good one from the other source does not make
  // up for it.
  if ((!sessionCertificate.empty() && fromSession.parse(sessionCertificate).isBad()) ||
      (!endpointCertificate.empty() && fromEndpoint.parse(endpointCertificate).isBad())) {
    problem = "The server certificate for the password cannot be read";
    return status::BadCertificateInvalid;
  }
  // With two different certificates the password might be encrypted for a key that is not the
  // server's, so the login stops and both thumbprints are reported.
  if (fromSession.valid() && fromEndpoint.valid() && fromSession.der() != fromEndpoint.der()) {
    problem = "The session's server certificate is not the endpoint's (session " + fromSession.thumbprintHex() +
              ", endpoint " + fromEndpoint.thumbprintHex() + ")";
    return status::BadCertificateInvalid;
  }
  // By now at least one was given and parsed, and if both were, they are identical.
  certificate = fromSession.valid() ? fromSession : fromEndpoint;
  return status::Good;
}

StatusCode makeUserNameToken(const UserNamePolicyChoice& choice, const Certificate& serverCertificate,
                             const std::string& serverNonce, const std::string& userName, const std::string& password,
                             ExtensionObject& token) {
  if (!choice.policy) return status::BadIdentityTokenInvalid;
  UserNameIdentityToken t;
  t.policyId = choice.policy->policyId;
  t.userName = userName;
  const PolicyAlgorithms* algorithms = policyAlgorithms(choice.securityPolicyUri);
  // No table row means that the password goes into the token unencrypted. chooseUserNamePolicy
  // lets this through only for a SignAndEncrypt channel, so the choice must come from there and be
  // used with the same channel.
  if (!algorithms) {
    t.password.data = password;  // inside a SignAndEncrypt channel
  } else {
    const crypto::RsaKey key = serverCertificate.valid() ? serverCertificate.publicKey() : crypto::RsaKey{};
    // length (password + nonce), password, server nonce
    std::string secret;
    binary::Writer w(secret);
    // The length leaves out its own four bytes: a password of 8 bytes and a nonce of 32 give 40,
    // and a secret of 44 bytes. The writer appends to secret, so it has to run before the two
    // additions below.
    w.u32(static_cast<uint32_t>(password.size() + serverNonce.size()));
    secret += password;
    secret += serverNonce;
    if (!key.valid() || !key.encrypt(algorithms->asymmetricEncryption, secret, t.password.data))
      return status::BadCertificateInvalid;
    t.encryptionAlgorithm = algorithms->asymmetricEncryptionUri;
  }
  // The token is assigned last, so it is untouched when an earlier step fails.
  token = binary::makeExtensionObject(UserNameIdentityToken::kEncodingId, t);
  return status::Good;
}

}  // namespace qiro::opcua
