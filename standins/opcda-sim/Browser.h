// Browse position and queries over an address space, as one server object's
// IOPCBrowseServerAddressSpace sees it. Results are plain status values; the
// COM object maps them to HRESULTs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standins/opcda-sim/AddressSpace.h"

namespace qiro::opcdasim {

enum class BrowseStatus { Ok, Failed, InvalidArgument };

// What BrowseOPCItemIDs lists (numbers as OPCBROWSETYPE).
enum class BrowseKind { Branch = 1, Leaf = 2, Flat = 3 };
// How ChangeBrowsePosition moves (numbers as OPCBROWSEDIRECTION).
enum class BrowseMove { Up = 1, Down = 2, To = 3 };

struct BrowseFilter {
  std::u16string pattern;     // wildcard pattern; empty = everything
  uint16_t dataType = 0;      // VT_EMPTY (0) = every type
  uint32_t accessRights = 0;  // 0 = every item; else all these bits set
};

class Browser {
 public:
  explicit Browser(const AddressSpace& space);

  BrowseStatus Move(BrowseMove move, const std::u16string& name);
  std::vector<std::u16string> List(BrowseKind kind, const BrowseFilter& filter) const;
  // Fully qualified id of a name at the current position ("" = the
  // position itself); nullopt when the name is not known there.
  std::optional<std::u16string> ItemId(const std::u16string& name) const;
  // Id of the current position ("" at the root).
  const std::u16string& Position() const { return path_.back()->itemId; }

 private:
  const AddressSpace& space_;
  std::vector<const SimBranch*> path_;
};

// OPC wildcard matching: '*' any run, '?' any one character, '#' one digit,
// "[abc]", "[a-z]", "[!abc]" character lists. Case-sensitive.
bool MatchPattern(std::u16string_view text, std::u16string_view pattern);

}  // namespace qiro::opcdasim
