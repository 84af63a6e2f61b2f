#pragma once
// Security policy URIs and the rule that picks the endpoint to connect to.

#include <string>
#include <string_view>
#include <vector>

#include "opcua/Messages.h"

namespace qiro::opcua {

inline constexpr const char* kSecurityPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
inline constexpr const char* kSecurityPolicyBasic128Rsa15 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";
inline constexpr const char* kSecurityPolicyBasic256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";
inline constexpr const char* kSecurityPolicyBasic256Sha256 =
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
inline constexpr const char* kSecurityPolicyAes128Sha256RsaOaep =
    "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";
inline constexpr const char* kSecurityPolicyAes256Sha256RsaPss =
    "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";

// The URIs of the encrypting policies this library implements, strongest first.
std::vector<std::string> supportedSecurityPolicies();

// The short name ("None", "Basic256Sha256" ...) of a standard policy URI,
// compared ignoring case; "" for any other URI.
const char* securityPolicyName(std::string_view uri);

// The endpoint to connect to, as an index into `endpoints`, or -1 when none
// fits. Only opc.tcp endpoints count. Without encryption: the first endpoint
// with mode None and policy None. With encryption: only Sign and
// SignAndEncrypt endpoints whose policy is in `supportedPolicies` (never an
// unsecured one); SignAndEncrypt before Sign, then the highest security
// level, then the order the server listed them in.
int selectEndpoint(const std::vector<EndpointDescription>& endpoints, bool encrypt,
                   const std::vector<std::string>& supportedPolicies);

}  // namespace qiro::opcua
