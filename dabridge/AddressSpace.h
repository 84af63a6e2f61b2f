// A connection's view of its server's address space: the browse tree of
// ConfigNodes, the flat item list and the item property cache.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/doc/ConfigNode.h"
#include "common/opcda/OpcDa.h"
#include "dabridge/BridgeLog.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"

namespace qiro::opcda {

// Sets the proxy security of an interface obtained from the server.
using ProxyBlanketSetter = std::function<void(IUnknown* itf)>;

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

class AddressSpace {
 public:
  AddressSpace(const BridgeLog& log, ProxyBlanketSetter setProxyBlanket);
  ~AddressSpace();  // releases the tree
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  // Browses `server` anew into the tree (hierarchical) or the flat list;
  // 1 when the browse ran.
  int32_t Load(const com::ComPtr<IOPCServer>& server);
  // The number of the item's properties, read once and then cached.
  int32_t GetItemProperties(const com::ComPtr<IOPCServer>& server, const std::u16string& itemId);
  const ItemPropertySet* CachedProperties(const std::u16string& itemId) const;
  ConfigNode* TreeRoot() const { return root_; }
  const std::vector<std::u16string>& flatItems() const { return flatItems_; }
  void SetUseProperties(int32_t flag) { useProperties_ = flag; }

 private:
  void FillTreeItems(ConfigNode* parent, IOPCBrowseServerAddressSpace* browse, IOPCItemProperties* props, int depth);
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
  ProxyBlanketSetter setProxyBlanket_;
  std::vector<std::u16string> flatItems_;
  std::map<std::u16string, ItemPropertySet> propertyCache_;
  ConfigNode* root_;  // kind 0, no name; owned for the connection's life
  int32_t useProperties_ = 0;
  size_t treeNodes_ = 0;  // nodes added by the current load
  bool browseStopLogged_ = false;
};

}  // namespace qiro::opcda
