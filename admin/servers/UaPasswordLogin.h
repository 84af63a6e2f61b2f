// Whether the administrator's and the service's OPC UA clients can log in
// with a user name and password to a server, judged from its endpoints, when
// they connect without credential encryption (a channel of policy None):
// the password then travels only encrypted by a user-name token policy of
// its own security policy; the clients never send it in clear text.
#pragma once

#include <vector>

#include "opcua/Messages.h"

namespace qiro::admin {

enum class UnencryptedPasswordLogin {
  Protected,    // a token policy encrypts the password
  Unprotected,  // the server would take it only in clear text: not sent
  NotOffered,   // the server offers no user-name login
};

// Of the endpoints without security (all of them when there is none), as
// the clients choose the token policy.
UnencryptedPasswordLogin JudgeUnencryptedPasswordLogin(const std::vector<opcua::EndpointDescription>& endpoints);

}  // namespace qiro::admin
