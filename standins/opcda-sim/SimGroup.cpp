// The group object: state, items, synchronous and asynchronous I/O and the
// connection point for IOPCDataCallback.
#include <algorithm>

#include "platform/com/Memory.h"
#include "standins/opcda-sim/SimInternal.h"
#include "standins/opcda-sim/ValueConversion.h"

namespace qiro::opcdasim {

namespace {

// The block comes from CoTaskMemAlloc because it is handed out through a COM interface and the
// client frees it with CoTaskMemFree. A count of 0 still asks for one element. The zero fill means
// that error entries start as S_OK and result structures start empty.
template <class T>
T* TaskArray(size_t count) {
  auto* p = static_cast<T*>(CoTaskMemAlloc(std::max<size_t>(count, 1) * sizeof(T)));
  if (p) std::fill_n(reinterpret_cast<unsigned char*>(p), std::max<size_t>(count, 1) * sizeof(T), 0);
  return p;
}

// Handles 3 and 7 give "3,7". A null array gives an empty string, so the interface methods can
// build their gate arguments before they have checked the pointers.
std::string HandleList(DWORD count, const OPCHANDLE* handles) {
  std::string out;
  for (DWORD i = 0; handles && i < count; ++i) out += (i ? "," : "") + std::to_string(handles[i]);
  return out;
}

// The connection point of a group for IOPCDataCallback. It keeps the group
// alive; the group keeps the advised sink.
class SimConnectionPoint final : public com::ComObject<IConnectionPoint>, private LiveObject {
 public:
  // The GroupRef member holds a reference, so a client that has kept just the connection point can
  // still call through to a live group.
  explicit SimConnectionPoint(SimGroup* group) : group_(group) {}

  ULONG Release() override {
    {
      // This block drops the lock before the base Release runs. The last release destroys group_,
      // which may in turn run the group's destructor, and that takes the same mutex.
      std::lock_guard lock(SimState().mu);
      SimState().Log("ConnectionPoint::Release", {{"group", ToUtf8(group_->name())}});
    }
    return ComObject::Release();
  }
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = IID_IOPCDataCallback;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    return group_->point().GetConnectionPointContainer(container);
  }
  // Advise and Unadvise pass this object along so that the gate is given the connection point, not
  // the group, as the object that was called. The sink itself is stored in the group.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return group_->AdviseSink(sink, cookie, this); }
  HRESULT Unadvise(DWORD cookie) override { return group_->UnadviseSink(cookie, this); }
  HRESULT EnumConnections(IEnumConnections** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }

 private:
  GroupRef group_;
};

}  // namespace

// One AddRefQuietly is paired with one ReleaseQuietly, so a group stays alive while a callback
// list or a connection point refers to it. These are separate from SimGroup::Release, which writes
// a log entry.
GroupRef::GroupRef(SimGroup* group) : group_(group) { group_->AddRefQuietly(); }
GroupRef::~GroupRef() { group_->ReleaseQuietly(); }

SimGroup::SimGroup(std::shared_ptr<ServerRuntime> rt, SimServer* server, bool outOfProcess, com::Delivery delivery,
                   OPCHANDLE hServer, std::u16string name, bool active, uint32_t rate, OPCHANDLE hClient, LONG timeBias,
                   FLOAT deadband, DWORD lcid)
    : rt_(std::move(rt)),
      server_(server),
      outOfProcess_(outOfProcess),
      point_(GetUnknown(), IID_IOPCDataCallback, delivery, 1),
      hServer_(hServer),
      name_(std::move(name)),
      active_(active),
      rate_(rate),
      hClient_(hClient),
      timeBias_(timeBias),
      deadband_(deadband),
      lcid_(lcid) {
  // The runtime's list holds a plain pointer without a reference, so it does not keep the group
  // alive; MarkRemoved must take it out before the object is gone. Setting nextUpdate_ to the
  // current time makes the group due at once, provided it is active, enabled and connected.
  std::lock_guard lock(SimState().mu);
  rt_->groups.push_back(this);
  nextUpdate_ = SimState().now;
}

SimGroup::~SimGroup() {
  // MarkRemoved expects the lock to be held. If the group had already been removed, this second
  // call finds nothing to erase and does no harm.
  std::lock_guard lock(SimState().mu);
  MarkRemoved();
}

// Detaches the group from its server while clients may still hold references to it. After this,
// removed_ stops CollectDue, and the null server_ makes SetName skip its check for duplicate
// names.
void SimGroup::MarkRemoved() {  // lock held
  removed_ = true;
  server_ = nullptr;
  auto& groups = rt_->groups;
  groups.erase(std::remove(groups.begin(), groups.end(), this), groups.end());
}

ULONG SimGroup::Release() {
  {
    // The lock covers just the log entry. It must be free before ComObject::Release, since the
    // last reference runs the destructor, which locks the same mutex.
    std::lock_guard lock(SimState().mu);
    SimState().Log("Group::Release", {{"group", ToUtf8(name_)}});
  }
  return ComObject::Release();
}

// Raises a request to the runtime's minimum and leaves larger ones alone: with a minimum of 100, a
// request of 0 becomes 100 and 250 stays 250.
uint32_t SimGroup::ReviseRate(uint32_t requested) const { return std::max(requested, rt_->minUpdateRate); }

// ---- IOPCGroupStateMgt --------------------------------------------------------------

HRESULT SimGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband,
                           DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) {
  CallScope scope(outOfProcess_);
  // The gate can step in in two ways. A returned HRESULT ends the call at once, while a filled
  // fault lets the method carry on and shape its answer from it. Other methods that pass a fault
  // follow the same pattern.
  std::optional<Fault> fault;
  // Cleared ahead of the gate so that each early return leaves a null name, not a stray pointer
  // the client might try to free.
  if (ppName) *ppName = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCGroupStateMgt::GetState", name_, {{"group", ToUtf8(name_)}},
                              static_cast<IOPCGroupStateMgt*>(this), &fault);
  if (gate) return *gate;
  if (!pUpdateRate || !pActive || !ppName || !pTimeBias || !pPercentDeadband || !pLCID || !phClientGroup ||
      !phServerGroup) {
    return E_INVALIDARG;
  }
  // This kind of fault returns its code with the name still null and the other outputs untouched.
  if (fault && fault->nullOutputs) return fault->hr;
  *pUpdateRate = rate_;
  *pActive = active_ ? TRUE : FALSE;
  *ppName = com::CoTaskMemString(name_);
  *pTimeBias = timeBias_;
  *pPercentDeadband = deadband_;
  *pLCID = lcid_;
  *phClientGroup = hClient_;
  *phServerGroup = hServer_;
  // Without nullOutputs, a fault replaces just the return code; the outputs above have been filled
  // in as usual.
  return fault ? fault->hr : S_OK;
}

HRESULT SimGroup::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                           FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) {
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  // In this method a null input means "leave this setting as it is", so the gate arguments show
  // "null" for it instead of a number.
  auto opt = [](auto* p) { return p ? std::to_string(*p) : std::string("null"); };
  auto gate = SimState().Gate(rt_.get(), "IOPCGroupStateMgt::SetState", name_,
                              {{"group", ToUtf8(name_)},
                               {"rate", opt(pRequestedUpdateRate)},
                               {"active", opt(pActive)},
                               {"timeBias", opt(pTimeBias)},
                               {"deadband", opt(pPercentDeadband)},
                               {"lcid", opt(pLCID)},
                               {"hClientGroup", opt(phClientGroup)}},
                              static_cast<IOPCGroupStateMgt*>(this), &fault);
  if (gate) return *gate;
  if (!pRevisedUpdateRate) return E_INVALIDARG;
  // Both ends, 0 and 100, are accepted. The check stands before the first assignment so that a
  // refused call changes nothing in the group.
  if (pPercentDeadband && (*pPercentDeadband < 0 || *pPercentDeadband > 100)) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (pRequestedUpdateRate) {
    // With a minimum of 100, a request of 10 sets rate_ to 100 and returns OPC_S_UNSUPPORTEDRATE,
    // which is a success code; the client learns the real rate from pRevisedUpdateRate.
    // nextUpdate_ is not moved here, so the new rate counts from the next update on.
    rate_ = ReviseRate(*pRequestedUpdateRate);
    if (rate_ != *pRequestedUpdateRate) hr = OPC_S_UNSUPPORTEDRATE;
  }
  if (pActive) {
    bool activate = *pActive != FALSE;
    // Only the change from inactive to active counts. Setting an active group active again neither
    // resends its items nor shifts its schedule.
    if (activate && !active_) {
      // A group that becomes active reports every item once.
      for (auto& [h, item] : items_) item.sent = false;
      nextUpdate_ = SimState().now;
    }
    active_ = activate;
  }
  if (pTimeBias) timeBias_ = *pTimeBias;
  if (pPercentDeadband) deadband_ = *pPercentDeadband;
  if (pLCID) lcid_ = *pLCID;
  if (phClientGroup) hClient_ = *phClientGroup;
  *pRevisedUpdateRate = rate_;
  // By now the settings have been changed, so a fault reports its code although the call took
  // effect.
  return fault ? fault->hr : hr;
}

HRESULT SimGroup::SetName(LPCWSTR szName) {
  std::u16string name(ArgText(szName));
  CallScope scope(outOfProcess_);
  auto gate =
      SimState().Gate(rt_.get(), "IOPCGroupStateMgt::SetName", name, {{"group", ToUtf8(name_)}, {"name", ToUtf8(name)}},
                      static_cast<IOPCGroupStateMgt*>(this));
  if (gate) return *gate;
  if (name.empty()) return E_INVALIDARG;
  // server_ is null once the group has been removed, and then there is no server whose names could
  // clash.
  if (server_ && server_->NameInUse(name, this)) return OPC_E_DUPLICATENAME;
  name_ = std::move(name);
  return S_OK;
}

HRESULT SimGroup::CloneGroup(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) {
  CallScope scope(outOfProcess_);
  if (ppUnk) *ppUnk = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCGroupStateMgt::CloneGroup", name_,
                              {{"group", ToUtf8(name_)}, {"name", ToUtf8(ArgText(szName))}},
                              static_cast<IOPCGroupStateMgt*>(this));
  // Cloning is not offered, but the call still passes the gate, which can give it a different
  // answer. CreateEnumerator and the asynchronous Write are built the same way.
  return gate ? *gate : E_NOTIMPL;
}

// ---- IOPCItemMgt -----------------------------------------------------------------------

HRESULT SimGroup::CheckItem(const OPCITEMDEF& def, OPCITEMRESULT& result, SimItem*& found) const {
  // Both outputs are reset first, so a refused item leaves a zeroed result and a null pointer.
  // AddItems and ValidateItems share this check and therefore agree on which items are acceptable.
  result = OPCITEMRESULT{};
  found = nullptr;
  std::u16string_view id = ArgText(def.szItemID);
  if (id.empty()) return OPC_E_INVALIDITEMID;
  if (!ArgText(def.szAccessPath).empty()) return OPC_E_UNKNOWNPATH;
  // The pointer leads to the item inside the runtime's address space. It is not a copy, so groups
  // that add the same id work on the same value.
  SimItem* item = rt_->space->FindItem(std::u16string(id));
  if (!item) return OPC_E_UNKNOWNITEMID;
  // VT_EMPTY asks for the item's own type and needs no test. Any other type is tried out on the
  // current value and the converted result is thrown away, so the outcome depends on what the item
  // holds at this moment.
  if (def.vtRequestedDataType != VT_EMPTY) {
    com::Variant probe;
    if (FAILED(ToVariantAs(item->value, def.vtRequestedDataType, probe.Get()))) return OPC_E_BADTYPE;
  }
  result.vtCanonicalDataType = CanonicalType(item->value);
  result.dwAccessRights = item->accessRights;
  found = item;
  return S_OK;
}

HRESULT SimGroup::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) {
  // Declared outside the locked block because the first callback is built under the lock but
  // delivered after it has been given up.
  CallbackList initial;
  HRESULT result = S_OK;
  CallScope scope(outOfProcess_);
  {
    State& s = SimState();
    if (ppAddResults) *ppAddResults = nullptr;
    if (ppErrors) *ppErrors = nullptr;
    std::string ids;
    std::u16string subject;
    // This runs before the argument checks, so it tests the array pointer itself. For items A and
    // B it yields the ids "A,B" and the subject "A", the first id standing for the whole call.
    for (DWORD i = 0; pItemArray && i < dwCount; ++i) {
      ids += (i ? "," : "") + ToUtf8(ArgText(pItemArray[i].szItemID));
      if (i == 0) subject = ArgText(pItemArray[i].szItemID);
    }
    std::optional<Fault> fault;
    auto gate = s.Gate(rt_.get(), "IOPCItemMgt::AddItems", subject,
                       {{"group", ToUtf8(name_)},
                        {"count", std::to_string(dwCount)},
                        {"itemIds", ids},
                        {"hClient", pItemArray && dwCount ? std::to_string(pItemArray[0].hClient) : ""},
                        {"active", pItemArray && dwCount ? std::to_string(pItemArray[0].bActive) : ""},
                        {"vt", pItemArray && dwCount ? std::to_string(pItemArray[0].vtRequestedDataType) : ""}},
                       static_cast<IOPCItemMgt*>(this), &fault);
    if (gate) return *gate;
    if (dwCount == 0 || !pItemArray || !ppAddResults || !ppErrors) return E_INVALIDARG;
    if (fault && fault->nullOutputs) return fault->hr;

    // From here on both arrays are returned with one entry per requested item, in request order. A
    // refused item does not stop the others; it just turns the overall result into S_FALSE.
    auto* results = TaskArray<OPCITEMRESULT>(dwCount);
    auto* errors = TaskArray<HRESULT>(dwCount);
    std::vector<OPCHANDLE> added;
    for (DWORD i = 0; i < dwCount; ++i) {
      SimItem* item = nullptr;
      errors[i] = CheckItem(pItemArray[i], results[i], item);
      // An item that CheckItem has already refused keeps its own error. The fault applies to those
      // that would otherwise have been added.
      if (SUCCEEDED(errors[i]) && fault) {
        // A partial answer: the item is refused with a passing error.
        errors[i] = fault->itemError ? fault->itemError : E_FAIL;
        results[i] = OPCITEMRESULT{};
      }
      if (FAILED(errors[i])) {
        result = S_FALSE;
        continue;
      }
      OPCHANDLE handle;
      // A preset handle serves one item and is then cleared, so the next item in the same call
      // goes back to the counter.
      if (s.nextItemHandle) {
        handle = *s.nextItemHandle;
        s.nextItemHandle.reset();
      } else {
        // Skips 0 and handles still in use, which matters once the counter has wrapped round. If
        // it stands at 5 and 5 is taken, the item gets 6.
        do handle = nextItemHandle_++;
        while (items_.count(handle) || handle == 0);
      }
      GroupItem& gi = items_[handle];
      gi.hClient = pItemArray[i].hClient;
      gi.item = item;
      gi.itemId = item->itemId;
      gi.active = pItemArray[i].bActive != FALSE;
      gi.requestedType = pItemArray[i].vtRequestedDataType;
      results[i].hServer = handle;
      added.push_back(handle);
    }
    *ppAddResults = results;
    *ppErrors = errors;
    if (fault) result = fault->hr;
    // New items of an active, connected group report their first values
    // at once: inline, or posted and run before this call returns.
    if (active_ && enabled_ && Connected() && !added.empty()) {
      // Transaction id 0 marks an update the client did not ask for. The list limits it to the
      // items just added, and inactive ones among them are left out; if that leaves none, there is
      // no callback and the schedule stays as it was.
      if (auto cb = MakeCallback(0, &added, false, false)) {
        initial.push_back({GroupRef(this), cb});
        // Puts the next periodic update a full period away, because the client is getting these
        // values now.
        nextUpdate_ = s.now + uint64_t{rate_} * kTicksPerMs;
      }
    }
  }
  // The sink is client code and may call back into the group, so it must not run under the
  // simulator's lock. The GroupRef in the list keeps the group alive even if the client releases
  // it during the callback.
  scope.Unlock();
  Dispatch(initial);
  return result;
}

HRESULT SimGroup::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                                OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppValidationResults) *ppValidationResults = nullptr;
  if (ppErrors) *ppErrors = nullptr;
  auto gate =
      SimState().Gate(rt_.get(), "IOPCItemMgt::ValidateItems", u"",
                      {{"group", ToUtf8(name_)}, {"count", std::to_string(dwCount)}}, static_cast<IOPCItemMgt*>(this));
  if (gate) return *gate;
  if (dwCount == 0 || !pItemArray || !ppValidationResults || !ppErrors) return E_INVALIDARG;
  // Same checks as AddItems, but no handle is created, so hServer stays 0 in each result.
  auto* results = TaskArray<OPCITEMRESULT>(dwCount);
  auto* errors = TaskArray<HRESULT>(dwCount);
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    SimItem* item = nullptr;
    errors[i] = CheckItem(pItemArray[i], results[i], item);
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *ppValidationResults = results;
  *ppErrors = errors;
  return result;
}

// Runs `apply` on each handle's item; unknown handles get OPC_E_INVALIDHANDLE.
template <class Apply>
static HRESULT ForEachHandle(std::map<OPCHANDLE, GroupItem>& items, DWORD count, const OPCHANDLE* handles,
                             HRESULT** ppErrors, Apply apply) {
  // The error array matches the handle array position by position. A handle that is listed twice
  // is looked up and applied twice.
  auto* errors = TaskArray<HRESULT>(count);
  HRESULT result = S_OK;
  for (DWORD i = 0; i < count; ++i) {
    auto it = items.find(handles[i]);
    errors[i] = it == items.end() ? OPC_E_INVALIDHANDLE : apply(i, it);
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *ppErrors = errors;
  return result;
}

HRESULT SimGroup::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCItemMgt::RemoveItems", u"",
                              {{"group", ToUtf8(name_)}, {"handles", HandleList(dwCount, phServer)}},
                              static_cast<IOPCItemMgt*>(this));
  if (gate) return *gate;
  if (dwCount == 0 || !phServer || !ppErrors) return E_INVALIDARG;
  // Handles are collected first and erased after the loop. Erasing inside it would make a repeated
  // handle fail the second time; as it is, handles 4,4 give S_OK twice and the second erase finds
  // nothing.
  std::vector<OPCHANDLE> gone;
  HRESULT hr = ForEachHandle(items_, dwCount, phServer, ppErrors, [&](DWORD, auto it) {
    gone.push_back(it->first);
    return S_OK;
  });
  for (OPCHANDLE h : gone) items_.erase(h);
  return hr;
}

HRESULT SimGroup::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(
      rt_.get(), "IOPCItemMgt::SetActiveState", u"",
      {{"group", ToUtf8(name_)}, {"handles", HandleList(dwCount, phServer)}, {"active", std::to_string(bActive)}},
      static_cast<IOPCItemMgt*>(this));
  if (gate) return *gate;
  if (dwCount == 0 || !phServer || !ppErrors) return E_INVALIDARG;
  return ForEachHandle(items_, dwCount, phServer, ppErrors, [&](DWORD, auto it) {
    bool activate = bActive != FALSE;
    // Clearing sent makes the next periodic update report the item even if its value has not
    // changed. The group's schedule is left alone, so this waits for the running period to end.
    if (activate && !it->second.active) it->second.sent = false;
    it->second.active = activate;
    return S_OK;
  });
}

HRESULT SimGroup::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCItemMgt::SetClientHandles", u"",
                              {{"group", ToUtf8(name_)}, {"handles", HandleList(dwCount, phServer)}},
                              static_cast<IOPCItemMgt*>(this));
  if (gate) return *gate;
  if (dwCount == 0 || !phServer || !phClient || !ppErrors) return E_INVALIDARG;
  return ForEachHandle(items_, dwCount, phServer, ppErrors, [&](DWORD i, auto it) {
    // MakeCallback reads the client handle when it builds a callback, so the new one appears from
    // the next callback built.
    it->second.hClient = phClient[i];
    return S_OK;
  });
}

HRESULT SimGroup::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCItemMgt::SetDatatypes", u"",
                              {{"group", ToUtf8(name_)}, {"handles", HandleList(dwCount, phServer)}},
                              static_cast<IOPCItemMgt*>(this));
  if (gate) return *gate;
  if (dwCount == 0 || !phServer || !pRequestedDatatypes || !ppErrors) return E_INVALIDARG;
  return ForEachHandle(items_, dwCount, phServer, ppErrors, [&](DWORD i, auto it) -> HRESULT {
    com::Variant probe;
    // The conversion is tried before the assignment, so a refused type leaves the previous one in
    // force.
    if (FAILED(ToVariantAs(it->second.item->value, pRequestedDatatypes[i], probe.Get()))) return OPC_E_BADTYPE;
    it->second.requestedType = pRequestedDatatypes[i];
    return S_OK;
  });
}

HRESULT SimGroup::CreateEnumerator(REFIID riid, IUnknown** ppUnk) {
  CallScope scope(outOfProcess_);
  if (ppUnk) *ppUnk = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCItemMgt::CreateEnumerator", u"", {{"group", ToUtf8(name_)}},
                              static_cast<IOPCItemMgt*>(this));
  return gate ? *gate : E_NOTIMPL;
}

// ---- IOPCSyncIO ------------------------------------------------------------------------

HRESULT SimGroup::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                       HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  std::optional<Fault> fault;
  if (ppItemValues) *ppItemValues = nullptr;
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(
      rt_.get(), "IOPCSyncIO::Read", name_,
      {{"group", ToUtf8(name_)}, {"source", std::to_string(dwSource)}, {"handles", HandleList(dwCount, phServer)}},
      static_cast<IOPCSyncIO*>(this), &fault);
  if (gate) return *gate;
  if (dwCount == 0 || !phServer || !ppItemValues || !ppErrors) return E_INVALIDARG;
  if (dwSource != OPC_DS_CACHE && dwSource != OPC_DS_DEVICE) return E_INVALIDARG;
  if (fault && fault->nullOutputs) return fault->hr;

  auto* states = TaskArray<OPCITEMSTATE>(dwCount);
  auto* errors = TaskArray<HRESULT>(dwCount);
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    // Done before the lookup so that entries for failed handles also hold a valid empty VARIANT,
    // which the client can clear like the rest.
    VariantInit(&states[i].vDataValue);
    auto it = items_.find(phServer[i]);
    // An unknown handle is reported as such even when a fault is active; the fault's item error
    // goes to known handles.
    if (it == items_.end()) {
      errors[i] = OPC_E_INVALIDHANDLE;
    } else if (fault) {
      errors[i] = fault->itemError ? fault->itemError : E_FAIL;
    } else {
      const GroupItem& gi = it->second;
      states[i].hClient = gi.hClient;
      states[i].ftTimeStamp = ToFileTime(gi.item->timeStamp);
      // A cache read of an inactive group or item has no current value.
      bool outOfService = dwSource == OPC_DS_CACHE && (!active_ || !gi.active);
      states[i].wQuality = outOfService ? OPC_QUALITY_OUT_OF_SERVICE : gi.item->quality;
      // If the conversion fails, the error entry says so while the client handle, time stamp and
      // quality set above remain.
      errors[i] = ToVariantAs(gi.item->value, gi.requestedType, &states[i].vDataValue);
    }
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *ppItemValues = states;
  *ppErrors = errors;
  return fault ? fault->hr : result;
}

HRESULT SimGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCSyncIO::Write", name_,
                              {{"group", ToUtf8(name_)}, {"handles", HandleList(dwCount, phServer)}},
                              static_cast<IOPCSyncIO*>(this));
  if (gate) return *gate;
  if (dwCount == 0 || !phServer || !pItemValues || !ppErrors) return E_INVALIDARG;
  return ForEachHandle(items_, dwCount, phServer, ppErrors, [&](DWORD i, auto it) -> HRESULT {
    // A reference into the address space, so the write is visible to other groups that hold the
    // same item.
    SimItem& item = *it->second.item;
    if (!(item.accessRights & OPC_WRITEABLE)) return OPC_E_BADRIGHTS;
    SimValue value;
    // The input is converted to the item's own type and array form, whatever type the group
    // requested for reading. It goes into a local first so that a failed conversion leaves the old
    // value in place.
    if (FAILED(FromVariant(pItemValues[i], item.value.type, item.value.isArray, value))) return OPC_E_BADTYPE;
    item.value = std::move(value);
    // A successful write also ends an earlier bad quality. Nothing is sent from here: a later
    // CollectDue notices that value or quality differs from what was last sent.
    item.quality = OPC_QUALITY_GOOD;
    item.timeStamp = SimState().now;
    return S_OK;
  });
}

// ---- IOPCAsyncIO2 ------------------------------------------------------------------------

HRESULT SimGroup::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                       HRESULT** ppErrors) {
  CallbackList out;
  HRESULT result = S_OK;
  CallScope scope(outOfProcess_);
  {
    if (ppErrors) *ppErrors = nullptr;
    auto gate = SimState().Gate(rt_.get(), "IOPCAsyncIO2::Read", name_,
                                {{"group", ToUtf8(name_)},
                                 {"handles", HandleList(dwCount, phServer)},
                                 {"transactionId", std::to_string(dwTransactionID)}},
                                static_cast<IOPCAsyncIO2*>(this));
    if (gate) return *gate;
    if (dwCount == 0 || !phServer || !pdwCancelID || !ppErrors) return E_INVALIDARG;
    if (!Connected()) return CONNECT_E_NOCONNECTION;
    std::vector<OPCHANDLE> valid;
    // Unknown handles are reported through the error array right away, and the valid ones are
    // gathered for the callback.
    result = ForEachHandle(items_, dwCount, phServer, ppErrors, [&](DWORD, auto it) {
      valid.push_back(it->first);
      return S_OK;
    });
    *pdwCancelID = nextCancelId_++;
    // The last argument asks for a device read, so inactive items are included. If no handle was
    // valid, there is no callback and the client has just the error array to go by.
    if (auto cb = MakeCallback(dwTransactionID, &valid, false, true)) {
      cb->kind = PendingCallback::Kind::ReadComplete;
      out.push_back({GroupRef(this), cb});
    }
  }
  scope.Unlock();
  Dispatch(out);
  return result;
}

HRESULT SimGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                        DWORD* pdwCancelID, HRESULT** ppErrors) {
  CallScope scope(outOfProcess_);
  if (ppErrors) *ppErrors = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IOPCAsyncIO2::Write", name_, {{"group", ToUtf8(name_)}},
                              static_cast<IOPCAsyncIO2*>(this));
  return gate ? *gate : E_NOTIMPL;
}

HRESULT SimGroup::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) {
  CallbackList out;
  HRESULT result = S_OK;
  CallScope scope(outOfProcess_);
  {
    std::optional<Fault> fault;
    auto gate = SimState().Gate(rt_.get(), "IOPCAsyncIO2::Refresh2", name_,
                                {{"group", ToUtf8(name_)},
                                 {"source", std::to_string(dwSource)},
                                 {"transactionId", std::to_string(dwTransactionID)}},
                                static_cast<IOPCAsyncIO2*>(this), &fault);
    if (gate) return *gate;
    if (!pdwCancelID) return E_INVALIDARG;
    if (dwSource != OPC_DS_CACHE && dwSource != OPC_DS_DEVICE) return E_INVALIDARG;
    if (!Connected()) return CONNECT_E_NOCONNECTION;
    // Unlike a read by handle, a refresh covers the active items of an active group, so an
    // inactive group has nothing to offer.
    if (!active_) return E_FAIL;
    auto cb = MakeCallback(dwTransactionID, nullptr, false, dwSource == OPC_DS_DEVICE);
    // This comes before the cancel id is handed out, so a client gets an id only when a callback
    // will follow.
    if (!cb) return E_FAIL;  // no active item
    *pdwCancelID = nextCancelId_++;
    out.push_back({GroupRef(this), cb});
    // The fault changes just the return code; the callback is already queued and is still
    // delivered.
    if (fault) result = fault->hr;
  }
  scope.Unlock();
  Dispatch(out);
  return result;
}

HRESULT SimGroup::Cancel2(DWORD dwCancelID) {
  CallScope scope(outOfProcess_);
  auto gate = SimState().Gate(rt_.get(), "IOPCAsyncIO2::Cancel2", name_,
                              {{"group", ToUtf8(name_)}, {"cancelId", std::to_string(dwCancelID)}},
                              static_cast<IOPCAsyncIO2*>(this));
  // Transactions are handed over at once, so there is never one left to cancel.
  return gate ? *gate : E_FAIL;
}

HRESULT SimGroup::SetEnable(BOOL bEnable) {
  CallScope scope(outOfProcess_);
  auto gate = SimState().Gate(rt_.get(), "IOPCAsyncIO2::SetEnable", name_,
                              {{"group", ToUtf8(name_)}, {"enable", std::to_string(bEnable)}},
                              static_cast<IOPCAsyncIO2*>(this));
  if (gate) return *gate;
  if (!Connected()) return CONNECT_E_NOCONNECTION;
  // This switch affects the periodic updates and the first report of newly added items. Refresh2
  // and the asynchronous Read do not look at it and still call back while it is off.
  enabled_ = bEnable != FALSE;
  return S_OK;
}

HRESULT SimGroup::GetEnable(BOOL* pbEnable) {
  CallScope scope(outOfProcess_);
  auto gate = SimState().Gate(rt_.get(), "IOPCAsyncIO2::GetEnable", name_, {{"group", ToUtf8(name_)}},
                              static_cast<IOPCAsyncIO2*>(this));
  if (gate) return *gate;
  if (!pbEnable) return E_INVALIDARG;
  if (!Connected()) return CONNECT_E_NOCONNECTION;
  *pbEnable = enabled_ ? TRUE : FALSE;
  return S_OK;
}

// ---- connection point -------------------------------------------------------------------

HRESULT SimGroup::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

HRESULT SimGroup::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  CallScope scope(outOfProcess_);
  if (ppCP) *ppCP = nullptr;
  auto gate = SimState().Gate(rt_.get(), "IConnectionPointContainer::FindConnectionPoint", name_,
                              {{"group", ToUtf8(name_)}, {"iid", com::GuidToUtf8(riid)}},
                              static_cast<IConnectionPointContainer*>(this));
  if (gate) return *gate;
  if (!ppCP) return E_POINTER;
  // A successful call makes a new connection point object each time. The sink and its cookie live
  // in the group's point_, so a cookie obtained through one such object can be used with another.
  if (riid != IID_IOPCDataCallback) return CONNECT_E_NOCONNECTION;
  *ppCP = com::Make<SimConnectionPoint>(this).Detach();
  return S_OK;
}

HRESULT SimGroup::AdviseSink(IUnknown* sink, DWORD* cookie, IUnknown* cp) {
  CallScope scope(outOfProcess_);
  if (cookie) *cookie = 0;
  auto gate = SimState().Gate(rt_.get(), "IConnectionPoint::Advise", name_, {{"group", ToUtf8(name_)}}, cp);
  if (gate) return *gate;
  HRESULT hr = point_.Advise(sink, cookie);
  if (SUCCEEDED(hr)) {
    // The first update after advising reports every active item.
    for (auto& [h, item] : items_) item.sent = false;
    // Makes the group due immediately, so the new sink does not wait out a period that began
    // before it was connected.
    nextUpdate_ = SimState().now;
  }
  return hr;
}

HRESULT SimGroup::UnadviseSink(DWORD cookie, IUnknown* cp) {
  CallScope scope(outOfProcess_);
  auto gate = SimState().Gate(rt_.get(), "IConnectionPoint::Unadvise", name_,
                              {{"group", ToUtf8(name_)}, {"cookie", std::to_string(cookie)}}, cp);
  if (gate) return *gate;
  // Releasing the sink is the client's code: not under the simulator's lock.
  scope.Unlock();
  return point_.Unadvise(cookie);
}

// ---- updates ----------------------------------------------------------------------------

void SimGroup::CollectDue(uint64_t now, CallbackList& out) {
  // A removed group can still be alive through client references, so removal is tested along with
  // the flags.
  if (removed_ || !active_ || !enabled_ || !Connected()) return;
  if (now < nextUpdate_) return;
  // The next time is counted from now, not from the missed due time, so late calls do not cause a
  // burst. With a rate of 100 ms, a group due at 100 ms but visited at 350 ms is next due at 450
  // ms. It moves on even if nothing has changed.
  nextUpdate_ = now + uint64_t{rate_} * kTicksPerMs;
  // This only collects; delivery is up to the caller. lastUpdateTime changes only when there is
  // something to report.
  if (auto cb = MakeCallback(0, nullptr, true, false)) {
    rt_->lastUpdateTime = now;
    out.push_back({GroupRef(this), cb});
  }
}

std::shared_ptr<PendingCallback> SimGroup::MakeCallback(DWORD transactionId, const std::vector<OPCHANDLE>* handles,
                                                        bool onlyChanged, bool deviceRead) {
  // Shared by periodic updates, refreshes, asynchronous reads and the first report after AddItems.
  // It needs the lock, as it reads and changes the group's items, and the callback it returns
  // carries its own converted values for use after the lock is gone.
  auto cb = std::make_shared<PendingCallback>();
  cb->transactionId = transactionId;
  cb->groupHandle = hClient_;
  bool allGood = true;
  bool noErrors = true;
  auto add = [&](GroupItem& gi) {
    const SimItem& item = *gi.item;
    // An item counts as changed when its value or quality differs from the last report. A newer
    // time stamp alone does not cause one.
    if (onlyChanged && gi.sent && gi.lastValue == item.value && gi.lastQuality == item.quality) return;
    com::Variant value;
    HRESULT error = ToVariantAs(item.value, gi.requestedType, value.Get());
    WORD quality = FAILED(error) ? OPC_QUALITY_BAD : item.quality;
    // These five lists run in parallel: position i in each describes the same item, so an entry
    // must be added to all of them or to none.
    cb->clientHandles.push_back(gi.hClient);
    cb->values.push_back(std::move(value));
    cb->qualities.push_back(quality);
    cb->timeStamps.push_back(ToFileTime(item.timeStamp));
    cb->errors.push_back(error);
    // The mask keeps the main quality bits, so a good quality with a substatus still counts as
    // good: 216 masked with 192 gives 192.
    allGood = allGood && (quality & OPC_QUALITY_MASK) == OPC_QUALITY_GOOD;
    // Compared with S_OK exactly, so a success code other than S_OK also clears the flag.
    noErrors = noErrors && error == S_OK;
    // Set when the callback is built, not when it is delivered, and by each kind of callback. A
    // value the client just got from a refresh is therefore not repeated by the next periodic
    // update.
    gi.sent = true;
    gi.lastValue = item.value;
    // Stores the item's own quality, not the bad one reported after a failed conversion. Otherwise
    // such an item would look changed, and be sent again, in every period.
    gi.lastQuality = item.quality;
  };
  if (handles) {
    // Follows the caller's order and repeats an item whose handle is listed twice. Handles no
    // longer in the group are passed over silently.
    for (OPCHANDLE h : *handles) {
      auto it = items_.find(h);
      if (it != items_.end() && (deviceRead || it->second.active)) add(it->second);
    }
  } else {
    for (auto& [h, gi] : items_) {
      if (gi.active) add(gi);
    }
  }
  // Null tells the caller that nothing needs sending, so a callback that does exist has at least
  // one item.
  if (cb->clientHandles.empty()) return nullptr;
  cb->masterQuality = allGood ? S_OK : S_FALSE;
  cb->masterError = noErrors ? S_OK : S_FALSE;
  return cb;
}

}  // namespace qiro::opcdasim
