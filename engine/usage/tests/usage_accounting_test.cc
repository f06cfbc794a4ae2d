/*
 * Runs UsageAccounting::snapshot end to end over session logs written into a temporary folder, and
 * checks both the JSON it answers and the cache file it leaves on disk. The fixture builds a new
 * UsageContext for each run from one mutable environment map, so a test moves a location or sets a
 * limit between runs by editing that map. Runs within a test share the cache file, which makes
 * their order matter: the first reads the logs, and later ones continue from the offset and digest
 * stored for each log. Two tests outside the fixture check how integer settings are clamped and
 * which default locations are chosen.
 */
#include "engine/usage/usage_accounting.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/sha256.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"
#include "engine/usage/tests/usage_test_logs.h"
#include "engine/usage/usage_presentation.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;
using namespace usage_test;

// The total is input plus output, 2000 + 350 = 2350; the 800 cached and 100 reasoning tokens are
// parts of those two and are not added again.
const Json kTU1 = {{"input_tokens", 2000}, {"cached_input_tokens", 800}, {"cache_write_input_tokens", 0},
                   {"output_tokens", 350}, {"reasoning_output_tokens", 100}, {"total_tokens", 2350}};

class UsageSnapshot : public ::testing::Test {
 protected:
  // Built anew on each call so that an edit to environment_ takes effect in the next run; the
  // program folders are resolved from the same map and follow a change of HOME too.
  UsageContext context() const {
    UsageContext c(clock_);
    c.environment = environment_;
    c.folders = resolveProgramFolders(Program::kEngine, environment_);
    c.workingDirectory = folder_.path();
    return c;
  }
  // A refused snapshot fails the test with its code and message and yields a default Json, so the
  // checks that follow it in the test have no real answer to look at.
  Json run(const std::string& operation) const {
    ToolResult<Json> answer = UsageAccounting::snapshot(operation, context());
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().code + ": " + answer.error().message);
    return answer ? answer.value() : Json();
  }
  std::string log(const std::string& relative) const { return folder_.path("codex/sessions/" + relative); }
  // Binary append mode keeps the file's size equal to the sizes of the texts given, which the
  // scanned_bytes checks rely on. An empty text still creates the file and its folders.
  void append(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }

  const SimulatedClock clock_{MonotonicTime(0)};
  TempDirectory folder_;
  // Must stay declared after folder_: members are initialised in declaration order, and these
  // values call folder_.path().
  Environment environment_ = {{"HOME", folder_.path("home")},
                              {"ORVANEL_CODEX_SESSIONS_ROOT", folder_.path("codex/sessions")},
                              {"ORVANEL_USAGE_CACHE", folder_.path("u/c.json")}};
};

// A value that parses is clamped into the range from minimum to maximum; one that does not parse,
// or a variable that is absent, gives the fallback. A value above the fallback is kept as long as
// it is within the maximum, as 20 is over a fallback of 16.
TEST(UsageLimits, ClampEachSettingAndMayRaiseALimit) {
  struct Case {
    const char* value;
    std::int64_t fallback, minimum, maximum, expected;
  };
  // Clamping turns 200 into 64, and both 0 and -3 into 1. A leading plus sign is accepted but a
  // leading space is not, so " 5" gives 16. The twenty-digit value does not fit in 64 bits and
  // counts as unparsable: it gives the fallback 2000, not the maximum 30000. Where the minimum is
  // 0, a 0 is a real setting and is kept.
  const Case cases[] = {
      {"20", 16, 1, 64, 20},       {"200", 16, 1, 64, 64},     {"0", 16, 1, 64, 1},
      {"abc", 16, 1, 64, 16},      {"", 16, 1, 64, 16},        {" 5", 16, 1, 64, 16},
      {"+5", 16, 1, 64, 5},        {"-3", 16, 1, 64, 1},       {"100", 17179869184LL, 4096, 68719476736LL, 4096},
      {"99999999999999999999", 2000, 0, 30000, 2000},          {"0", 2000, 0, 30000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(UsageAccounting::boundedEnvironmentInt({{"X", c.value}}, "X", c.fallback, c.minimum, c.maximum),
              c.expected);
  }
  EXPECT_EQ(UsageAccounting::boundedEnvironmentInt({}, "X", 16, 1, 64), 16);
}

// The sessions folder does not exist here. That is no error: nothing was found, so nothing is left
// unread and the coverage is complete.
TEST_F(UsageSnapshot, WithoutLogsAnswersZerosAndACompleteEmptyCoverage) {
  environment_["ORVANEL_CODEX_SESSIONS_ROOT"] = folder_.path("none");
  const Json totals = run("totals");
  EXPECT_EQ(totals["token_usage"], (Json{{"input_tokens", 0}, {"cached_input_tokens", 0},
                                         {"cache_write_input_tokens", 0}, {"output_tokens", 0},
                                         {"reasoning_output_tokens", 0}, {"total_tokens", 0}}));
  // The coverage object has the same 28 fields with or without logs; a field added or removed has
  // to be reflected here and in the version check of the next test.
  EXPECT_EQ(totals["coverage"].size(), 28u);
  EXPECT_EQ(totals["coverage"]["discovered_files"], 0);
  EXPECT_EQ(totals["coverage"]["complete"], true);
  EXPECT_EQ(totals["cost"], UsageAccounting::unsupportedCost());
  EXPECT_EQ(totals["cost_buckets"], Json::object());
  EXPECT_EQ(totals["source_root"], folder_.path("none"));
  EXPECT_EQ(totals["cache"], folder_.path("u/c.json"));
  // The cache is written even when it holds no record. The comparison is byte for byte, so it also
  // fixes the key order, files before schema, and the absence of whitespace.
  EXPECT_EQ(test_support::readFile(folder_.path("u/c.json")),
            R"({"files":{},"schema":"orvanel.usage-cache.v8"})");
  EXPECT_EQ(run("daily")["rows"], Json::array());
  // With no observation the answer is null, which keeps "not seen yet" apart from a real reading
  // of zero percent.
  const Json limits = run("rate-limits");
  EXPECT_TRUE(limits["observed_at"].is_null());
  EXPECT_TRUE(limits["rate_limits"].is_null());
  const Json health = run("health");
  EXPECT_EQ(health["available"], false);
  EXPECT_TRUE(health["latest_rate_limit_observed_at"].is_null());
}

// One log answers every operation, so the checks show that each is a different view of the same
// events. Periods are timestamps cut to length: 2025-06, 2025-06-01 and 2025-06-01T11.
TEST_F(UsageSnapshot, AnswersEachOperationFromTheReferenceSession) {
  append(log("2025/06/01/rollout-a.jsonl"), referenceSession());
  const Json totals = run("totals");
  EXPECT_EQ(totals["token_usage"], kTU1);
  EXPECT_EQ(totals["coverage"]["token_events"], 2);
  EXPECT_EQ(totals["coverage"]["totals_authoritative_for_all_discovered_files"], true);
  EXPECT_EQ(totals["cost_buckets"].size(), 2u);
  const Json daily = run("daily");
  EXPECT_EQ(daily["rows"], (Json::array({Json{{"period", "2025-06-01"}, {"token_usage", kTU1}}})));
  // The two events fall in different hours. Of the 800 cached tokens, 600 belong to hour 11, which
  // leaves 200 for the older row.
  const Json hourly = run("hourly");
  ASSERT_EQ(hourly["rows"].size(), 2u);
  EXPECT_EQ(hourly["rows"][0]["period"], "2025-06-01T11");  // newest first
  EXPECT_EQ(hourly["rows"][0]["token_usage"]["cached_input_tokens"], 600);
  EXPECT_EQ(run("monthly")["rows"][0]["period"], "2025-06");
  const Json limits = run("rate-limits");
  EXPECT_EQ(limits["observed_at"], "2025-06-01T11:30:00.000Z");
  EXPECT_EQ(limits["rate_limits"], (Json{{"primary", {{"used_percent", 40.5}, {"window_minutes", 300}}}}));
  // The rate-limits answer leaves token usage out, while health further down carries both the
  // usage and the time of the latest limit.
  EXPECT_FALSE(limits.contains("token_usage"));
  const Json version = run("version");
  EXPECT_EQ(version["cache_schema"], "orvanel.usage-cache.v8");
  EXPECT_EQ(version["accounting_version"], 3);
  EXPECT_EQ(version["coverage"].size(), 28u);
  const Json health = run("health");
  EXPECT_EQ(health["available"], true);
  EXPECT_EQ(health["token_usage"], kTU1);
  EXPECT_EQ(health["latest_rate_limit_observed_at"], "2025-06-01T11:30:00.000Z");
}

// The stored offset lets a run read just the new tail of a log, but only while the bytes already
// consumed are still the same. The steps go through both outcomes on one file, each building on
// the cache left by the step before.
TEST_F(UsageSnapshot, ReadsOnlyWhatWasAppendedAndRereadsARewrittenLog) {
  const std::string path = log("2025/06/01/rollout-a.jsonl");
  const std::string session = referenceSession();
  append(path, session);
  EXPECT_EQ(run("totals")["coverage"]["scanned_bytes"], session.size());
  EXPECT_EQ(run("totals")["coverage"]["scanned_bytes"], 0);
  // The event carries the turn's own counts and then the running totals, here 2000 + 300 = 2300
  // input and 350 + 40 = 390 output, so the grown total is 2300 + 390 = 2690.
  const std::string turn =
      tokenCount("2025-06-01T12:00:00.000Z", tokens(300, 100, 40, 10), tokens(2300, 900, 390, 110));
  append(path, turn);
  const Json grown = run("totals");
  EXPECT_EQ(grown["coverage"]["scanned_bytes"], turn.size());
  EXPECT_EQ(grown["coverage"]["token_events"], 3);
  EXPECT_EQ(grown["token_usage"]["input_tokens"], 2300);
  // The padding of 3000 spaces keeps the new file longer than the consumed part, so by size alone
  // it would pass for a log that has grown.
  EXPECT_EQ(grown["token_usage"]["total_tokens"], 2690);
  // Rewritten in place: same first line, other and longer content after it.
  const std::string rewritten = sessionMeta("s-a", "2025-06-01T10:00:00.000Z") +
                                turnContext("gpt-5.6-sol", "default") +
                                tokenCount("2025-06-01T13:00:00.000Z", tokens(70, 0, 7, 0), tokens(70, 0, 7, 0)) +
                                std::string(3000, ' ') + "\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << rewritten;
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  // The whole file is read again and its usage replaces the old record. An input count of 2370
  // here would mean that the 70 had been added to the stale 2300.
  const Json reread = run("totals");
  EXPECT_EQ(reread["coverage"]["scanned_bytes"], rewritten.size());
  EXPECT_EQ(reread["token_usage"]["input_tokens"], 70);
}

// A run that uses up its byte budget still stores its position, and the next run goes on from
// there, so a large backlog is worked off over several calls.
TEST_F(UsageSnapshot, ByteBudgetAdvancesAcrossCallsAndTheDigestCoversTheConsumedBytes) {
  environment_["ORVANEL_USAGE_SCAN_MAX_BYTES"] = "4096";
  const std::string path = log("2025/06/01/rollout-a.jsonl");
  std::string content = referenceSession();
  // Forty filler items of over 200 bytes each push the log well past one budget. They carry no
  // token counts, so the final usage is still that of the reference session.
  for (int turn = 0; turn < 40; ++turn) {
    content += R"({"timestamp":"2025-06-01T12:00:00.000Z","type":"response_item","payload":{"text":")" +
               std::string(200, 'a' + turn % 26) + "\"}}\n";
  }
  append(path, content);
  std::uint64_t offset = 0;
  for (int call = 0; offset < content.size(); ++call) {
    SCOPED_TRACE(call);
    const Json answer = run("totals");
    // Each run takes the full budget or whatever is left: a log of 10000 bytes would be read as
    // 4096, 4096 and 1808. The cut pays no heed to line ends, so a line may be split between two
    // runs and must still be counted once.
    const std::uint64_t expected = std::min<std::uint64_t>(4096, content.size() - offset);
    EXPECT_EQ(answer["coverage"]["scanned_bytes"], expected);
    offset += expected;
    EXPECT_EQ(answer["coverage"]["complete"], offset == content.size());
    const Json cache = Json::parse(test_support::readFile(folder_.path("u/c.json")));
    EXPECT_EQ(cache["files"][path]["offset"], offset);
    // The digest covers everything from the start of the file to the offset, not just the latest
    // piece, because a later run uses it to verify the whole consumed prefix.
    EXPECT_EQ(cache["files"][path]["contentDigest"], sha256(content.substr(0, offset)));
    ASSERT_LT(call, 10);
  }
  EXPECT_EQ(run("totals")["token_usage"], kTU1);
}

// Without a configured root, both the sessions and the archived_sessions folders under HOME are
// searched. The two copies are both discovered and read, yet their events count once.
TEST_F(UsageSnapshot, CountsAnArchivedCopyOfASessionOnce) {
  environment_.erase("ORVANEL_CODEX_SESSIONS_ROOT");
  const std::string home = folder_.path("home");
  append(home + "/.codex/sessions/2025/06/04/rollout-a.jsonl", referenceSession());
  append(home + "/.codex/archived_sessions/rollout-a.jsonl", referenceSession());
  const Json totals = run("totals");
  EXPECT_EQ(totals["token_usage"], kTU1);
  EXPECT_EQ(totals["coverage"]["discovered_files"], 2);
  EXPECT_EQ(totals["coverage"]["complete_files"], 2);
  EXPECT_EQ(totals["coverage"]["complete"], true);
  EXPECT_EQ(totals["source_root"], home + "/.codex/sessions");
  // A configured root confines discovery to that one folder, so the archived copy is no longer
  // found. The "." component is dropped from the reported source_root.
  environment_["ORVANEL_CODEX_SESSIONS_ROOT"] = home + "/.codex/./sessions";
  const Json rooted = run("totals");
  EXPECT_EQ(rooted["coverage"]["discovered_files"], 1);
  EXPECT_EQ(rooted["source_root"], home + "/.codex/sessions");
}

// A sessions tree as the Codex CLI leaves it over months: a log of its early format (a header
// line, state records and bare conversation items, one a pasted screenshot over 1 MiB, no
// token events), a log of today's format (a screenshot and a compaction over 1 MiB among
// token events, the first of which has no counters yet), the empty log of a session quit at
// once, and an archived copy.
TEST_F(UsageSnapshot, ATreeAsTheCliLeavesItReadsCompleteInTheTableAsInItsJson) {
  environment_.erase("ORVANEL_CODEX_SESSIONS_ROOT");
  const std::string codex = folder_.path("home") + "/.codex/";
  // 1,100,000 characters put any line holding this text over 1 MiB, which is 1,048,576 bytes.
  const std::string screenshot = "data:image/png;base64," + std::string(1100000, 'A');
  const auto line = [](const Json& record) { return writeJson(record).value() + "\n"; };
  append(codex + "sessions/2025/05/20/rollout-2025-05-20T09-00-00-0196f0aa-0000-7000-8000-000000000001.jsonl",
         line({{"id", "0196f0aa-0000-7000-8000-000000000001"}, {"timestamp", "2025-05-20T09:00:00.000Z"},
               {"instructions", nullptr}}) +
             line({{"record_type", "state"}}) +
             line({{"type", "message"}, {"id", nullptr}, {"role", "user"},
                   {"content", Json::array({Json{{"type", "input_text"}, {"text", "what is wrong here?"}},
                                            Json{{"type", "input_image"}, {"image_url", screenshot}}})}}) +
             line({{"record_type", "state"}}) +
             line({{"type", "message"}, {"id", nullptr}, {"role", "assistant"},
                   {"content", Json::array({Json{{"type", "output_text"}, {"text", "The margin."}}})}}));
  const std::string today =
      sessionMeta("0199a1b2-0000-7000-8000-000000000002", "2025-06-01T10:00:00.000Z") +
      turnContext("gpt-5.6-sol", "default") +
      // Written as the CLI orders its keys, which is what tells a conversation item from its
      // first bytes.
      R"({"timestamp":"2025-06-01T10:00:02.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_image","image_url":")" +
      screenshot + "\"}]}}\n" +
      line({{"timestamp", "2025-06-01T10:00:02.000Z"}, {"type", "event_msg"},
            {"payload", {{"type", "user_message"}, {"message", "what is wrong here?"}, {"images", Json::array()}}}}) +
      line({{"timestamp", "2025-06-01T10:00:03.000Z"}, {"type", "event_msg"},
            {"payload", {{"type", "token_count"}, {"info", nullptr},
                         {"rate_limits", {{"primary", {{"used_percent", 1.0}, {"window_minutes", 300}}}}}}}}) +
      tokenCount("2025-06-01T10:05:00.000Z", tokens(1200, 200, 300, 100), tokens(1200, 200, 300, 100)) +
      R"({"timestamp":"2025-06-01T11:00:00.000Z","type":"compacted","payload":{"message":")" +
      std::string(1100000, 's') + "\"}}\n" +
      tokenCount("2025-06-01T11:30:00.000Z", tokens(800, 600, 50, 0), tokens(2000, 800, 350, 100));
  append(codex + "sessions/2025/06/01/rollout-2025-06-01T10-00-00-0199a1b2-0000-7000-8000-000000000002.jsonl", today);
  // An empty log has nothing left to read, so it counts among the complete files and brings the
  // total to 4 of 4.
  append(codex + "sessions/2025/06/02/rollout-2025-06-02T08-00-00-0199a1b3-0000-7000-8000-000000000003.jsonl", "");
  append(codex + "archived_sessions/rollout-2025-06-01T10-00-00-0199a1b2-0000-7000-8000-000000000002.jsonl", today);
  PricingSource offline;
  offline.offline = true;
  // The second pass starts from stored records, so the count of dropped lines and the repeated
  // snapshots have to come out the same without the logs being read afresh.
  for (const char* pass : {"first run", "run from the cache"}) {
    SCOPED_TRACE(pass);
    const Json daily = run("daily");
    EXPECT_EQ(daily["coverage"]["complete"], true);
    EXPECT_EQ(daily["coverage"]["discovered_files"], 4);
    EXPECT_EQ(daily["coverage"]["complete_files"], 4);
    // Today's log has two lines over 1 MiB as well, but these are passed over by their type
    // without counting as dropped.
    EXPECT_EQ(daily["coverage"]["dropped_oversized_lines"], 1);  // the early format's screenshot
    EXPECT_EQ(daily["rows"], (Json::array({Json{{"period", "2025-06-01"}, {"token_usage", kTU1}}})));
    // The two repeated snapshots are the token events of the archived copy. The bytes C2 B7 are
    // the middle dot in UTF-8.
    const std::string table = UsagePresentation::table(UsagePresentation::decorate(daily, offline));
    EXPECT_NE(table.find("\n\nComplete \xC2\xB7 4/4 files \xC2\xB7 2 repeated snapshots skipped\n"
                         "Not countable on any run: 1 line over 1 MiB; totals may miss their usage.\n\n"),
              std::string::npos)
        << table;
    // Another run could not recover the oversized line, so the table must not suggest one.
    EXPECT_EQ(table.find("Run again"), std::string::npos) << table;
  }
}

// A deadline of 0 is taken as given and stops discovery before the first file. An interrupted
// search says nothing about which logs still exist, so records of logs it did not reach must stay
// in the cache.
TEST_F(UsageSnapshot, ADeadlineOfZeroStopsDiscoveryAndKeepsTheRecords) {
  append(log("2025/06/01/rollout-a.jsonl"), referenceSession());
  run("totals");
  environment_["ORVANEL_USAGE_DISCOVERY_MAX_MILLISECONDS"] = "0";
  const Json stopped = run("totals");
  EXPECT_EQ(stopped["coverage"]["complete"], false);
  EXPECT_EQ(stopped["coverage"]["discovery_limit_reasons"], Json::array({"deadline"}));
  EXPECT_EQ(stopped["coverage"]["discovered_files"], 0);
  EXPECT_EQ(stopped["coverage"]["discovery_deadline_milliseconds"], 0);
  environment_.erase("ORVANEL_USAGE_DISCOVERY_MAX_MILLISECONDS");
  const Json again = run("totals");
  EXPECT_EQ(again["coverage"]["scanned_bytes"], 0);  // the record survived
  EXPECT_EQ(again["token_usage"], kTU1);
}

TEST_F(UsageSnapshot, ResolvesRelativeLocationsAgainstTheWorkingFolder) {
  environment_["ORVANEL_USAGE_CACHE"] = "usage/./c.json";
  environment_["ORVANEL_CODEX_SESSIONS_ROOT"] = "codex/sessions";
  const Json answer = run("version");
  EXPECT_EQ(answer["cache"], folder_.path("usage/c.json"));
  EXPECT_EQ(answer["source_root"], folder_.path("codex/sessions"));
  // With /proc/self/cwd as the working folder, a relative cache location is refused instead of
  // resolved, and the message names the setting to correct.
  UsageContext lost = context();
  lost.workingDirectory = "/proc/self/cwd";
  ToolResult<Json> refused = UsageAccounting::snapshot("totals", lost);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "usage_cache_path_invalid");
  EXPECT_EQ(refused.error().message, "ORVANEL_USAGE_CACHE must be absolute");
}

TEST_F(UsageSnapshot, AGrownLogWhoseConsumedBytesChangedIsReadAgain) {
  const std::string path = log("2025/06/01/rollout-a.jsonl");
  append(path, referenceSession());
  run("totals");
  const std::string before = test_support::readFile(folder_.path("u/c.json"));
  // Another time and a larger size: the consumed prefix is verified, and it differs.
  append(path, "{}\n");
  std::string content = test_support::readFile(path);
  // Byte 10 lies inside the part already consumed, so the file looks three bytes longer while its
  // stored digest no longer matches.
  content[10] = 'X';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  // UTIME_OMIT leaves the access time alone. Setting the modification time explicitly makes it
  // differ from the first run's, however quickly the test gets here.
  const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), later, 0);
  const Json reread = run("totals");
  EXPECT_EQ(reread["coverage"]["scanned_bytes"], content.size());  // digest differs: reset
  EXPECT_NE(test_support::readFile(folder_.path("u/c.json")), before);
}

}  // namespace
}  // namespace orvanel::engine

namespace orvanel::engine {
namespace {

// A HOME that is not absolute is ignored in favour of the account's home from the password
// database, which is why the expected values are built from getpwuid.
TEST(UsageLocations, TakeHomeOnlyWhenAbsoluteAndNeverDoubleTheRootSlash) {
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string account = entry->pw_dir;
  struct Case {
    Environment environment;
    std::string sessions;
    std::string cache;
  };
  // A trailing slash and "." components disappear, and a HOME of "/" must not give "//.codex". The
  // same care is taken with the account's own home, which is "/" for some system users. Relative
  // settings resolve against /work, so s/../t becomes /work/t. These are computations on paths,
  // and the folders need not exist.
  const std::vector<Case> cases = {
      {{{"HOME", "/h/./u/"}}, "/h/u/.codex/sessions",
       "/h/u/.local/share/orvanel/usage/codex-cache.json"},
      {{{"HOME", "/"}}, "/.codex/sessions", "/.local/share/orvanel/usage/codex-cache.json"},
      {{{"HOME", "relative/home"}}, (account == "/" ? "" : account) + "/.codex/sessions",
       (account == "/" ? "" : account) + "/.local/share/orvanel/usage/codex-cache.json"},
      {{{"HOME", "/h"}, {"ORVANEL_CODEX_SESSIONS_ROOT", "s/../t"}, {"ORVANEL_USAGE_CACHE", "/c/../d.json"}},
       "/work/t", "/d.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessions);
    const SimulatedClock clock;
    UsageContext context(clock);
    context.environment = c.environment;
    context.folders = resolveProgramFolders(Program::kEngine, c.environment);
    context.workingDirectory = "/work";
    EXPECT_EQ(UsageAccounting::sessionsRoot(context), c.sessions);
    EXPECT_EQ(UsageAccounting::cacheLocation(context), c.cache);
  }
}

}  // namespace
}  // namespace orvanel::engine
