// A connection's groups and items: the asynchronous groups (one per rounded
// rate) with the data-change sink, the synchronous group, adding items,
// synchronous reads and refreshes.
#pragma once

#include <string>
#include <vector>

#include "common/opcda/OpcDa.h"
#include "dabridge/AddressSpace.h"
#include "dabridge/BridgeLog.h"
#include "dabridge/DataCallback.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"

namespace qiro::opcda {

struct GroupEntry {
  com::ComPtr<IOPCGroupStateMgt> group;
  com::ComPtr<IConnectionPoint> connectionPoint;  // null for the synchronous group
  uint32_t cookie = 0;
  int32_t updateRate = 0;
  int32_t asynchronous = 0;
  int32_t readFromDevice = 0;
  OPCHANDLE clientHandle = 0;  // the group's number n

  // Releases the connection point, then the group.
  void Release();
};

class GroupSet {
 public:
  // `server` is the connection's (null until it connects); the sink hands
  // data changes of the asynchronous groups to `target`.
  GroupSet(const BridgeLog& log, ProxyBlanketSetter setProxyBlanket, const com::ComPtr<IOPCServer>& server,
           DataChangeTarget* target, int32_t readFromDevice);
  // Teardown: unadvise every point, detach and release the sink, release
  // points and groups.
  ~GroupSet();
  GroupSet(const GroupSet&) = delete;
  GroupSet& operator=(const GroupSet&) = delete;

  int32_t SubscribeItem(const std::u16string& itemId, int32_t clientHandle, int32_t rate);
  int32_t AddSyncItem(const std::u16string& itemId, int32_t clientHandle);
  int32_t ReadItemValue(int32_t serverItemHandle, OPCITEMSTATE* state);
  void RefreshAsyncGroups();
  bool IsAsyncGroupHandle(OPCHANDLE handle) const;

 private:
  int32_t MakeGroupAsync(int32_t rate);
  int32_t MakeGroupSync();
  // AddItems with retries on the group of `index`; S_OK fills `result`.
  int32_t AddItemToGroup(size_t index, const std::u16string& itemId, int32_t clientHandle, OPCITEMRESULT* result);
  // Removes a group that a failed creation left behind.
  void RemoveOrphanGroup(OPCHANDLE serverHandle);

  const BridgeLog& log_;
  ProxyBlanketSetter setProxyBlanket_;
  const com::ComPtr<IOPCServer>& server_;
  DataChangeTarget* target_;
  int32_t readFromDevice_;
  std::vector<std::u16string> subscribedItems_;
  std::vector<std::u16string> syncItems_;
  std::vector<GroupEntry> groups_;
  CDataCallback* sink_ = nullptr;  // one reference held
};

}  // namespace qiro::opcda
