/*
 * Checks CounterMap against std::map as the reference. The same pairs go into both, and the walk,
 * the lookups, the size and the refusal of a second insert must then agree. Separate checks cover
 * repeated names in an initializer list, absent names, overwriting, and equality after set and
 * clear.
 */
#include "engine/usage/counter_map.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanel::engine {
namespace {

// Keeps the order of the walk and sorts nothing, so a counter visited out of place makes the
// comparison fail.
std::vector<std::pair<std::string, std::int64_t>> entriesOf(const CounterMap& counters) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  for (const auto& [name, value] : counters) entries.emplace_back(name, value);
  return entries;
}

TEST(CounterMap, WalksTokenCountersAndOtherNamesTogetherInByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int64_t>> given;
  };
  // The names sit close to the six on purpose: "input_tokenz" has the first letter and length of
  // "input_tokens", so only a full comparison tells them apart, and "cache" must come before
  // "cache_x".
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"the six in merge order",
       {{"input_tokens", 1},
        {"cached_input_tokens", 2},
        {"cache_write_input_tokens", 3},
        {"output_tokens", 4},
        {"reasoning_output_tokens", 5},
        {"total_tokens", 6}}},
      {"other names between, before and after the six",
       {{"total_tokens", 1},
        {"zz", 2},
        {"cache", 3},
        {"cache_x", 4},
        {"input_tokens_more", 5},
        {"A", 6},
        {"input_tokens", 7},
        {"odd \"name\"", -1},
        {"", 8}}},
      {"names that share a first letter and length with one of the six",
       {{"input_tokenz", 1}, {"cached_input_tokenz", 2}, {"t", 3}, {"output_tokens", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CounterMap counters;
    // std::map orders std::string keys by byte value, which gives the expected walk: "" first,
    // then "A", then "cache".
    std::map<std::string, std::int64_t> expected;
    for (const auto& [name, value] : c.given) {
      EXPECT_TRUE(counters.insert(name, value));
      expected.emplace(name, value);
    }
    EXPECT_EQ(entriesOf(counters), (std::vector<std::pair<std::string, std::int64_t>>(
                                       expected.begin(), expected.end())));
    EXPECT_EQ(counters.size(), expected.size());
    EXPECT_EQ(counters.empty(), expected.empty());
    for (const auto& [name, value] : expected) {
      EXPECT_EQ(counters.lookup(name), value) << name;
      // The name is already there, so insert must report false even though the value differs.
      EXPECT_FALSE(counters.insert(name, value + 1)) << name;
    }
  }
}

TEST(CounterMap, KeepsTheFirstOfTwiceGivenNamesAndComparesByContentOnly) {
  const CounterMap first = {{"input_tokens", 1}, {"input_tokens", 2}, {"x", 3}, {"x", 4}};
  EXPECT_EQ(first.at("input_tokens"), 1);
  EXPECT_EQ(first.at("x"), 3);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_FALSE(first.contains("output_tokens"));
  EXPECT_EQ(first.valueOrZero("output_tokens"), 0);
  EXPECT_THROW((void)first.at("output_tokens"), std::out_of_range);

  CounterMap changed = first;
  changed.set("input_tokens", 9);
  changed.set("x", 9);
  // Setting an absent name adds it even with the value 0, so the map then has three entries.
  changed.set("output_tokens", 0);
  EXPECT_EQ(changed, (CounterMap{{"x", 9}, {"output_tokens", 0}, {"input_tokens", 9}}));
  EXPECT_NE(changed, first);
  // A cleared map equals a new one, whatever its slots held.
  changed.clear();
  EXPECT_EQ(changed, CounterMap{});
  EXPECT_TRUE(changed.empty());
}

}  // namespace
}  // namespace orvanel::engine
