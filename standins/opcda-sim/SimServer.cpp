// The server object: IOPCServer, IOPCBrowseServerAddressSpace, IOPCItemProperties.
#include <algorithm>

#include "platform/com/DateTime.h"
#include "platform/com/Memory.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimInternal.h"
#include "standins/opcda-sim/ValueConversion.h"

namespace qiro::opcdasim {

namespace {

// One row of the table of properties shared by all items. QueryAvailableProperties lists the rows
// in table order, while PropertyValue works out the values in its own switch, so a new row needs a
// matching case there.
struct StandardProperty {
  DWORD id;
  const char16_t* description;
  VARTYPE type;
};
// The properties every item has (OPC DA property set 1).
constexpr StandardProperty kStandardProperties[] = {
    {OPC_PROP_CDT, u"Item Canonical DataType", VT_I2},
    {OPC_PROP_VALUE, u"Item Value", VT_EMPTY},  // the item's own type
    {OPC_PROP_QUALITY, u"Item Quality", VT_I2},
    {OPC_PROP_TIME, u"Item Timestamp", VT_DATE},
    {OPC_PROP_RIGHTS, u"Item Access Rights", VT_I4},
    {OPC_PROP_SCANRATE, u"Server Scan Rate", VT_R4},
};

// Real time always queues: the clock's thread is never a client's.
com::Delivery DeliveryForNewGroup(bool outOfProcess) {
  // Reads the shared switches, so the caller must hold the simulator lock; AddGroup does. The
  // answer is passed to the new group's constructor.
  const Simulator::State& s = SimState();
  // Tested first, so a running real-time clock wins even when delivery is set to Inline.
  if (s.realTime || s.delivery == Delivery::Queued) return com::Delivery::Apartment;
  if (s.delivery == Delivery::Inline) return com::Delivery::Inline;
  // What remains is Auto, where the activation decides: a group of an out-of-process server posts
  // to the sink's apartment, an in-process one calls the sink directly.
  return outOfProcess ? com::Delivery::Apartment : com::Delivery::Inline;
}

// Turns the browser's own result into the code a COM client sees. The switch has no default; the
// return after it covers a value outside the listed ones, so that control never runs off the end.
HRESULT BrowseStatusToHr(BrowseStatus s) {
  switch (s) {
    case BrowseStatus::Ok: return S_OK;
    case BrowseStatus::Failed: return E_FAIL;
    case BrowseStatus::InvalidArgument: return E_INVALIDARG;
  }
  return E_FAIL;
}

// Allocates an array with the COM task allocator, because the client frees what it is handed with
// CoTaskMemFree. A count of 0 still asks for one element, so for DWORD the request is 4 bytes and
// not 0. The elements are uninitialised, and the caller must fill each one before handing the
// array out.
template <class T>
T* TaskArray(size_t count) {
  return static_cast<T*>(CoTaskMemAlloc(std::max<size_t>(count, 1) * sizeof(T)));
}

// Value of property `id` of `item`; S_OK, or the error of the property.
HRESULT PropertyValue(const SimItem& item, DWORD id, const ServerRuntime& rt, VARIANT* out) {
  // Comes before anything can fail, because the target is raw memory from TaskArray and
  // GetItemProperties calls VariantClear on it after an error.
  VariantInit(out);
  switch (id) {
    case OPC_PROP_CDT:
      out->vt = VT_I2;
      // The type code goes out as a signed 16-bit number. Array types fit too: VT_ARRAY | VT_R8 is
      // 0x2005, which is 8197.
      out->iVal = static_cast<SHORT>(CanonicalType(item.value));
      return S_OK;
    case OPC_PROP_VALUE: return ToVariant(item.value, out);
    case OPC_PROP_QUALITY:
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(item.quality);
      return S_OK;
    case OPC_PROP_TIME: {
      out->vt = VT_DATE;
      std::optional<DATE> date = com::DateFromFileTime(ToFileTime(item.timeStamp));
      // The type is already VT_DATE here, which is harmless: a date owns no memory, so the
      // caller's VariantClear just resets it to VT_EMPTY.
      if (!date) return E_FAIL;
      out->date = *date;
      return S_OK;
    }
    case OPC_PROP_RIGHTS:
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(item.accessRights);
      return S_OK;
    case OPC_PROP_SCANRATE:
      out->vt = VT_R4;
      // The rate belongs to the server and not to the item, so all items of one simulated server
      // report the same number; a minimum of 500 reads as 500.0.
      out->fltVal = static_cast<FLOAT>(rt.minUpdateRate);
      return S_OK;
    default:
      // Searches the item's own properties; the first with this id answers. The standard ids are
      // caught by the cases above, so an own property that reuses one is not consulted here.
      for (const SimProperty& p : item.properties) {
        if (p.id != id) continue;
        // A nonzero code configured for the property replaces its value, which leaves the output
        // as VT_EMPTY.
        if (p.error != 0) return p.error;
        return ToVariant(p.value, out);
      }
      return OPC_E_INVALID_PID;
  }
}

}  // namespace

// The browser is built from the member rt_, since the parameter has been moved from by then. This
// relies on rt_ being declared before browser_ in the class.
SimServer::SimServer(std::shared_ptr<ServerRuntime> rt, bool outOfProcess)
    : rt_(std::move(rt)), outOfProcess_(outOfProcess), browser_(*rt_->space) {}

// A client may still hold groups when its server object goes, so each is marked removed first and
// does not go on using this object.
SimServer::~SimServer() {
  std::lock_guard lock(SimState().mu);
  // Private groups end with their server object.
  for (auto& g : groups_) g->MarkRemoved();
  // Cleared here and not left to member destruction, because the lock ends with this body and
  // dropping a last reference destroys the group, which touches shared state.
  groups_.clear();
}

// Logs each release by a client, not just the last. The log entry must come first because it reads
// rt_, and the base call may destroy this object. The inner block gives up the lock before that
// happens.
ULONG SimServer::Release() {
  {
    std::lock_guard lock(SimState().mu);
    SimState().Log("Server::Release", {{"server", ToUtf8(rt_->def.progId)}});
  }
  return ComObject::Release();
}

// A null output pointer skips the browse check and is left to the base class.
HRESULT SimServer::QueryInterface(REFIID iid, void** object) {
  if (object && iid == IID_IOPCBrowseServerAddressSpace && !rt_->def.browse) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(iid, object);
}

// Compares names exactly, so "Pump" and "pump" are different groups. `except` lets a group being
// renamed ignore itself; null compares against every group of this server object.
bool SimServer::NameInUse(const std::u16string& name, const SimGroup* except) const {
  return std::any_of(groups_.begin(), groups_.end(),
                     [&](const auto& g) { return g.Get() != except && g->name() == name; });
}

// Creates a group, gives the client a reference through the requested interface and keeps one in
// groups_, so the group lives until both are gone. Like the other methods here, it takes the
// scope, then asks Gate, then checks arguments, so that even a call with bad arguments is
// recorded.
HRESULT SimServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                            LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                            DWORD* pRevisedUpdateRate, REFIID riid, IUnknown** ppUnk) {
  std::u16string name(ArgText(szName));
  State& s = SimState();
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  // Cleared before Gate so that an injected failure or a dead server also leaves the client with a
  // null pointer.
  if (ppUnk) *ppUnk = nullptr;
  auto gate = s.Gate(rt_.get(), "IOPCServer::AddGroup", name,
                     {{"name", ToUtf8(name)},
                      {"active", std::to_string(bActive)},
                      {"rate", std::to_string(dwRequestedUpdateRate)},
                      {"hClientGroup", std::to_string(hClientGroup)},
                      {"timeBias", pTimeBias ? std::to_string(*pTimeBias) : "null"},
                      {"deadband", pPercentDeadband ? std::to_string(*pPercentDeadband) : "null"},
                      {"lcid", std::to_string(dwLCID)},
                      {"server", ToUtf8(rt_->def.progId)}},
                     static_cast<IOPCServer*>(this), &fault);
  if (gate) return *gate;
  if (!phServerGroup || !pRevisedUpdateRate || !ppUnk) return E_INVALIDARG;
  if (pPercentDeadband && (*pPercentDeadband < 0 || *pPercentDeadband > 100)) return E_INVALIDARG;
  // A success-code fault that wants null outputs returns here, before a name, handle or group is
  // used up.
  if (fault && fault->nullOutputs) return fault->hr;

  if (name.empty()) {
    // Counts on until a free name turns up. If the client has already named a group "Group1" and
    // the counter is at 1, the first pass collides, the second yields "Group2", and the counter is
    // left at 3.
    do name = u"Group" + text::FormatInt(nextGroupNumber_++);
    while (NameInUse(name, nullptr));
  } else if (NameInUse(name, nullptr)) {
    return OPC_E_DUPLICATENAME;
  }
  HRESULT hr = S_OK;
  DWORD revised = dwRequestedUpdateRate;
  // Raises a rate that is too fast to the server's minimum and says so with a success code: a
  // request of 100 against a minimum of 500 gives 500 and OPC_S_UNSUPPORTEDRATE. A request of 500
  // or more is kept.
  if (revised < rt_->minUpdateRate) {
    revised = rt_->minUpdateRate;
    hr = OPC_S_UNSUPPORTEDRATE;
  }
  if (fault) hr = fault->hr;  // a success code the test asked for

  // Handles count up from 1 and are not taken back when the interface query below fails, so a
  // failed call leaves a gap and no handle is given out twice.
  OPCHANDLE handle = nextGroupHandle_++;
  auto group = com::Make<SimGroup>(rt_, this, outOfProcess_, DeliveryForNewGroup(outOfProcess_), handle, name,
                                   bActive != FALSE, revised, hClientGroup, pTimeBias ? *pTimeBias : 0,
                                   pPercentDeadband ? *pPercentDeadband : 0.0f, dwLCID);
  // This gives the client its reference. It runs before the group joins groups_, so an unsupported
  // interface leaves nothing to take out of the list.
  HRESULT qi = group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
  if (FAILED(qi)) {
    group->MarkRemoved();
    return qi;
  }
  // Once listed, the group can be found by name and by handle, and it counts in GetStatus.
  groups_.push_back(GroupRef(group.Get()));
  *phServerGroup = handle;
  *pRevisedUpdateRate = revised;
  return hr;
}

// The text depends on the error code alone; the locale is logged but does not choose the language.
HRESULT SimServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
  CallScope scope(outOfProcess_);
  auto gate = SimState().Gate(rt_.get(), "IOPCServer::GetErrorString", u"",
                              {{"error", HexCode(static_cast<uint32_t>(dwError))}, {"lcid", std::to_string(dwLocale)}},
                              static_cast<IOPCServer*>(this));
  if (gate) return *gate;
  if (!ppString) return E_INVALIDARG;
  *ppString = com::CoTaskMemString(com::SystemMessageText(dwError));
  return *ppString ? S_OK : E_OUTOFMEMORY;
}

// Finds a group of this server object by its exact name. An unknown name gives E_INVALIDARG, while
// a known group that lacks the interface returns the failure of its own QueryInterface.
HRESULT SimServer::GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) {
  std::u16string name(ArgText(szName));
  CallScope scope(outOfProcess_);
  if (ppUnk) *ppUnk = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCServer::GetGroupByName", name, {{"name", ToUtf8(name)}},
                              static_cast<IOPCServer*>(this));
  if (gate) return *gate;
  if (!ppUnk) return E_INVALIDARG;
  for (auto& g : groups_) {
    // The query also adds the reference that the client must release.
    if (g->name() == name) return g->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
  }
  return E_INVALIDARG;
}

// Reports the status in one task-memory block with a separately allocated vendor string; the
// client frees both.
HRESULT SimServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  if (ppServerStatus) *ppServerStatus = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCServer::GetStatus", u"", {{"server", ToUtf8(rt_->def.progId)}},
                              static_cast<IOPCServer*>(this), &fault);
  if (gate) return *gate;
  if (!ppServerStatus) return E_INVALIDARG;
  if (fault && fault->nullOutputs) return fault->hr;
  auto* status = static_cast<OPCSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCSERVERSTATUS)));
  if (!status) return E_OUTOFMEMORY;
  *status = OPCSERVERSTATUS{};
  status->ftStartTime = ToFileTime(rt_->startTime);
  // The simulator's own clock and not the system time, so it moves only as the simulation
  // advances.
  status->ftCurrentTime = ToFileTime(SimState().now);
  status->ftLastUpdateTime = ToFileTime(rt_->lastUpdateTime);
  status->dwServerState = static_cast<OPCSERVERSTATE>(rt_->state);
  // Counts the groups of this server object, not those that other clients created on the same
  // simulated server.
  status->dwGroupCount = static_cast<DWORD>(groups_.size());
  status->dwBandWidth = 0xFFFFFFFFu;  // not known
  status->wMajorVersion = 2;
  status->wMinorVersion = 5;
  status->wBuildNumber = 1;
  status->szVendorInfo = com::CoTaskMemString(rt_->def.vendor);
  *ppServerStatus = status;
  // A success-code fault that keeps its outputs still delivers the filled status, with the fault's
  // code in place of S_OK.
  return fault ? fault->hr : S_OK;
}

// Takes the group out of the server's list and marks it removed, whether or not the client still
// holds it. `bForce` changes only the returned code.
HRESULT SimServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
  State& s = SimState();
  CallScope scope(outOfProcess_);
  auto gate = s.Gate(rt_.get(), "IOPCServer::RemoveGroup", u"",
                     {{"hServerGroup", std::to_string(hServerGroup)}, {"force", std::to_string(bForce)}},
                     static_cast<IOPCServer*>(this));
  if (gate) return *gate;
  auto it =
      std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g->serverHandle() == hServerGroup; });
  if (it == groups_.end()) return E_INVALIDARG;
  // This copy keeps the group alive through the erase, which drops the list's own reference and
  // could otherwise destroy it before MarkRemoved.
  GroupRef group = *it;
  groups_.erase(it);
  group->MarkRemoved();
  // Ours is the last reference unless the client still holds the group.
  group->AddRefQuietly();
  // The add and release pair exists to read the reference count. With one client reference and the
  // local one, the count goes 2, 3, 2; less our own that leaves 1, so the answer is OPC_S_INUSE
  // unless forced. With no client reference it leaves 0.
  ULONG others = group->ReleaseQuietly() - 1;
  return others > 0 && !bForce ? OPC_S_INUSE : S_OK;
}

// The call is recorded and can be made to fail like any other, but no enumerator is offered.
HRESULT SimServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, IUnknown** ppUnk) {
  CallScope scope(outOfProcess_);
  if (ppUnk) *ppUnk = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCServer::CreateGroupEnumerator", u"", {{"scope", std::to_string(dwScope)}},
                              static_cast<IOPCServer*>(this));
  return gate ? *gate : E_NOTIMPL;
}

// ---- browsing --------------------------------------------------------------------

HRESULT SimServer::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
  // The scope comes first because Gate and the address space are both read under the simulator
  // lock.
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  auto gate = SimState().Gate(rt_.get(), "IOPCBrowseServerAddressSpace::QueryOrganization", u"", {},
                              static_cast<IOPCBrowseServerAddressSpace*>(this), &fault);
  if (gate) return *gate;
  if (!pNameSpaceType) return E_INVALIDARG;
  *pNameSpaceType = rt_->space->organisation() == Organisation::Flat ? OPC_NS_FLAT : OPC_NS_HIERARCHIAL;
  return fault ? fault->hr : S_OK;
}

// Moves the browse position, which belongs to this server object, so two clients with their own
// objects do not disturb each other.
HRESULT SimServer::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) {
  std::u16string name(ArgText(szString));
  CallScope scope(outOfProcess_);
  // The subject of going up is the level being left.
  std::u16string subject = dwBrowseDirection == OPC_BROWSE_UP ? browser_.Position() : name;
  auto gate = SimState().Gate(rt_.get(), "IOPCBrowseServerAddressSpace::ChangeBrowsePosition", subject,
                              {{"direction", std::to_string(dwBrowseDirection)},
                               {"name", ToUtf8(name)},
                               {"position", ToUtf8(browser_.Position())}},
                              static_cast<IOPCBrowseServerAddressSpace*>(this));
  if (gate) return *gate;
  // The range check guards the cast below, which relies on BrowseMove using the same numbers as
  // the OPC directions.
  if (dwBrowseDirection < OPC_BROWSE_UP || dwBrowseDirection > OPC_BROWSE_TO) return E_INVALIDARG;
  return BrowseStatusToHr(browser_.Move(static_cast<BrowseMove>(dwBrowseDirection), name));
}

HRESULT SimServer::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                    VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter, IEnumString** ppIEnumString) {
  std::u16string filter(ArgText(szFilterCriteria));
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  if (ppIEnumString) *ppIEnumString = nullptr;
  // The subject is the position being browsed.
  auto gate = SimState().Gate(rt_.get(), "IOPCBrowseServerAddressSpace::BrowseOPCItemIDs", browser_.Position(),
                              {{"type", std::to_string(dwBrowseFilterType)},
                               {"filter", ToUtf8(filter)},
                               {"vt", std::to_string(vtDataTypeFilter)},
                               {"rights", std::to_string(dwAccessRightsFilter)},
                               {"position", ToUtf8(browser_.Position())}},
                              static_cast<IOPCBrowseServerAddressSpace*>(this), &fault);
  if (gate) return *gate;
  if (!ppIEnumString) return E_INVALIDARG;
  if (dwBrowseFilterType < OPC_BRANCH || dwBrowseFilterType > OPC_FLAT) return E_INVALIDARG;
  if (fault && fault->nullOutputs) return fault->hr;
  std::vector<std::u16string> names;
  // With a fault pending the list stays empty, so the client gets an empty enumerator together
  // with the fault's success code.
  if (!fault) {
    names = browser_.List(static_cast<BrowseKind>(dwBrowseFilterType),
                          BrowseFilter{filter, vtDataTypeFilter, dwAccessRightsFilter});
  }
  // Must be worked out before the names are moved into the enumerator, since `names` can no longer
  // be relied on after that.
  HRESULT hr = fault ? fault->hr : (names.empty() ? S_FALSE : S_OK);
  // S_FALSE still hands out an (empty) enumerator.
  *ppIEnumString = com::MakeStringEnum(std::move(names)).Detach();
  return *ppIEnumString ? hr : E_OUTOFMEMORY;
}

// Resolves a name against the current browse position, so the same name can give another id after
// ChangeBrowsePosition. A name the browser can't resolve is E_INVALIDARG.
HRESULT SimServer::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
  std::u16string name(ArgText(szItemDataID));
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  if (szItemID) *szItemID = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCBrowseServerAddressSpace::GetItemID", name,
                              {{"name", ToUtf8(name)}, {"position", ToUtf8(browser_.Position())}},
                              static_cast<IOPCBrowseServerAddressSpace*>(this), &fault);
  if (gate) return *gate;
  if (!szItemID) return E_INVALIDARG;
  if (fault && fault->nullOutputs) return fault->hr;
  std::optional<std::u16string> id = browser_.ItemId(name);
  if (!id) return E_INVALIDARG;
  *szItemID = com::CoTaskMemString(*id);
  return fault ? fault->hr : S_OK;
}

HRESULT SimServer::BrowseAccessPaths(LPCWSTR szItemID, IEnumString** ppIEnumString) {
  CallScope scope(outOfProcess_);
  if (ppIEnumString) *ppIEnumString = nullptr;
  auto gate =
      SimState().Gate(rt_.get(), "IOPCBrowseServerAddressSpace::BrowseAccessPaths", ArgText(szItemID),
                      {{"itemId", ToUtf8(ArgText(szItemID))}}, static_cast<IOPCBrowseServerAddressSpace*>(this));
  return gate ? *gate : E_NOTIMPL;  // the simulated servers have no access paths
}

// ---- item properties ----------------------------------------------------------------

HRESULT SimServer::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                            LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) {
  std::u16string itemId(ArgText(szItemID));
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  // All outputs are reset before Gate, each behind its own null check, because the arguments are
  // validated only later.
  if (pdwCount) *pdwCount = 0;
  if (ppPropertyIDs) *ppPropertyIDs = nullptr;
  if (ppDescriptions) *ppDescriptions = nullptr;
  if (ppvtDataTypes) *ppvtDataTypes = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCItemProperties::QueryAvailableProperties", itemId,
                              {{"itemId", ToUtf8(itemId)}}, static_cast<IOPCItemProperties*>(this), &fault);
  if (gate) return *gate;
  if (!pdwCount || !ppPropertyIDs || !ppDescriptions || !ppvtDataTypes) return E_INVALIDARG;
  if (fault && fault->nullOutputs) return fault->hr;
  const SimItem* item = rt_->space->FindItem(itemId);
  if (!item) return OPC_E_UNKNOWNITEMID;

  // The three arrays run in parallel, with the same index for the same property: first the 6
  // standard ones, then the item's own. An item with 2 of its own gives 8 entries.
  const size_t count = std::size(kStandardProperties) + item->properties.size();
  auto* ids = TaskArray<DWORD>(count);
  auto* descriptions = TaskArray<LPWSTR>(count);
  auto* types = TaskArray<VARTYPE>(count);
  size_t i = 0;
  for (const StandardProperty& p : kStandardProperties) {
    ids[i] = p.id;
    descriptions[i] = com::CoTaskMemString(p.description);
    // The table holds VT_EMPTY for the value property as a placeholder; the real type comes from
    // the item.
    types[i] = p.id == OPC_PROP_VALUE ? CanonicalType(item->value) : p.type;
    ++i;
  }
  // A property configured to fail on reading is still listed here; its error shows only in
  // GetItemProperties.
  for (const SimProperty& p : item->properties) {
    ids[i] = p.id;
    descriptions[i] = com::CoTaskMemString(p.description);
    types[i] = CanonicalType(p.value);
    ++i;
  }
  *pdwCount = static_cast<DWORD>(count);
  *ppPropertyIDs = ids;
  *ppDescriptions = descriptions;
  *ppvtDataTypes = types;
  return fault ? fault->hr : S_OK;
}

// Reads several properties of one item. An unknown item fails the whole call, while a property
// that can't be read fails only its own entry and turns the result into S_FALSE.
HRESULT SimServer::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                                     HRESULT** ppErrors) {
  std::u16string itemId(ArgText(szItemID));
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  if (ppvData) *ppvData = nullptr;
  if (ppErrors) *ppErrors = nullptr;
  std::string idList;
  // Builds the logged id list, for example "1,2,5". It runs before the arguments are checked, so
  // the loop condition itself has to guard against a null array.
  for (DWORD i = 0; pdwPropertyIDs && i < dwCount; ++i) idList += (i ? "," : "") + std::to_string(pdwPropertyIDs[i]);
  auto gate = SimState().Gate(rt_.get(), "IOPCItemProperties::GetItemProperties", itemId,
                              {{"itemId", ToUtf8(itemId)}, {"count", std::to_string(dwCount)}, {"ids", idList}},
                              static_cast<IOPCItemProperties*>(this), &fault);
  if (gate) return *gate;
  if (!ppvData || !ppErrors || dwCount == 0 || !pdwPropertyIDs) return E_INVALIDARG;
  if (fault && fault->nullOutputs) return fault->hr;
  const SimItem* item = rt_->space->FindItem(itemId);
  if (!item) return OPC_E_UNKNOWNITEMID;

  auto* values = TaskArray<VARIANT>(dwCount);
  auto* errors = TaskArray<HRESULT>(dwCount);
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    errors[i] = PropertyValue(*item, pdwPropertyIDs[i], *rt_, &values[i]);
    if (FAILED(errors[i])) {
      // Leaves a failed entry as VT_EMPTY, so the client can clear the whole array without looking
      // at the errors.
      VariantClear(&values[i]);
      result = S_FALSE;
    }
  }
  *ppvData = values;
  *ppErrors = errors;
  // A fault's code hides S_FALSE from failed entries, though the error array still shows them.
  return fault ? fault->hr : result;
}

// Checks the item first, so that an unknown item is told apart from a known one whose properties
// have no item ids.
HRESULT SimServer::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
                                 HRESULT** ppErrors) {
  std::u16string itemId(ArgText(szItemID));
  CallScope scope(outOfProcess_);
  if (ppszNewItemIDs) *ppszNewItemIDs = nullptr;
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCItemProperties::LookupItemIDs", itemId, {{"itemId", ToUtf8(itemId)}},
                              static_cast<IOPCItemProperties*>(this));
  if (gate) return *gate;
  if (!ppszNewItemIDs || !ppErrors || dwCount == 0 || !pdwPropertyIDs) return E_INVALIDARG;
  if (!rt_->space->FindItem(itemId)) return OPC_E_UNKNOWNITEMID;
  // No property of a simulated item is served by an item of its own.
  auto* ids = TaskArray<LPWSTR>(dwCount);
  auto* errors = TaskArray<HRESULT>(dwCount);
  // Each entry gets a null id and an error, since TaskArray leaves its memory unset; because every
  // entry fails, the call returns S_FALSE.
  for (DWORD i = 0; i < dwCount; ++i) {
    ids[i] = nullptr;
    errors[i] = OPC_E_INVALID_PID;
  }
  *ppszNewItemIDs = ids;
  *ppErrors = errors;
  return S_FALSE;
}

}  // namespace qiro::opcdasim
