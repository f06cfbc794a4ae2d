// The counter map of usage accounting: counter name to a signed 64-bit count, built for the
// six token counters, which every record, period and bucket holds. Those live in fixed slots,
// so a map of them allocates nothing; any other name (a log's cumulative counters may carry
// more) goes to a short sorted list beside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::engine {

class CounterMap {
 public:
  using value_type = std::pair<std::string_view, std::int64_t>;

  // Walks the entries in byte order of their names, the order the JSON writer gives keys.
  // Entries are handed out by value; the names stay valid while the map is unchanged.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CounterMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    struct Arrow {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };

    const_iterator() = default;
    value_type operator*() const;
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      return slot_ == other.slot_ && other_ == other.other_;
    }

   private:
    friend class CounterMap;
    const_iterator(const CounterMap* map, std::size_t slot, std::size_t other);
    // Whether the current entry is a slot rather than one of the other names.
    bool atSlot() const;
    void skipAbsentSlots();

    const CounterMap* map_ = nullptr;
    std::size_t slot_ = 0;
    std::size_t other_ = 0;
  };
  using iterator = const_iterator;

  CounterMap() = default;
  // The entries in any order; of a name given twice the first count stays, as in a std::map.
  CounterMap(std::initializer_list<value_type> entries);

  bool empty() const { return present_ == 0 && others_.empty(); }
  std::size_t size() const;
  void clear();

  // The count under `name`, when the map holds it.
  std::optional<std::int64_t> lookup(std::string_view name) const;
  // The count under `name`, 0 when the map does not hold it.
  std::int64_t valueOrZero(std::string_view name) const { return lookup(name).value_or(0); }
  bool contains(std::string_view name) const { return lookup(name).has_value(); }
  // The count under `name`; throws std::out_of_range when the map does not hold it.
  std::int64_t at(std::string_view name) const;

  // Sets the count under `name`, adding the name when it is new.
  void set(std::string_view name, std::int64_t value);
  // Adds the name with its count only when it is new; false when the map already held it.
  bool insert(std::string_view name, std::int64_t value);

  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, kSlots, others_.size()); }

  bool operator==(const CounterMap&) const = default;

 private:
  static constexpr std::size_t kSlots = 6;
  // The six token counters in byte order of their names.
  static constexpr std::array<std::string_view, kSlots> kSlotNames = {
      "cache_write_input_tokens", "cached_input_tokens", "input_tokens", "output_tokens",
      "reasoning_output_tokens",  "total_tokens"};

  // The slot of one of the six names, or kSlots for any other name.
  static std::size_t slotOf(std::string_view name);
  // Where `name` is or would go among the other names.
  std::vector<std::pair<std::string, std::int64_t>>::const_iterator otherPosition(
      std::string_view name) const;

  // An absent slot always holds 0, so that equal maps compare equal member by member.
  std::array<std::int64_t, kSlots> slots_{};
  std::uint8_t present_ = 0;                                  // bit i set when slot i holds a count
  std::vector<std::pair<std::string, std::int64_t>> others_;  // sorted by name
};

}  // namespace orvanel::engine
