// The counter map's slots and the merge of slots and other names in byte order.
#include "engine/usage/counter_map.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace orvanel::engine {

// Settles on the first slot that holds a count. begin() relies on this when slot 0 is absent; for
// end() the slot is already kSlots and nothing moves.
CounterMap::const_iterator::const_iterator(const CounterMap* map, std::size_t slot,
                                           std::size_t other)
    : map_(map), slot_(slot), other_(other) {
  skipAbsentSlots();
}

// Afterwards slot_ is a present slot or kSlots. Equality of iterators needs this, as it compares
// bare positions: a walk past the last present slot must arrive at exactly the position end() has.
void CounterMap::const_iterator::skipAbsentSlots() {
  while (slot_ < kSlots && (map_->present_ & (1u << slot_)) == 0) ++slot_;
}

// One step of a two-way merge: the smaller name goes first, and a side that has run out yields to
// the other. The names never tie, because set() sends the six fixed names to slots only.
bool CounterMap::const_iterator::atSlot() const {
  if (slot_ >= kSlots) return false;
  return other_ >= map_->others_.size() || kSlotNames[slot_] < map_->others_[other_].first;
}

CounterMap::value_type CounterMap::const_iterator::operator*() const {
  if (atSlot()) return {kSlotNames[slot_], map_->slots_[slot_]};
  const auto& [name, value] = map_->others_[other_];
  return {name, value};
}

CounterMap::const_iterator& CounterMap::const_iterator::operator++() {
  if (atSlot()) {
    ++slot_;
    skipAbsentSlots();
  } else {
    ++other_;
  }
  return *this;
}

CounterMap::CounterMap(std::initializer_list<value_type> entries) {
  for (const auto& [name, value] : entries) insert(name, value);
}

std::size_t CounterMap::slotOf(std::string_view name) {
  // The first letter and the length tell the six apart; the comparison confirms.
  std::size_t slot = kSlots;
  if (name.empty()) return slot;
  switch (name.front()) {
    case 'c':
      slot = name.size() == kSlotNames[0].size() ? 0 : 1;
      break;
    case 'i':
      slot = 2;
      break;
    case 'o':
      slot = 3;
      break;
    case 'r':
      slot = 4;
      break;
    case 't':
      slot = 5;
      break;
    default:
      return kSlots;
  }
  // A shared first letter is not enough: "input" picks slot 2 but differs from "input_tokens", so
  // it belongs to the other names.
  return name == kSlotNames[slot] ? slot : kSlots;
}

std::vector<std::pair<std::string, std::int64_t>>::const_iterator CounterMap::otherPosition(
    std::string_view name) const {
  return std::lower_bound(
      others_.begin(), others_.end(), name,
      [](const auto& entry, std::string_view key) { return entry.first < key; });
}

std::size_t CounterMap::size() const {
  return static_cast<std::size_t>(std::popcount(present_)) + others_.size();
}

void CounterMap::clear() {
  slots_.fill(0);
  present_ = 0;
  others_.clear();
}

std::optional<std::int64_t> CounterMap::lookup(std::string_view name) const {
  if (const std::size_t slot = slotOf(name); slot < kSlots) {
    // The bit decides, not the value, so a stored 0 is found while an absent slot is not.
    if ((present_ & (1u << slot)) == 0) return std::nullopt;
    return slots_[slot];
  }
  const auto found = otherPosition(name);
  if (found == others_.end() || found->first != name) return std::nullopt;
  return found->second;
}

std::int64_t CounterMap::at(std::string_view name) const {
  const std::optional<std::int64_t> value = lookup(name);
  if (!value) throw std::out_of_range("no counter " + std::string(name));
  return *value;
}

void CounterMap::set(std::string_view name, std::int64_t value) {
  if (const std::size_t slot = slotOf(name); slot < kSlots) {
    slots_[slot] = value;
    present_ = static_cast<std::uint8_t>(present_ | (1u << slot));
    return;
  }
  const auto found = otherPosition(name);
  if (found != others_.end() && found->first == name) {
    // The search gave a const iterator, so the entry is reached for writing by its index.
    others_[static_cast<std::size_t>(found - others_.begin())].second = value;
    return;
  }
  // The search stopped at the first name not below the new one; inserting there keeps the list
  // sorted, which the binary search and the merge depend on.
  others_.emplace(found, std::string(name), value);
}

bool CounterMap::insert(std::string_view name, std::int64_t value) {
  // The check comes first because set() would overwrite the count already held.
  if (contains(name)) return false;
  set(name, value);
  return true;
}

}  // namespace orvanel::engine
