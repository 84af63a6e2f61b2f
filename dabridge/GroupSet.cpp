/*
 * Keeps a connection's OPC groups and the items added to them: one subscription group per rounded
 * update rate, and a single group for synchronous reads. Groups are made on first need, and a
 * subscription group is entered in groups_ only once it is hooked to the shared data-change sink.
 * SubscribeItem and AddSyncItem choose a group, add the item and remember its ID to refuse
 * repeats; ReadItemValue and RefreshAsyncGroups work on the groups that exist by then. A ComError
 * from these calls is logged and does not reach the caller.
 */
#include "dabridge/GroupSet.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/com/ComError.h"
#include "platform/com/HResult.h"
#include "platform/com/Memory.h"
#include "platform/win32/Clock.h"

namespace qiro::opcda {

namespace {

// Each try that ends without S_OK and without a permanent error is followed by the wait, so an
// item that never succeeds blocks the caller for 10 times 500 ms, about 5 seconds.
constexpr int kAddItemsTries = 10;
constexpr DWORD kAddItemsWaitMs = 500;

// Rate rounded to whole seconds (0..499 -> 0, 500..1499 -> 1000, ...), in
// 64 bits; negative rates count as 0 and the result stays an int32.
int32_t RoundRate(int32_t requested) {
  // The largest whole second in an int32, 2147483000. A request of 2147483647 would round to
  // 2147484000, which no longer fits, and is cut to this.
  constexpr int64_t kMax = (std::numeric_limits<int32_t>::max() / 1000) * 1000;
  if (requested <= 0) return 0;
  // 1499 becomes 1.999, cut to 1, so 1000; 1500 becomes 2.0, so 2000.
  int64_t rounded = static_cast<int64_t>(std::trunc(requested / 1000.0 + 0.5)) * 1000;
  return static_cast<int32_t>(std::min(rounded, kMax));
}

// Item errors that no retry mends.
bool PermanentItemError(HRESULT e) {
  return e == OPC_E_UNKNOWNITEMID || e == OPC_E_INVALIDITEMID || e == OPC_E_BADTYPE || e == OPC_E_UNKNOWNPATH;
}

std::u16string MessageText(HRESULT hr) {
  std::u16string text;
  return com::LookupSystemMessageText(hr, text) ? text : std::u16string(u"FormatMessage fail");
}

}  // namespace

GroupSet::GroupSet(const BridgeLog& log, ProxyBlanketSetter setProxyBlanket, const com::ComPtr<IOPCServer>& server,
                   DataChangeTarget* target, int32_t readFromDevice)
    : log_(log),
      setProxyBlanket_(std::move(setProxyBlanket)),
      server_(server),
      target_(target),
      readFromDevice_(readFromDevice) {}

GroupSet::~GroupSet() {
  // Detached first: a data change the server queued before the disconnect
  // may still arrive during an Unadvise below, and must not reach the caller.
  if (sink_) sink_->Detach();
  for (GroupEntry& g : groups_) {
    if (g.connectionPoint) g.connectionPoint->Unadvise(g.cookie);
  }
  if (sink_) {
    // The server may still hold a reference, so the sink can outlive this line; being detached, it
    // no longer points at the connection.
    sink_->Release();
    sink_ = nullptr;
  }
  for (GroupEntry& g : groups_) g.Release();
}

void GroupEntry::Release() {
  connectionPoint.Reset();
  group.Reset();
}

bool GroupSet::IsAsyncGroupHandle(OPCHANDLE handle) const {
  // Client handles are numbered from the size of groups_, which only grows, so a handle matches at
  // most one entry.
  return std::any_of(groups_.begin(), groups_.end(),
                     [&](const GroupEntry& g) { return g.asynchronous && g.clientHandle == handle; });
}

// ---- groups ----------------------------------------------------------------------

void GroupSet::RemoveOrphanGroup(OPCHANDLE serverHandle) {
  // A private group lives until RemoveGroup: without it the name stays taken.
  if (server_) server_->RemoveGroup(serverHandle, FALSE);
}

int32_t GroupSet::MakeGroupAsync(int32_t rate) {
  log_.Log(u"Processing make group async");
  if (!server_) return -1;
  const int32_t rounded = RoundRate(rate);
  // Rates are compared after rounding, so requests of 600 and 1400 share the group for 1000. The
  // index returned stays valid because entries are only appended.
  for (size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].asynchronous && groups_[i].updateRate == rounded) return static_cast<int32_t>(i);
  }
  // Both kinds of group share this numbering: after SyncGroup1 the first subscription group is
  // SubscribeGroup2. A failed attempt uses up no number, so the next one asks for the same name,
  // which is why failures below remove the group from the server.
  const OPCHANDLE n = static_cast<OPCHANDLE>(groups_.size() + 1);
  const std::u16string name = WithNumber(u"SubscribeGroup%d", n);
  int32_t result = -1;
  try {
    OPCHANDLE serverHandle = 0;
    DWORD revised = 0;
    com::ComPtr<IUnknown> unk;
    HRESULT hr = server_->AddGroup(name.c_str(), TRUE, static_cast<DWORD>(rounded), n, nullptr, nullptr, 0,
                                   &serverHandle, &revised, IID_IOPCGroupStateMgt, unk.ReleaseAndGetAddressOf());
    com::ComPtr<IOPCGroupStateMgt> group;
    if (unk) unk.As(&group);
    // A success code other than S_OK, such as OPC_S_UNSUPPORTEDRATE, is refused here, though the
    // sync group accepts that one. The server has already made the group in that case, hence the
    // removal.
    if (hr != S_OK || !group) {
      log_.LogHr(Quoted(u"Add group for \"%s\" failed: ", name), hr);
      if (SUCCEEDED(hr) && unk) RemoveOrphanGroup(serverHandle);
      return -1;
    }
    com::ComPtr<IConnectionPointContainer> container;
    hr = group.As(&container);
    if (hr != S_OK || !container) {
      log_.LogHr(u"Get IConnectionPointContainer failed: ", hr);
      RemoveOrphanGroup(serverHandle);
      return -1;
    }
    // Proxy security applies to one interface at a time, so the container gets its own before the
    // first call through it.
    if (setProxyBlanket_) setProxyBlanket_(container.Get());
    com::ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf());
    if (hr != S_OK || !point) {
      log_.LogHr(u"Find IConnectionPoint failed: ", hr);
      RemoveOrphanGroup(serverHandle);
      return -1;
    }
    // One sink serves all subscription groups, which are told apart by the group handle in each
    // change. It is kept when Advise fails, ready for the next attempt.
    if (!sink_) sink_ = new CDataCallback(target_);
    DWORD cookie = 0;
    hr = point->Advise(sink_, &cookie);
    if (hr != S_OK || cookie == 0) {
      log_.LogHr(u"Call Advise failed: ", hr);
      log_.LogHr(MessageText(hr), hr);
      RemoveOrphanGroup(serverHandle);
      return -1;
    }
    GroupEntry entry;
    entry.group = group;
    entry.connectionPoint = point;
    entry.cookie = cookie;
    // The rate asked for is stored, not the revised one, because the search above compares rounded
    // requests.
    entry.updateRate = rounded;
    entry.asynchronous = 1;
    entry.readFromDevice = readFromDevice_;
    entry.clientHandle = n;
    groups_.push_back(std::move(entry));
    result = static_cast<int32_t>(groups_.size() - 1);
    log_.Log(u"Complete processing make group async");
  } catch (const com::ComError& e) {
    log_.LogComError(e);
    result = -1;
  }
  return result;
}

int32_t GroupSet::MakeGroupSync() {
  log_.Log(u"Processing make group sync");
  if (!server_) return -1;
  // At most one sync group exists; later calls return the index of the first.
  for (size_t i = 0; i < groups_.size(); ++i) {
    if (!groups_[i].asynchronous) return static_cast<int32_t>(i);
  }
  const OPCHANDLE n = static_cast<OPCHANDLE>(groups_.size() + 1);
  const std::u16string name = WithNumber(u"SyncGroup%d", n);
  try {
    OPCHANDLE serverHandle = 0;
    DWORD revised = 0;
    com::ComPtr<IUnknown> unk;
    // Created inactive, with a requested rate of 0; ReadItemValue switches it on when it finds it
    // inactive.
    HRESULT hr = server_->AddGroup(name.c_str(), FALSE, 0, n, nullptr, nullptr, 0, &serverHandle, &revised,
                                   IID_IOPCGroupStateMgt, unk.ReleaseAndGetAddressOf());
    com::ComPtr<IOPCGroupStateMgt> group;
    if (unk) unk.As(&group);
    // OPC_S_UNSUPPORTEDRATE means the group exists but runs at another rate than the one
    // requested; that revised rate is then stored in the entry.
    const bool accepted = group && (hr == S_OK || hr == OPC_S_UNSUPPORTEDRATE);
    if (!accepted) {
      log_.LogHr(Quoted(u"Add group for \"%s\" failed: ", name), hr);
      if (SUCCEEDED(hr) && unk) RemoveOrphanGroup(serverHandle);
      return -1;
    }
    GroupEntry entry;
    entry.group = group;
    entry.updateRate = hr == OPC_S_UNSUPPORTEDRATE ? static_cast<int32_t>(revised) : 0;
    entry.asynchronous = 0;
    entry.readFromDevice = readFromDevice_;
    entry.clientHandle = n;
    groups_.push_back(std::move(entry));
    log_.Log(u"Complete processing make group sync");
    return static_cast<int32_t>(groups_.size() - 1);
  } catch (const com::ComError& e) {
    log_.LogComError(e);
    return -1;
  }
}

// ---- items -----------------------------------------------------------------------

int32_t GroupSet::AddItemToGroup(size_t index, const std::u16string& itemId, int32_t clientHandle,
                                 OPCITEMRESULT* added) {
  // A missing interface is logged and gives -1, while a failed AddItems call throws ComError for
  // SubscribeItem or AddSyncItem to catch. *added is filled only when the result is 0.
  com::ComPtr<IUnknown> unk;
  HRESULT hr = groups_[index].group.As(&unk);
  if (hr != S_OK || !unk) {
    log_.LogHr(u"Get IUnknown from IOPCGroupStateMgt failed: ", hr);
    return -1;
  }
  com::ComPtr<IOPCItemMgt> items;
  hr = unk.As(&items);
  if (hr != S_OK || !items) {
    log_.LogHr(u"Get IOPCItemMgt failed: ", hr);
    return -1;
  }
  // szItemID needs a writable pointer, which the const parameter cannot give. The copy must live
  // until the last try is over.
  std::u16string id = itemId;
  OPCITEMDEF def{};
  def.szAccessPath = nullptr;
  def.szItemID = id.data();
  def.bActive = TRUE;
  def.hClient = static_cast<OPCHANDLE>(clientHandle);
  def.dwBlobSize = 0;
  def.pBlob = nullptr;
  // VT_EMPTY asks the server for the item's own data type.
  def.vtRequestedDataType = VT_EMPTY;

  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  auto freeArrays = [&] {
    // The blob is an allocation of its own, reachable only through the result, so it goes before
    // the array. Resetting the pointers lets this run repeatedly without freeing anything twice.
    if (results) CoTaskMemFree(results[0].pBlob);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    results = nullptr;
    errors = nullptr;
  };
  for (int attempt = 1; attempt <= kAddItemsTries; ++attempt) {
    freeArrays();
    hr = items->AddItems(1, &def, &results, &errors);
    // A failure code concerns the whole call and is not retried. S_FALSE means that the call
    // worked but the item was refused, with the reason in errors[0]; that is the case the loop
    // repeats.
    if (FAILED(hr)) {
      freeArrays();
      com::ThrowComError(hr, IID_IOPCItemMgt);
    }
    if (hr == S_OK) break;
    log_.LogHr(u"Call AddItems failed: ", hr);
    // An unknown or invalid item stays so: no point in blocking the caller.
    if (errors && PermanentItemError(errors[0])) break;
    // Said only when another try follows; the last failed try still waits.
    if (attempt < kAddItemsTries) log_.Log(WithNumber(u"Repeat call AddItems: %d", attempt));
    win32::Sleep(kAddItemsWaitMs);
  }
  if (errors && errors[0] != S_OK) log_.LogHr(u"AddItems error code: ", errors[0]);
  int32_t result = -1;
  if (hr == S_OK && results) {
    *added = results[0];
    // The blob is freed with the arrays below, so the copy must not keep a pointer to it.
    added->pBlob = nullptr;
    result = 0;
  }
  freeArrays();
  return result;
}

int32_t GroupSet::SubscribeItem(const std::u16string& itemId, int32_t clientHandle, int32_t rate) {
  log_.Log(Quoted(u"Processing subscribe item: %s", itemId));
  // -2 sets a repeat apart from a failure, -1. Only the ID is compared, so the same item with
  // another rate or client handle is a repeat too.
  if (std::find(subscribedItems_.begin(), subscribedItems_.end(), itemId) != subscribedItems_.end()) return -2;
  int32_t result = -1;
  try {
    int32_t index = MakeGroupAsync(rate);
    OPCITEMRESULT added{};
    if (index >= 0 && AddItemToGroup(static_cast<size_t>(index), itemId, clientHandle, &added) == 0) {
      // Remembered only once the server has taken the item, so a failed ID can be tried again.
      subscribedItems_.push_back(itemId);
      result = 0;
    }
  } catch (const com::ComError& e) {
    log_.LogComError(e);
    result = -1;
  }
  log_.Log(Quoted(u"Complete processing subscribe item: %s", itemId));
  return result;
}

int32_t GroupSet::AddSyncItem(const std::u16string& itemId, int32_t clientHandle) {
  log_.Log(Quoted(u"Processing add sync item: %s", itemId));
  // This list is separate from the subscribed items, so one item may be in both. A repeat gets -2
  // and not the earlier handle, so the caller has to keep the first answer.
  if (std::find(syncItems_.begin(), syncItems_.end(), itemId) != syncItems_.end()) return -2;
  int32_t result = -1;
  try {
    int32_t index = MakeGroupSync();
    OPCITEMRESULT added{};
    if (index >= 0 && AddItemToGroup(static_cast<size_t>(index), itemId, clientHandle, &added) == 0) {
      syncItems_.push_back(itemId);
      // Handles travel as int32: 0xFFFFFFFF and 0xFFFFFFFE read as -1 and -2.
      result = static_cast<int32_t>(added.hServer);
    }
  } catch (const com::ComError& e) {
    log_.LogComError(e);
    result = -1;
  }
  log_.Log(Quoted(u"Complete processing add sync item: %s", itemId));
  return result;
}

int32_t GroupSet::ReadItemValue(int32_t serverItemHandle, OPCITEMSTATE* out) {
  auto sync = std::find_if(groups_.begin(), groups_.end(), [](const GroupEntry& g) { return !g.asynchronous; });
  if (sync == groups_.end()) return 0;
  com::ComPtr<IOPCGroupStateMgt> group = sync->group;  // kept while callbacks may run
  const int32_t readFromDevice = sync->readFromDevice;
  int32_t result = 0;
  try {
    log_.Log(u"Checking the activity of an sync group");
    DWORD rate = 0, lcid = 0;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE hClient = 0, hServer = 0;
    HRESULT hr = group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &hClient, &hServer);
    // Freed before the check below, which may throw and would otherwise leak the name.
    CoTaskMemFree(name);
    com::ThrowIfFailed(hr, IID_IOPCGroupStateMgt);
    if (hr == S_OK) {
      // Servers keep the cache up to date only for active groups, so a cache read depends on this
      // step.
      if (!active) {
        DWORD revised = 0;
        BOOL activate = TRUE;
        // The rate just read is passed back unchanged, and the null arguments leave the other
        // settings alone.
        com::ThrowIfFailed(group->SetState(&rate, &revised, &activate, nullptr, nullptr, nullptr, nullptr),
                           IID_IOPCGroupStateMgt);
        log_.Log(u"Setting the activity of an sync group");
      } else {
        log_.Log(u"Sync group active");
      }
    }
    com::ComPtr<IOPCSyncIO> io;
    if (group.As(&io) != S_OK || !io) return 0;
    OPCHANDLE handle = static_cast<OPCHANDLE>(serverItemHandle);
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    hr = io->Read(readFromDevice ? OPC_DS_DEVICE : OPC_DS_CACHE, 1, &handle, &states, &errors);
    if (hr == S_OK && states) {
      out->hClient = states[0].hClient;
      out->ftTimeStamp = states[0].ftTimeStamp;
      out->wQuality = states[0].wQuality;
      out->wReserved = 0;
      // A plain struct copy that moves ownership: clearing states[0] as well would free the
      // caller's string or array. The old content of out->vDataValue is overwritten without being
      // cleared, so the caller must not pass in a value that still owns memory.
      out->vDataValue = states[0].vDataValue;  // the value passes to the caller
      result = -1;
    } else if (states) {
      // Nobody receives this value, so whatever it owns is released before the array that holds
      // it.
      VariantClear(&states[0].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    log_.Log(WithNumber(u"ReadSync item value: %d :", serverItemHandle) + (result ? u"OK" : u"FAILED"));
  } catch (const com::ComError& e) {
    log_.LogComError(e);
    result = 0;
  }
  return result;
}

void GroupSet::RefreshAsyncGroups() {
  // Copies: a refresh answer may arrive inside the call.
  std::vector<std::pair<com::ComPtr<IOPCGroupStateMgt>, int32_t>> targets;
  for (const GroupEntry& g : groups_) {
    if (g.asynchronous && g.connectionPoint) targets.emplace_back(g.group, g.readFromDevice);
  }
  for (auto& [group, readFromDevice] : targets) {
    // The try sits inside the loop, so an error in one group is logged and the remaining groups
    // are still refreshed.
    try {
      com::ComPtr<IOPCAsyncIO2> async;
      if (group.As(&async) != S_OK || !async) continue;
      DWORD cancelId = 0;
      // 100 is passed as the transaction ID. The values themselves come later or during the call,
      // as a data change through the sink.
      com::ThrowIfFailed(async->Refresh2(readFromDevice ? OPC_DS_DEVICE : OPC_DS_CACHE, 100, &cancelId),
                         IID_IOPCAsyncIO2);
    } catch (const com::ComError& e) {
      log_.LogComError(e);
    }
  }
}

}  // namespace qiro::opcda
