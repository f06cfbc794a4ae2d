/*
 * Feeds hand-built log lines into `consume` and checks the counters that collect in a
 * `NativeUsageFile`. That state is carried from call to call: it holds the last cumulative
 * counters, the unfinished line and the session start, so the order of the lines decides what an
 * event adds. The small builders at the top make the lines and the expected six-counter maps, and
 * the tests compare the totals with the hour, day, month and cost buckets. Later tests cover size
 * limits, saturation and a prefilter compared with ICU, then file scanning with a budget and
 * deadline. The last two check how one thread reuses its read buffer.
 */
#include "engine/usage/usage_line_accounting.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json_writer.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"

namespace orvanel::engine {
namespace {

// A token_count line with the given per-turn counters and, when not null, cumulative ones.
std::string tokenLine(const std::string& timestamp, const Json& last, const Json& total = nullptr,
                      const Json& rateLimits = nullptr) {
  // A null `last` still writes the key with a JSON null, whereas a null `total` leaves its key
  // out. Both forms must be read as "no such counters".
  Json info = {{"last_token_usage", last}, {"model_context_window", 272000}};
  if (!total.is_null()) info["total_token_usage"] = total;
  Json payload = {{"type", "token_count"}, {"info", info}};
  if (!rateLimits.is_null()) payload["rate_limits"] = rateLimits;
  Json record = {{"type", "event_msg"}, {"payload", payload}};
  // An empty string leaves the key out altogether, so the tests of empty timestamps really feed a
  // record that has none.
  if (!timestamp.empty()) record["timestamp"] = timestamp;
  return writeJson(record).value();
}

// The total is input plus output because cached tokens are already part of the input and reasoning
// tokens part of the output. Adding them again would count them twice.
Json counts(std::int64_t input, std::int64_t cached, std::int64_t output, std::int64_t reasoning) {
  return Json{{"input_tokens", input},
              {"cached_input_tokens", cached},
              {"output_tokens", output},
              {"reasoning_output_tokens", reasoning},
              {"total_tokens", input + output}};
}

// The 10:00 start is the border for inherited events: a token event stamped earlier, or without a
// timestamp, is counted as belonging to the parent session and adds no tokens.
const std::string kSessionMeta =
    R"({"timestamp":"2025-06-01T10:00:00.000Z","type":"session_meta","payload":{"id":"s-a","timestamp":"2025-06-01T10:00:00.000Z"}})";
// Sets the model and tier that later events are booked under. Tests that leave this line out get
// `unknown` and `standard` in their bucket keys instead.
const std::string kTurnContext =
    R"({"timestamp":"2025-06-01T10:00:01.000Z","type":"turn_context","payload":{"model":"m","service_tier":"default"}})";

// One state runs through the whole list, so each line is judged against the cumulative counters
// left by those before it. The newline is added here because a line takes effect only once it is
// ended.
NativeUsageFile accountLines(const std::vector<std::string>& lines) {
  NativeUsageFile state;
  for (const std::string& line : lines) consume(line + "\n", state);
  return state;
}

// Expected maps need the full set of six keys, zeros included, since the maps are compared as
// wholes. Cache writes have a parameter here although `counts` never sends any, so they come out
// as zero.
CounterMap six(std::int64_t input, std::int64_t cached, std::int64_t cacheWrite, std::int64_t output,
               std::int64_t reasoning) {
  return CounterMap{{"input_tokens", input},       {"cached_input_tokens", cached},
                    {"cache_write_input_tokens", cacheWrite}, {"output_tokens", output},
                    {"reasoning_output_tokens", reasoning}, {"total_tokens", input + output}};
}

TEST(UsageLineAccounting, CountsEachTurnOnceWithCachedInsideInputAndReasoningInsideOutput) {
  const NativeUsageFile state = accountLines({
      kSessionMeta,
      kTurnContext,
      tokenLine("2025-06-01T10:05:00.000Z", counts(1200, 200, 300, 100), counts(1200, 200, 300, 100)),
      tokenLine("2025-06-01T11:30:00.000Z", counts(800, 600, 50, 0), counts(2000, 800, 350, 100)),
  });
  // The two turns add up: 1200 + 800 input, 200 + 600 cached, 300 + 50 output. The cumulative
  // counters of the second line show the same sums, so neither a gap nor a duplicate is seen.
  EXPECT_EQ(state.totals, six(2000, 800, 0, 350, 100));
  EXPECT_EQ(state.tokenEvents, 2);
  EXPECT_EQ(state.recoveredEvents, 0);
  EXPECT_EQ(state.sessionID, "s-a");
  EXPECT_EQ(state.model, "m");
  EXPECT_EQ(state.tier, "default");
  // Periods are prefixes of the timestamp: 13 characters for the hour, 10 for the day, 7 for the
  // month. The turns at 10:05 and 11:30 therefore part by hour but share a day and a month.
  EXPECT_EQ(state.hourly.at("2025-06-01T10"), six(1200, 200, 0, 300, 100));
  EXPECT_EQ(state.hourly.at("2025-06-01T11"), six(800, 600, 0, 50, 0));
  EXPECT_EQ(state.daily.at("2025-06-01"), state.totals);
  EXPECT_EQ(state.monthly.at("2025-06"), state.totals);
  EXPECT_EQ(state.costBuckets.size(), 2u);
  // A cost bucket key is hour, model, tier and context size joined by bars. The price code splits
  // it again, so the order and number of fields must stay as they are.
  EXPECT_EQ(state.costBuckets.at("2025-06-01T10|m|default|short"), six(1200, 200, 0, 300, 100));
  EXPECT_EQ(state.costBuckets.at("2025-06-01T11|m|default|short"), six(800, 600, 0, 50, 0));
  // The last cumulative reading is kept as the baseline for the next event. Here that is 2000, not
  // the 800 of the last turn.
  EXPECT_EQ(state.previousCumulative.at("input_tokens"), 2000);
}

TEST(UsageLineAccounting, SkipsRepeatedAndInheritedEventsAndRecoversGaps) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    CounterMap totals;
    // The initializers below fill these by position, so a changed order here would silently shift
    // the expected numbers of the whole table.
    std::int64_t duplicates, inherited, fallback, recovered, events;
    const char* bucket;  // one bucket expected to exist
  };
  // Cumulative counters decide how an event counts. In the gap case the running input grows from
  // 1000 to 1500 while the turn reports 200, so the growth of 500 is booked and the total is 1500,
  // not 1200. In the reset case it falls from 5000 to 300, so the turn's own 300 is added, giving
  // 5300. Unchanged counters mean a duplicate. The parent's event adds nothing but still moves the
  // baseline: 500 to 600 matches the turn of 100, so no gap is reported.
  const std::vector<Case> cases = {
      {"repeated cumulative counters",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", counts(100, 0, 10, 0), counts(100, 0, 10, 0)),
        tokenLine("2025-06-01T10:06:00Z", counts(100, 0, 10, 0), counts(100, 0, 10, 0))},
       six(100, 0, 0, 10, 0), 1, 0, 0, 0, 1, "2025-06-01T10|m|default|short"},
      {"an event of the parent session",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-05-31T23:00:00Z", counts(500, 0, 50, 0), counts(500, 0, 50, 0)),
        tokenLine("2025-06-01T10:05:00Z", counts(100, 0, 10, 0), counts(600, 0, 60, 0))},
       six(100, 0, 0, 10, 0), 0, 1, 0, 0, 1, "2025-06-01T10|m|default|short"},
      {"a counter gap",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", counts(1000, 0, 10, 0), counts(1000, 0, 10, 0)),
        tokenLine("2025-06-01T10:06:00Z", counts(200, 0, 10, 0), counts(1500, 0, 20, 0))},
       six(1500, 0, 0, 20, 0), 0, 0, 0, 1, 2, "2025-06-01T10|unknown-counter-gap|default|short"},
      {"a counter reset",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", counts(5000, 0, 10, 0), counts(5000, 0, 10, 0)),
        tokenLine("2025-06-01T10:06:00Z", counts(300, 0, 7, 0), counts(300, 0, 7, 0))},
       six(5300, 0, 0, 17, 0), 0, 0, 0, 0, 2, "2025-06-01T10|m|default|short"},
      {"an event without cumulative counters",
       {kSessionMeta, kTurnContext, tokenLine("2025-06-01T10:05:00Z", counts(40, 0, 4, 0))},
       six(40, 0, 0, 4, 0), 0, 0, 1, 0, 1, "2025-06-01T10|m|default|short"},
      {"only running totals count their growth",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", nullptr, counts(100, 0, 10, 0)),
        tokenLine("2025-06-01T10:06:00Z", nullptr, counts(250, 0, 30, 0))},
       six(250, 0, 0, 30, 0), 0, 0, 0, 2, 2, "2025-06-01T10|unknown-counter-gap|default|short"},
      {"a repeated running total counts once",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", nullptr, counts(100, 0, 10, 0)),
        tokenLine("2025-06-01T10:06:00Z", nullptr, counts(100, 0, 10, 0))},
       six(100, 0, 0, 10, 0), 1, 0, 0, 1, 1, "2025-06-01T10|unknown-counter-gap|default|short"},
      {"a running total after per-turn events counts from the last total",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", counts(100, 0, 10, 0), counts(100, 0, 10, 0)),
        tokenLine("2025-06-01T10:06:00Z", nullptr, counts(160, 0, 12, 0))},
       six(160, 0, 0, 12, 0), 0, 0, 0, 1, 2, "2025-06-01T10|unknown-counter-gap|default|short"},
      {"an event with neither counter is left out",
       {kSessionMeta, kTurnContext, tokenLine("2025-06-01T10:05:00Z", nullptr)},
       CounterMap{}, 0, 0, 0, 0, 0, nullptr},
      {"cumulative counters holding a text count as absent",
       {kSessionMeta, kTurnContext,
        tokenLine("2025-06-01T10:05:00Z", counts(40, 0, 4, 0), Json{{"input_tokens", "40"}})},
       six(40, 0, 0, 4, 0), 0, 0, 1, 0, 1, "2025-06-01T10|m|default|short"},
      {"total_tokens is never read: 999 becomes input + output",
       {tokenLine("2025-06-01T10:05:00Z",
                  Json{{"input_tokens", 100}, {"output_tokens", 50}, {"total_tokens", 999}})},
       six(100, 0, 0, 50, 0), 0, 0, 1, 0, 1, "2025-06-01T10|unknown|standard|short"},
      {"272,000 input tokens is short context",
       {tokenLine("2025-06-01T10:05:00Z", Json{{"input_tokens", 272000}, {"output_tokens", 1}})},
       six(272000, 0, 0, 1, 0), 0, 0, 1, 0, 1, "2025-06-01T10|unknown|standard|short"},
      {"272,001 input tokens is long context",
       {tokenLine("2025-06-01T10:05:00Z", Json{{"input_tokens", 272001}, {"output_tokens", 1}})},
       six(272001, 0, 0, 1, 0), 0, 0, 1, 0, 1, "2025-06-01T10|unknown|standard|long"},
      {"fractions are cut and negative per-turn counters left out",
       {tokenLine("2025-06-01T10:05:00Z",
                  Json{{"input_tokens", 10.9}, {"output_tokens", -3}, {"cached_input_tokens", 2.5}})},
       CounterMap{{"input_tokens", 10}, {"cached_input_tokens", 2}, {"cache_write_input_tokens", 0},
                  {"output_tokens", 0}, {"reasoning_output_tokens", 0}, {"total_tokens", 10}},
       0, 0, 1, 0, 1, "2025-06-01T10|unknown|standard|short"},
      {"without a session start an empty timestamp has no period",
       {tokenLine("", counts(5, 0, 1, 0))}, six(5, 0, 0, 1, 0), 0, 0, 1, 0, 1,
       "|unknown|standard|short"},
      {"with a session start an empty timestamp is inherited",
       {kSessionMeta, tokenLine("", counts(5, 0, 1, 0))}, CounterMap{}, 0, 1, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh state, so no baseline or session start leaks into the next
    // one.
    const NativeUsageFile state = accountLines(c.lines);
    EXPECT_EQ(state.totals, c.totals);
    EXPECT_EQ(state.duplicateEvents, c.duplicates);
    EXPECT_EQ(state.inheritedEvents, c.inherited);
    EXPECT_EQ(state.fallbackEvents, c.fallback);
    EXPECT_EQ(state.recoveredEvents, c.recovered);
    EXPECT_EQ(state.tokenEvents, c.events);
    EXPECT_EQ(state.invalidLines, 0);
    // A null bucket marks the cases in which no event is counted, where there is no key to look
    // for.
    if (c.bucket != nullptr) {
      EXPECT_TRUE(state.costBuckets.count(c.bucket)) << c.bucket;
    }
    // An event without a timestamp is still priced, under a bucket key with an empty hour, but it
    // must not create an hourly entry. The sum check also catches a reported total such as 999
    // slipping through.
    for (const auto& [key, counters] : state.hourly) {
      EXPECT_FALSE(key.empty());
      EXPECT_EQ(counters.at("total_tokens"), counters.at("input_tokens") + counters.at("output_tokens"));
    }
  }
}

TEST(UsageLineAccounting, GapDifferenceGoesToTheRecoveryModelWithAllSixCounters) {
  const NativeUsageFile state = accountLines({
      kSessionMeta, kTurnContext,
      tokenLine("2025-06-01T10:05:00Z", counts(1000, 0, 10, 0), counts(1000, 0, 10, 0)),
      tokenLine("2025-06-01T10:06:00Z", counts(200, 0, 10, 0), counts(1500, 100, 20, 5)),
  });
  // The bucket gets the difference of the cumulative counters, 1500 - 1000 input, 100 - 0 cached,
  // 20 - 10 output and 5 - 0 reasoning. The turn's own 200 input tokens are not used, as they
  // cannot explain the growth.
  EXPECT_EQ(state.costBuckets.at("2025-06-01T10|unknown-counter-gap|default|short"),
            six(500, 100, 0, 10, 5));
}

TEST(UsageLineAccounting, RateLimitsKeepTheNewestTimestampAlsoFromSkippedEvents) {
  const Json older = {{"primary", {{"used_percent", 10.5}}}};
  const Json newer = {{"primary", {{"used_percent", 40.5}}}};
  // The older reading comes second on purpose: the timestamps are compared, not the order in the
  // log, so the value from 11:00 must survive the line from 10:30.
  NativeUsageFile state = accountLines({
      kSessionMeta,
      tokenLine("2025-06-01T11:00:00Z", counts(1, 0, 1, 0), counts(1, 0, 1, 0), newer),
      tokenLine("2025-06-01T10:30:00Z", counts(1, 0, 1, 0), counts(2, 0, 2, 0), older),
  });
  EXPECT_EQ(state.latestRateTimestamp, "2025-06-01T11:00:00Z");
  EXPECT_EQ(state.latestRateJSON, R"({"primary":{"used_percent":40.5}})");
  // A later duplicate still brings its rate limits.
  const Json latest = {{"primary", {{"used_percent", 90}}}};
  // The cumulative counters repeat those of the line before, so no tokens are added. The rate
  // limits must be taken before or apart from the duplicate check, or this reading would be lost.
  consume(tokenLine("2025-06-01T12:00:00Z", counts(1, 0, 1, 0), counts(2, 0, 2, 0), latest) + "\n", state);
  EXPECT_EQ(state.duplicateEvents, 1);
  EXPECT_EQ(state.latestRateTimestamp, "2025-06-01T12:00:00Z");
  // A rate-limit object the writer refuses is not stored.
  consume(R"({"timestamp":"2025-06-01T13:00:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"x":1e400}}})"
          "\n",
          state);
  // The number 1e400 does not fit a double. The timestamp has to stay at 12:00 as well, since
  // moving it alone would date the older stored JSON wrongly.
  EXPECT_EQ(state.latestRateTimestamp, "2025-06-01T12:00:00Z");
}

TEST(UsageLineAccounting, JudgesLinesAsValidOrInvalidJson) {
  // A line must hold an object or an array to pass, so the bare number 42 is invalid although it
  // is legal JSON, and so is an empty line. A trailing carriage return is accepted. The
  // `response_item` line with garbage behind it counts as valid because the prefilter drops it on
  // its opening bytes, before the JSON is parsed.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"[1,2,3]", 0}, {"{}", 0}, {"42", 1}, {"{", 1}, {"", 1}, {"{\"type\":\"x\"}\r", 0},
      {"not json", 1}, {"{\"timestamp\":\"t\",\"type\":\"response_item\" and then garbage", 0},
  };
  for (const auto& [line, invalid] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(accountLines({line}).invalidLines, invalid);
  }
}

TEST(UsageLineAccounting, KeepsLinesUpToOneMebibyteAcrossChunks) {
  // A valid JSON line of exactly `length` bytes: a token event padded inside a text value.
  const auto paddedLine = [](std::size_t length) {
    // The counters stand before the padding, so the event is complete early in the line. An
    // oversized line must nevertheless be dropped whole rather than counted from its first part.
    const std::string head = R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":7,"output_tokens":1}}},"pad":")";
    const std::string tail = "\"}";
    // The length must be at least that of head and tail together, because the subtraction is
    // unsigned and would wrap to a huge count.
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    std::string line;
    // The cuts are offsets into the whole text and must rise, because each chunk runs from the
    // previous cut to the next.
    std::vector<std::size_t> cuts;  // chunk boundaries
    std::int64_t events, dropped;
  };
  const std::string exact = paddedLine(1048576);
  const std::string over = paddedLine(1048577);
  const std::string itemHead = R"({"timestamp":"t","type":"response_item","payload":")";
  // The 2 stands for the closing quote and brace, which makes the line exactly one byte longer
  // than the limit.
  const std::string overPrefiltered =
      itemHead + std::string(1048577 - itemHead.size() - 2, 'y') + "\"}";
  // The limit is 1048576 bytes without the newline, and the result must not depend on where the
  // chunks are cut. With the cut at 1048577 the first chunk holds the entire oversized line and
  // the newline arrives alone. The conversation item is just as long but is not reported as
  // dropped, because the prefilter would have skipped it anyway and no usage is lost.
  const std::vector<Case> cases = {
      {"exactly 1 MiB in one chunk", exact, {}, 1, 0},
      {"exactly 1 MiB in three chunks", exact, {100, 700000}, 1, 0},
      {"1 MiB + 1 in one chunk", over, {}, 0, 1},
      {"1 MiB + 1 in three chunks", over, {100, 1048570}, 0, 1},
      {"1 MiB + 1 split right before the newline", over, {1048577}, 0, 1},
      {"a dropped conversation item is not counted", overPrefiltered, {500000, 1048000}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The short line behind the tested one shows that reading resumes after the newline of a
    // discarded line. It is the extra event in the count checked below.
    const std::string bytes = c.line + "\n" + tokenLine("2025-06-01T11:00:00Z", counts(1, 0, 1, 0)) + "\n";
    NativeUsageFile state;
    std::size_t at = 0;
    for (std::size_t cut : c.cuts) {
      consume(std::string_view(bytes).substr(at, cut - at), state);
      at = cut;
    }
    consume(std::string_view(bytes).substr(at), state);
    EXPECT_EQ(state.tokenEvents, c.events + 1);
    EXPECT_EQ(state.droppedLines, c.dropped);
    EXPECT_EQ(state.invalidLines, 0);
    // If the flag stayed set past the newline, the next line would be thrown away too.
    EXPECT_FALSE(state.discardingOversizedLine);
    EXPECT_TRUE(state.pending.empty());
  }
}

TEST(UsageLineAccounting, CarriesAnUnfinishedLineInPending) {
  const std::string line = tokenLine("2025-06-01T11:00:00Z", counts(3, 0, 1, 0));
  NativeUsageFile state;
  consume(line.substr(0, 20), state);
  // A cut in the middle of a line keeps the bytes unchanged and reports nothing, neither an event
  // nor an invalid line.
  EXPECT_EQ(state.pending, line.substr(0, 20));
  consume(line.substr(20), state);
  // The JSON is complete at this point, but without its newline the line might still grow, so it
  // is not counted yet.
  EXPECT_EQ(state.tokenEvents, 0);
  consume("\n", state);
  EXPECT_EQ(state.tokenEvents, 1);
  EXPECT_TRUE(state.pending.empty());
}

TEST(UsageLineAccounting, RefusesThe10001stPeriodKeyButKeepsTheTotals) {
  NativeUsageFile state;
  // Fills the map straight to its limit of 10000 keys, `d0` to `d9999`, which is much quicker than
  // feeding 10000 dated lines.
  for (int day = 0; day < 10000; ++day) state.daily["d" + std::to_string(day)] = CounterMap{};
  consume(tokenLine("2025-06-01T11:00:00Z", counts(3, 0, 1, 0)) + "\n", state);
  EXPECT_TRUE(state.periodsTruncated);
  // The new day is refused while the same event still reaches the totals and the hourly map. The
  // limit applies to each period map by itself, and the flag tells readers that the periods no
  // longer add up to the totals.
  EXPECT_EQ(state.daily.count("2025-06-01"), 0u);
  EXPECT_EQ(state.totals.at("input_tokens"), 3);
  EXPECT_EQ(state.hourly.count("2025-06-01T11"), 1u);
}

TEST(UsageLineAccounting, SumsSaturateAtTheSigned64BitBounds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  CounterMap target = {{"input_tokens", kMax - 1}};
  // Adding 5 to the maximum less 1 would overflow, which is undefined for signed integers in C++,
  // so the sum stops at the maximum. The merge also fills in the keys that neither side has, which
  // is why six entries come out of two.
  merge(CounterMap{{"input_tokens", 5}, {"output_tokens", 2}}, target);
  EXPECT_EQ(target.at("input_tokens"), kMax);
  EXPECT_EQ(target.size(), 6u);
  EXPECT_EQ(saturatingSubtract(std::numeric_limits<std::int64_t>::min(), 1),
            std::numeric_limits<std::int64_t>::min());
  // Huge numbers in a log saturate instead of failing the scan.
  const NativeUsageFile state = accountLines({tokenLine(
      "2025-06-01T10:00:00Z", Json{{"input_tokens", 1e30}, {"output_tokens", 18446744073709551615ULL}})});
  // 1e30 and 2^64 - 1 both lie above the signed range. Each is clamped when read, and then their
  // sum is clamped again for the total.
  EXPECT_EQ(state.totals.at("input_tokens"), kMax);
  EXPECT_EQ(state.totals.at("total_tokens"), kMax);
}

// The ICU form of the two patterns, to prove the hand matcher equal to it.
bool icuMatches(const char* pattern, const std::string& text) {
  // ICU calls do nothing when they are handed a failed status, so one variable can run through the
  // whole sequence and be checked at the end.
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* regex = uregex_openC(pattern, 0, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  // The text object refers to the bytes of `text` without copying them, so the string has to
  // outlive it. Opening it as UTF-8 lets the multi-byte spaces below be tested as single
  // characters.
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  uregex_setUText(regex, utext, &status);
  // Matches at the start of the text without having to reach its end, just as the prefilter judges
  // a line by its opening part.
  const bool found = uregex_lookingAt(regex, 0, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  uregex_close(regex);
  utext_close(utext);
  return found;
}

TEST(UsageLineAccounting, PrefilterMatcherAgreesWithTheRegularExpressions) {
  // The closing quote belongs to the pattern, so `response_items` does not match. The fields must
  // come in this order, with `ordinal` as the one optional field, and its value must be bare
  // digits.
  const char* envelope =
      R"re(^\{\s*"timestamp"\s*:\s*"[^"]*"\s*,\s*(?:"ordinal"\s*:\s*[0-9]+\s*,\s*)?"type"\s*:\s*"(?:response_item|compacted)")re";
  const char* message =
      R"re(^\{\s*"timestamp"\s*:\s*"[^"]*"\s*,\s*(?:"ordinal"\s*:\s*[0-9]+\s*,\s*)?"type"\s*:\s*"event_msg"\s*,\s*"payload"\s*:\s*\{\s*"type"\s*:\s*"(?:user_message|agent_message|agent_reasoning|item_completed|item_started)")re";
  // The samples go through the ways a line can miss the pattern: a quoted or empty ordinal, a
  // wrong letter case, a leading blank, swapped fields, a cut-off end. The group with escaped
  // bytes checks which characters count as white space, where a hand-written matcher most easily
  // differs from ICU.
  const std::vector<std::string> lines = {
      R"({"timestamp":"2025-06-01T10:00:00Z","type":"response_item","payload":{}})",
      R"({ "timestamp" : "x" , "type" : "compacted")",
      R"({"timestamp":"x","ordinal":12,"type":"response_item")",
      R"({"timestamp":"x","ordinal": 12 ,"type":"compacted")",
      R"({"timestamp":"x","ordinal":"12","type":"response_item")",
      R"({"timestamp":"x","ordinal":,"type":"response_item")",
      R"({"timestamp":"x","type":"response_items")",
      R"({"timestamp":"x","type":"response_item)",
      R"({"timestamp":"x","type":"Response_item")",
      R"( {"timestamp":"x","type":"response_item")",
      R"({"type":"response_item","timestamp":"x"})",
      R"({"timestamp":"x","type":"event_msg","payload":{"type":"agent_message","message":"hi"}})",
      R"({"timestamp":"x","type":"event_msg","payload":{"type":"token_count"}})",
      R"({"timestamp":"x","ordinal":3,"type":"event_msg","payload": { "type" : "item_started")",
      R"({"timestamp":"x","type":"event_msg","payload":{"type":"user_message_x")",
      R"({"timestamp":"x","type":"event_msg","payload":{"kind":"user_message")",
      "{\t\"timestamp\"\n:\r\"x\"\f,\v\"type\":\"response_item\"",
      "{\x1c\"timestamp\":\"x\",\"type\":\"response_item\"",           // no ICU space
      "{\xC2\x85\"timestamp\":\"x\",\"type\":\"response_item\"",          // NEL
      "{\xC2\xA0\"timestamp\":\"x\",\"type\":\"response_item\"",          // no-break space
      "{\xE2\x80\xA8\"timestamp\":\"x\",\"type\":\"response_item\"",      // line separator
      "{\xE3\x80\x80\"timestamp\":\"x\",\"type\":\"response_item\"",      // ideographic space
      "{\xE2\x80\x8B\"timestamp\":\"x\",\"type\":\"response_item\"",      // zero-width space
      "{\"timestamp\":\"a\xE2\x80\x94\nb\",\"type\":\"compacted\"",
      "{\"timestamp\":\"x\xEF\xBF\xBD\",\"type\":\"compacted\"",
      R"({"timestamp":"x","type":"event_msg","payload":{"type":"agent_reasoning")",
      "",
      "{",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // The expected value comes from ICU itself, so a new sample needs no verdict of its own. Both
    // matchers see each line, which also shows that neither takes the lines meant for the other.
    EXPECT_EQ(matchesIrrelevantEnvelope(line), icuMatches(envelope, line));
    EXPECT_EQ(matchesIrrelevantMessage(line), icuMatches(message, line));
  }
}

TEST(UsageLineAccounting, ScanFileReadsFromTheOffsetWithinBudgetAndHashesWhatItReads) {
  test_support::TempDirectory folder;
  const std::string content = kSessionMeta + "\n" + tokenLine("2025-06-01T10:05:00Z", counts(5, 0, 1, 0)) + "\n";
  const std::string path = folder.write("log.jsonl", content);
  const NativeUsageSource source{path, content.size(), 1.0};
  // The simulated clock stands at 0, so a deadline of 1 lies ahead and a deadline of 0 has been
  // reached. The test does not depend on how fast the machine is.
  const SimulatedClock clock(MonotonicTime(0));
  const MonotonicTime soon(1);
  NativeUsageFile state;
  Sha256Stream digest;
  // A budget of 10 bytes ends inside the session line. The rest of that line must be joined from
  // `pending` on the next call, while `offset` says where reading goes on.
  ToolResult<std::int64_t> first = scanFile(source, state, 10, soon, clock, digest);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), 10);
  EXPECT_EQ(state.offset, 10u);
  // The budget is far larger than the file, so the result is the number of bytes left, not the
  // budget.
  ToolResult<std::int64_t> rest = scanFile(source, state, 1 << 20, soon, clock, digest);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest.value(), static_cast<std::int64_t>(content.size()) - 10);
  // The same digest object goes through both calls, so the hash covers the file once and in order.
  // A byte read twice or skipped at the seam would change it.
  EXPECT_EQ(digest.hexDigest(), sha256(content));
  EXPECT_EQ(state.tokenEvents, 1);
  // At the deadline nothing is read.
  NativeUsageFile late;
  Sha256Stream unused;
  // Reaching the deadline is a success with zero bytes, not an error, so a caller can go on later
  // from the same offset.
  EXPECT_EQ(scanFile(source, late, 100, MonotonicTime(0), clock, unused).value(), 0);
  // A FIFO in a log's place is refused, never waited on.
  const std::string fifo = folder.path("pipe.jsonl");
  // No process opens the writing end, so a plain blocking open for reading would hang here. The
  // test finishes only if the scan avoids that wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NativeUsageFile piped;
  ToolResult<std::int64_t> refused = scanFile({fifo, 10, 1.0}, piped, 100, soon, clock, unused);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "usage_source_changed");
}


TEST(UsageLineAccounting, ReadBufferServesEveryReaderOfAThreadFromOneAllocation) {
  // Runs on a thread of its own, so that the sequence starts from no buffer at all.
  std::thread([] {
    struct Request {
      const char* reader;
      std::size_t bytes;
      bool sameAsBefore;  // served by the buffer an earlier request got
    };
    // The order matters, as each answer depends on the largest request so far. The chunk buffer
    // already has room for the 2097152 bytes and the 64 bytes that follow. The next request, 5 MiB
    // and 3 bytes, does not fit and brings a new buffer, which then serves the last chunk as well.
    const Request requests[] = {
        {"scan chunk", kUsageReadChunkBytes, false},
        {"rate-limit window", 2097152, true},
        {"identity-sized read", 64, true},
        {"larger than any reader", 5 * 1048576 + 3, false},
        {"scan chunk again", kUsageReadChunkBytes, true},
    };
    char* previous = nullptr;
    for (const Request& request : requests) {
      SCOPED_TRACE(request.reader);
      char* buffer = usageReadBuffer(request.bytes);
      ASSERT_NE(buffer, nullptr);
      // Equal pointers mean the buffer was reused. The first request compares with null, so it
      // counts as new.
      EXPECT_EQ(buffer == previous, request.sameAsBefore);
      // Every requested byte is the caller's (the address sanitizer checks the bounds).
      std::memset(buffer, 0x5A, request.bytes);
      EXPECT_EQ(buffer[request.bytes - 1], 0x5A);
      // A later request may replace the buffer, so a caller must not keep an earlier pointer
      // beyond the next call on the same thread.
      previous = buffer;
    }
  }).join();
}

TEST(UsageLineAccounting, ReadBufferForSmallReadsTakesOnlyThePagesAskedFor) {
  // A thread whose first reads are small (the probe of a short log) gets a buffer of their
  // size, and the huge-page buffer only once a chunk is read.
  std::thread([] {
    struct Request {
      const char* reader;
      std::size_t bytes;
      bool sameAsBefore;
    };
    // The first 64 bytes come from a buffer that also holds 4096, so the second request reuses it,
    // while 10000 bytes need a new one. After the chunk has brought the big buffer, small requests
    // stay in it: the buffer does not shrink.
    const Request requests[] = {
        {"identity-sized read", 64, false},
        {"probe of a short log", 4096, true},
        {"probe of a longer log", 10000, false},
        {"scan chunk", kUsageReadChunkBytes, false},
        {"probe of a short log after a chunk", 4096, true},
        {"rate-limit window", 2097152, true},
    };
    char* previous = nullptr;
    for (const Request& request : requests) {
      SCOPED_TRACE(request.reader);
      char* buffer = usageReadBuffer(request.bytes);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer == previous, request.sameAsBefore);
      std::memset(buffer, 0x5A, request.bytes);
      EXPECT_EQ(buffer[request.bytes - 1], 0x5A);
      previous = buffer;
    }
  }).join();
}

}  // namespace
}  // namespace orvanel::engine
