// How the memory log compares texts: canonically equivalent texts are equal, and texts
// order by the code points of their NFC form (for UTF-8, byte order of the NFC bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode_text.h"

namespace orvanel::knowledge {

inline bool memoryTextEqual(const std::string& left, const std::string& right) {
  return left == right || nfcNormalized(left) == nfcNormalized(right);
}

// The first `limit` items by the NFC form of `key(item)`, ascending or descending (equal
// keys keep their order); the rest are left out without being sorted.
template <typename T, typename Key>
std::vector<T> firstByMemoryText(std::vector<T>&& items, Key key, bool descending, std::size_t limit) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) order.emplace_back(nfcNormalized(key(items[i])), i);
  const std::size_t kept = std::min(limit, order.size());
  // The place in `items` breaks ties, which makes this the stable order.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [descending](const auto& a, const auto& b) {
                      if (a.first != b.first) return descending ? b.first < a.first : a.first < b.first;
                      return a.second < b.second;
                    });
  std::vector<T> first;
  first.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) first.push_back(std::move(items[order[i].second]));
  return first;
}

// Sorts `items` stably by the NFC form of `key(item)`, ascending or descending; each key
// is normalized once.
template <typename T, typename Key>
void sortByMemoryText(std::vector<T>& items, Key key, bool descending) {
  const std::size_t all = items.size();
  items = firstByMemoryText(std::move(items), key, descending, all);
}

}  // namespace orvanel::knowledge
