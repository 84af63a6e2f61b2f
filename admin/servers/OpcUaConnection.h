// What every OPC UA client of the administrator shares, without a window:
// the connection values of a server, the trust list, the connect, and the
// nodes the node browser hands back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "opcua/Client.h"

namespace qiro::admin {

// A node chosen in the node browser, with the folder path above it.
struct UATagChoice {
  std::u16string Folder;  // "Objects\Plant\"
  opcua::ReferenceDescription Reference;
};

// The PKI folder of the server certificates' trust list: the service's,
// "pki" in the common data folder (read from its trusted, issuers and crl).
std::string OpcUaTrustFolder();

// What an administrator OPC UA client connects with: the connection values
// of an OPCUAServer element.
struct OpcUaConnection {
  std::u16string serverUrl;
  int32_t authentication = 0;
  std::u16string userName;
  std::u16string password;
  int32_t encrypt = 0;
  std::u16string certificate;  // file paths
  std::u16string privateKey;
};
// With `encrypt`, sets `client` up to use only Sign or SignAndEncrypt
// endpoints whose certificate is in the trust list; Good without it.
opcua::StatusCode SetUpOpcUaEncryption(opcua::Client& client, const OpcUaConnection& connection);
// Opens the session at the server URL, anonymous or with the user name and
// password (sent only encrypted: the client refuses otherwise).
opcua::StatusCode OpenOpcUaSession(opcua::Client& client, const OpcUaConnection& connection);
// A client with the administrator's logger, set up and connected by the two
// above under a wait cursor. Null when that fails (`status` says why).
std::unique_ptr<opcua::Client> ConnectOpcUaClient(const OpcUaConnection& connection,
                                                  opcua::StatusCode* status = nullptr);
// Whether a connect failed because the password would have travelled in
// clear text, so it was not sent (trying again changes nothing).
bool PasswordHeldBack(opcua::StatusCode status);
// The box of a failed connect: string 2079 with the URL, and when the
// password was held back, why.
std::u16string CannotConnectText(std::u16string_view serverUrl, opcua::StatusCode status);

}  // namespace qiro::admin
