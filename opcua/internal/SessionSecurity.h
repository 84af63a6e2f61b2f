#pragma once
// Session-level security: the signatures of CreateSession/ActivateSession
// that prove both sides hold their certificates' keys, and the user identity
// tokens (anonymous, user name with the password encrypted as the token
// policy, or else the channel, asks).

#include <string>
#include <vector>

#include "opcua/Certificate.h"
#include "opcua/Messages.h"
#include "opcua/StatusCode.h"
#include "opcua/Types.h"
#include "opcua/internal/ChannelSecurity.h"

namespace qiro::opcua {

// The server's signature over our certificate and nonce: Good, or
// BadApplicationSignatureInvalid. Always Good on policy None.
StatusCode verifyServerSignature(const ChannelSecurity& channel, const SignatureData& signature,
                                 const std::string& clientCertificate, const std::string& clientNonce);
// Our signature over the server's certificate and nonce (empty on None).
SignatureData makeClientSignature(const ChannelSecurity& channel, const std::string& serverCertificate,
                                  const std::string& serverNonce);

// The anonymous token with the policy id the endpoints give it (those with
// the channel's policy and mode first).
ExtensionObject makeAnonymousToken(const std::vector<EndpointDescription>& endpoints, const ChannelSecurity& channel);

// The user-name token policy a login uses and the endpoint that offers it
// (pointers into the endpoints it was chosen from).
struct UserNamePolicyChoice {
  const EndpointDescription* endpoint = nullptr;
  const UserTokenPolicy* policy = nullptr;
  std::string securityPolicyUri;  // the policy that protects the password
  // False when the password travels in clear inside a SignAndEncrypt channel.
  bool encryptsPassword() const;
};

// Of the endpoints' user-name token policies (those with the channel's policy
// and mode first) the one whose password protection is strongest: the token
// policy's own security policy, or the channel's when the token policy names
// none; a password travels unencrypted only inside a SignAndEncrypt channel
// whose token policy says None. BadSecurityModeInsufficient when no policy
// protects the password, BadIdentityTokenInvalid when the server offers no
// user-name login.
StatusCode chooseUserNamePolicy(const std::vector<EndpointDescription>& endpoints, const ChannelSecurity& channel,
                                UserNamePolicyChoice& choice);

// The endpoint of `endpoints` that is the chosen one (same security policy
// and mode, offering the same token policy id), nullptr when none is.
const EndpointDescription* findChosenEndpoint(const std::vector<EndpointDescription>& endpoints,
                                              const UserNamePolicyChoice& choice);

// The server certificate that encrypts the password: the session answer's,
// or the endpoint's when the answer has none (servers leave it out on an
// unsecured channel). When both are given they must be the same certificate
// (a chain counts by its first one). BadCertificateInvalid with the reason in
// `problem` on a mismatch, or when neither is given or readable.
StatusCode passwordCertificate(const std::string& sessionCertificate, const std::string& endpointCertificate,
                               Certificate& certificate, std::string& problem);

// The user-name token of the chosen policy: the password encrypted with the
// server certificate (length, password, server nonce), or in clear inside a
// SignAndEncrypt channel. BadCertificateInvalid when the certificate's key
// cannot encrypt it.
StatusCode makeUserNameToken(const UserNamePolicyChoice& choice, const Certificate& serverCertificate,
                             const std::string& serverNonce, const std::string& userName, const std::string& password,
                             ExtensionObject& token);

}  // namespace qiro::opcua
