// One machine with OPC DA servers and the DCOM credentials to reach it; the
// OPC DA 2.0 servers its "OPC.ServerList" enumerated.
#pragma once

#include <string>
#include <vector>

#include "dabridge/BridgeLog.h"
#include "platform/com/Activation.h"
#include "platform/com/Guid.h"

namespace qiro::opcda {

class HostRecord {
 public:
  HostRecord(const BridgeLog& log, int32_t remote, std::u16string host, std::u16string domain, std::u16string user,
             std::u16string password);
  ~HostRecord();
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;

  bool Matches(int32_t remote, std::u16string_view host, std::u16string_view domain, std::u16string_view user,
               std::u16string_view password) const;

  // Enumerates the host's OPC DA 2.0 servers into the ProgID and class lists.
  void RetrieveServerList();
  // Sets the proxy security of an interface obtained through this host.
  void SetProxyBlanket(IUnknown* itf);
  // Empties the lists and strings; the password is wiped first.
  void Clear();

  bool remote() const { return remote_ != 0; }
  COSERVERINFO* serverInfo() { return &serverInfo_; }
  const std::vector<std::u16string>& progIds() const { return progIds_; }
  const std::vector<CLSID>& clsids() const { return clsids_; }

 private:
  void BuildAuthInfo();

  const BridgeLog& log_;
  int32_t remote_;
  std::u16string host_;
  std::u16string domain_;
  std::u16string user_;
  std::u16string password_;
  std::vector<std::u16string> progIds_;
  std::vector<CLSID> clsids_;
  bool hasIdentity_ = false;
  COAUTHIDENTITY connectIdentity_{};
  COAUTHINFO authInfo_{};
  COSERVERINFO serverInfo_{};
  COAUTHIDENTITY blanketIdentity_{};
};

// Sets the proxy security of `itf` for a connection without a host record
// (the caller's own account).
void SetDefaultProxyBlanket(IUnknown* itf);

}  // namespace qiro::opcda
