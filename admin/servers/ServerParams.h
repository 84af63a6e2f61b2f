// The connection values of a new server as the add-server dialog's pages
// collect them; the main frame writes them into the server's element.
#pragma once

#include <cstdint>

#include "platform/mfc/CString.h"

namespace qiro::admin {

// The kinds of server, also the tab indexes of the add-server dialog.
enum ServerKind : int32_t { kServerKindOpcDa = 0, kServerKindOpcUa = 1, kServerKindRest = 2 };

struct OPCServerParams {
  int32_t Remote = 0;              // OPC DA: 1 remote host, 0 this machine
  int32_t Authentication = 0;      // the account fields are to be used
  int32_t AuthenticationCert = 0;  // OPC UA: certificate authentication chosen
  mfc::CString Host;               // OPC DA: remote machine name
  mfc::CString Domain;
  mfc::CString UserName;
  mfc::CString Password;
  mfc::CString ProgID;       // OPC DA: the ProgID; OPC UA and REST: the server URL
  int32_t Encrypt = 0;       // OPC UA
  mfc::CString Certificate;  // OPC UA: certificate file
  mfc::CString PrivateKey;   // OPC UA: private key file
  mfc::CString RESTAPI;      // REST: the page's interface value
  int32_t OPCDADEVICE = 0;   // OPC DA: 0 "CACHE", 1 "DEVICE"

  // The OPC UA and REST name of the identity field.
  mfc::CString& ServerUrl() { return ProgID; }
  const mfc::CString& ServerUrl() const { return ProgID; }

  bool operator==(const OPCServerParams&) const = default;
};

}  // namespace qiro::admin
