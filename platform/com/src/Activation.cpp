/*
 * Turns a class id into an object or a class factory. Each activation entry point goes through
 * Activate, which checks the calling thread and flags, picks this machine or a named host, looks
 * the class up and fills an Activated with factory and context. CreateWith then calls the factory
 * while that context is published in a thread-local, where CurrentCreationContext lets
 * constructors see how they are being created. The two ProgID functions use only the registry and
 * need no apartment.
 */
#include "platform/com/Activation.h"

#include "platform/com/Apartment.h"
#include "platform/com/ComError.h"
#include "platform/com/Memory.h"
#include "platform/com/src/ClassRegistry.h"
#include "platform/com/src/FaultsInternal.h"
#include "platform/text/Text.h"

namespace qiro::com {
namespace {

thread_local DWORD tCreationContext = 0;

// Sets the creation context for the factory call that makes the object.
class CreationScope {
 public:
  // The previous value is put back, not zeroed, because a factory may activate further objects
  // while it runs; afterwards the outer object must still see its own context.
  explicit CreationScope(DWORD context) : saved_(std::exchange(tCreationContext, context)) {}
  ~CreationScope() { tCreationContext = saved_; }

 private:
  DWORD saved_;
};

struct Activated {
  ComPtr<IClassFactory> factory;
  DWORD context = 0;
};

// A file class has no factory until its first activation. The loaded one is stored in the
// registry, since the record here is only a copy; if loading fails nothing is stored and the next
// activation tries again.
HRESULT FactoryOf(const detail::ClassRecord& record, ComPtr<IClassFactory>& factory) {
  if (record.registration.factory) {
    factory = record.registration.factory;
    return S_OK;
  }
  if (record.module.empty()) return CO_E_SERVER_EXEC_FAILURE;
  HRESULT hr = detail::LoadFileFactory(record, factory);
  if (SUCCEEDED(hr)) detail::RememberFactory(record.registration.clsid, record.registration.host, factory);
  return hr;
}

// The host check runs before the class lookup, so a refused caller gets the host's error whether
// or not the class exists there. The contexts registered for the class are not compared with the
// request.
HRESULT ActivateOnHost(const CLSID& clsid, std::u16string_view host, const COSERVERINFO* server, Activated& out) {
  const COAUTHIDENTITY* identity = server && server->pAuthInfo ? server->pAuthInfo->pAuthIdentityData : nullptr;
  switch (detail::CheckHost(host, identity)) {
    case detail::HostCheck::UnknownHost: return RPC_E_SERVER_UNAVAILABLE;
    case detail::HostCheck::AccessDenied: return E_ACCESSDENIED;
    case detail::HostCheck::BadIdentity: return E_INVALIDARG;
    case detail::HostCheck::Local: return REGDB_E_CLASSNOTREG;  // not reached: callers sort local out
    case detail::HostCheck::Accepted: break;
  }
  auto record = detail::LookupClass(clsid, host);
  if (!record) return REGDB_E_CLASSNOTREG;
  out.context = CLSCTX_REMOTE_SERVER;
  return FactoryOf(*record, out.factory);
}

HRESULT ActivateHere(const CLSID& clsid, DWORD clsctx, Activated& out) {
  auto record = detail::LookupClass(clsid, u"");
  if (!record) return REGDB_E_CLASSNOTREG;
  DWORD offered = record->registration.contexts;
  // A remote request naming this machine is served by its local server.
  DWORD wanted = clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
  if (clsctx & CLSCTX_REMOTE_SERVER) wanted |= CLSCTX_LOCAL_SERVER;
  // For example, a request for CLSCTX_REMOTE_SERVER alone finds nothing allowed in a class that
  // offers only CLSCTX_INPROC_SERVER. Where both remaining contexts are allowed, in-process wins.
  DWORD allowed = offered & wanted;
  if (!allowed) return REGDB_E_CLASSNOTREG;
  out.context = (allowed & CLSCTX_INPROC_SERVER) ? CLSCTX_INPROC_SERVER : CLSCTX_LOCAL_SERVER;
  return FactoryOf(*record, out.factory);
}

HRESULT Activate(const CLSID& clsid, DWORD clsctx, const COSERVERINFO* server, Activated& out) {
  if (!CurrentApartment()) return CO_E_NOTINITIALIZED;
  if (!(clsctx & CLSCTX_SERVER)) return E_INVALIDARG;
  if (HRESULT fault = detail::TakeActivationFault(clsid); FAILED(fault)) return fault;
  std::u16string_view host = server && server->pwszName ? std::u16string_view(server->pwszName) : u"";
  // This CheckHost only separates Local from the rest. Without an identity it may say AccessDenied
  // for a host that accepts the caller's credentials, so ActivateOnHost asks again with them.
  // Without CLSCTX_REMOTE_SERVER the host name is ignored.
  bool remote =
      (clsctx & CLSCTX_REMOTE_SERVER) && !host.empty() && detail::CheckHost(host, nullptr) != detail::HostCheck::Local;
  return remote ? ActivateOnHost(clsid, host, server, out) : ActivateHere(clsid, clsctx, out);
}

HRESULT CreateWith(const Activated& a, IUnknown* outer, REFIID iid, void** object) {
  CreationScope scope(a.context);
  return a.factory->CreateInstance(outer, iid, object);
}

}  // namespace

DWORD CurrentCreationContext() { return tCreationContext; }

}  // namespace qiro::com

using qiro::com::Activated;

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Activated a;
  HRESULT hr = qiro::com::Activate(clsid, clsctx, nullptr, a);
  if (FAILED(hr)) return hr;
  return qiro::com::CreateWith(a, outer, iid, object);
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD clsctx, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results) {
  if (count == 0 || !results) return E_INVALIDARG;
  for (DWORD i = 0; i < count; ++i) {
    if (!results[i].pIID) return E_INVALIDARG;
    results[i].pItf = nullptr;
    results[i].hr = E_NOINTERFACE;
  }
  Activated a;
  qiro::com::ComPtr<IUnknown> object;
  HRESULT hr = qiro::com::Activate(clsid, clsctx, server, a);
  // One object serves all requested interfaces. The local reference is dropped at return, so the
  // pointers in results are what the caller owns.
  if (SUCCEEDED(hr)) hr = qiro::com::CreateWith(a, outer, IUnknown::kIid, object.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    for (DWORD i = 0; i < count; ++i) results[i].hr = hr;
    return hr;
  }
  DWORD got = 0;
  for (DWORD i = 0; i < count; ++i) {
    results[i].hr = object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf));
    if (SUCCEEDED(results[i].hr)) ++got;
  }
  // Two of three interfaces found gives CO_S_NOTALLINTERFACES, a success code, so callers must
  // check the hr of each entry.
  if (got == count) return S_OK;
  return got ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, COSERVERINFO* server, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Activated a;
  HRESULT hr = qiro::com::Activate(clsid, clsctx, server, a);
  if (FAILED(hr)) return hr;
  // No CreationScope is set here, so objects the caller later makes with this factory do not see
  // a.context.
  return a.factory->QueryInterface(iid, object);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  if (qiro::com::detail::FindClassByProgId(progId, *clsid)) return S_OK;
  *clsid = GUID_NULL;
  std::u16string why = u"\"" + std::u16string(progId) + u"\" is not registered";
  if (std::string problem = qiro::com::detail::RegistryFileProblem(); !problem.empty())
    why += u": " + qiro::text::Utf8ToUtf16(problem);
  qiro::com::SetErrorDescription(std::move(why));
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  auto record = qiro::com::detail::LookupClass(clsid, u"");
  if (!record || record->registration.progId.empty()) return REGDB_E_CLASSNOTREG;
  *progId = qiro::com::CoTaskMemString(record->registration.progId);
  return *progId ? S_OK : E_OUTOFMEMORY;
}
