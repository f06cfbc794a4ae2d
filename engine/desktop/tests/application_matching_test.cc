/*
 * Tables of cases pin down how a selector picks running applications and how a JSON option becomes
 * a whole number. The first test folds each selector with appSearchKey and compares the matched
 * pids in order. The second looks options up by key, with and without clamping.
 */
#include "engine/desktop/application_matching.h"

#include <gtest/gtest.h>

#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"

namespace orvanel::engine {
namespace {

using platform::RunningApplication;

RunningApplication app(platform::ProcessId pid, std::optional<std::string> name,
                       std::optional<std::string> bundle) {
  RunningApplication application;
  application.pid = pid;
  application.name = std::move(name);
  application.bundleId = std::move(bundle);
  return application;
}

TEST(MatchingApplications, ExactBeforeContainmentInTheGivenOrder) {
  // Applications 4 and 5 lack a name and a bundle identifier respectively, so an empty selector
  // has something to equal. An empty key is contained in any text, yet 1 to 3 stay out because an
  // exact match ends the search before containment.
  const std::vector<RunningApplication> running = {
      app(1, "Mail", "com.example.mail"), app(2, "Mailbox", "com.example.mailbox"),
      app(3, "Café", "org.cafe"),         app(4, std::nullopt, "org.nameless"),
      app(5, "Notes", std::nullopt)};
  struct Case {
    std::string selector;
    std::vector<platform::ProcessId> pids;
  };
  const Case cases[] = {
      {"mail", {1}},                       // exact name wins over containment in Mailbox
      {"COM.EXAMPLE.MAILBOX", {2}},        // exact bundle identifier
      {"com.example", {1, 2}},             // containment, in order
      {"cafe", {3}},                       // diacritics folded
      {"Cafe\u0301", {3}},                 // canonical equivalence
      {"nameless", {4}},
      {"", {4, 5}},                        // equals only a missing name or identifier
      {"\u200e", {4, 5}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    std::vector<platform::ProcessId> pids;
    for (const RunningApplication& matched : matchingApplications(running, appSearchKey(c.selector)))
      pids.push_back(matched.pid);
    EXPECT_EQ(pids, c.pids);
  }
}

TEST(WholeNumberOption, IntegersAndIntegralDoublesCount) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  // Values too large for int64 saturate at INT64_MAX, while fractions, text, booleans and null
  // give nothing.
  const Case cases[] = {
      {7, 7},        {-3, -3},          {7.0, 7},      {2.5, std::nullopt}, {"7", std::nullopt},
      {true, std::nullopt}, {Json(nullptr), std::nullopt}, {1e300, INT64_MAX},
      {18446744073709551615ull, INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(wholeNumberOption(Json{{"n", c.value}}, "n"), c.expected);
  }
  EXPECT_EQ(wholeNumberOption(Json::array(), "n"), std::nullopt);
  // A present value is clamped, so 9000 becomes 5000; an absent key yields the default 5.
  EXPECT_EQ(clampedWholeNumber(Json{{"n", 9000}}, "n", 5, 1, 5000), 5000);
  EXPECT_EQ(clampedWholeNumber(Json::object(), "n", 5, 1, 5000), 5);
}

}  // namespace
}  // namespace orvanel::engine
