// One OPC DA server object reached through a host record, with everything
// that belongs to it: groups, the data-change sink, the browse tree, the
// flat item list and the property cache.
#pragma once

#include <functional>
#include <string>

#include "common/opcda/OpcDa.h"
#include "dabridge/AddressSpace.h"
#include "dabridge/BridgeLog.h"
#include "dabridge/DataCallback.h"
#include "dabridge/GroupSet.h"
#include "dabridge/HostRecord.h"
#include "dabridge/qiroopcda.h"
#include "platform/com/ComPtr.h"

namespace qiro::opcda {

class ServerConnection final : public DataChangeTarget {
 public:
  // The host record the connection goes through, looked up at each use: the
  // host may be disconnected while a doomed connection still runs. Null: the
  // caller's own account on the local machine.
  using HostLookup = std::function<HostRecord*()>;

  ServerConnection(const BridgeLog& log, HostLookup host, DataChangeCallback callback, void* userPointer,
                   int32_t readFromDevice);
  // Teardown: the groups (unadvise, sink, points and groups), the server,
  // then the tree, cache and lists.
  ~ServerConnection() = default;
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  bool Connect(std::u16string_view progId);
  int32_t GetServerStatus();

  // ---- browsing and properties ----
  int32_t LoadAddressSpace() { return space_.Load(server_); }
  int32_t GetItemProperties(const std::u16string& itemId) { return space_.GetItemProperties(server_, itemId); }
  const ItemPropertySet* CachedProperties(const std::u16string& itemId) const {
    return space_.CachedProperties(itemId);
  }
  ConfigNode* TreeRoot() const { return space_.TreeRoot(); }
  const std::vector<std::u16string>& flatItems() const { return space_.flatItems(); }
  void SetUseProperties(int32_t flag) { space_.SetUseProperties(flag); }

  // ---- groups and items ----
  int32_t SubscribeItem(const std::u16string& itemId, int32_t clientHandle, int32_t rate) {
    return groups_.SubscribeItem(itemId, clientHandle, rate);
  }
  int32_t AddSyncItem(const std::u16string& itemId, int32_t clientHandle) {
    return groups_.AddSyncItem(itemId, clientHandle);
  }
  int32_t ReadItemValue(int32_t serverItemHandle, OPCITEMSTATE* state) {
    return groups_.ReadItemValue(serverItemHandle, state);
  }
  void RefreshAsyncGroups() { groups_.RefreshAsyncGroups(); }

  // ---- for the sink ----
  void DeliverDataChange(DataChangeArgs& args) override;
  bool IsAsyncGroupHandle(OPCHANDLE handle) const override { return groups_.IsAsyncGroupHandle(handle); }

  // Re-entrancy guard: exports mark the connection in use; a disconnect
  // while it is in use frees it when the outermost use ends.
  int inUse = 0;
  bool doomed = false;

 private:
  HostRecord* Host() const;
  void SetProxyBlanket(IUnknown* itf) const;

  const BridgeLog& log_;
  HostLookup host_;
  DataChangeCallback callback_;
  void* userPointer_;
  std::u16string progId_;
  int32_t remote_ = 0;
  // Torn down in the reverse order: groups, the server, then the tree.
  AddressSpace space_;
  com::ComPtr<IOPCServer> server_;
  GroupSet groups_;
};

}  // namespace qiro::opcda
