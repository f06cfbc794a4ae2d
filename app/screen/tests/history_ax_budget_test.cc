// The per-app accessibility read budget of the history's reader.
#include "app/screen/history_ax_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::app {
namespace {

TEST(HistoryAXBudget, LimitsOnTheMedianOfTheLastNine) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    bool limited;
  };
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"odd count, median 0.3", {0.1, 0.3, 0.4}, true},
      {"even count, median 0.25", {0.1, 0.2, 0.3, 0.4}, false},
      {"even count, median above", {0.1, 0.26, 0.3, 0.4}, true},
      {"only the last nine count", {5, 5, 5, 5, 5, 0.1, 0.1, 0.1, 0.1, 0.1, 1, 1, 1, 1}, false},
      {"slow last nine", {0.1, 0.1, 0.1, 0.1, 0.1, 1, 1, 1, 1, 1, 0.1, 0.1, 0.1, 0.1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryAXBudget budget;
    for (double s : c.samples) budget.record("org.example.app", s);
    EXPECT_EQ(budget.limited("org.example.app"), c.limited);
    EXPECT_FALSE(budget.limited("org.example.other"));
  }
}

}  // namespace
}  // namespace orvanel::app
