/*
 * Keeps the process-wide table of classes and of simulated remote hosts, both behind one mutex.
 * Classes are looked up by clsid plus host, where an empty host means this machine, and come from
 * RegisterClass or, through AddFileClasses, from the registry file. Class lookups first make sure
 * that file is loaded, then hand out copies, so callers work on them without the lock. Activation
 * asks CheckHost about a host, reads the record with LookupClass and stores a loaded factory
 * through RememberFactory.
 */
#include "platform/com/src/ClassRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/Security.h"
#include "platform/text/Text.h"

namespace qiro::com {
namespace {

struct HostEntry {
  std::vector<HostAccount> accounts;
  bool acceptsCallerIdentity = false;
};

struct Registry {
  std::mutex mutex;
  std::vector<detail::ClassRecord> classes;
  std::map<std::u16string, HostEntry> hosts;  // by lower-case name
};

Registry& TheRegistry() {
  // Built on first use, so static initialisers in other source files can register classes whatever
  // their order.
  static Registry registry;
  return registry;
}

std::u16string HostKey(std::u16string_view host) { return text::ToLowerCopy(host); }

bool SameHost(const ClassRegistration& r, std::u16string_view host) { return text::EqualsNoCase(r.host, host); }

bool IsThisMachine(std::u16string_view host) {
  if (host.empty() || host == u"." || text::EqualsNoCase(host, u"localhost") || host == u"127.0.0.1") return true;
  char name[256] = {};
  // The last byte stays zero because gethostname need not terminate a name it had to cut.
  if (gethostname(name, sizeof name - 1) != 0) return false;
  return text::EqualsNoCase(host, text::Utf8ToUtf16(name));
}

// Caller holds the lock.
std::vector<detail::ClassRecord>::iterator Find(Registry& r, const CLSID& clsid, std::u16string_view host) {
  return std::find_if(r.classes.begin(), r.classes.end(), [&](const detail::ClassRecord& c) {
    return c.registration.clsid == clsid && SameHost(c.registration, host);
  });
}

void Upsert(Registry& r, detail::ClassRecord record) {
  auto it = Find(r, record.registration.clsid, record.registration.host);
  if (it != r.classes.end())
    *it = std::move(record);
  else
    r.classes.push_back(std::move(record));
}

// The length counts UTF-16 units and the text need not end in a zero; a null pointer reads as
// empty whatever its length.
std::u16string_view View(const OLECHAR* s, ULONG length) { return s ? std::u16string_view(s, length) : u""; }

}  // namespace

HRESULT RegisterClass(ClassRegistration registration) {
  if (registration.clsid == GUID_NULL) return E_INVALIDARG;
  if (registration.contexts & ~DWORD(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) return E_INVALIDARG;
  // A class of this machine may come without a factory only if contexts is 0. It can then be found
  // by ProgID or category, but ActivateHere finds no allowed context for it.
  if (registration.contexts && !registration.factory) return E_INVALIDARG;
  if (!registration.host.empty() && !registration.factory) return E_INVALIDARG;
  Registry& r = TheRegistry();
  detail::ClassRecord old;
  {
    std::lock_guard lock(r.mutex);
    auto it = Find(r, registration.clsid, registration.host);
    if (it != r.classes.end()) old = std::move(*it);  // released outside the lock
    Upsert(r, detail::ClassRecord{std::move(registration), {}, {}, {}});
  }
  return S_OK;
}

HRESULT RegisterClass(const CLSID& clsid, std::u16string_view progId, DWORD contexts, std::vector<CATID> categories,
                      ComPtr<IClassFactory> factory, std::u16string_view host) {
  ClassRegistration r;
  r.clsid = clsid;
  r.progId = progId;
  r.contexts = contexts;
  r.categories = std::move(categories);
  r.factory = std::move(factory);
  r.host = host;
  return RegisterClass(std::move(r));
}

HRESULT UnregisterClass(const CLSID& clsid, std::u16string_view host) {
  Registry& r = TheRegistry();
  // Declared before the lock, so it is destroyed after the unlock; releasing a factory can run
  // foreign code that calls back into the registry.
  detail::ClassRecord removed;
  std::lock_guard lock(r.mutex);
  auto it = Find(r, clsid, host);
  if (it == r.classes.end()) return REGDB_E_CLASSNOTREG;
  removed = std::move(*it);
  r.classes.erase(it);
  return S_OK;
}

std::vector<ClassInfo> ClassesInCategories(const std::vector<CATID>& categories, std::u16string_view host) {
  // Loading comes before the lock because AddFileClasses takes the same non-recursive mutex.
  detail::EnsureRegistryFileLoaded();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<ClassInfo> out;
  for (const auto& c : r.classes) {
    const ClassRegistration& reg = c.registration;
    if (!SameHost(reg, host)) continue;
    // One shared category is enough, and a class sharing several is listed once; an empty
    // categories list matches nothing.
    bool match = std::any_of(categories.begin(), categories.end(), [&](const CATID& cat) {
      return std::find(reg.categories.begin(), reg.categories.end(), cat) != reg.categories.end();
    });
    if (match) out.push_back({reg.clsid, reg.progId, reg.userType});
  }
  return out;
}

std::optional<ClassInfo> FindClass(const CLSID& clsid, std::u16string_view host) {
  auto record = detail::LookupClass(clsid, host);
  if (!record) return std::nullopt;
  const ClassRegistration& reg = record->registration;
  return ClassInfo{reg.clsid, reg.progId, reg.userType};
}

std::optional<std::string> ClassRegistryValue(const CLSID& clsid, std::string_view name) {
  auto record = detail::LookupClass(clsid, u"");
  if (!record) return std::nullopt;
  // The map's std::less<> lets a string_view be looked up without building a string. Classes from
  // RegisterClass start with no values.
  auto it = record->values.find(name);
  if (it == record->values.end()) return std::nullopt;
  return it->second;
}

void RegisterRemoteHost(std::u16string_view host, std::vector<HostAccount> accounts, bool acceptsCallerIdentity) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.hosts[HostKey(host)] = HostEntry{std::move(accounts), acceptsCallerIdentity};
}

void UnregisterRemoteHost(std::u16string_view host) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Classes registered under the host stay in the table and can be reached again once the host is
  // registered anew.
  r.hosts.erase(HostKey(host));
}

namespace detail {

bool FindClassByProgId(std::u16string_view progId, CLSID& clsid) {
  EnsureRegistryFileLoaded();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& c : r.classes) {
    if (c.registration.host.empty() && !c.registration.progId.empty() &&
        text::EqualsNoCase(c.registration.progId, progId)) {
      clsid = c.registration.clsid;
      return true;
    }
  }
  return false;
}

std::optional<ClassRecord> LookupClass(const CLSID& clsid, std::u16string_view host) {
  EnsureRegistryFileLoaded();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = Find(r, clsid, host);
  if (it == r.classes.end()) return std::nullopt;
  // The copy's ComPtr keeps the factory alive even if another thread unregisters the class
  // meanwhile.
  return *it;
}

void RememberFactory(const CLSID& clsid, std::u16string_view host, const ComPtr<IClassFactory>& factory) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Searched again because the class may have gone or changed while its module was loaded without
  // the lock. The first factory stored stays.
  auto it = Find(r, clsid, host);
  if (it != r.classes.end() && !it->registration.factory) it->registration.factory = factory;
}

HostCheck CheckHost(std::u16string_view host, const COAUTHIDENTITY* identity) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.hosts.find(HostKey(host));
  // A registered host wins over the machine test, so even localhost can be simulated as remote.
  if (it == r.hosts.end()) return IsThisMachine(host) ? HostCheck::Local : HostCheck::UnknownHost;
  const HostEntry& entry = it->second;
  if (!identity) return entry.acceptsCallerIdentity ? HostCheck::Accepted : HostCheck::AccessDenied;
  // View reads the fields as 16-bit text, so an identity not flagged exactly as Unicode is refused
  // before they are touched.
  if (identity->Flags != SEC_WINNT_AUTH_IDENTITY_UNICODE) return HostCheck::BadIdentity;
  auto user = View(identity->User, identity->UserLength);
  auto domain = View(identity->Domain, identity->DomainLength);
  auto password = View(identity->Password, identity->PasswordLength);
  for (const HostAccount& a : entry.accounts)
    if (text::EqualsNoCase(a.user, user) && text::EqualsNoCase(a.domain, domain) && a.password == password)
      return HostCheck::Accepted;
  return HostCheck::AccessDenied;
}

void AddFileClasses(std::vector<ClassRecord> records) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto& record : records) Upsert(r, std::move(record));
}

}  // namespace detail
}  // namespace qiro::com
