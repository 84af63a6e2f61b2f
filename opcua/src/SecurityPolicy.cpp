#include "opcua/SecurityPolicy.h"

#include <algorithm>

namespace qiro::opcua {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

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
    return "";
}

int selectEndpoint(const std::vector<EndpointDescription>& endpoints, bool encrypt,
                   const std::vector<std::string>& supportedPolicies) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(endpoints.size()); ++i) {
        const EndpointDescription& ep = endpoints[i];
        if (!isOpcTcp(ep.endpointUrl)) continue;
        if (!encrypt) {
            if (ep.securityMode == MessageSecurityMode::None && ep.securityPolicyUri == kSecurityPolicyNone) return i;
            continue;
        }
        if (ep.securityMode != MessageSecurityMode::Sign && ep.securityMode != MessageSecurityMode::SignAndEncrypt)
            continue;
        if (std::find(supportedPolicies.begin(), supportedPolicies.end(), ep.securityPolicyUri) ==
            supportedPolicies.end())
            continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const EndpointDescription& b = endpoints[best];
        const bool encrypts = ep.securityMode == MessageSecurityMode::SignAndEncrypt;
        const bool bestEncrypts = b.securityMode == MessageSecurityMode::SignAndEncrypt;
        if (encrypts != bestEncrypts) {
            if (encrypts) best = i;
        } else if (ep.securityLevel > b.securityLevel) {
            best = i;
        }
    }
    return best;
}

}  // namespace qiro::opcua
