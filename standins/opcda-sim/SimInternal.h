// Internal state of the simulator shared by its COM objects. Everything in
// State is guarded by State::mu; callbacks into clients are made only after
// the lock is released. The lock is recursive because releasing an object
// (which logs, and may destroy groups) can happen while it is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "common/opcda/OpcDa.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Enum.h"
#include "standins/opcda-sim/Browser.h"
#include "standins/opcda-sim/Simulator.h"

namespace qiro::opcdasim {

class SimGroup;

// Shared state of one simulated server (ProgID): every server object a
// client creates for it sees the same address space, state and switches.
struct ServerRuntime {
  SimServerDefinition def;
  CLSID clsid{};
  std::unique_ptr<AddressSpace> space;
  uint32_t state = OPC_STATUS_RUNNING;
  bool dead = false;
  HRESULT deadCode = Simulator::kRpcDisconnected;
  uint32_t minUpdateRate = 0;
  uint64_t startTime = 0;
  uint64_t lastUpdateTime = 0;
  std::vector<SimGroup*> groups;  // live groups, for the clock
};

// One callback on its way to a client's sink; owns copies of its arrays
// (it may run later, in the client's apartment).
struct PendingCallback {
  enum class Kind { DataChange, ReadComplete } kind = Kind::DataChange;
  DWORD transactionId = 0;
  OPCHANDLE groupHandle = 0;
  HRESULT masterQuality = S_OK;
  HRESULT masterError = S_OK;
  std::vector<OPCHANDLE> clientHandles;
  std::vector<com::Variant> values;
  std::vector<WORD> qualities;
  std::vector<FILETIME> timeStamps;
  std::vector<HRESULT> errors;

  void Invoke(IOPCDataCallback* sink) const;
};
// A reference the simulator itself holds on a group; unlike a client's,
// its release is not written to the call log.
class GroupRef {
 public:
  explicit GroupRef(SimGroup* group);
  GroupRef(const GroupRef& o) : GroupRef(o.group_) {}
  GroupRef& operator=(GroupRef o) noexcept {
    std::swap(group_, o.group_);
    return *this;
  }
  ~GroupRef();
  SimGroup* operator->() const { return group_; }
  SimGroup* Get() const { return group_; }

 private:
  SimGroup* group_;
};

struct OutgoingCallback {
  GroupRef group;
  std::shared_ptr<const PendingCallback> callback;
};
using CallbackList = std::vector<OutgoingCallback>;

// A class this simulator registered with the runtime.
struct RegisteredClass {
  CLSID clsid{};
  std::u16string host;
  com::ComPtr<IClassFactory> factory;
};

// Arguments of a logged call, in text form.
using Args = std::map<std::string, std::string>;

struct Simulator::State {
  mutable std::recursive_mutex mu;
  std::map<std::u16string, std::shared_ptr<ServerRuntime>> servers;  // by ProgID
  std::vector<SimHostDefinition> hosts;
  std::vector<RegisteredClass> registered;

  uint64_t now = 0;
  std::mt19937 rng{20260101};
  Delivery delivery = Delivery::Auto;
  FaultTable faults;
  std::deque<CallRecord> calls;  // the newest kCallLogLimit
  std::optional<uint32_t> nextItemHandle;
  std::atomic<int64_t> liveObjects{0};

  // Real-time clock.
  std::thread ticker;
  std::condition_variable_any tickerWake;
  bool tickerStop = false;
  bool realTime = false;
  uint32_t tickMs = 0;

  // Records the call and decides how it is answered: a failure code to
  // return at once (dead server or injected failure), or nullopt to do the
  // work; a success-code fault for a partial answer is left in `fault`.
  std::optional<HRESULT> Gate(const ServerRuntime* rt, const char* method, std::u16string_view subject, Args args,
                              IUnknown* itf, std::optional<Fault>* fault = nullptr);
  void Log(const char* method, Args args, IUnknown* itf = nullptr);
  ServerRuntime* FindRuntime(const std::u16string& progId) const;
  // Steps the patterns to `to` and collects the data changes due.
  void AdvanceLocked(uint64_t to, CallbackList& out);
};

using State = Simulator::State;
Simulator::State& SimState();

// Registers the loaded servers, their hosts and each host's server list with
// the COM runtime (lock held); returns what was registered.
std::vector<RegisteredClass> RegisterClasses(const Simulator::State& state);
void UnregisterClasses(const std::vector<RegisteredClass>& classes, const std::vector<SimHostDefinition>& hosts);
// The factory of a class registered for this machine; null when none.
com::ComPtr<IClassFactory> FactoryOf(const CLSID& clsid);

// Hands callbacks to the groups' connection points (lock not held): called
// at once, or posted to each sink's apartment, as the point delivers.
void Dispatch(CallbackList& callbacks);

// Held for one client call: the lock on the simulator state and, for objects
// of a local or remote server, the runtime's outgoing-call mark, so that
// callbacks posted during the call run before it returns (after the lock).
class CallScope {
 public:
  explicit CallScope(bool outOfProcess);
  void Unlock() { lock_.unlock(); }

 private:
  std::optional<com::OutgoingCall> call_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// True when the object being created comes from a local or remote activation.
bool CreatedOutOfProcess();

// Counts the simulator's own objects for leak checks.
struct LiveObject {
  LiveObject() { ++SimState().liveObjects; }
  ~LiveObject() { --SimState().liveObjects; }
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;
};

std::string ToUtf8(std::u16string_view s);
// The proxy security a client set on `itf`, as text; "" when none.
std::string BlanketText(IUnknown* itf);
std::string HexCode(uint32_t v);
// Null-tolerant view of a client's string argument.
inline std::u16string_view ArgText(const OLECHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// FILETIME from 100-ns ticks.
inline FILETIME ToFileTime(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// ---- the server object ---------------------------------------------------------
class SimServer final : public com::ComObject<IOPCServer, IOPCBrowseServerAddressSpace, IOPCItemProperties>,
                        private LiveObject {
 public:
  SimServer(std::shared_ptr<ServerRuntime> rt, bool outOfProcess);
  ~SimServer() override;
  ULONG Release() override;
  // Leaves out the browse interface when the server is configured without it.
  HRESULT QueryInterface(REFIID iid, void** object) override;

  // IOPCServer
  HRESULT AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup, LONG* pTimeBias,
                   FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                   REFIID riid, IUnknown** ppUnk) override;
  HRESULT GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
  HRESULT GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) override;
  HRESULT GetStatus(OPCSERVERSTATUS** ppServerStatus) override;
  HRESULT RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) override;
  HRESULT CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, IUnknown** ppUnk) override;

  // IOPCBrowseServerAddressSpace
  HRESULT QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) override;
  HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
  HRESULT BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
                           DWORD dwAccessRightsFilter, IEnumString** ppIEnumString) override;
  HRESULT GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) override;
  HRESULT BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) override;

  // IOPCItemProperties
  HRESULT QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs, LPWSTR** ppDescriptions,
                                   VARTYPE** ppvtDataTypes) override;
  HRESULT GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                            HRESULT** ppErrors) override;
  HRESULT LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                        HRESULT** ppErrors) override;

  // Group names are unique per server object (SetName asks here).
  bool NameInUse(const std::u16string& name, const SimGroup* except) const;  // lock held

 private:
  std::shared_ptr<ServerRuntime> rt_;
  bool outOfProcess_;
  Browser browser_;
  std::vector<GroupRef> groups_;
  OPCHANDLE nextGroupHandle_ = 1;
  uint32_t nextGroupNumber_ = 1;
};

// ---- the group object ---------------------------------------------------------
struct GroupItem {
  OPCHANDLE hClient = 0;
  SimItem* item = nullptr;  // in the runtime's address space
  std::u16string itemId;
  bool active = true;
  VARTYPE requestedType = VT_EMPTY;
  bool sent = false;  // reported at least once since added / activated
  SimValue lastValue;
  uint16_t lastQuality = 0;
};

class SimGroup final
    : public com::ComObject<IOPCGroupStateMgt, IOPCItemMgt, IOPCSyncIO, IOPCAsyncIO2, IConnectionPointContainer>,
      private LiveObject {
 public:
  SimGroup(std::shared_ptr<ServerRuntime> rt, SimServer* server, bool outOfProcess, com::Delivery delivery,
           OPCHANDLE hServer, std::u16string name, bool active, uint32_t rate, OPCHANDLE hClient, LONG timeBias,
           FLOAT deadband, DWORD lcid);
  ~SimGroup() override;
  ULONG Release() override;
  // References of the simulator's own, not logged.
  void AddRefQuietly() { ComObject::AddRef(); }
  ULONG ReleaseQuietly() { return ComObject::Release(); }

  // IOPCGroupStateMgt
  HRESULT GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband,
                   DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) override;
  HRESULT SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                   FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) override;
  HRESULT SetName(LPCWSTR szName) override;
  HRESULT CloneGroup(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) override;

  // IOPCItemMgt
  HRESULT AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) override;
  HRESULT ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate, OPCITEMRESULT** ppValidationResults,
                        HRESULT** ppErrors) override;
  HRESULT RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
  HRESULT SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) override;
  HRESULT SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) override;
  HRESULT SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes, HRESULT** ppErrors) override;
  HRESULT CreateEnumerator(REFIID riid, IUnknown** ppUnk) override;

  // IOPCSyncIO
  HRESULT Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
               HRESULT** ppErrors) override;
  HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;

  // IOPCAsyncIO2
  HRESULT Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
               HRESULT** ppErrors) override;
  HRESULT Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID, DWORD* pdwCancelID,
                HRESULT** ppErrors) override;
  HRESULT Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) override;
  HRESULT Cancel2(DWORD dwCancelID) override;
  HRESULT SetEnable(BOOL bEnable) override;
  HRESULT GetEnable(BOOL* pbEnable) override;

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  // Used by the connection point the client holds.
  HRESULT AdviseSink(IUnknown* sink, DWORD* cookie, IUnknown* cp);
  HRESULT UnadviseSink(DWORD cookie, IUnknown* cp);
  com::ConnectionPoint& point() { return point_; }
  bool outOfProcess() const { return outOfProcess_; }

  // Lock held from here on.
  const std::u16string& name() const { return name_; }
  void SetNameLocked(std::u16string name) { name_ = std::move(name); }
  OPCHANDLE serverHandle() const { return hServer_; }
  void MarkRemoved();
  // The exception-based update, when due at `now`.
  void CollectDue(uint64_t now, CallbackList& out);

 private:
  // A callback with the given items (all active items when `handles` is null).
  std::shared_ptr<PendingCallback> MakeCallback(DWORD transactionId, const std::vector<OPCHANDLE>* handles,
                                                bool onlyChanged, bool deviceRead);
  HRESULT CheckItem(const OPCITEMDEF& def, OPCITEMRESULT& result, SimItem*& found) const;
  uint32_t ReviseRate(uint32_t requested) const;
  bool Connected() const { return point_.ConnectionCount() > 0; }

  std::shared_ptr<ServerRuntime> rt_;
  SimServer* server_;  // null once removed or the server object is gone
  bool outOfProcess_;
  com::ConnectionPoint point_;  // IOPCDataCallback, one sink at most
  OPCHANDLE hServer_;
  std::u16string name_;
  bool active_;
  uint32_t rate_;
  OPCHANDLE hClient_;
  LONG timeBias_;
  FLOAT deadband_;
  DWORD lcid_;
  bool enabled_ = true;
  bool removed_ = false;
  std::map<OPCHANDLE, GroupItem> items_;
  OPCHANDLE nextItemHandle_ = 1;
  DWORD nextCancelId_ = 1;
  uint64_t nextUpdate_ = 0;
};

// ---- the server-list component of one host ------------------------------------
class SimServerList final : public com::ComObject<IOPCServerList>, private LiveObject {
 public:
  SimServerList(std::u16string host, bool outOfProcess) : host_(std::move(host)), outOfProcess_(outOfProcess) {}
  ULONG Release() override;

  HRESULT EnumClassesOfCategories(ULONG cImplemented, CATID rgcatidImpl[], ULONG cRequired, CATID rgcatidReq[],
                                  IEnumGUID** ppenumClsid) override;
  HRESULT GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType) override;
  HRESULT CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) override;

 private:
  std::u16string host_;
  bool outOfProcess_;
};

}  // namespace qiro::opcdasim
