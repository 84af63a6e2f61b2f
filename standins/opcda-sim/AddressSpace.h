// The address space of one simulated server: branches and items, organised
// hierarchically or flat, with the live state (value, quality, time stamp)
// of each item. Plain C++; the COM objects translate it to the interfaces.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standins/opcda-sim/SimValue.h"

namespace qiro::opcdasim {

// Quality words (OPC DA quality bits: QQSSSSLL).
constexpr uint16_t kQualityGood = 0xC0;
constexpr uint16_t kQualityBad = 0x00;
constexpr uint16_t kQualityCommFailure = 0x18;
constexpr uint16_t kQualityUncertain = 0x40;

// An extra property of an item beyond the standard ones the server derives
// from the item itself (type, value, quality, time stamp, rights, scan rate).
struct SimProperty {
  uint32_t id = 0;
  std::u16string description;
  SimValue value;
  int32_t error = 0;  // non-zero: GetItemProperties reports this for the property
};

struct SimItem {
  std::u16string browseName;  // name within its branch
  std::u16string itemId;      // fully qualified id
  SimValue value;
  uint16_t quality = kQualityGood;
  uint64_t timeStamp = 0;     // FILETIME ticks (100 ns since 1601)
  uint32_t accessRights = 1;  // OPC_READABLE 1, OPC_WRITEABLE 2
  PatternParams pattern;
  uint64_t nextChange = 0;  // time of the next pattern step
  std::vector<SimProperty> properties;
};

struct SimBranch {
  std::u16string browseName;
  std::u16string itemId;              // fully qualified id of the branch (its path)
  bool enterable = true;              // false: ChangeBrowsePosition down refuses it
  const SimBranch* parent = nullptr;  // null for the root
  std::vector<std::unique_ptr<SimBranch>> branches;
  std::vector<SimItem*> leaves;                         // owned by the address space
  std::map<std::u16string, const SimItem*> leafByName;  // first leaf of each browse name
};

enum class Organisation { Hierarchical = 1, Flat = 2 };

class AddressSpace {
 public:
  explicit AddressSpace(Organisation org = Organisation::Hierarchical, std::u16string separator = u".");

  Organisation organisation() const { return org_; }
  const std::u16string& separator() const { return separator_; }
  const SimBranch& root() const { return root_; }

  // Adds a branch below `parent` (root when null). The id is the parent's
  // id joined with the name by the separator.
  SimBranch* AddBranch(SimBranch* parent, const std::u16string& name);
  // Adds an item below `parent` (root when null). An empty `itemId` means
  // the path of the parent plus the name. Fails (nullptr) on a duplicate id.
  SimItem* AddItem(SimBranch* parent, const std::u16string& name, SimItem item);
  SimBranch* MutableRoot() { return &root_; }

  SimItem* FindItem(const std::u16string& itemId);
  const SimItem* FindItem(const std::u16string& itemId) const;
  // The branch whose path is `itemId` ("" = root).
  const SimBranch* FindBranch(const std::u16string& itemId) const;

  // Every item id in definition order (the flat view).
  const std::vector<SimItem*>& items() const { return order_; }

  // Moves every item whose pattern is due at `now`; returns the number that changed.
  size_t Advance(uint64_t now, std::mt19937& rng);
  // Sets the first time stamp and schedule of every item.
  void Start(uint64_t now);

 private:
  Organisation org_;
  std::u16string separator_;
  SimBranch root_;
  std::map<std::u16string, std::unique_ptr<SimItem>> items_;
  std::vector<SimItem*> order_;
  std::map<std::u16string, const SimBranch*> branches_;
};

// 100-ns ticks per millisecond.
constexpr uint64_t kTicksPerMs = 10000;

}  // namespace qiro::opcdasim
