/*
 * Runs usage log reading against real files in temporary folders: finding logs within limits,
 * probing a log's tail for its newest rate limit, adding up token events over several logs, and
 * hashing a prefix. Log text is built from sessionMeta, tokenCount and tokens, so the expected
 * sums can be worked out by hand from their arguments. Discovery and scans get a clock that stands
 * still, so time ends a walk only where a test sets the deadline for it. Where a test scans again,
 * it hands over the same NativeUsageCache, and the order of file changes and calls is part of what
 * is tested.
 */
#include "engine/usage/usage_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"
#include "engine/usage/tests/usage_test_logs.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;
using namespace usage_test;

const SimulatedClock kFrozenClock(MonotonicTime(0));

// Leaves the other limits at their defaults and puts the deadline at 1, which kFrozenClock,
// standing at 0, does not reach however slow the machine is. A deadline equal to the clock's time
// already counts as passed, as the deadline case below shows with 0.
NativeUsageDiscoveryLimits roomyLimits() {
  NativeUsageDiscoveryLimits limits;
  limits.deadline = MonotonicTime(1);
  return limits;
}

// Cuts root and the slash after it from each path, so every source must lie below root and root
// must not end in a slash. The order of the sources is kept, so comparing the result also checks
// the order of discovery.
std::vector<std::string> sourceNames(const NativeUsageDiscovery& discovery, const std::string& root) {
  std::vector<std::string> names;
  for (const NativeUsageSource& source : discovery.sources) names.push_back(source.path.substr(root.size() + 1));
  return names;
}

// Being listed and being counted are separate. UPPER.JSONL, notes.json and the name that is not
// UTF-8 are no sources, yet their sizes go into visitedBytes. The dot names go into neither count,
// and nothing below .hidden is visited.
TEST(UsageDiscovery, ListsLogsInNameOrderAndCountsEveryRegularFile) {
  TempDirectory root;
  root.write("2025/06/02/b.jsonl", "12345");
  root.write("2025/06/01/a.jsonl", "1");
  root.write("2025/06/01/notes.json", "1234567890");
  root.write("2025/06/01/UPPER.JSONL", "12");
  root.write("2025/06/01/.hidden.jsonl", "123");
  root.write(".hidden/c.jsonl", "123");
  root.write("top.jsonl", "");
  root.write(std::string("bad\xff.jsonl"), "1234");
  // The link adds one entry but is not followed; otherwise the logs below 2025 would show up a
  // second time under linked/.
  root.link(root.path("2025"), "linked");
  const NativeUsageDiscovery discovery = discoverSources(root.path(), roomyLimits(), kFrozenClock);
  EXPECT_EQ(sourceNames(discovery, root.path()),
            (std::vector<std::string>{"2025/06/01/a.jsonl", "2025/06/02/b.jsonl", "top.jsonl"}));
  EXPECT_FALSE(discovery.truncated);
  // Files counted: a, notes.json, UPPER.JSONL, b, top, the name that is not UTF-8.
  EXPECT_EQ(discovery.visitedBytes, 1u + 10 + 2 + 5 + 0 + 4);
  // Entries: 2025, 06, 01, three files, 02, b, bad, linked, top.
  EXPECT_EQ(discovery.visitedEntries, 11);
  EXPECT_EQ(discovery.maximumDepthVisited, 4);
}

TEST(UsageDiscovery, StopsAtEachLimitAndSaysWhy) {
  TempDirectory root;
  root.write("a/b/c/deep.jsonl", "123");
  root.write("a/one.jsonl", "12345");
  root.write("z.jsonl", "1");
  struct Case {
    const char* name;
    std::function<void(NativeUsageDiscoveryLimits&)> adjust;
    std::vector<std::string> reasons;
    std::vector<std::string> sources;
  };
  // In a depth-first walk by name, a, a/b and a/b/c use up three entries before a log is reached.
  // Seven bytes admit deep.jsonl with 3, but a/one.jsonl would make 8; the walk ends there, so
  // z.jsonl is left out although its one byte would fit. The depth limit only skips what lies too
  // deep: a/b/c is at depth 3, and the walk still goes on to a/one.jsonl and z.jsonl.
  const std::vector<Case> cases = {
      {"entries", [](auto& l) { l.maximumEntries = 3; }, {"entries"}, {}},
      {"depth", [](auto& l) { l.maximumDepth = 2; }, {"depth"}, {"a/one.jsonl", "z.jsonl"}},
      {"bytes", [](auto& l) { l.maximumBytes = 7; }, {"bytes"}, {"a/b/c/deep.jsonl"}},
      {"deadline", [](auto& l) { l.deadline = MonotonicTime(0); }, {"deadline"}, {}},
      {"none", [](auto&) {}, {}, {"a/b/c/deep.jsonl", "a/one.jsonl", "z.jsonl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeUsageDiscoveryLimits limits = roomyLimits();
    c.adjust(limits);
    const NativeUsageDiscovery discovery = discoverSources(root.path(), limits, kFrozenClock);
    EXPECT_EQ(std::vector<std::string>(discovery.limitReasons.begin(), discovery.limitReasons.end()),
              c.reasons);
    EXPECT_EQ(discovery.truncated, !c.reasons.empty());
    EXPECT_EQ(sourceNames(discovery, root.path()), c.sources);
  }
}

// A folder that does not exist means no usage, so the result is empty but not truncated. A path
// that exists and is no folder cannot be listed, so the result is truncated and gives a reason.
TEST(UsageDiscovery, AMissingFolderIsEmptyAndCompleteAFileIsUnavailable) {
  TempDirectory root;
  const NativeUsageDiscovery missing = discoverSources(root.path("none"), roomyLimits(), kFrozenClock);
  EXPECT_FALSE(missing.truncated);
  EXPECT_TRUE(missing.sources.empty());
  const NativeUsageDiscovery file = discoverSources(root.write("plain", "x"), roomyLimits(), kFrozenClock);
  EXPECT_TRUE(file.truncated);
  EXPECT_EQ(file.limitReasons, std::set<std::string>{"source_unavailable"});
  // The folder itself may be a link.
  root.write("real/x.jsonl", "1");
  root.link(root.path("real"), "alias");
  EXPECT_EQ(discoverSources(root.path("alias"), roomyLimits(), kFrozenClock).sources.size(), 1u);
}

// The probe returns the timestamp and the rate limits, as compact JSON text, of the last event
// that has them, and reports through bytes how much it read. The last line of small has no payload
// and must be passed over.
TEST(UsageRateProbe, TakesTheLastObservationAndSkipsAPartialFirstLine) {
  TempDirectory root;
  const Json first = {{"primary", {{"used_percent", 1}}}};
  const Json second = {{"primary", {{"used_percent", 2}}}};
  const std::string small = tokenCount("2025-06-01T10:00:00Z", tokens(1, 0, 1, 0), tokens(1, 0, 1, 0), first) +
                            tokenCount("2025-06-01T10:01:00Z", tokens(1, 0, 1, 0), tokens(2, 0, 2, 0), second) +
                            "{\"type\":\"event_msg\"}\n";
  const std::string path = root.write("small.jsonl", small);
  std::int64_t bytes = 0;
  auto found = latestRateLimit({path, small.size(), 1}, bytes).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "2025-06-01T10:01:00Z");
  EXPECT_EQ(found->second, R"({"primary":{"used_percent":2}})");
  EXPECT_EQ(bytes, static_cast<std::int64_t>(small.size()));
  // 3 MiB: the window starts right at a whole event whose line began 10 bytes earlier; it
  // is the window's first piece and is dropped.
  const std::string cut =
      R"({"timestamp":"2025-06-01T23:00:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{}}})"
      "\n";
  // The parts before cut come to exactly 1048576 bytes and the rest to 2097152, so the last 2 MiB
  // begin at the first character of cut. The spaces after it only fill the window.
  const std::string big = std::string(1048576 - 10, '\n') + std::string(10, 'x') + cut +
                          std::string(2097152 - cut.size(), ' ');
  const std::string bigPath = root.write("big.jsonl", big);
  bytes = 0;
  found = latestRateLimit({bigPath, big.size(), 1}, bytes).value();
  EXPECT_EQ(bytes, 2097152);
  EXPECT_FALSE(found);  // the only candidate lies in the dropped first piece
  // An empty log gives a successful result without an observation, not an error.
  EXPECT_FALSE(latestRateLimit({root.write("empty.jsonl", ""), 0, 1}, bytes).value());
}

// A log that fits in the window is read from its start, so its first line is whole and counts. In
// a longer log the window may open in the middle of a line, so the first non-empty piece is
// dropped even when it happens to be whole.
TEST(UsageRateProbe, PassesOverBlankLinesAndDropsOnlyTheFirstNonEmptyPieceOfALargeLog) {
  TempDirectory root;
  const auto observation = [](const char* timestamp, int percent) {
    return tokenCount(timestamp, tokens(1, 0, 1, 0), tokens(1, 0, 1, 0),
                      Json{{"primary", {{"used_percent", percent}}}});
  };
  const std::string a = observation("2025-06-01T10:00:00Z", 1);
  const std::string b = observation("2025-06-01T11:00:00Z", 2);
  struct Case {
    const char* name;
    std::string window;    // the log's last bytes
    bool large;            // whether 1 MiB of other lines stands before the 2 MiB window
    const char* expected;  // the observation's timestamp, or null for none
  };
  // In the large log with a and b, a is the dropped piece and b remains. With a alone only the x
  // is left, which is not JSON and must not turn into an error.
  const std::vector<Case> cases = {
      {"blank lines at the end", a + b + "\n\n\n", false, "2025-06-01T11:00:00Z"},
      {"the newest observation before a line of another kind", a + "{\"type\":\"turn_context\"}\n",
       false, "2025-06-01T10:00:00Z"},
      {"a small log's first line counts", "\n\n" + a + "\n", false, "2025-06-01T10:00:00Z"},
      {"a large log's window opening with blank lines and a whole line", "\n\n" + a + b, true,
       "2025-06-01T11:00:00Z"},
      {"a large log's only observation in the window's first piece", "\n" + a + "x\n\n", true, nullptr},
      {"only blank lines", "\n\n\n", false, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string log = test.window;
    if (test.large) {
      // Lines that parse but hold no observation, then blank lines up to the window.
      std::string before;
      while (before.size() < 1048576) before += "{\"type\":\"response_item\"}\n";
      // Line breaks pad the window to exactly 2097152 bytes, so everything in before lies outside
      // it. The 25-byte lines there stop at 1,048,600 bytes, the first multiple of 25 that reaches
      // 1 MiB.
      log = before + std::string(2097152 - test.window.size(), '\n') + test.window;
    }
    const std::string path = root.write("probe.jsonl", log);
    std::int64_t bytes = 0;
    const auto found = latestRateLimit({path, log.size(), 1}, bytes).value();
    EXPECT_EQ(bytes, static_cast<std::int64_t>(std::min<std::size_t>(log.size(), 2097152)));
    if (test.expected == nullptr) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->first, test.expected);
    }
  }
}

// The timestamp decides: b's event is two hours later than a's, so its value with w 1 is reported
// and a's with w 2 is not.
TEST(UsageScan, ReportsTheNewerOfTwoLogsRateLimitsAndPrunesVanishedRecords) {
  TempDirectory root;
  const Json older = {{"w", 1}};
  const Json newer = {{"w", 2}};
  root.write("2025/06/01/a.jsonl", sessionMeta("a", "2025-06-01T00:00:00Z") +
                                       tokenCount("2025-06-01T23:00:00Z", tokens(1, 0, 1, 0), tokens(1, 0, 1, 0), newer));
  root.write("2025/06/02/b.jsonl", sessionMeta("b", "2025-06-02T00:00:00Z") +
                                       tokenCount("2025-06-02T01:00:00Z", tokens(1, 0, 1, 0), tokens(1, 0, 1, 0), older));
  NativeUsageCache cache;
  // Stands for a log that discovery no longer finds; the scan has to drop its record from the
  // cache.
  cache.files["/gone.jsonl"] = NativeUsageFile{};
  ToolResult<ScanResult> result = scan(root.path(), false, cache, 1 << 20, roomyLimits(), kFrozenClock);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value().rateTimestamp, "2025-06-02T01:00:00Z");
  EXPECT_EQ(result.value().rateLimits, older);
  EXPECT_EQ(cache.files.count("/gone.jsonl"), 0u);
  // Each log holds one event of 1 input and 1 output token, so the sum is 2 + 2.
  EXPECT_EQ(result.value().totals.at("total_tokens"), 4);
  // Fixes the number of coverage fields; adding or removing one means changing this line too.
  EXPECT_EQ(result.value().coverage.size(), 28u);
}

TEST(UsageScan, ALogWithoutSessionMetaIsAlwaysCounted) {
  TempDirectory root;
  root.write("a.jsonl", tokenCount("2025-06-01T10:00:00Z", tokens(5, 0, 1, 0), tokens(5, 0, 1, 0)));
  root.write("b.jsonl", tokenCount("2025-06-01T10:01:00Z", tokens(5, 0, 1, 0), tokens(5, 0, 1, 0)) + "\n");
  NativeUsageCache cache;
  const ScanResult result = scan(root.path(), false, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
  EXPECT_EQ(result.totals.at("input_tokens"), 10);
  // A scan counts an empty line as invalid JSON, whereas latestRateLimit passes over it.
  EXPECT_EQ(result.coverage["invalid_json_lines"], 1);  // the empty line of b
  EXPECT_EQ(result.coverage["totals_authoritative_for_covered_prefix"], false);
}

// A log copied into the archive folder under another session id holds events already
// counted: they count once, and the copy still counts as read.
TEST(UsageScan, AnArchivedCopyUnderAnotherIdIsCountedOnce) {
  TempDirectory root;
  const std::string events = tokenCount("2025-06-01T10:00:00Z", tokens(100, 0, 10, 0), tokens(100, 0, 10, 0)) +
                             tokenCount("2025-06-01T10:05:00Z", tokens(50, 0, 5, 0), tokens(150, 0, 15, 0));
  root.write("sessions/2025/06/01/live.jsonl", sessionMeta("live", "2025-06-01T09:00:00Z") + events +
                                                   tokenCount("2025-06-01T10:09:00Z", tokens(1, 0, 1, 0),
                                                              tokens(151, 0, 16, 0)));
  root.write("archived_sessions/copy.jsonl", sessionMeta("copy", "2025-06-01T09:00:00Z") + events);
  root.write("sessions/2025/06/02/other.jsonl",
             sessionMeta("other", "2025-06-02T09:00:00Z") +
                 tokenCount("2025-06-02T10:00:00Z", tokens(7, 0, 1, 0), tokens(7, 0, 1, 0)));
  NativeUsageCache cache;
  // With the second argument true, archived_sessions beside the given sessions folder is read as
  // well, which makes three files. The live log gives 100 + 50 + 1 and other gives 7; the copy
  // adds nothing.
  const ScanResult result = scan(root.path() + "/sessions", true, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
  EXPECT_EQ(result.totals.at("input_tokens"), 151 + 7);
  EXPECT_EQ(result.coverage["duplicate_events_skipped"], 2);
  // Skipped duplicates are not token events: three from live and one from other remain.
  EXPECT_EQ(result.coverage["token_events"], 4);
  EXPECT_EQ(result.coverage["discovered_files"], 3);
  EXPECT_EQ(result.coverage["complete"], true);
  EXPECT_EQ(result.coverage["totals_authoritative_for_all_discovered_files"], true);
}

// Four turns of one session, each event with its per-turn and running counters.
struct TurnEvent {
  std::string timestamp;
  std::int64_t input;
  std::int64_t output;
};

// input and output are the running counters before the first turn given, which lets a slice from
// the middle of a session come out exactly as in the full log. With the four turns of the next
// test, turnEvents({turns[3]}, 350, 35) writes running counters of 375 and 37, the same line as
// the log's fourth; starting from 0 would make it a different event.
std::string turnEvents(const std::vector<TurnEvent>& turns, std::int64_t input = 0, std::int64_t output = 0) {
  std::string lines;
  for (const TurnEvent& turn : turns) {
    input += turn.input;
    output += turn.output;
    lines += tokenCount(turn.timestamp, tokens(turn.input, 0, turn.output, 0), tokens(input, 0, output, 0));
  }
  return lines;
}

// A copy of a log, whole or in part, under another session id and name, counts none of the
// events it shares with the log, wherever they stand in it and whichever log is read first;
// its own new events count. The totals equal a count of the distinct events.
TEST(UsageScan, EachEventCountsOnceWhereverACopyHoldsIt) {
  const std::vector<TurnEvent> turns = {{"2025-06-01T10:00:00Z", 100, 10},
                                        {"2025-06-01T10:01:00Z", 200, 20},
                                        {"2025-06-01T10:02:00Z", 50, 5},
                                        {"2025-06-01T10:03:00Z", 25, 2}};
  const std::vector<TurnEvent> more = {{"2025-06-01T11:00:00Z", 10, 1}, {"2025-06-01T11:01:00Z", 5, 1}};
  struct Case {
    std::string name;
    std::string copyEvents;
    std::int64_t shared;  // events of the copy the log holds too
    std::vector<TurnEvent> distinct;
  };
  std::vector<TurnEvent> continued = turns;
  continued.insert(continued.end(), more.begin(), more.end());
  // Each slice starts from the sum of the turns before it: 300 and 30 ahead of turns[2], from 100
  // + 200 and 10 + 20. In the last case log and copy hold four events each and share two, so six
  // are distinct.
  const std::vector<Case> cases = {
      {"the whole copy", turnEvents(turns), 4, turns},
      {"the last event only", turnEvents({turns[3]}, 350, 35), 1, turns},
      {"a middle slice", turnEvents({turns[1], turns[2]}, 100, 10), 2, turns},
      {"an overlap that goes on", turnEvents({turns[2], turns[3], more[0], more[1]}, 300, 30), 2, continued},
  };
  // The archive is read after the live log; a copy named later in the sessions folder, before it.
  for (const char* copyPath : {"archived_sessions/rollout-b.jsonl", "sessions/2025/06/02/rollout-b.jsonl"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " at " + std::string(copyPath));
      // A new folder for each case keeps the logs of the case before out of the sums.
      TempDirectory root;
      root.write("sessions/2025/06/01/rollout-a.jsonl", sessionMeta("a", "2025-06-01T09:00:00Z") + turnEvents(turns));
      root.write(copyPath, sessionMeta("b", "2025-06-01T09:00:00Z") + c.copyEvents);
      std::int64_t input = 0;
      std::int64_t output = 0;
      for (const TurnEvent& turn : c.distinct) {
        input += turn.input;
        output += turn.output;
      }
      NativeUsageCache cache;
      // The second call finds both logs unchanged and must give the same totals and the same
      // number of duplicates, so neither may be added on top of what the first call left in the
      // cache.
      for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "first call" : "again, from the cache");
        const ScanResult result =
            scan(root.path() + "/sessions", true, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
        EXPECT_EQ(result.totals.at("input_tokens"), input);
        EXPECT_EQ(result.totals.at("output_tokens"), output);
        EXPECT_EQ(result.totals.at("total_tokens"), input + output);
        EXPECT_EQ(result.coverage["token_events"], static_cast<std::int64_t>(c.distinct.size()));
        EXPECT_EQ(result.coverage["duplicate_events_skipped"], c.shared);
        EXPECT_EQ(result.coverage["complete"], true);
        EXPECT_EQ(result.coverage["totals_authoritative_for_all_discovered_files"], true);
      }
    }
  }
}

// A copy that grows after both logs were counted is read on alone, beside an unchanged log:
// the events the unchanged log counted still keep the copy from counting them again,
// whichever of the two is read first.
TEST(UsageScan, ACopyThatGrowsLaterCountsOnlyItsNewEvents) {
  const std::vector<TurnEvent> turns = {{"2025-06-01T10:00:00Z", 100, 10},
                                        {"2025-06-01T10:01:00Z", 200, 20},
                                        {"2025-06-01T10:02:00Z", 50, 5},
                                        {"2025-06-01T10:03:00Z", 25, 2}};
  const TurnEvent added{"2025-06-01T11:00:00Z", 10, 1};
  for (const char* copyPath : {"archived_sessions/rollout-b.jsonl", "sessions/2025/06/02/rollout-b.jsonl"}) {
    SCOPED_TRACE(copyPath);
    TempDirectory root;
    root.write("sessions/2025/06/01/rollout-a.jsonl", sessionMeta("a", "2025-06-01T09:00:00Z") + turnEvents(turns));
    const std::string copy =
        root.write(copyPath, sessionMeta("b", "2025-06-01T09:00:00Z") + turnEvents({turns[0], turns[1]}));
    NativeUsageCache cache;
    ScanResult result = scan(root.path() + "/sessions", true, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
    EXPECT_EQ(result.totals.at("input_tokens"), 375);
    // The counters go on from 300 and 30, where the copy stopped, so turns[2] comes out the same
    // as in the log. The stream is a temporary, closed at the end of the statement, so the bytes
    // are in the file before the next scan.
    std::ofstream(copy, std::ios::app) << turnEvents({turns[2], added}, 300, 30);
    result = scan(root.path() + "/sessions", true, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
    // Only the added turn counts: 375 + 10 input, and 37 + 1 output below.
    EXPECT_EQ(result.totals.at("input_tokens"), 385);
    EXPECT_EQ(result.totals.at("output_tokens"), 38);
    EXPECT_EQ(result.coverage["token_events"], 5);
    // Two from the first scan and one from the appended part: the number covers the whole copy,
    // not just what this call read.
    EXPECT_EQ(result.coverage["duplicate_events_skipped"], 3);
    EXPECT_EQ(result.coverage["complete"], true);
  }
}

// When the log that counted an event goes, a copy that skipped it counts it: the copy is read
// again, and until it is, the coverage says the totals are not complete.
TEST(UsageScan, ACopyCountsWhatARemovedLogHadCounted) {
  const std::vector<TurnEvent> turns = {{"2025-06-01T10:00:00Z", 100, 10}, {"2025-06-01T10:01:00Z", 200, 20}};
  TempDirectory root;
  const std::string live = root.write("sessions/2025/06/01/rollout-a.jsonl",
                                      sessionMeta("a", "2025-06-01T09:00:00Z") + turnEvents(turns));
  // The copy shares the second turn, with 200 input tokens, and has an event of its own with 7.
  // The first turn stands in the live log only.
  root.write("archived_sessions/rollout-b.jsonl",
             sessionMeta("b", "2025-06-01T09:00:00Z") + turnEvents({turns[1]}, 100, 10) +
                 turnEvents({{"2025-06-01T10:02:00Z", 7, 1}}, 300, 30));
  NativeUsageCache cache;
  const auto scanAgain = [&] {
    return scan(root.path() + "/sessions", true, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
  };
  ScanResult result = scanAgain();
  EXPECT_EQ(result.totals.at("input_tokens"), 307);
  ASSERT_EQ(std::remove(live.c_str()), 0);
  result = scanAgain();
  EXPECT_EQ(result.coverage["complete"], false);
  EXPECT_EQ(result.coverage["totals_authoritative_for_all_discovered_files"], false);
  result = scanAgain();
  // The copy now counts the shared turn itself, 200 + 7. The first turn's 100 went with the only
  // log that held it, and no duplicate is left.
  EXPECT_EQ(result.totals.at("input_tokens"), 207);
  EXPECT_EQ(result.coverage["complete"], true);
  EXPECT_EQ(result.coverage["duplicate_events_skipped"], 0);
}

// Token events that carry neither counter cannot be counted: the totals say so.
TEST(UsageScan, AnEventWithNeitherCounterMakesTheTotalsNotAuthoritative) {
  TempDirectory root;
  // The line is valid JSON and a token_count event, but its info has only model_context_window, so
  // there is nothing to add to the totals.
  root.write("a.jsonl", sessionMeta("a", "2025-06-01T09:00:00Z") +
                            R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"model_context_window":1}}})"
                            "\n");
  NativeUsageCache cache;
  const ScanResult result = scan(root.path(), false, cache, 1 << 20, roomyLimits(), kFrozenClock).value();
  EXPECT_EQ(result.coverage["events_without_counters"], 1);
  EXPECT_EQ(result.coverage["totals_authoritative_for_covered_prefix"], false);
}

TEST(UsageScan, DigestPrefixMatchesAndNoticesAShorterFile) {
  TempDirectory root;
  const std::string path = root.write("a.jsonl", "0123456789");
  // Only the first 4 of the 10 bytes are hashed, so bytes appended to a log later leave the digest
  // of its earlier part unchanged.
  EXPECT_EQ(digestPrefix(path, 4).value(), sha256("0123"));
  EXPECT_EQ(digestPrefix(path, 0).value(), sha256(""));
  // Asks for one byte more than the file has. Hashing the 10 bytes present would hide that the log
  // is shorter than expected, so the call fails instead.
  ToolResult<std::string> shorter = digestPrefix(path, 11);
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().code, "usage_source_changed");
  EXPECT_EQ(shorter.error().message, "usage source changed while verifying cache");
}

}  // namespace
}  // namespace orvanel::engine
