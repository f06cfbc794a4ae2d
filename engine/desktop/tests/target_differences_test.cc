#include "engine/desktop/target_differences.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace orvanel::engine {
namespace {

void add(TargetObservation& observation, const std::string& name, const std::string& state) {
  const std::string id = sha256(name);
  observation.targets[id] = Json{{"semantic_id", id.substr(0, 16)}, {"fingerprint", sha256(state)}};
}

TEST(CompactDifferences, ReportsAddedChangedAndRemovedSorted) {
  TargetObservation before;
  TargetObservation after;
  add(before, "kept", "a");
  add(after, "kept", "a");
  add(before, "edited", "old");
  add(after, "edited", "new");
  add(before, "gone", "a");
  for (const char* name : {"new1", "new2", "new3"}) add(after, name, "a");
  const Json diff = compactDifferences("base", before, after);
  std::vector<std::string> added;
  for (const char* name : {"new1", "new2", "new3"}) added.push_back(sha256(name).substr(0, 16));
  std::sort(added.begin(), added.end());
  EXPECT_EQ(diff["base_snapshot_id"], "base");
  EXPECT_EQ(diff["added"], Json(added));
  EXPECT_EQ(diff["changed"], Json::array({sha256("edited").substr(0, 16)}));
  EXPECT_EQ(diff["removed"], Json::array({sha256("gone").substr(0, 16)}));
  EXPECT_EQ(diff["added_count"], 3);
  EXPECT_EQ(diff["changed_count"], 1);
  EXPECT_EQ(diff["removed_count"], 1);
  EXPECT_EQ(diff["unchanged_count"], 1);
  EXPECT_EQ(diff["truncated"], false);
}

TEST(CompactDifferences, ListsAreCutAt64WithFullCounts) {
  TargetObservation before;
  TargetObservation after;
  for (int i = 0; i < 70; ++i) add(after, "target " + std::to_string(i), "a");
  const Json diff = compactDifferences("base", before, after);
  EXPECT_EQ(diff["added"].size(), 64u);
  EXPECT_TRUE(std::is_sorted(diff["added"].begin(), diff["added"].end()));
  EXPECT_EQ(diff["added_count"], 70);
  EXPECT_EQ(diff["truncated"], true);
  EXPECT_EQ(emptyDifferences(), (Json{{"base_snapshot_id", nullptr},
                                      {"added", Json::array()},
                                      {"changed", Json::array()},
                                      {"removed", Json::array()},
                                      {"unchanged_count", 0}}));
}

}  // namespace
}  // namespace orvanel::engine
