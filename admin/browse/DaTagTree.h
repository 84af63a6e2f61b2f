// The OPC DA tag browser's tree over the bridge's browse tree: each item's
// data is the browse-tree node it shows ("OPC_BRANCH" or "OPC_LEAF" with
// the attributes "ItemID" and "ItemArray"); the nodes belong to the
// bridge's connection. Children are made level by level on expansion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/doc/ConfigNode.h"
#include "platform/mfc/Tree.h"

namespace qiro::admin {

struct DATagChoice {
  int32_t ItemArray = 0;  // 0 a single value, else the number of elements
  std::u16string Folder;  // "branch\branch\"
  std::u16string ItemID;
  bool operator==(const DATagChoice&) const = default;
};

// Elements named "OPC_LEAF" / "OPC_BRANCH" (any letter case).
bool IsDaLeaf(const ConfigNode* node);
bool IsDaBranch(const ConfigNode* node);
// A leaf with a non-empty "ItemID": one that can become a tag.
bool IsDaTag(const ConfigNode* node);

inline ConfigNode* DaNodeOf(const mfc::CTreeCtrl& tree, mfc::HTREEITEM item) {
  return item ? reinterpret_cast<ConfigNode*>(tree.GetItemData(item)) : nullptr;
}

// The root item: the ProgID, marked as having children, showing `root`
// (null without a browse tree).
mfc::HTREEITEM InsertDaRoot(mfc::CTreeCtrl& tree, std::u16string_view progId, ConfigNode* root);
// The items of the node's leaves and branches, in order (attributes are not
// shown).
void InsertDaChildren(mfc::CTreeCtrl& tree, mfc::HTREEITEM item);
// Every checked tag item below `root` that exists, depth first.
std::vector<DATagChoice> CollectCheckedDaTags(const mfc::CTreeCtrl& tree, mfc::HTREEITEM root);

// Limits of an array's element count.
inline constexpr int32_t kMinArrayCount = 1;
inline constexpr int32_t kMaxArrayCount = 100;
// The element count typed for an array: within 1..100, text that is not a
// number counts as 1.
int32_t ArrayCountFromText(std::u16string_view text);

}  // namespace qiro::admin
