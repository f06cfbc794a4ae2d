/*
 * Checks the parsers and limits behind the local tools' options, and the JSON envelope put around
 * their answers. Command-line numbers outside their range are refused, whereas environment numbers
 * are pulled into range. The scan budget is driven one call at a time to show which limit strikes
 * first and that refused amounts are not counted.
 */
#include "engine/local_tools/local_tool_options.h"

#include <gtest/gtest.h>

#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/source_scan_budget.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

TEST(IntOption, ReadsTheWordAfterTheFirstOccurrenceWithinTheRange) {
  struct Case {
    Words arguments;
    std::int64_t expected;
  };
  const Case cases[] = {
      {{"search", "foo"}, 100},                         // absent: the default
      {{"search", "foo", "--limit", "+5"}, 5},          // a leading plus
      {{"search", "--limit", "7", "--limit", "9"}, 7},  // the first occurrence wins
      {{"search", "foo", "--limit", "1"}, 1},           // both ends included
      {{"search", "foo", "--limit", "10000"}, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The numbers are the default, the smallest and the largest value. The default stands in only
    // when the option is absent.
    const ToolResult<std::int64_t> value = intOption(c.arguments, "--limit", 100, 1, 10000);
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(value.value(), c.expected);
  }
}

TEST(IntOption, RefusesMissingMalformedAndOutOfRangeValues) {
  // The whole word after the option must be a number, so 2.5, a space on either side and a doubled
  // sign fail, as does a value too large for 64 bits. None of them falls back to the default of
  // 100.
  const Words values[] = {{"--limit"},        {"--limit", ""},
                          {"--limit", "ten"}, {"--limit", "2.5"},
                          {"--limit", "0"},   {"--limit", "20000"},
                          {"--limit", " 5"},  {"--limit", "5 "},
                          {"--limit", "--5"}, {"--limit", "99999999999999999999"}};
  for (const Words& tail : values) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    Words arguments{"search", "foo"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    const ToolResult<std::int64_t> value = intOption(arguments, "--limit", 100, 1, 10000);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().code, "invalid_limit");
    EXPECT_EQ(value.error().message, "--limit must be between 1 and 10000");
  }
}

TEST(IntOption, OtherOptionsFailAsInvalidIntegerOption) {
  // The error code depends on the option: --limit has its own, while --max-bytes gets the general
  // one. The message has the same form for both.
  const ToolResult<std::int64_t> value =
      intOption({"read", "x.md", "--max-bytes", "0"}, "--max-bytes", 1048576, 1, 25000000);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().code, "invalid_integer_option");
  EXPECT_EQ(value.error().message, "--max-bytes must be between 1 and 25000000");
}

TEST(StringOption, TakesWhateverFollowsTheFirstOccurrence) {
  // The next word is taken even when it looks like another option. An option that comes last gives
  // the same nullopt as an absent one.
  EXPECT_EQ(stringOption({"x", "--root", "--limit"}, "--root"), "--limit");
  EXPECT_EQ(stringOption({"x", "--root", "a", "--root", "b"}, "--root"), "a");
  EXPECT_EQ(stringOption({"x", "--root"}, "--root"), std::nullopt);
  EXPECT_EQ(stringOption({"x"}, "--root"), std::nullopt);
}

TEST(BoundedEnvironmentInt, OnlyLowersTheBuiltInLimit) {
  struct Case {
    std::optional<std::string> value;
    std::int64_t expected;
  };
  // Unreadable text gives the built-in 64, while a readable number is clamped to 1 through 64: -3
  // becomes 1 and 1000 becomes 64.
  const Case cases[] = {{std::nullopt, 64}, {"", 64},     {"abc", 64}, {"0", 1},
                        {"-3", 1},          {"1000", 64}, {"10", 10},  {"+12", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    Environment environment;
    // Leaving the key out keeps the absent case apart from the empty string.
    if (c.value) environment["LIMIT"] = *c.value;
    EXPECT_EQ(boundedEnvironmentInt(environment, "LIMIT", 64, 1), c.expected);
  }
}

// Counts how many entries a budget from `environment` admits before failing.
std::int64_t admittedEntries(const Environment& environment) {
  LocalToolsContext context(kClock);
  context.environment = environment;
  SourceScanBudget budget = sourceScanBudget(context);
  // The refused visit is not counted, so the result equals the limit. The 60000 bound lies above
  // the default of 50000 and ends the loop if no limit strikes.
  std::int64_t admitted = 0;
  while (budget.visitEntry(1).ok() && admitted < 60000) ++admitted;
  return admitted;
}

TEST(SourceScanBudget, EntryLimitPrefersMaxEntriesWheneverItIsSet) {
  EXPECT_EQ(admittedEntries({{"ORVANEL_SOURCE_SCAN_MAX_ENTRIES", "10"}}), 10);
  EXPECT_EQ(admittedEntries({{"ORVANEL_SOURCE_SCAN_MAX_FILES", "10"}}), 10);
  // Set but unreadable: the default applies and MAX_FILES is not consulted.
  EXPECT_EQ(admittedEntries(
                {{"ORVANEL_SOURCE_SCAN_MAX_ENTRIES", ""}, {"ORVANEL_SOURCE_SCAN_MAX_FILES", "10"}}),
            50000);
}

TEST(SourceScanBudget, ChecksTimeThenDepthThenEntries) {
  SimulatedClock clock;
  // One entry, 10 bytes, depth 64 and a time limit of 0, which still admits a visit while the
  // clock stands. That visit uses up the entry, yet depth 65 is reported as a depth error, so
  // depth is checked before entries. Once the clock moves by a nanosecond, the same depth gives a
  // timeout, so time is checked before both.
  SourceScanBudget budget(1, 10, 64, 0, clock);
  EXPECT_TRUE(budget.visitEntry(64).ok());
  EXPECT_EQ(budget.visitEntry(65).error().code, "source_scan_depth_limit");
  EXPECT_EQ(budget.visitEntry(-1).error().code, "source_scan_depth_limit");
  EXPECT_EQ(budget.visitEntry(1).error().code, "source_scan_entry_limit");
  EXPECT_EQ(budget.visitEntry(1).error().message, "source scan exceeded its entry limit");
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(budget.visitEntry(65).error().code, "source_scan_timeout");
  EXPECT_EQ(budget.visitedEntries(), 1);
}

TEST(SourceScanBudget, ByteLimitCountsNothingOnceStruck) {
  SourceScanBudget budget(10, 100, 64, 1000, kClock);
  EXPECT_TRUE(budget.consumeBytes(60).ok());
  // 60 + 41 would make 101, over the limit of 100, so nothing is added and the later 40 still fits
  // exactly.
  const ToolStatus over = budget.consumeBytes(41);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, "source_scan_byte_limit");
  EXPECT_EQ(over.error().message, "source scan exceeded its aggregate byte limit");
  EXPECT_TRUE(budget.consumeBytes(40).ok());
  EXPECT_EQ(budget.consumedBytes(), 100);
}

TEST(OrvanelLocalTools, OkReplacesTheEnvelopeKeys) {
  // The envelope wins over the caller's keys: ok, protocol and remote are overwritten and
  // source_owned is added, while operation passes through.
  const Json document = OrvanelLocalTools::ok(
      Json{{"ok", false}, {"protocol", "other"}, {"remote", true}, {"operation", "x"}});
  EXPECT_EQ(document, (Json{{"ok", true},
                            {"protocol", "orvanel.local-tools.v1"},
                            {"remote", false},
                            {"source_owned", true},
                            {"operation", "x"}}));
}

TEST(OrvanelLocalTools, RoutesUnknownAndNotYetBuiltNamespacesToErrors) {
  struct Case {
    std::string name;
    Words arguments;
    std::string code;
    std::string message;
  };
  // Arguments that fetch and vault refuse before any network or keyring call.
  const Case cases[] = {
      {"Code", {"list"}, "unknown_component", "unknown Orvanel component: Code"},
      {"usage", {"list"}, "source_owned_command_unimplemented",
       "Orvanel usage supports totals, rate-limits, daily, hourly, monthly, sessions, models, "
       "health, and version"},
      {"fetch", {"list"}, "invalid_url", "fetch requires an http or https URL"},
      {"vault", {"rm", "k"}, "component_command_forbidden", "Orvanel vault does not provide 'rm'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Component names are matched with their case, which is why Code is unknown.
    const ToolResult<Json> result =
        OrvanelLocalTools::route(c.name, c.arguments, LocalToolsContext(kClock));
    ASSERT_FALSE(result.ok());
    // Errors carry the same envelope as answers, with ok false and the details under error.
    // Comparing the whole payload makes an extra key fail too.
    EXPECT_EQ(result.error().payload(),
              (Json{{"ok", false},
                    {"protocol", "orvanel.local-tools.v1"},
                    {"remote", false},
                    {"source_owned", true},
                    {"error", Json{{"code", c.code}, {"message", c.message}}}}));
  }
}

}  // namespace
}  // namespace orvanel::engine
