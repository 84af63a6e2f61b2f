/*
 * Holds the table of security policies the client can use and picks the server endpoint to connect
 * to. policyAlgorithms finds the row for a policy URI, supportedSecurityPolicies lists the URIs of
 * the same rows in table order, and selectEndpoint filters a server's endpoints by such a list.
 * securityPolicyName reads a separate, wider table that also knows None. Both tables are constant,
 * so the functions can be called in any order.
 */
#include "opcua/SecurityPolicy.h"

#include <algorithm>

#include "opcua/internal/PolicyAlgorithms.h"

namespace qiro::opcua {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal gets no end for b and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// A URL shorter than ten characters gives a shorter view, which then fails the size comparison
// instead of throwing.
bool isOpcTcp(const std::string& url) { return equalsNoCase(std::string_view(url).substr(0, 10), "opc.tcp://"); }

}  // namespace

const char* securityPolicyName(std::string_view uri) {
  static const struct {
    const char* uri;
    const char* name;
  } known[] = {
      {kSecurityPolicyNone, "None"},
      {kSecurityPolicyBasic128Rsa15, "Basic128Rsa15"},
      {kSecurityPolicyBasic256, "Basic256"},
      {kSecurityPolicyBasic256Sha256, "Basic256Sha256"},
      {kSecurityPolicyAes128Sha256RsaOaep, "Aes128_Sha256_RsaOaep"},
      {kSecurityPolicyAes256Sha256RsaPss, "Aes256_Sha256_RsaPss"},
  };
  for (const auto& k : known)
    if (equalsNoCase(uri, k.uri)) return k.name;
  // Callers get an empty string for an unknown URI, not null, so the result can be printed without
  // a check.
  return "";
}

namespace {
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char* kRsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
constexpr const char* kRsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
using crypto::Hash;
using crypto::RsaPadding;

// Row order is also a ranking: supportedSecurityPolicies keeps it and protectionRank takes a lower
// index as stronger, so a new policy belongs at its place by strength. None has no row, and code
// elsewhere reads a null lookup as "no encryption".
const PolicyAlgorithms kPolicies[] = {
    {kSecurityPolicyBasic256Sha256, Hash::Sha256, 32, 32, 32, Hash::Sha256, RsaPadding::OaepSha1, kRsaOaep,
     Hash::Sha256, kRsaSha256, 2048, 4096},
    {kSecurityPolicyAes128Sha256RsaOaep, Hash::Sha256, 32, 16, 32, Hash::Sha256, RsaPadding::OaepSha1, kRsaOaep,
     Hash::Sha256, kRsaSha256, 2048, 4096},
    {kSecurityPolicyBasic256, Hash::Sha1, 24, 32, 32, Hash::Sha1, RsaPadding::OaepSha1, kRsaOaep, Hash::Sha1, kRsaSha1,
     1024, 2048},
    {kSecurityPolicyBasic128Rsa15, Hash::Sha1, 16, 16, 16, Hash::Sha1, RsaPadding::Pkcs1v15, kRsa15, Hash::Sha1,
     kRsaSha1, 1024, 2048},
};
}  // namespace

const PolicyAlgorithms* policyAlgorithms(std::string_view uri) {
  // The match is exact, case included, unlike securityPolicyName. The returned pointer refers to
  // the static table, so it stays valid and must not be freed.
  for (const auto& p : kPolicies)
    if (uri == p.uri) return &p;
  return nullptr;
}

std::vector<std::string> supportedSecurityPolicies() {
  std::vector<std::string> out;
  for (const auto& p : kPolicies) out.push_back(p.uri);
  return out;
}

int selectEndpoint(const std::vector<EndpointDescription>& endpoints, bool encrypt,
                   const std::vector<std::string>& supportedPolicies) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(endpoints.size()); ++i) {
    const EndpointDescription& ep = endpoints[i];
    if (!isOpcTcp(ep.endpointUrl)) continue;
    if (!encrypt) {
      // Without encryption the first endpoint with None as both mode and policy wins at once;
      // security levels are not compared.
      if (ep.securityMode == MessageSecurityMode::None && ep.securityPolicyUri == kSecurityPolicyNone) return i;
      continue;
    }
    if (ep.securityMode != MessageSecurityMode::Sign && ep.securityMode != MessageSecurityMode::SignAndEncrypt)
      continue;
    if (std::find(supportedPolicies.begin(), supportedPolicies.end(), ep.securityPolicyUri) == supportedPolicies.end())
      continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const EndpointDescription& b = endpoints[best];
    const bool encrypts = ep.securityMode == MessageSecurityMode::SignAndEncrypt;
    const bool bestEncrypts = b.securityMode == MessageSecurityMode::SignAndEncrypt;
    // The mode outranks the server's level: a SignAndEncrypt endpoint of level 1 replaces a Sign
    // endpoint of level 50, and a later Sign endpoint cannot win it back.
    if (encrypts != bestEncrypts) {
      if (encrypts) best = i;
    } else if (ep.securityLevel > b.securityLevel) {
      // Only a strictly higher level replaces the best one, so the earlier of two equal endpoints
      // stays.
      best = i;
    }
  }
  return best;
}

}  // namespace qiro::opcua
