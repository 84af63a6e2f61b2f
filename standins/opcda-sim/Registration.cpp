// Registration of the simulated servers with the COM runtime: class
// factories, simulated hosts, the server list of each host, and the entry
// point the runtime's class registry file names.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/com/Activation.h"
#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimInternal.h"

namespace qiro::opcdasim {

namespace {

// Makes server objects of one simulated server.
class ServerFactory final : public com::ComObject<IClassFactory> {
 public:
  explicit ServerFactory(std::shared_ptr<ServerRuntime> rt) : rt_(std::move(rt)) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto server = com::Make<SimServer>(rt_, CreatedOutOfProcess());
    return server->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<ServerRuntime> rt_;
};

// Makes the server-list object of one host.
class ServerListFactory final : public com::ComObject<IClassFactory> {
 public:
  explicit ServerListFactory(std::u16string host) : host_(std::move(host)) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto list = com::Make<SimServerList>(host_, CreatedOutOfProcess());
    return list->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::u16string host_;
};

// Where a process that activates the simulator through the registry file
// finds its configuration: $QIRO_OPCDASIM_CONFIG, else the path that
// registered the class (its registry value "config"), else "opcda-sim.json"
// beside this library.
std::string DefaultConfigPath(const CLSID& clsid) {
  if (const char* env = std::getenv("QIRO_OPCDASIM_CONFIG"); env && *env) return env;
  if (std::optional<std::string> registered = com::ClassRegistryValue(clsid, kConfigValue);
      registered && !registered->empty())
    return *registered;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadSimConfig), &info) && info.dli_fname) {
    return (std::filesystem::path(info.dli_fname).parent_path() / "opcda-sim.json").string();
  }
  return "opcda-sim.json";
}

}  // namespace

std::vector<RegisteredClass> RegisterClasses(const Simulator::State& s) {
  std::vector<RegisteredClass> registered;
  std::vector<std::u16string> hosts{u""};
  for (const SimHostDefinition& host : s.hosts) {
    std::vector<com::HostAccount> accounts;
    for (const SimAccount& a : host.accounts) accounts.push_back({a.user, a.domain, a.password});
    com::RegisterRemoteHost(host.name, std::move(accounts), host.acceptsCallerIdentity);
    hosts.push_back(host.name);
  }
  for (const auto& [progId, rt] : s.servers) {
    com::ClassRegistration reg;
    reg.clsid = rt->clsid;
    reg.progId = progId;
    reg.contexts =
        (rt->def.inproc ? DWORD{CLSCTX_INPROC_SERVER} : 0u) | (rt->def.local ? DWORD{CLSCTX_LOCAL_SERVER} : 0u);
    reg.categories = {CATID_OPCDAServer10, CATID_OPCDAServer20};
    reg.factory = com::Make<ServerFactory>(rt);
    reg.host = rt->def.host;
    reg.userType = rt->def.userType;
    RegisteredClass done{reg.clsid, reg.host, reg.factory};
    if (SUCCEEDED(com::RegisterClass(std::move(reg)))) registered.push_back(std::move(done));
  }
  // The server list is a local server on every host.
  for (const std::u16string& host : hosts) {
    com::ClassRegistration reg;
    reg.clsid = CLSID_OpcServerList;
    reg.progId = kOpcServerListProgId;
    reg.contexts = CLSCTX_LOCAL_SERVER;
    reg.factory = com::Make<ServerListFactory>(host);
    reg.host = host;
    reg.userType = u"OPC Server List";
    RegisteredClass done{reg.clsid, reg.host, reg.factory};
    if (SUCCEEDED(com::RegisterClass(std::move(reg)))) registered.push_back(std::move(done));
  }
  return registered;
}

com::ComPtr<IClassFactory> FactoryOf(const CLSID& clsid) {
  std::lock_guard lock(SimState().mu);
  for (const RegisteredClass& c : SimState().registered) {
    if (c.clsid == clsid && c.host.empty()) return c.factory;
  }
  return nullptr;
}

void UnregisterClasses(const std::vector<RegisteredClass>& classes, const std::vector<SimHostDefinition>& hosts) {
  for (const RegisteredClass& c : classes) com::UnregisterClass(c.clsid, c.host);
  for (const SimHostDefinition& host : hosts) com::UnregisterRemoteHost(host.name);
}

}  // namespace qiro::opcdasim

// The factory entry named by the runtime's class registry file. The first
// call that finds the configuration loads it and starts the real-time clock;
// a call that does not says why (the COM error description).
extern "C" __attribute__((visibility("default"))) HRESULT QiroOpcDaSimGetClassObject(REFCLSID clsid, REFIID iid,
                                                                                     void** object) {
  using namespace qiro::opcdasim;
  using qiro::com::ComPtr;
  if (!object) return E_POINTER;
  *object = nullptr;
  {
    static std::mutex loading;
    std::lock_guard lock(loading);
    Simulator& sim = Simulator::Instance();
    if (!sim.HasConfiguration()) {
      try {
        sim.Load(LoadSimConfig(DefaultConfigPath(clsid)));
        sim.UseRealTime();
      } catch (const std::exception& e) {
        qiro::com::SetErrorDescription(qiro::text::Utf8ToUtf16(std::string("OPC DA simulator: ") + e.what()));
        return CLASS_E_CLASSNOTAVAILABLE;
      }
    }
  }
  ComPtr<IClassFactory> factory = FactoryOf(clsid);
  return factory ? factory->QueryInterface(iid, object) : CLASS_E_CLASSNOTAVAILABLE;
}
