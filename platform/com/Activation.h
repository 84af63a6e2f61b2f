// Activation: CoInitialize(Ex)/CoUninitialize, CoCreateInstance(Ex),
// CoGetClassObject, ProgIDs and the class registry that programs, tests and
// the trusted registry file fill. Classes are in-process, local or on a
// simulated remote host that accepts given accounts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,  // refused: only single-threaded apartments exist here
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
};

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};

// An account for a remote host. Strings are UTF-16 when Flags is
// SEC_WINNT_AUTH_IDENTITY_UNICODE (the only form accepted here).
struct COAUTHIDENTITY {
  OLECHAR* User;
  ULONG UserLength;
  OLECHAR* Domain;
  ULONG DomainLength;
  OLECHAR* Password;
  ULONG PasswordLength;
  ULONG Flags;
};

struct COAUTHINFO {
  DWORD dwAuthnSvc;
  DWORD dwAuthzSvc;
  LPOLESTR pwszServerPrincName;
  DWORD dwAuthnLevel;
  DWORD dwImpersonationLevel;
  COAUTHIDENTITY* pAuthIdentityData;
  DWORD dwCapabilities;
};

struct COSERVERINFO {
  DWORD dwReserved1;
  LPOLESTR pwszName;  // host name; null or empty: this machine
  COAUTHINFO* pAuthInfo;
  DWORD dwReserved2;
};

struct MULTI_QI {
  const IID* pIID;
  IUnknown* pItf;
  HRESULT hr;
};

HRESULT CoInitialize(void* reserved);
// S_OK for the first call on a thread, S_FALSE for a nested one (balance
// each with CoUninitialize); RPC_E_CHANGED_MODE / E_NOTIMPL for other models.
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** object);
// Fills every MULTI_QI entry: S_OK when all came back, CO_S_NOTALLINTERFACES
// when some did, E_NOINTERFACE when none did; a failed activation fails all.
HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD clsctx, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, COSERVERINFO* server, REFIID iid, void** object);

// ProgID lookups use this machine's registrations.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);  // CoTaskMem

namespace qiro::com {

struct ClassRegistration {
  CLSID clsid = GUID_NULL;
  std::u16string progId;
  // CLSCTX_INPROC_SERVER and/or CLSCTX_LOCAL_SERVER. 0 registers only the
  // ProgID and categories (known, not activatable on this machine).
  DWORD contexts = 0;
  std::vector<CATID> categories;
  ComPtr<IClassFactory> factory;
  std::u16string host;  // empty: this machine; else a simulated remote host
  std::u16string userType;
};

// Adds or replaces the class (per clsid and host).
HRESULT RegisterClass(ClassRegistration registration);
HRESULT RegisterClass(const CLSID& clsid, std::u16string_view progId, DWORD contexts, std::vector<CATID> categories,
                      ComPtr<IClassFactory> factory, std::u16string_view host = u"");
HRESULT UnregisterClass(const CLSID& clsid, std::u16string_view host = u"");

struct ClassInfo {
  CLSID clsid;
  std::u16string progId;
  std::u16string userType;
};
// Classes of the host (empty: this machine) that implement any of the
// categories, in registration order.
std::vector<ClassInfo> ClassesInCategories(const std::vector<CATID>& categories, std::u16string_view host = u"");
std::optional<ClassInfo> FindClass(const CLSID& clsid, std::u16string_view host = u"");

// A simulated remote host and the accounts it accepts. With
// `acceptsCallerIdentity` a request without an explicit account (the
// caller's own login) is accepted too.
struct HostAccount {
  std::u16string user;
  std::u16string domain;
  std::u16string password;
};
void RegisterRemoteHost(std::u16string_view host, std::vector<HostAccount> accounts,
                        bool acceptsCallerIdentity = false);
void UnregisterRemoteHost(std::u16string_view host);

// How the object being created was activated (CLSCTX_INPROC_SERVER,
// CLSCTX_LOCAL_SERVER or CLSCTX_REMOTE_SERVER) while its factory's
// CreateInstance runs on this thread; 0 outside activation.
DWORD CurrentCreationContext();

// The trusted class registry file. Each line of its "classes" array names a
// class and the shared object that makes it:
//   {"classes": [{"clsid": "{...}", "progId": "...", "contexts": ["inproc", "local"],
//                 "categories": ["{...}"], "userType": "...",
//                 "module": "libname.so", "factory": "SymbolName",
//                 "values": {"name": "text"}}]}
// The factory symbol is `HRESULT Symbol(REFCLSID, REFIID, void**)`. A module
// without a '/' is looked up in the program folder. "values" (optional) are
// the class's own settings, as the values of its key in the Windows
// registry. The file must be owned by root or by the user running the
// process and not writable by group or others; otherwise it is ignored.
// Loaded once, on the first activation or ProgID lookup, from
// $QIRO_ROOT/etc/qiro/com-classes.json. A ProgID it does not name, and a
// module or factory it names that cannot be loaded, leave a description of
// what was not found (ComError.h, TakeErrorDescription).
std::string DefaultClassRegistryPath();
// A value of the registry file's entry of the class on this machine; nothing
// when the entry has none (or the class was registered by the program).
std::optional<std::string> ClassRegistryValue(const CLSID& clsid, std::string_view name);
// Loads a registry file now (also used by tests): S_OK, or
// REGDB_E_READREGDB when the file is missing, untrusted or malformed.
HRESULT LoadClassRegistryFile(const std::string& path);

using FactoryEntry = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

}  // namespace qiro::com
