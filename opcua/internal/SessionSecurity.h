#pragma once
// Session-level security: the signatures of CreateSession/ActivateSession
// that prove both sides hold their certificates' keys, and the user identity
// tokens (anonymous, user name with the password encrypted as the token
// policy, or else the channel, asks).

#include <string>
#include <vector>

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

// The user-name token. Of the endpoints' user-name token policies (those with
// the channel's policy and mode first) it takes the one whose password
// protection is strongest: the token policy's own security policy, or the
// channel's when the token policy names none; a password travels unencrypted
// only inside a SignAndEncrypt channel whose token policy says None.
// BadSecurityModeInsufficient when no policy protects the password,
// BadIdentityTokenInvalid when the server offers no user-name login,
// BadCertificateInvalid when the server certificate cannot be used.
// `policyUsed` gets the security policy that protects the password.
StatusCode makeUserNameToken(const std::vector<EndpointDescription>& endpoints, const ChannelSecurity& channel,
                             const std::string& serverCertificate, const std::string& serverNonce,
                             const std::string& userName, const std::string& password, ExtensionObject& token,
                             std::string* policyUsed = nullptr);

}  // namespace qiro::opcua
