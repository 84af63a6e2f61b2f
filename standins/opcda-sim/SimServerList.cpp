// The "OPC.ServerList" component of one (simulated) host: which OPC servers
// the host has, by category, and their ProgIDs.
#include <algorithm>

#include "platform/com/Memory.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimInternal.h"

namespace qiro::opcdasim {

namespace {

// Every simulated server implements the DA 1.0 and 2.0 categories.
bool Implements(const CATID& catid) { return catid == CATID_OPCDAServer10 || catid == CATID_OPCDAServer20; }

}  // namespace

// The entry is logged before the reference is given up, because the base call may destroy the
// object and host_ with it. The inner block ends the lock first, so a destructor never runs while
// this method holds the mutex.
ULONG SimServerList::Release() {
  {
    std::lock_guard lock(SimState().mu);
    SimState().Log("ServerList::Release", {{"host", ToUtf8(host_)}});
  }
  return ComObject::Release();
}

HRESULT SimServerList::EnumClassesOfCategories(ULONG cImplemented, CATID rgcatidImpl[], ULONG cRequired,
                                               CATID rgcatidReq[], IEnumGUID** ppenumClsid) {
  State& s = SimState();
  // Holds the state mutex for the whole call, so the server map cannot change between the checks
  // and the loop below.
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  if (ppenumClsid) *ppenumClsid = nullptr;
  std::string cats;
  // Runs before the arguments are checked, so it has to tolerate a null list itself; the log then
  // shows an empty text next to the count that was passed.
  for (ULONG i = 0; rgcatidImpl && i < cImplemented; ++i) cats += (i ? "," : "") + com::GuidToUtf8(rgcatidImpl[i]);
  // The gate comes before the argument checks: a bad call is logged too, and an injected failure
  // wins over E_INVALIDARG.
  auto gate = s.Gate(nullptr, "IOPCServerList::EnumClassesOfCategories", host_,
                     {{"host", ToUtf8(host_)},
                      {"implemented", cats},
                      {"cImplemented", std::to_string(cImplemented)},
                      {"cRequired", std::to_string(cRequired)}},
                     static_cast<IOPCServerList*>(this), &fault);
  if (gate) return *gate;
  if (!ppenumClsid || (cImplemented && !rgcatidImpl) || (cRequired && !rgcatidReq)) return E_INVALIDARG;
  // The enumerator was already set to null above, so the caller sees the fault's code together
  // with a null output, even if that code is a success code.
  if (fault && fault->nullOutputs) return fault->hr;

  // "Any of the implemented, all of the required"; no implemented list means any class.
  bool anyImplemented = cImplemented == 0;
  // With an empty list the loop does not run and the flag stays true. With two categories of which
  // just the second is a DA category, the flag turns true at the second and stays so.
  for (ULONG i = 0; i < cImplemented; ++i) anyImplemented = anyImplemented || Implements(rgcatidImpl[i]);
  bool allRequired = true;
  for (ULONG i = 0; i < cRequired; ++i) allRequired = allRequired && Implements(rgcatidReq[i]);
  std::vector<GUID> classes;
  if (anyImplemented && allRequired) {
    // The map holds the servers of all configured hosts, so each one is matched against this host,
    // ignoring case.
    for (const auto& [progId, rt] : s.servers) {
      if (text::EqualsNoCase(rt->def.host, host_)) classes.push_back(rt->clsid);
    }
  }
  *ppenumClsid = com::MakeGuidEnum(std::move(classes)).Detach();
  if (!*ppenumClsid) return E_OUTOFMEMORY;
  // A fault still set here carries a success code without null outputs: the caller gets the full
  // result, but that code in place of S_OK.
  return fault ? fault->hr : S_OK;
}

HRESULT SimServerList::GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType) {
  State& s = SimState();
  CallScope scope(outOfProcess_);
  if (ppszProgID) *ppszProgID = nullptr;
  if (ppszUserType) *ppszUserType = nullptr;
  // The class is looked up before the gate because its ProgID is the subject that faults are
  // matched against. An unknown class passes an empty subject and is still logged; it is refused
  // further down.
  const ServerRuntime* found = nullptr;
  for (const auto& [progId, rt] : s.servers) {
    if (rt->clsid == clsid && text::EqualsNoCase(rt->def.host, host_)) found = rt.get();
  }
  std::optional<Fault> fault;
  auto gate =
      s.Gate(nullptr, "IOPCServerList::GetClassDetails", found ? found->def.progId : u"",
             {{"host", ToUtf8(host_)}, {"clsid", com::GuidToUtf8(clsid)}}, static_cast<IOPCServerList*>(this), &fault);
  if (gate) return *gate;
  if (!ppszProgID || !ppszUserType) return E_INVALIDARG;
  if (!found) return REGDB_E_CLASSNOTREG;
  if (fault && fault->nullOutputs) {
    *ppszUserType = com::CoTaskMemString(found->def.userType);  // only the ProgID stays null
    return fault->hr;
  }
  *ppszProgID = com::CoTaskMemString(found->def.progId);
  *ppszUserType = com::CoTaskMemString(found->def.userType);
  return fault ? fault->hr : S_OK;
}

HRESULT SimServerList::CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) {
  std::u16string progId(ArgText(szProgId));
  State& s = SimState();
  CallScope scope(outOfProcess_);
  auto gate = s.Gate(nullptr, "IOPCServerList::CLSIDFromProgID", progId,
                     {{"host", ToUtf8(host_)}, {"progId", ToUtf8(progId)}}, static_cast<IOPCServerList*>(this));
  // No fault pointer is handed to the gate, so only a fault that the gate returns at once affects
  // this method.
  if (gate) return *gate;
  if (!clsid) return E_INVALIDARG;
  const ServerRuntime* rt = s.FindRuntime(progId);
  // A ProgID configured for another host is answered just like one that does not exist at all;
  // clsid is left untouched in both cases.
  if (!rt || !text::EqualsNoCase(rt->def.host, host_)) return CO_E_CLASSSTRING;
  *clsid = rt->clsid;
  return S_OK;
}

}  // namespace qiro::opcdasim
