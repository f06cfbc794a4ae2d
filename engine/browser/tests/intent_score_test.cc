/*
 * Checks the score that ranks a control's label and role against an intent, and the lower-casing
 * applied to the intent beforehand. The table fixes exact totals, so a changed weight shows up as
 * a failed row.
 */
#include "engine/browser/intent_score.h"

#include <gtest/gtest.h>

namespace orvanel::engine {
namespace {

TEST(IntentScore, RanksExactThenContainedThenWordMatchesWithARoleBonus) {
  struct Case {
    std::string intent;
    std::string label;
    std::string role;
    int score;
  };
  const Case cases[] = {
      {"", "Save", "button", 30},
      {"", "Name", "input", 10},
      {"", "Docs", "link", 30},
      {"", "Docs", "a", 10},
      {"save", "Save", "button", 150},
      {"save", "Save all", "button", 150},
      {"save", "Save as", "input", 130},
      {"save button", "Save", "button", 230},
      {"sign in please", "Sign in", "link", 70},
      {"delete old files", "Delete files", "button", 70},
      {"files files", "Files", "div", 50},
      {"   ", "Save", "div", 10},
      {"save", "Save", "Button", 130},
      {"ärger", "ÄRGER", "div", 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intent + " / " + c.label + " / " + c.role);
    // The label and role go in as written, which is why role "Button" scores 130 where "button"
    // scores 150.
    EXPECT_EQ(intentScore(lowercased(c.intent), c.label, c.role), c.score);
  }
}

TEST(IntentScore, LowerCasesWithoutALocale) {
  EXPECT_EQ(lowercased("SAVE Ärger İ"), "save ärger i\xCC\x87");
}

}  // namespace
}  // namespace orvanel::engine
