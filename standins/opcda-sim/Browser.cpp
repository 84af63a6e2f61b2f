/*
 * Keeps a browse position in an address space and lists or resolves names from there. The position
 * is the path of branches from the root to the current one; Move changes it, while List and ItemId
 * work from its last element. The path holds pointers into the address space, which therefore has
 * to outlive the browser. One wildcard matcher serves branch names, leaf names and full item ids.
 */
#include "standins/opcda-sim/Browser.h"

namespace qiro::opcdasim {

namespace {

// `name` is what the pattern is tested on: the browse name when one branch is listed, the full
// item id in a flat listing.
bool ItemPasses(const SimItem& item, const BrowseFilter& f, const std::u16string& name) {
  if (!f.pattern.empty() && !MatchPattern(name, f.pattern)) return false;
  if (f.dataType != 0) {
    // The array flag is part of the compared type, so a filter for a plain type leaves out arrays
    // of that type.
    uint16_t vt = static_cast<uint16_t>(item.value.type) | (item.value.isArray ? 0x2000 : 0);
    if (vt != f.dataType) return false;
  }
  return (item.accessRights & f.accessRights) == f.accessRights;
}

// Goes depth first: the leaves of a branch come before those of its child branches.
void CollectFlat(const SimBranch& branch, const BrowseFilter& f, std::vector<std::u16string>& out) {
  for (const SimItem* leaf : branch.leaves) {
    if (ItemPasses(*leaf, f, leaf->itemId)) out.push_back(leaf->itemId);
  }
  for (const auto& child : branch.branches) CollectFlat(*child, f, out);
}

// Matches one character against a "[...]" list starting after '['; sets
// `end` to the index just past ']'. A list without ']' is no list.
bool MatchList(char16_t c, std::u16string_view p, size_t start, size_t& end, bool& isList) {
  size_t i = start;
  bool negate = i < p.size() && p[i] == u'!';
  if (negate) ++i;
  bool hit = false;
  bool first = true;
  // `first` lets a ']' right at the start count as a member, so "[]a]" matches ']' or 'a'.
  for (; i < p.size() && (first || p[i] != u']'); ++i, first = false) {
    // A '-' makes a range only between two characters; in "[a-]" both 'a' and '-' are plain
    // members.
    if (i + 2 < p.size() && p[i + 1] == u'-' && p[i + 2] != u']') {
      if (c >= p[i] && c <= p[i + 2]) hit = true;
      i += 2;
    } else if (p[i] == c) {
      hit = true;
    }
  }
  isList = i < p.size();
  end = i + 1;
  return hit != negate;
}

}  // namespace

bool MatchPattern(std::u16string_view text, std::u16string_view p) {
  // Iterative matcher with one back-track point for the last '*'.
  size_t t = 0, k = 0, starK = std::u16string_view::npos, starT = 0;
  while (t < text.size()) {
    bool advance = false;
    size_t nextK = k + 1;
    if (k < p.size()) {
      char16_t pc = p[k];
      if (pc == u'*') {
        starK = k++;
        starT = t;
        continue;
      }
      if (pc == u'?')
        advance = true;
      else if (pc == u'#')
        advance = text[t] >= u'0' && text[t] <= u'9';
      else if (pc == u'[') {
        size_t end = 0;
        bool isList = false;
        bool hit = MatchList(text[t], p, k + 1, end, isList);
        if (isList) {
          advance = hit;
          nextK = end;
        } else {
          // nextK is still k + 1 here, so an unclosed '[' matches itself and the text after it is
          // read as ordinary pattern.
          advance = text[t] == u'[';
        }
      } else {
        advance = text[t] == pc;
      }
    }
    if (advance) {
      ++t;
      k = nextK;
    } else if (starK != std::u16string_view::npos) {
      // Lets the last '*' take one more character and retries the rest. For "abcb" against "*b",
      // the 'b' at index 1 uses up the pattern while text remains, so the star widens until the
      // final 'b' fits.
      k = starK + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (k < p.size() && p[k] == u'*') ++k;
  // The text is used up, so whatever is left after trailing stars would still need a character.
  return k == p.size();
}

Browser::Browser(const AddressSpace& space) : space_(space) { path_.push_back(&space.root()); }

BrowseStatus Browser::Move(BrowseMove move, const std::u16string& name) {
  if (space_.organisation() == Organisation::Flat) return BrowseStatus::Failed;
  switch (move) {
    case BrowseMove::Up:
      // The root stays on the path, which keeps path_.back() valid for the other methods.
      if (path_.size() == 1) return BrowseStatus::Failed;
      path_.pop_back();
      return BrowseStatus::Ok;
    case BrowseMove::Down:
      for (const auto& child : path_.back()->branches) {
        if (child->browseName == name) {
          if (!child->enterable) return BrowseStatus::Failed;
          path_.push_back(child.get());
          return BrowseStatus::Ok;
        }
      }
      return BrowseStatus::InvalidArgument;
    case BrowseMove::To: {
      const SimBranch* target = space_.FindBranch(name);
      if (!target) return BrowseStatus::InvalidArgument;
      std::vector<const SimBranch*> path;
      // Climbs from the target to the root, putting each parent in front. path_ is replaced only
      // after the whole chain has passed, so a refused move leaves the position unchanged.
      for (const SimBranch* at = target; at; at = at->parent) {
        if (!at->enterable) return BrowseStatus::Failed;
        path.insert(path.begin(), at);
      }
      path_ = std::move(path);
      return BrowseStatus::Ok;
    }
  }
  return BrowseStatus::InvalidArgument;
}

std::vector<std::u16string> Browser::List(BrowseKind kind, const BrowseFilter& filter) const {
  std::vector<std::u16string> out;
  const SimBranch& here = *path_.back();
  const bool flatSpace = space_.organisation() == Organisation::Flat;
  switch (kind) {
    case BrowseKind::Branch:
      if (flatSpace) break;
      for (const auto& child : here.branches) {
        if (filter.pattern.empty() || MatchPattern(child->browseName, filter.pattern)) {
          out.push_back(child->browseName);
        }
      }
      break;
    case BrowseKind::Leaf:
      if (flatSpace) {
        CollectFlat(space_.root(), filter, out);
        break;
      }
      for (const SimItem* leaf : here.leaves) {
        if (ItemPasses(*leaf, filter, leaf->browseName)) out.push_back(leaf->browseName);
      }
      break;
    case BrowseKind::Flat: CollectFlat(flatSpace ? space_.root() : here, filter, out); break;
  }
  return out;
}

// Tries leaves first, then child branches, then full item ids, so a local name wins over an equal
// id elsewhere in the space.
std::optional<std::u16string> Browser::ItemId(const std::u16string& name) const {
  const SimBranch& here = *path_.back();
  if (name.empty()) return here.itemId;
  if (auto leaf = here.leafByName.find(name); leaf != here.leafByName.end()) return leaf->second->itemId;
  for (const auto& child : here.branches) {
    if (child->browseName == name) return child->itemId;
  }
  if (space_.FindItem(name)) return name;  // already fully qualified
  return std::nullopt;
}

}  // namespace qiro::opcdasim
