/*
 * Draws 64 ids from newSnapshotID, checks each for the 36-character UUID layout, and counts them
 * in a set, which would come out smaller than 64 after a duplicate.
 */
#include "engine/browser/snapshot_id.h"

#include <gtest/gtest.h>

#include <set>

namespace orvanel::engine {
namespace {

TEST(SnapshotID, IsAFreshLowerCaseVersionFourUUID) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::optional<std::string> id = newSnapshotID();
    ASSERT_TRUE(id);
    SCOPED_TRACE(*id);
    ASSERT_EQ(id->size(), 36u);
    for (std::size_t k = 0; k < id->size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ((*id)[k], '-');
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find((*id)[k]), std::string::npos);
      }
    }
    EXPECT_EQ((*id)[14], '4');
    // The variant bits 10 leave only 8, 9, a or b here.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace orvanel::engine
