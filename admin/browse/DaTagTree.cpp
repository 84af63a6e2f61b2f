/*
 * Fills a tree control level by level from configuration nodes and later turns its checked items
 * into tag choices. Item data carries a borrowed node pointer: the insert functions store it, and
 * expansion and collection read it back, so the nodes must outlive the items. The root goes in
 * first, then InsertDaChildren runs once per opened item, since a second call would append the
 * same level again. ArrayCountFromText stands apart and turns typed text into a bounded count.
 */
#include "admin/browse/DaTagTree.h"

#include <algorithm>
#include <charconv>

#include "admin/browse/TagTree.h"
#include "platform/text/Text.h"

namespace qiro::admin {

using namespace mfc;

namespace {

bool IsElementNamed(const ConfigNode* node, std::u16string_view name) {
  return node && node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), name);
}

void Collect(const CTreeCtrl& tree, HTREEITEM root, HTREEITEM parent, std::vector<DATagChoice>& result) {
  for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
    const ConfigNode* node = DaNodeOf(tree, item);
    // The descent below does not depend on this test, so a checked leaf is found even under an
    // unchecked branch.
    if (tree.GetCheck(item) && IsDaTag(node))
      result.push_back(
          {node->GetAttributeInt(u"ItemArray", 0), TagFolderOf(tree, root, item), node->GetAttribute(u"ItemID")});
    Collect(tree, root, item, result);
  }
}

}  // namespace

bool IsDaLeaf(const ConfigNode* node) { return IsElementNamed(node, u"OPC_LEAF"); }
bool IsDaBranch(const ConfigNode* node) { return IsElementNamed(node, u"OPC_BRANCH"); }

bool IsDaTag(const ConfigNode* node) {
  if (!IsDaLeaf(node)) return false;
  const char16_t* itemId = node->GetAttribute(u"ItemID");
  return itemId && *itemId;
}

HTREEITEM InsertDaRoot(CTreeCtrl& tree, std::u16string_view progId, ConfigNode* root) {
  return InsertTagTreeItem(tree, TVI_ROOT, progId, kTagFolderImage, kTagFolderOpenImage, true,
                           reinterpret_cast<LPARAM>(root));
}

void InsertDaChildren(CTreeCtrl& tree, HTREEITEM item) {
  ConfigNode* node = DaNodeOf(tree, item);
  if (!node) return;
  for (ConfigNode* child = node->firstChild; child; child = child->nextSibling) {
    auto data = reinterpret_cast<LPARAM>(child);
    if (IsDaLeaf(child))
      InsertTagTreeItem(tree, item, child->GetValue(), kTagLeafImage, kTagLeafImage, false, data);
    else if (IsDaBranch(child))
      InsertTagTreeItem(tree, item, child->GetValue(), kTagFolderImage, kTagFolderOpenImage, true, data);
  }
}

std::vector<DATagChoice> CollectCheckedDaTags(const CTreeCtrl& tree, HTREEITEM root) {
  std::vector<DATagChoice> result;
  if (root) Collect(tree, root, root, result);
  return result;
}

int32_t ArrayCountFromText(std::u16string_view text) {
  std::string digits = text::Utf16ToUtf8(text);
  // from_chars does not skip leading blanks, so they are cut off here: " 7 " is parsed as "7".
  auto first = digits.find_first_not_of(" \t");
  auto last = digits.find_last_not_of(" \t");
  if (first == std::string::npos) return kMinArrayCount;
  const char* begin = digits.data() + first;
  const char* end = digits.data() + last + 1;
  int64_t value = 0;
  auto [stop, error] = std::from_chars(begin, end, value);
  // Parsing stops at the first non-digit, so "12abc" gives 12; text that starts with no number,
  // such as "abc" or "+5", ends here.
  if (stop == begin) return kMinArrayCount;
  // Digits too many for a number are far above the limit.
  if (error == std::errc::result_out_of_range) return *begin == '-' ? kMinArrayCount : kMaxArrayCount;
  // The clamp works in 64 bits before narrowing, so 5000000000 becomes 100 instead of a wrapped
  // value.
  return int32_t(std::clamp<int64_t>(value, kMinArrayCount, kMaxArrayCount));
}

}  // namespace qiro::admin
