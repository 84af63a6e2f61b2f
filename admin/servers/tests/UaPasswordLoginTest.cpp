// Whether a password could be sent to a server without credential
// encryption, judged from its endpoints as the clients choose.
#include <gtest/gtest.h>

#include "admin/servers/UaPasswordLogin.h"
#include "opcua/SecurityPolicy.h"

namespace qiro::admin {
namespace {

using opcua::EndpointDescription;
using opcua::MessageSecurityMode;
using opcua::UserTokenPolicy;
using opcua::UserTokenType;

// Feeds hand-made endpoint lists to JudgeUnencryptedPasswordLogin and compares its three possible
// verdicts. Endpoint() builds one description from a security mode, a policy and a list of token
// type and token policy pairs, keeping their order. No connection is made, so the fixed address
// plays no part in the expected verdicts. The table then varies the token policies, the mix of
// endpoints with and without security, and lists that offer no password login.
EndpointDescription Endpoint(MessageSecurityMode mode, const char* policy,
                             std::vector<std::pair<UserTokenType, const char*>> tokens) {
  EndpointDescription e;
  e.endpointUrl = "opc.tcp://127.0.0.1:4840";
  e.securityMode = mode;
  e.securityPolicyUri = policy;
  for (const auto& [type, tokenPolicy] : tokens) {
    UserTokenPolicy p;
    p.tokenType = type;
    p.securityPolicyUri = tokenPolicy;
    e.userIdentityTokens.push_back(p);
  }
  return e;
}

TEST(UaPasswordLogin, JudgedByTheTokenPoliciesOfTheEndpointsWithoutSecurity) {
  const auto None = MessageSecurityMode::None;
  const auto Encrypt = MessageSecurityMode::SignAndEncrypt;
  const char* none = opcua::kSecurityPolicyNone;
  const char* sha256 = opcua::kSecurityPolicyBasic256Sha256;
  // Pair deduction turns the literal into const char*, so this value fits the helper's token list
  // as it stands.
  const auto anonymous = std::pair{UserTokenType::Anonymous, ""};
  struct Case {
    const char* what;
    std::vector<EndpointDescription> endpoints;
    UnencryptedPasswordLogin expected;
  };
  // Protection needs a token policy that is known to encrypt: empty, None and unknown ones all
  // count as unprotected. In the case with two endpoints the secure one is passed over, so its
  // encrypting token does not help. An empty list and one with anonymous tokens only both give
  // NotOffered.
  const Case cases[] = {
      {"token policy encrypts",
       {Endpoint(None, none, {anonymous, {UserTokenType::UserName, sha256}})},
       UnencryptedPasswordLogin::Protected},
      {"token policy names none",
       {Endpoint(None, none, {{UserTokenType::UserName, ""}})},
       UnencryptedPasswordLogin::Unprotected},
      {"token policy None",
       {Endpoint(None, none, {{UserTokenType::UserName, none}})},
       UnencryptedPasswordLogin::Unprotected},
      {"an unknown policy protects nothing",
       {Endpoint(None, none, {{UserTokenType::UserName, "urn:x"}})},
       UnencryptedPasswordLogin::Unprotected},
      // Only the endpoint without security counts when there is one.
      {"encrypting token only on a secure endpoint",
       {Endpoint(None, none, {{UserTokenType::UserName, ""}}),
        Endpoint(Encrypt, sha256, {{UserTokenType::UserName, sha256}})},
       UnencryptedPasswordLogin::Unprotected},
      {"no endpoint without security: all count",
       {Endpoint(Encrypt, sha256, {{UserTokenType::UserName, sha256}})},
       UnencryptedPasswordLogin::Protected},
      {"anonymous only", {Endpoint(None, none, {anonymous})}, UnencryptedPasswordLogin::NotOffered},
      {"no endpoints", {}, UnencryptedPasswordLogin::NotOffered},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeUnencryptedPasswordLogin(c.endpoints), c.expected) << c.what;
}

}  // namespace
}  // namespace qiro::admin
