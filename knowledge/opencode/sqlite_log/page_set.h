// PageSet: a set of page numbers of one database, held as a bitmap over the numbers with
// its members also listed in the order they came. A table of a few thousand leaves fills
// it without a single hash or rehash.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orvanel::knowledge::sqlite_log {

class PageSet {
 public:
  // Adds `page`; the bool is false when it was already there (as std::set's insert).
  std::pair<std::uint32_t, bool> insert(std::uint32_t page) {
    const std::size_t word = page / 64;
    const std::uint64_t bit = std::uint64_t{1} << (page % 64);
    if (word >= bits_.size()) bits_.resize(word + 1, 0);
    if ((bits_[word] & bit) != 0) return {page, false};
    bits_[word] |= bit;
    members_.push_back(page);
    return {page, true};
  }
  template <typename Iterator>
  void insert(Iterator first, Iterator last) {
    for (; first != last; ++first) insert(*first);
  }
  // Empties the set and keeps its memory.
  void clear() {
    for (const std::uint32_t page : members_) bits_[page / 64] = 0;
    members_.clear();
  }
  bool contains(std::uint32_t page) const {
    const std::size_t word = page / 64;
    return word < bits_.size() && (bits_[word] & (std::uint64_t{1} << (page % 64))) != 0;
  }
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  std::vector<std::uint32_t>::const_iterator begin() const { return members_.begin(); }
  std::vector<std::uint32_t>::const_iterator end() const { return members_.end(); }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> members_;
};

}  // namespace orvanel::knowledge::sqlite_log
