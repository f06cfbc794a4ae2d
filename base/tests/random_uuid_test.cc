/*
 * Checks random UUIDs by their text, character by character in either letter case, and draws 64 of
 * them per case to catch repeats.
 */
#include "base/random_uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace orvanel {
namespace {

TEST(RandomUuid, IsAFreshVersionFourUuidInTheAskedCase) {
  const struct {
    UuidLetters letters;
    std::string digits;
  } cases[] = {{UuidLetters::lower, "0123456789abcdef"}, {UuidLetters::upper, "0123456789ABCDEF"}};
  for (const auto& c : cases) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
      const std::optional<std::string> id = randomUuid(c.letters);
      ASSERT_TRUE(id);
      SCOPED_TRACE(*id);
      ASSERT_EQ(id->size(), 36u);
      for (std::size_t k = 0; k < id->size(); ++k) {
        if (k == 8 || k == 13 || k == 18 || k == 23) {
          EXPECT_EQ((*id)[k], '-');
        } else {
          EXPECT_NE(c.digits.find((*id)[k]), std::string::npos);
        }
      }
      // Position 14 is the first digit after the second hyphen and holds the version.
      EXPECT_EQ((*id)[14], '4');
      // Position 19 holds the variant, whose top bits are 10, so the digit is one of 8, 9, a and
      // b. The substr call cuts exactly those four out of the digits in the asked case.
      EXPECT_NE((c.digits.substr(8, 4)).find((*id)[19]), std::string::npos);
      seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 64u);
  }
}

}  // namespace
}  // namespace orvanel
