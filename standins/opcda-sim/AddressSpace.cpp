/*
 * Builds a tree of branches and items with lookup tables by id, then moves the item values as time
 * passes. The id map owns the items and each parent owns its child branches; the other lists and
 * maps hold plain pointers to them. Start sets the schedule that Advance works from, so it belongs
 * after the items are added and before the first Advance.
 */
#include "standins/opcda-sim/AddressSpace.h"

#include <utility>

namespace qiro::opcdasim {

namespace {

// The root's id is empty, so top-level names get no leading separator: "A" stays "A", and "B"
// below it becomes "A.B".
std::u16string Join(const std::u16string& parent, const std::u16string& sep, const std::u16string& name) {
  return parent.empty() ? name : parent + sep + name;
}

constexpr uint64_t kMaxCatchUpSteps = 1000;

}  // namespace

AddressSpace::AddressSpace(Organisation org, std::u16string separator) : org_(org), separator_(std::move(separator)) {
  branches_[u""] = &root_;
}

SimBranch* AddressSpace::AddBranch(SimBranch* parent, const std::u16string& name) {
  if (!parent) parent = &root_;
  auto branch = std::make_unique<SimBranch>();
  branch->browseName = name;
  branch->itemId = Join(parent->itemId, separator_, name);
  branch->parent = parent;
  SimBranch* raw = branch.get();
  branches_.emplace(raw->itemId, raw);
  parent->branches.push_back(std::move(branch));
  return raw;
}

SimItem* AddressSpace::AddItem(SimBranch* parent, const std::u16string& name, SimItem item) {
  if (!parent) parent = &root_;
  item.browseName = name;
  if (item.itemId.empty()) item.itemId = Join(parent->itemId, separator_, name);
  // Checked before anything is linked, so a refused duplicate leaves the space as it was.
  if (items_.count(item.itemId)) return nullptr;
  auto owned = std::make_unique<SimItem>(std::move(item));
  SimItem* raw = owned.get();
  items_.emplace(raw->itemId, std::move(owned));
  order_.push_back(raw);
  parent->leaves.push_back(raw);
  parent->leafByName.emplace(raw->browseName, raw);
  return raw;
}

SimItem* AddressSpace::FindItem(const std::u16string& itemId) {
  auto it = items_.find(itemId);
  return it == items_.end() ? nullptr : it->second.get();
}

const SimItem* AddressSpace::FindItem(const std::u16string& itemId) const {
  auto it = items_.find(itemId);
  return it == items_.end() ? nullptr : it->second.get();
}

const SimBranch* AddressSpace::FindBranch(const std::u16string& itemId) const {
  auto it = branches_.find(itemId);
  return it == branches_.end() ? nullptr : it->second;
}

void AddressSpace::Start(uint64_t now) {
  for (SimItem* item : order_) {
    item->timeStamp = now;
    item->nextChange = now + uint64_t{item->pattern.periodMs} * kTicksPerMs;
  }
}

size_t AddressSpace::Advance(uint64_t now, std::mt19937& rng) {
  size_t changed = 0;
  for (SimItem* item : order_) {
    const PatternParams& p = item->pattern;
    // Skipping a zero period also keeps the division below valid.
    if (p.pattern == ChangePattern::Fixed || p.periodMs == 0) continue;
    const uint64_t period = uint64_t{p.periodMs} * kTicksPerMs;
    if (item->nextChange > now) continue;
    // Catch up the periods that passed (a bounded number of steps, so a
    // large jump of the clock stays cheap), then re-align to the clock.
    bool moved = p.pattern == ChangePattern::BadQuality;
    // With a period of 10000 ticks, nextChange 20000 and now 45000, steps is 25000 / 10000 + 1 =
    // 3. nextChange then becomes 50000 and the time stamp 40000, the last due time not after now.
    uint64_t steps = (now - item->nextChange) / period + 1;
    for (uint64_t i = 0; i < steps && i < kMaxCatchUpSteps; ++i) {
      moved = ApplyPattern(p, item->value, rng) || moved;
    }
    item->nextChange += steps * period;
    item->timeStamp = item->nextChange - period;
    if (moved) ++changed;
  }
  return changed;
}

}  // namespace qiro::opcdasim
