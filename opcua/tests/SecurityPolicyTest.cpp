// Security policy names and the endpoint-selection rule.

#include <gtest/gtest.h>

#include "opcua/SecurityPolicy.h"

namespace qiro::opcua {
namespace {

// Sets the four fields that the selection tests vary and leaves the rest at their defaults.
EndpointDescription endpoint(const char* url, MessageSecurityMode mode, const char* policy, uint8_t level) {
  EndpointDescription ep;
  ep.endpointUrl = url;
  ep.securityMode = mode;
  ep.securityPolicyUri = policy;
  ep.securityLevel = level;
  return ep;
}

TEST(SecurityPolicyNames, StandardUrisIgnoringCase) {
  EXPECT_STREQ(securityPolicyName(kSecurityPolicyNone), "None");
  // Scheme and policy name differ in case from the standard URI, yet the result has the standard
  // spelling.
  EXPECT_STREQ(securityPolicyName("HTTP://opcfoundation.org/UA/SecurityPolicy#basic256sha256"), "Basic256Sha256");
  EXPECT_STREQ(securityPolicyName(kSecurityPolicyAes128Sha256RsaOaep), "Aes128_Sha256_RsaOaep");
  EXPECT_STREQ(securityPolicyName("http://example.com/policy"), "");
}

TEST(EndpointSelection, PicksByRequestedSecurity) {
  using M = MessageSecurityMode;
  // The expected values below are positions in this list. Position 0 has the highest level, 200,
  // but uses https; position 5 has level 90 but a policy that the list of supported ones below
  // leaves out.
  const std::vector<EndpointDescription> endpoints = {
      endpoint("https://h:443", M::SignAndEncrypt, kSecurityPolicyBasic256Sha256, 200),
      endpoint("opc.tcp://h:4840", M::Sign, kSecurityPolicyBasic256Sha256, 50),
      endpoint("opc.tcp://h:4840", M::None, kSecurityPolicyNone, 0),
      endpoint("opc.tcp://h:4840", M::SignAndEncrypt, kSecurityPolicyBasic128Rsa15, 10),
      endpoint("opc.tcp://h:4840", M::SignAndEncrypt, kSecurityPolicyBasic256Sha256, 30),
      endpoint("opc.tcp://h:4840", M::SignAndEncrypt, kSecurityPolicyAes256Sha256RsaPss, 90),
      endpoint("opc.tcp://h:4840", M::SignAndEncrypt, kSecurityPolicyBasic256, 30),
  };
  const std::vector<std::string> all = {kSecurityPolicyBasic128Rsa15, kSecurityPolicyBasic256,
                                        kSecurityPolicyBasic256Sha256, kSecurityPolicyAes128Sha256RsaOaep};
  // Without a request for encryption the unsecured endpoint wins despite its level 0.
  EXPECT_EQ(selectEndpoint(endpoints, false, all), 2);
  // SignAndEncrypt first, then the level; the earlier of equal levels; an
  // unsupported policy and another transport never.
  EXPECT_EQ(selectEndpoint(endpoints, true, all), 4);
  // Position 1 has the same policy and level 50 against 30, but Sign loses to SignAndEncrypt
  // whatever the level.
  EXPECT_EQ(selectEndpoint(endpoints, true, {kSecurityPolicyBasic256Sha256}), 4);
  // Sign is accepted when no usable SignAndEncrypt endpoint is left.
  EXPECT_EQ(selectEndpoint({endpoints[0], endpoints[1], endpoints[2]}, true, all), 1);
  // Encryption requested and only an unsecured endpoint: nothing.
  EXPECT_EQ(selectEndpoint({endpoints[2]}, true, all), -1);
  // A secured endpoint is not picked for a client that did not ask for one.
  EXPECT_EQ(selectEndpoint({endpoints[0], endpoints[4]}, false, all), -1);
  EXPECT_EQ(selectEndpoint({}, false, all), -1);
}

}  // namespace
}  // namespace qiro::opcua
