/*
 * Maps two protocol enums to fixed strings that callers need not free.
 */
#include "opcua/Messages.h"

namespace qiro::opcua {

const char* applicationTypeName(ApplicationType type) {
  switch (type) {
    case ApplicationType::Server: return "SERVER";
    case ApplicationType::Client: return "CLIENT";
    case ApplicationType::ClientAndServer: return "CLIENTANDSERVER";
    case ApplicationType::DiscoveryServer: return "DISCOVERYSERVER";
  }
  // Reached for values outside the enum; leaving out a default lets compilers warn about an
  // unhandled enumerator.
  return "";
}

const char* messageSecurityModeName(MessageSecurityMode mode) {
  switch (mode) {
    case MessageSecurityMode::None: return "None";
    case MessageSecurityMode::Sign: return "Sign";
    case MessageSecurityMode::SignAndEncrypt: return "SignAndEncrypt";
    // Also catches numbers that match no enumerator.
    default: return "Invalid";
  }
}

}  // namespace qiro::opcua
