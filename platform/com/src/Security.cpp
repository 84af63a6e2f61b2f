/*
 * Keeps a process-wide list of the settings passed to CoSetProxyBlanket, which records them and
 * applies nothing to the proxy. The query functions hand out copies made under the same mutex, so
 * callers never hold references into the list. Entries stay in call order until the list is
 * cleared.
 */
#include "platform/com/Security.h"

#include <mutex>

namespace qiro::com {
namespace {

struct BlanketLog {
  std::mutex mutex;
  std::vector<RecordedBlanket> entries;
};

// The static is built on first use, and the language makes that thread-safe.
BlanketLog& Log() {
  static BlanketLog log;
  return log;
}

std::u16string Copy(const OLECHAR* s, ULONG length) { return s ? std::u16string(s, length) : std::u16string(); }

}  // namespace

std::optional<RecordedBlanket> GetRecordedBlanket(IUnknown* proxy) {
  std::lock_guard lock(Log().mutex);
  // Searches from the newest entry, so the last settings recorded for a proxy win.
  for (auto it = Log().entries.rbegin(); it != Log().entries.rend(); ++it)
    if (it->proxy == proxy) return *it;
  return std::nullopt;
}

std::vector<RecordedBlanket> RecordedBlankets() {
  std::lock_guard lock(Log().mutex);
  return Log().entries;
}

void ClearRecordedBlankets() {
  std::lock_guard lock(Log().mutex);
  Log().entries.clear();
}

}  // namespace qiro::com

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincipal, DWORD authnLevel,
                          DWORD impersonationLevel, void* authInfo, DWORD capabilities) {
  if (!proxy) return E_INVALIDARG;
  qiro::com::RecordedBlanket b;
  b.proxy = proxy;
  b.authnSvc = authnSvc;
  b.authzSvc = authzSvc;
  // The default principal is a marker value, not a string, and must not be read as text.
  b.defaultPrincipal = serverPrincipal == COLE_DEFAULT_PRINCIPAL;
  if (serverPrincipal && !b.defaultPrincipal) b.serverPrincipal = serverPrincipal;
  b.authnLevel = authnLevel;
  b.impersonationLevel = impersonationLevel;
  b.capabilities = capabilities;
  if (authInfo && authInfo != COLE_DEFAULT_AUTHINFO) {
    const auto* identity = static_cast<const COAUTHIDENTITY*>(authInfo);
    b.hasIdentity = true;
    b.user = qiro::com::Copy(identity->User, identity->UserLength);
    b.domain = qiro::com::Copy(identity->Domain, identity->DomainLength);
    // Only the presence of a password is noted; its text is not copied.
    b.hasPassword = identity->Password && identity->PasswordLength > 0;
    b.identityFlags = identity->Flags;
  }
  auto& log = qiro::com::Log();
  // The entry is built before locking, so the mutex covers only the append.
  std::lock_guard lock(log.mutex);
  log.entries.push_back(std::move(b));
  return S_OK;
}
