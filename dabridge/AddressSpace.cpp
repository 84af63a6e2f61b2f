/*
 * Browses an OPC server's items into a tree of config nodes and keeps their properties in a cache
 * by key. Load clears the earlier results, then either walks the branches through FillTreeItems or
 * takes one flat list, reading properties on the way when that is enabled. GetItemProperties
 * answers from the same cache and asks the server when the key has no entry. Both paths share the
 * node count, which limits the size of the tree. The walk depends on the server's current browse
 * position, so its moves and listings must stay in order.
 */
#include "dabridge/AddressSpace.h"

#include "platform/com/ComError.h"
#include "platform/com/Enum.h"
#include "platform/com/Memory.h"

namespace qiro::opcda {

namespace {

// A server may let the browser descend without end (or in a cycle).
constexpr int kMaxBrowseDepth = 64;
// Leaves and branches count alike.
constexpr size_t kMaxBrowseNodes = 100000;

// What QueryAvailableProperties and GetItemProperties hand out, freed in
// every case.
struct PropertyArrays {
  // Length of the arrays below. The destructor relies on it to free the descriptions and clear the
  // values.
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* descriptions = nullptr;
  VARTYPE* types = nullptr;
  VARIANT* values = nullptr;
  HRESULT* errors = nullptr;

  ~PropertyArrays() {
    for (DWORD i = 0; descriptions && i < count; ++i) CoTaskMemFree(descriptions[i]);
    // Values can own strings or arrays, so they are cleared before their block is freed.
    for (DWORD i = 0; values && i < count; ++i) VariantClear(&values[i]);
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);
    CoTaskMemFree(values);
    CoTaskMemFree(errors);
  }
};

// The names an enumerator hands out; null names are skipped.
std::vector<std::u16string> DrainNames(IEnumString* e) {
  std::vector<std::u16string> names;
  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  // A null enumerator gives an empty list. S_FALSE, the usual end of an enumeration, stops the
  // loop like a failure does.
  while (e && e->Next(1, &name, &fetched) == S_OK && fetched == 1) {
    if (name) names.emplace_back(name);
    CoTaskMemFree(name);
    // Reset so that a call which leaves the pointer unset cannot lead to a second free of the same
    // name.
    name = nullptr;
  }
  return names;
}

}  // namespace

void ItemPropertySet::Append(uint32_t id, const OLECHAR* description, const VARIANT& value) {
  // Ids, descriptions and values are parallel, so a missing description is stored as empty text to
  // keep the indexes in step with `count`.
  propertyIds.push_back(id);
  descriptions.emplace_back(description ? description : u"");
  com::Variant copy;
  VariantCopy(copy.Get(), &value);
  values.push_back(std::move(copy));
  ++count;
}

AddressSpace::AddressSpace(const BridgeLog& log, ProxyBlanketSetter setProxyBlanket)
    : log_(log), setProxyBlanket_(std::move(setProxyBlanket)), root_(NewConfigNode()) {}

AddressSpace::~AddressSpace() { root_->Release(); }

// The pointer leads into the cache and must not be kept across Load, which clears it. A null
// result means not cached; an entry with count 0 means the server was asked and nothing was
// stored.
const ItemPropertySet* AddressSpace::CachedProperties(const std::u16string& itemId) const {
  auto it = propertyCache_.find(itemId);
  return it == propertyCache_.end() ? nullptr : &it->second;
}

ConfigNode* AddressSpace::AddLeaf(ConfigNode* parent, const std::u16string& name) {
  ConfigNode* leaf = parent->AddElement(u"OPC_LEAF");
  ConfigStringSet(leaf->value, name.c_str());
  ++treeNodes_;
  return leaf;
}

bool AddressSpace::BrowseFull() {
  // Called before a node is added, so the tree holds at most 100000. Once it is full, the loops
  // stop at their next name and the recursion unwinds, still stepping back up.
  if (treeNodes_ < kMaxBrowseNodes) return false;
  // Once per load, wherever the cap is met: leaves, branches or the flat list.
  if (!browseStopLogged_) log_.Log(u"Browse stopped: too many items");
  browseStopLogged_ = true;
  return true;
}

void AddressSpace::SetLeafIds(ConfigNode* leaf, const OLECHAR* itemId) {
  leaf->SetAttribute(u"ItemID", itemId);  // null: no attribute
  leaf->SetAttributeInt(u"ItemArray", 0);
}

// Returns 1 when the browse ran without an error raised to this level, otherwise 0. A failed flat
// listing or a failed tree level is logged and still gives 1.
int32_t AddressSpace::Load(const com::ComPtr<IOPCServer>& server) {
  log_.Log(u"Processing load address space ");
  flatItems_.clear();
  propertyCache_.clear();
  // The root node itself stays, so a reference to it remains valid across loads.
  root_->RemoveChildren();
  treeNodes_ = 0;
  browseStopLogged_ = false;
  int32_t result = 0;
  if (setProxyBlanket_) setProxyBlanket_(server.Get());
  com::ComPtr<IOPCBrowseServerAddressSpace> browse;
  HRESULT hr = server ? server.As(&browse) : E_POINTER;
  if (hr != S_OK || !browse) {
    log_.LogHr(u"Get IOPCBrowseServerAddressSpace failed: ", hr);
  } else {
    com::ComPtr<IOPCItemProperties> props;
    if (useProperties_) {
      hr = server.As(&props);
      if (hr != S_OK) {
        log_.LogHr(u"Get IOPCItemProperties failed: ", hr);
        // Properties are optional: with `props` empty the tree is still built, without cached
        // properties.
        props.Reset();
      }
    }
    try {
      OPCNAMESPACETYPE organisation{};
      hr = com::ThrowIfFailed(browse->QueryOrganization(&organisation), IID_IOPCBrowseServerAddressSpace);
      if (hr == S_OK && organisation == OPC_NS_HIERARCHIAL) {
        FillTreeItems(root_, browse.Get(), props.Get(), 0);
      } else {
        com::ComPtr<IEnumString> names;
        hr = browse->BrowseOPCItemIDs(OPC_FLAT, u"", VT_EMPTY, 0, names.ReleaseAndGetAddressOf());
        if (hr != S_OK) {
          log_.LogHr(u"Call BrowseOPCItemIDs failed: ", hr);
        } else {
          for (const std::u16string& name : DrainNames(names.Get())) {
            if (BrowseFull()) break;
            flatItems_.push_back(name);
            ConfigNode* leaf = AddLeaf(root_, name);
            LPWSTR itemId = nullptr;
            // GetItemID takes a non-const string, so it gets a copy.
            std::u16string arg = name;
            // A failure here ends the whole flat load with 0; the leaves added so far stay in the
            // tree.
            com::ThrowIfFailed(browse->GetItemID(arg.data(), &itemId), IID_IOPCBrowseServerAddressSpace);
            SetLeafIds(leaf, itemId);
            CoTaskMemFree(itemId);
            if (props) ReadProperties(props.Get(), name, true, false);
          }
        }
      }
      result = 1;
    } catch (const com::ComError& e) {
      log_.LogComError(e);
      result = 0;
    }
  }
  log_.Log(u"Complete processing load address space ");
  return result;
}

// Adds the leaves and branches at the server's current position to `parent`, then descends into
// each branch. Errors are caught on the level where they arise, so the caller can still move up
// and go on with the next branch.
void AddressSpace::FillTreeItems(ConfigNode* parent, IOPCBrowseServerAddressSpace* browse, IOPCItemProperties* props,
                                 int depth) {
  log_.Log(u"Processing fill tree items ");
  try {
    com::ComPtr<IEnumString> names;
    // Leaves come first, while the position is surely on this level; the branch loop below moves
    // it.
    HRESULT hr = browse->BrowseOPCItemIDs(OPC_LEAF, u"", VT_EMPTY, 0, names.ReleaseAndGetAddressOf());
    if (FAILED(hr)) com::ThrowComError(hr, IID_IOPCBrowseServerAddressSpace);  // skips this level
    for (const std::u16string& name : DrainNames(names.Get())) {
      if (BrowseFull()) break;
      LPWSTR itemId = nullptr;
      std::u16string arg = name;
      com::ThrowIfFailed(browse->GetItemID(arg.data(), &itemId), IID_IOPCBrowseServerAddressSpace);
      SetLeafIds(AddLeaf(parent, name), itemId);
      std::u16string key = itemId ? itemId : u"";
      CoTaskMemFree(itemId);
      // Without an item ID there is nothing to query or to cache under.
      if (props && !key.empty()) ReadProperties(props, key, false, true);
    }

    hr = browse->BrowseOPCItemIDs(OPC_BRANCH, u"", VT_EMPTY, 0, names.ReleaseAndGetAddressOf());
    if (FAILED(hr)) com::ThrowComError(hr, IID_IOPCBrowseServerAddressSpace);
    // The names are all collected before the first descent, so moving the position cannot disturb
    // the enumeration.
    for (const std::u16string& name : DrainNames(names.Get())) {
      if (BrowseFull()) break;
      ConfigNode* branch = parent->AddElement(u"OPC_BRANCH");
      ConfigStringSet(branch->value, name.c_str());
      ++treeNodes_;
      // The root level has depth 0, so a branch found at depth 63 is added but not entered.
      if (depth + 1 >= kMaxBrowseDepth) {
        log_.Log(Quoted(u"Browse depth limit reached at branch: %s", name));
        continue;  // stays empty
      }
      // Up only after a successful down, so the position stays on this level.
      if (browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, name.c_str()) != S_OK) continue;
      FillTreeItems(branch, browse, props, depth + 1);
      hr = browse->ChangeBrowsePosition(OPC_BROWSE_UP, u"");
      if (hr != S_OK) {
        // Still one level too deep: the rest of this level would be wrong.
        log_.LogHr(u"Call ChangeBrowsePosition up failed: ", hr);
        break;
      }
    }
  } catch (const com::ComError& e) {
    log_.LogComError(e);
  }
  log_.Log(u"Complete processing fill tree items ");
}

// Caches the properties of one item under `key`. The flat list passes keepFailed, which stores
// failed properties too, while the tree drops them. With logCodes both result codes are logged for
// each item, otherwise just the failures.
void AddressSpace::ReadProperties(IOPCItemProperties* props, const std::u16string& key, bool keepFailed,
                                  bool logCodes) {
  PropertyArrays a;
  std::u16string arg = key;
  HRESULT hr = props->QueryAvailableProperties(arg.data(), &a.count, &a.ids, &a.descriptions, &a.types);
  if (logCodes) log_.LogHr(u"Call IOPCItemProperties->QueryAvailableProperties HRESULT = ", hr);
  if (hr != S_OK) {
    if (!logCodes) log_.LogHr(u"Call QueryAvailableProperties failed: ", hr);
    // No entry is stored, so a later GetItemProperties with this key asks the server again.
    return;
  }
  if (a.count == 0 || !a.ids) {
    propertyCache_[key].Reset();  // nothing to ask for: an entry with count 0
    return;
  }
  hr = props->GetItemProperties(arg.data(), a.count, a.ids, &a.values, &a.errors);
  if (logCodes)
    log_.LogHr(u"Call IOPCItemProperties->GetItemProperties HRESULT = ", hr);
  else if (hr != S_OK)
    log_.LogHr(u"Call GetItemProperties failed: ", hr);
  // Arrays that come with a failure code are not to be trusted; a partial
  // answer is stored when it says which properties failed.
  if (FAILED(hr) || (hr != S_OK && !a.errors)) return;
  ItemPropertySet& entry = propertyCache_[key];
  entry.Reset();
  for (DWORD i = 0; a.values && i < a.count; ++i) {
    // If one of three properties failed, the tree stores two and the flat list three.
    if (keepFailed || (a.errors && a.errors[i] == S_OK)) {
      entry.Append(a.ids[i], a.descriptions ? a.descriptions[i] : nullptr, a.values[i]);
    }
  }
}

// Returns the number of properties cached for the item, or 0 on failure. The properties themselves
// are then fetched through CachedProperties.
int32_t AddressSpace::GetItemProperties(const com::ComPtr<IOPCServer>& server, const std::u16string& itemId) {
  log_.Log(Quoted(u"Processing get item properties: %s", itemId));
  int32_t result = 0;
  if (const ItemPropertySet* cached = CachedProperties(itemId)) {
    result = cached->count;
  } else {
    com::ComPtr<IOPCItemProperties> props;
    HRESULT hr = server ? server.As(&props) : E_POINTER;
    if (hr != S_OK || !props) {
      log_.LogHr(u"Get IOPCItemProperties failed: ", hr);
    } else {
      PropertyArrays a;
      std::u16string arg = itemId;
      hr = props->QueryAvailableProperties(arg.data(), &a.count, &a.ids, &a.descriptions, &a.types);
      if (hr != S_OK) {
        log_.LogHr(u"Call QueryAvailableProperties failed: ", hr);
      } else if (a.count == 0 || !a.ids) {
        propertyCache_[itemId].Reset();  // nothing usable: later calls need not ask
      } else {
        hr = props->GetItemProperties(arg.data(), a.count, a.ids, &a.values, &a.errors);
        if (hr != S_OK) log_.LogHr(u"Call GetItemProperties failed: ", hr);
        // S_FALSE counts as an answer when error codes came with it; on a failure nothing is
        // cached and the next call tries again.
        if (hr == S_OK || (SUCCEEDED(hr) && a.errors)) {
          ItemPropertySet& entry = propertyCache_[itemId];
          entry.Reset();
          for (DWORD i = 0; a.values && a.errors && i < a.count; ++i) {
            // Failed properties are left out, so the count returned can be lower than the number
            // the server listed.
            if (a.errors[i] == S_OK) entry.Append(a.ids[i], a.descriptions ? a.descriptions[i] : nullptr, a.values[i]);
          }
          result = entry.count;
        }
      }
    }
  }
  log_.Log(Quoted(u"Complete processing get item properties: %s", itemId));
  return result;
}

}  // namespace qiro::opcda
