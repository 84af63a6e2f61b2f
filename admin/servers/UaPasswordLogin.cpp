/*
 * Judges from a server's endpoints whether a user-name login without credential encryption would
 * still have its password protected by the token's own policy.
 */
#include "admin/servers/UaPasswordLogin.h"

#include <algorithm>

#include "opcua/SecurityPolicy.h"

namespace qiro::admin {

namespace {

bool WithoutSecurity(const opcua::EndpointDescription& endpoint) {
  return endpoint.securityMode == opcua::MessageSecurityMode::None &&
         endpoint.securityPolicyUri == opcua::kSecurityPolicyNone;
}

}  // namespace

// One UserName policy with a supported security policy is enough for Protected; an empty list
// gives NotOffered.
UnencryptedPasswordLogin JudgeUnencryptedPasswordLogin(const std::vector<opcua::EndpointDescription>& endpoints) {
  const bool anyWithout = std::any_of(endpoints.begin(), endpoints.end(), WithoutSecurity);
  const std::vector<std::string> encrypting = opcua::supportedSecurityPolicies();
  bool offered = false;
  for (const opcua::EndpointDescription& endpoint : endpoints) {
    // If an endpoint without security exists, only such endpoints count: with one None and one
    // encrypted endpoint, the encrypted one is skipped. Otherwise all are examined.
    if (anyWithout && !WithoutSecurity(endpoint)) continue;
    for (const opcua::UserTokenPolicy& policy : endpoint.userIdentityTokens) {
      if (policy.tokenType != opcua::UserTokenType::UserName) continue;
      offered = true;
      if (std::find(encrypting.begin(), encrypting.end(), policy.securityPolicyUri) != encrypting.end())
        return UnencryptedPasswordLogin::Protected;
    }
  }
  return offered ? UnencryptedPasswordLogin::Unprotected : UnencryptedPasswordLogin::NotOffered;
}

}  // namespace qiro::admin
