// One OPC DA server object reached through a host record, with everything
// that belongs to it: groups, the data-change sink, the browse tree, the
// flat item list and the property cache.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/doc/ConfigNode.h"
#include "common/opcda/OpcDa.h"
#include "dabridge/BridgeLog.h"
#include "dabridge/DataCallback.h"
#include "dabridge/HostRecord.h"
#include "dabridge/qiroopcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"

namespace qiro::opcda {

// The cached properties of one item.
struct ItemPropertySet {
  int32_t count = 0;
  std::vector<std::u16string> descriptions;
  std::vector<uint32_t> propertyIds;
  std::vector<com::Variant> values;

  void Reset() {
    count = 0;
    descriptions.clear();
    propertyIds.clear();
    values.clear();
  }
  void Append(uint32_t id, const OLECHAR* description, const VARIANT& value);
};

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

class ServerConnection final : public DataChangeTarget {
 public:
  // The host record the connection goes through, looked up at each use: the
  // host may be disconnected while a doomed connection still runs. Null: the
  // caller's own account on the local machine.
  using HostLookup = std::function<HostRecord*()>;

  ServerConnection(const BridgeLog& log, HostLookup host, DataChangeCallback callback, void* userPointer,
                   int32_t readFromDevice);
  // Teardown: unadvise every point, detach and release the sink, release
  // points and groups, the server, then the tree, cache and lists.
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  bool Connect(std::u16string_view progId);
  int32_t GetServerStatus();

  // ---- browsing and properties ----
  int32_t LoadAddressSpace();
  int32_t GetItemProperties(const std::u16string& itemId);
  const ItemPropertySet* CachedProperties(const std::u16string& itemId) const;
  ConfigNode* TreeRoot() const { return root_; }
  const std::vector<std::u16string>& flatItems() const { return flatItems_; }
  void SetUseProperties(int32_t flag) { useProperties_ = flag; }

  // ---- groups and items ----
  int32_t SubscribeItem(const std::u16string& itemId, int32_t clientHandle, int32_t rate);
  int32_t AddSyncItem(const std::u16string& itemId, int32_t clientHandle);
  int32_t ReadItemValue(int32_t serverItemHandle, OPCITEMSTATE* state);
  void RefreshAsyncGroups();

  // ---- for the sink ----
  void DeliverDataChange(DataChangeArgs& args) override;
  bool IsAsyncGroupHandle(OPCHANDLE handle) const override;

  // Re-entrancy guard: exports mark the connection in use; a disconnect
  // while it is in use frees it when the outermost use ends.
  int inUse = 0;
  bool doomed = false;

 private:
  HostRecord* Host() const;
  void SetProxyBlanket(IUnknown* itf) const;
  int32_t MakeGroupAsync(int32_t rate);
  int32_t MakeGroupSync();
  // AddItems with retries on the group of `index`; S_OK fills `result`.
  int32_t AddItemToGroup(size_t index, const std::u16string& itemId, int32_t clientHandle, OPCITEMRESULT* result);
  // Removes a group that a failed creation left behind.
  void RemoveOrphanGroup(OPCHANDLE serverHandle);
  void FillTreeItems(ConfigNode* parent, IOPCBrowseServerAddressSpace* browse, IOPCItemProperties* props,
                     int depth);
  // Reads and stores the properties of one item; `keepFailed` keeps
  // properties whose error entry is not 0 (flat browsing).
  void ReadProperties(IOPCItemProperties* props, const std::u16string& key, bool keepFailed, bool logCodes);
  // An "OPC_LEAF" with the browse name; SetLeafIds adds "ItemID" (none
  // when the server gave none) and "ItemArray" = "0".
  ConfigNode* AddLeaf(ConfigNode* parent, const std::u16string& name);
  // True once the load holds as many nodes as a browse may add; logs that
  // the browse stopped the first time.
  bool BrowseFull();
  static void SetLeafIds(ConfigNode* leaf, const OLECHAR* itemId);

  const BridgeLog& log_;
  HostLookup host_;
  DataChangeCallback callback_;
  void* userPointer_;
  std::u16string progId_;
  int32_t remote_ = 0;
  int32_t readFromDevice_;
  std::vector<std::u16string> flatItems_;
  std::vector<std::u16string> subscribedItems_;
  std::vector<std::u16string> syncItems_;
  std::map<std::u16string, ItemPropertySet> propertyCache_;
  ConfigNode* root_;  // kind 0, no name; owned for the connection's life
  com::ComPtr<IOPCServer> server_;
  std::vector<GroupEntry> groups_;
  CDataCallback* sink_ = nullptr;  // one reference held
  int32_t useProperties_ = 0;
  size_t treeNodes_ = 0;  // nodes added by the current load
  bool browseStopLogged_ = false;
};

}  // namespace qiro::opcda
