#include "engine/desktop/intent_ranking.h"

#include <gtest/gtest.h>

namespace orvanel::engine {
namespace {

TEST(IntentRanking, ScoresAgainstLabelAndRole) {
  const std::vector<std::string> press{"AXPress"};
  const std::vector<std::string> none;
  struct Case {
    const char* name;
    bool enabled;
    const std::vector<std::string>& actions;
    const char* label;
    std::optional<std::string> intent;
    std::int64_t score;
  };
  const Case cases[] = {
      {"contained", true, press, "Save", "save", 150},
      {"exact label and role", true, press, "Save", "save axbutton", 230},
      {"one word of two", true, press, "Save", "save file", 50},
      {"no intent, press", true, press, "Save", std::nullopt, 30},
      {"no intent, no press", true, none, "Save", std::nullopt, 10},
      {"disabled with press", false, press, "Save", std::nullopt, -80},
      {"role named by the intent", true, none, "Go", "button", 130},
      {"a repeated word counts twice", true, none, "Save", "save save q", 50},
      {"diacritics are kept", true, none, "R\u00E9sum\u00E9", "resume", 10},
      {"upper-case label", true, none, "R\u00C9SUM\u00C9", "r\u00E9sum\u00E9", 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(targetScore(c.enabled, c.actions, c.label, "AXButton", normalizedIntent(c.intent)),
              c.score);
  }
}

TEST(IntentRanking, NormalisedIntentIsTrimmedAndLowerCased) {
  EXPECT_EQ(normalizedIntent(std::string(" \tSave As\n")), "save as");
  EXPECT_EQ(normalizedIntent(std::string("   ")), std::nullopt);
  EXPECT_EQ(normalizedIntent(std::nullopt), std::nullopt);
  EXPECT_TRUE(labelMatchesIntent("Save As\u2026", "save"));
  EXPECT_FALSE(labelMatchesIntent("Send", "save"));
}

TEST(IntentRanking, SortIsStableAndTopIsBounded) {
  std::vector<Candidate> candidates;
  const std::int64_t scores[] = {10, 150, 30, 150, 10};
  for (int i = 0; i < 5; ++i) candidates.push_back(Candidate{scores[i], Json(i)});
  EXPECT_EQ(rankedEntries(candidates, 10), (Json{1, 3, 2, 0, 4}));
  EXPECT_EQ(rankedEntries(candidates, 2), (Json{1, 3}));
  struct Case {
    std::int64_t top;
    bool compact;
    std::int64_t effective;
  };
  const Case cases[] = {
      {0, false, 1}, {-5, true, 1}, {500, false, 100}, {500, true, 30}, {20, true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + (c.compact ? " compact" : " full"));
    EXPECT_EQ(effectiveTop(c.top, c.compact), c.effective);
  }
}

}  // namespace
}  // namespace orvanel::engine
