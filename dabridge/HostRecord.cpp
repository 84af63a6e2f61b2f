/*
 * Keeps the account data for one machine and asks that machine's OPC server list which DA 2.0
 * servers it offers. RetrieveServerList drives the work: it builds the authentication structures,
 * activates the list object locally or on the remote host, secures each proxy it receives and
 * walks the enumerator into two parallel lists. Those structures hold raw pointers into the
 * record's strings, so the strings must not change between BuildAuthInfo and Clear. COM failures
 * are logged, not returned, and leave the lists empty or partly filled.
 */
#include "dabridge/HostRecord.h"

#include <algorithm>

#include "common/opcda/OpcDa.h"
#include "platform/com/Enum.h"
#include "platform/com/Memory.h"
#include "platform/com/Security.h"

namespace qiro::opcda {

namespace {

// A misbehaving enumerator that never stops is cut off here.
constexpr size_t kMaxServerListEntries = 10000;

// Proxy security is at least packet integrity: current DCOM refuses lower
// levels for activation, and CONNECT alone does not protect the traffic.
constexpr DWORD kAuthnLevel = RPC_C_AUTHN_LEVEL_PKT_INTEGRITY;

}  // namespace

HostRecord::HostRecord(const BridgeLog& log, int32_t remote, std::u16string host, std::u16string domain,
                       std::u16string user, std::u16string password)
    : log_(log),
      remote_(remote),
      host_(std::move(host)),
      domain_(std::move(domain)),
      user_(std::move(user)),
      password_(std::move(password)) {}

HostRecord::~HostRecord() { Clear(); }

// Compares character for character, so hosts "PLC1" and "plc1" are two different records. The raw
// remote number is compared too: 1 and 2 differ here although remote() is true for both.
bool HostRecord::Matches(int32_t remote, std::u16string_view host, std::u16string_view domain, std::u16string_view user,
                         std::u16string_view password) const {
  return remote_ == remote && host_ == host && domain_ == domain && user_ == user && password_ == password;
}

void HostRecord::BuildAuthInfo() {
  // An empty user name selects the caller's own account; domain and password are then ignored,
  // even when given.
  hasIdentity_ = !user_.empty();
  if (hasIdentity_) {
    // Lengths count UTF-16 units without the terminator: the user "abc" gives 3, not 4 or 6.
    connectIdentity_ = COAUTHIDENTITY{user_.data(),
                                      static_cast<ULONG>(user_.size()),
                                      domain_.data(),
                                      static_cast<ULONG>(domain_.size()),
                                      password_.data(),
                                      static_cast<ULONG>(password_.size()),
                                      SEC_WINNT_AUTH_IDENTITY_UNICODE};
    // Same values in separate storage: activation reaches connectIdentity_ through authInfo_,
    // while SetProxyBlanket passes this copy. Both still point into the same strings.
    blanketIdentity_ = connectIdentity_;
  } else {
    connectIdentity_ = COAUTHIDENTITY{};
    blanketIdentity_ = COAUTHIDENTITY{};
  }
  // serverInfo_ points to authInfo_, which points to connectIdentity_. These are addresses of
  // members, so a record copied or moved byte for byte would refer back to the old object; the
  // deleted copy operations prevent that.
  authInfo_ =
      COAUTHINFO{RPC_C_AUTHN_WINNT,           hasIdentity_ ? RPC_C_AUTHZ_NAME : RPC_C_AUTHZ_NONE, nullptr, kAuthnLevel,
                 RPC_C_IMP_LEVEL_IMPERSONATE, hasIdentity_ ? &connectIdentity_ : nullptr,         0};
  serverInfo_ = COSERVERINFO{0, host_.data(), &authInfo_, 0};
}

void HostRecord::SetProxyBlanket(IUnknown* itf) {
  if (!itf) return;
  // Still false before BuildAuthInfo has run, so an earlier call would use the caller's own
  // account.
  if (!hasIdentity_) {
    SetDefaultProxyBlanket(itf);
    return;
  }
  CoSetProxyBlanket(itf, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NAME, COLE_DEFAULT_PRINCIPAL, kAuthnLevel,
                    RPC_C_IMP_LEVEL_IMPERSONATE, &blanketIdentity_, EOAC_NONE);
}

void SetDefaultProxyBlanket(IUnknown* itf) {
  if (!itf) return;
  // Windows authentication with the caller's own account (no identity).
  CoSetProxyBlanket(itf, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, COLE_DEFAULT_PRINCIPAL, kAuthnLevel,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

void HostRecord::RetrieveServerList() {
  // The password is never logged.
  const std::u16string what = remote()
                                  ? u"connect to remote host: " + host_ + u" domain: " + domain_ + u" user: " + user_
                                  : u"connect to local host: user: " + user_;
  log_.Log(u"Processing " + what);
  try {
    log_.Log(u"Retrieve OPCDA-servers list");
    BuildAuthInfo();
    CLSID listClsid{};
    // The runtime and the server's factory say what they did not find.
    com::ClearErrorDescription();
    // Looks in the registry of this machine, even for a remote host, so the list's ProgID must be
    // registered here as well.
    HRESULT hr = CLSIDFromProgID(kOpcServerListProgId, &listClsid);
    if (FAILED(hr)) {
      log_.LogHr(u"Get CLSID from \"OPC.ServerList\" failed: ", hr, com::TakeErrorDescription());
    } else {
      com::ComPtr<IOPCServerList> list;
      com::ComPtr<IEnumGUID> classes;
      if (remote()) {
        MULTI_QI qi{&IID_IOPCServerList, nullptr, S_OK};
        hr = CoCreateInstanceEx(listClsid, nullptr, CLSCTX_REMOTE_SERVER, &serverInfo_, 1, &qi);
        // Attached before hr is examined, so a pointer that came with an unexpected result is
        // still released when list goes out of scope.
        list.Attach(static_cast<IOPCServerList*>(qi.pItf));
      } else {
        hr = CoCreateInstance(listClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServerList,
                              list.ReleaseAndGetVoidAddressOf());
      }
      if (hr != S_OK || !list) {
        log_.LogHr(remote() ? u"CoCreateInstanceEx for \"IOPCServerList\" failed: "
                            : u"CoCreateInstance for \"IOPCServerList\" failed: ",
                   hr, com::TakeErrorDescription());
      } else {
        SetProxyBlanket(list.Get());
        CATID category{};
        hr = CLSIDFromString(u"{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}", &category);
        if (FAILED(hr)) {
          log_.LogHr(u"Get CLSID for \"OPC Data Access Servers Version 2.0\" failed: ", hr);
        } else {
          // One category the class must implement and zero it may require.
          hr = list->EnumClassesOfCategories(1, &category, 0, nullptr, classes.ReleaseAndGetAddressOf());
          if (hr != S_OK || !classes) {
            log_.LogHr(u"Get \"IEnumCLSID\" from \"IOPCServerList\" failed: ", hr);
          } else {
            // Security settings belong to a single interface proxy; those made on list do not
            // carry over to the enumerator.
            SetProxyBlanket(classes.Get());
            CLSID clsid{};
            ULONG fetched = 0;
            size_t seen = 0;
            while (classes->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
              // Counts skipped entries too. Entry 10000 is still processed; entry 10001 raises
              // seen above the limit and ends the loop.
              if (++seen > kMaxServerListEntries) {
                log_.Log(u"Server list enumeration stopped after 10000 entries");
                break;
              }
              LPOLESTR progId = nullptr;
              LPOLESTR userType = nullptr;
              // A server that answers S_OK without a ProgID is skipped.
              if (list->GetClassDetails(clsid, &progId, &userType) == S_OK && progId) {
                // Both lists grow together, so index i names the same server in each.
                // ServerConnection::Connect relies on this to turn a ProgID into its class.
                progIds_.emplace_back(progId);
                clsids_.push_back(clsid);
                log_.Log(u"Find OPCDA-server: " + progIds_.back());
              }
              // The caller owns both strings, also for a skipped entry; CoTaskMemFree accepts
              // null.
              CoTaskMemFree(progId);
              CoTaskMemFree(userType);
            }
          }
        }
      }
    }
  } catch (const com::ComError& e) {
    // Servers found before the error stay in the lists.
    log_.LogComError(e);
  }
  log_.Log(u"Complete processing " + what);
}

void HostRecord::Clear() {
  std::fill(password_.begin(), password_.end(), u'\0');
  // The identity structures point into the strings.
  connectIdentity_ = COAUTHIDENTITY{};
  blanketIdentity_ = COAUTHIDENTITY{};
  authInfo_ = COAUTHINFO{};
  serverInfo_ = COSERVERINFO{};
  progIds_.clear();
  clsids_.clear();
  password_.clear();
  user_.clear();
  domain_.clear();
  host_.clear();
}

}  // namespace qiro::opcda
