// Call security: CoSetProxyBlanket and its constants. The runtime records the
// blanket set on each interface so tests can check what a client asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/Activation.h"

inline constexpr DWORD RPC_C_AUTHN_NONE = 0;
inline constexpr DWORD RPC_C_AUTHN_WINNT = 10;
inline constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
inline constexpr DWORD RPC_C_AUTHZ_NONE = 0;
inline constexpr DWORD RPC_C_AUTHZ_NAME = 1;
inline constexpr DWORD RPC_C_AUTHZ_DEFAULT = 0xFFFFFFFF;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
inline constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
inline constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
inline constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr DWORD RPC_C_IMP_LEVEL_DELEGATE = 4;
inline constexpr ULONG SEC_WINNT_AUTH_IDENTITY_ANSI = 1;
inline constexpr ULONG SEC_WINNT_AUTH_IDENTITY_UNICODE = 2;
inline constexpr DWORD EOAC_NONE = 0;
inline const LPOLESTR COLE_DEFAULT_PRINCIPAL = reinterpret_cast<LPOLESTR>(intptr_t(-1));
inline void* const COLE_DEFAULT_AUTHINFO = reinterpret_cast<void*>(intptr_t(-1));

// `authInfo` is a COAUTHIDENTITY*, null, or COLE_DEFAULT_AUTHINFO.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincipal, DWORD authnLevel,
                          DWORD impersonationLevel, void* authInfo, DWORD capabilities);

namespace qiro::com {

// What one CoSetProxyBlanket call asked for. The password itself is not kept.
struct RecordedBlanket {
  IUnknown* proxy = nullptr;
  DWORD authnSvc = 0;
  DWORD authzSvc = 0;
  bool defaultPrincipal = false;
  std::u16string serverPrincipal;
  DWORD authnLevel = 0;
  DWORD impersonationLevel = 0;
  bool hasIdentity = false;
  std::u16string user;
  std::u16string domain;
  bool hasPassword = false;
  ULONG identityFlags = 0;
  DWORD capabilities = 0;
};

// The last blanket set on `proxy` (compared by interface pointer).
std::optional<RecordedBlanket> GetRecordedBlanket(IUnknown* proxy);
std::vector<RecordedBlanket> RecordedBlankets();
void ClearRecordedBlankets();

}  // namespace qiro::com
