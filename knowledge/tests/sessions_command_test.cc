// The search, recall and sessions command rows: the order of their checks (words, then
// the index refresh, then the query or the session id), their errors and result shapes.
#include <gtest/gtest.h>

#include "knowledge/commands/command_dispatch.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::claudeRecord;
using testing::jsonLine;
using testing::TempFolder;

// A knowledge home over two small Claude transcripts (sessions cl-1 and cl-2) that no
// command has indexed yet.
class SessionsCommandTest : public ::testing::Test {
 protected:
  // The transcripts are on disk before the runtime starts, yet nothing is indexed until a command
  // refreshes the index. A fatal failure here makes GoogleTest skip the test body, so the tests
  // can dereference runtime_ without a check of their own.
  void SetUp() override {
    testing::makeFolders(folder_ / "claude/proj");
    // The accents and the capital in this prompt let a search for plain resume show that matching
    // folds both. The record is two seconds older than the one of cl-2, so newest-first lists put
    // cl-2 ahead.
    testing::writeFile(folder_ / "claude/proj/a.jsonl",
                       jsonLine(claudeRecord("user", "cl-1", "u1", "Le Résumé of error-handling",
                                             "2026-01-02T10:00:00Z")));
    testing::writeFile(
        folder_ / "claude/proj/b.jsonl",
        jsonLine(claudeRecord("user", "cl-2", "u2", "zebra tail", "2026-01-02T10:00:02Z")));
    runtime_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_);
    ASSERT_NE(runtime_, nullptr);
  }

  // Counts the rows directly in the database, because a command such as sessions stats would
  // refresh the index and change the number being checked.
  std::int64_t storedSessions() {
    return runtime_->database().integer("SELECT count(*) FROM sessions").value();
  }

  // For commands that must succeed. ASSERT_TRUE cannot be used in a function that returns a value,
  // so a failure is recorded with its error code and the caller goes on with an empty Json.
  Json run(const Words& words) {
    KnowledgeResult<Json> result = executeKnowledgeCommand(*runtime_, words);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().code);
    return result.ok() ? result.value() : Json();
  }

  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) names.push_back(name);
    return names;
  }

  // Members are destroyed in reverse order, so the runtime goes before the folder it was started
  // in. Keep this order.
  TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
};

TEST_F(SessionsCommandTest, ChecksWordsBeforeIndexingAndQueriesAndIdsAfter) {
  // Newest first.
  const std::string candidates = "\n  claude:cl-2:" + (folder_ / "claude/proj/b.jsonl") +
                                 "\n  claude:cl-1:" + (folder_ / "claude/proj/a.jsonl");
  struct Case {
    Words words;
    std::string code;
    std::string message;
    bool indexedFirst;
  };
  // A --limit without a value gets the same error as one out of range, and the upper bound is 100
  // for search and recall but 1000 for the session lists. Subcommand names are case-sensitive
  // (List is unknown), while IDs are not: both cl and CL match cl-1 and cl-2 as a prefix. For
  // sessions read, --limit is taken as an ID, not as an option.
  const Case cases[] = {
      {{"search", "resume", "--limit", "0"},
       "invalid_limit",
       "--limit must be between 1 and 100",
       false},
      {{"recall", "resume", "--limit", "-3"},
       "invalid_limit",
       "--limit must be between 1 and 100",
       false},
      {{"search", "--limit"}, "invalid_limit", "--limit must be between 1 and 100", false},
      {{"search", "-x"}, "unknown_option", "Unknown option '-x'", false},
      {{"sessions", "search", "a", "--all"}, "unknown_option", "Unknown option '--all'", false},
      {{"sessions", "list", "--providers", "codex,gemini"},
       "invalid_provider",
       "--providers must contain codex, claude, grok, opencode, or antigravity",
       false},
      {{"sessions", "timeline", "x"},
       "usage",
       "sessions list accepts --offset, --limit, and --providers only",
       false},
      {{"sessions", "list", "--limit", "1001"},
       "invalid_limit",
       "--limit must be between 1 and 1000",
       false},
      {{"sessions", "list", "--offset", "-1"},
       "invalid_offset",
       "--offset must be between 0 and 1000000000",
       false},
      {{"sessions", "read", "a", "b"},
       "usage",
       "sessions read requires exactly one session ID",
       false},
      {{"sessions", "show"}, "usage", "sessions show requires exactly one session ID", false},
      {{"sessions", "lineage", "a", "b"},
       "usage",
       "sessions lineage requires exactly one session ID",
       false},
      {{"sessions", "stats", "now"}, "unknown_option", "Unexpected argument 'now'", false},
      {{"sessions", "providers", "--all"}, "unknown_option", "Unexpected argument '--all'", false},
      {{"sessions", "bogus"},
       "unknown_sessions_command",
       "Orvanel Sessions does not provide 'bogus'",
       false},
      {{"sessions", "order", "cl-1", "cl-2"},
       "usage",
       "sessions order accepts optional ID [--limit N]",
       false},
      {{"sessions", "metadata", "--limit", "0"},
       "invalid_limit",
       "--limit must be between 1 and 1000",
       false},
      {{"sessions", "List"},
       "unknown_sessions_command",
       "Orvanel Sessions does not provide 'List'",
       false},
      {{"recall"}, "empty_query", "A non-empty query is required", true},
      {{"search", "   "}, "empty_query", "A non-empty query is required", true},
      {{"sessions", "search", "\t"}, "empty_query", "A non-empty query is required", true},
      {{"sessions", "read", "cl"},
       "ambiguous_session",
       "Session ID 'cl' matches 2 sessions; use a longer ID or one of these session keys:" +
           candidates,
       true},
      {{"sessions", "lineage", "CL"},
       "ambiguous_session",
       "Session ID 'CL' matches 2 sessions; use a longer ID or one of these session keys:" +
           candidates,
       true},
      {{"sessions", "show", "nope"}, "session_not_found", "No local session matches 'nope'", true},
      {{"sessions", "read", "--limit"},
       "session_not_found",
       "No local session matches '--limit'",
       true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    testing::runSql(runtime_->database().path(),
                    "PRAGMA foreign_keys=ON; DELETE FROM source_files; DELETE FROM sessions; "
                    "DELETE FROM messages_fts; DELETE FROM message_fts_rows");
    KnowledgeResult<Json> result = executeKnowledgeCommand(*runtime_, c.words);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
    // Both transcripts are stored even though the command failed, which shows that the refresh
    // came before the failing check; a count of 0 shows that the words were refused first.
    EXPECT_EQ(storedSessions(), c.indexedFirst ? 2 : 0);
  }
}

TEST_F(SessionsCommandTest, HelpAndProvidersLeaveTheIndexAlone) {
  for (const Words& words : {Words{"sessions"}, Words{"sessions", "help"},
                             Words{"sessions", "--help", "x"}, Words{"sessions", "-h"}}) {
    SCOPED_TRACE(words.size());
    EXPECT_EQ(run(words), helpDocument());
  }
  const Json providers = run({"sessions", "providers"});
  EXPECT_EQ(providers["operation"], "sessions.providers");
  // All five providers are listed whether or not they have sessions. The count for claude is 0
  // although two transcripts are on disk, because this command reads the index without refreshing
  // it.
  ASSERT_EQ(providers["providers"].size(), 5u);
  EXPECT_EQ(providers["providers"][1]["name"], "claude");
  EXPECT_EQ(providers["providers"][1]["indexed_sessions"], 0);
  // This has to come before sessions stats, which refreshes the index and raises the count to 2.
  EXPECT_EQ(storedSessions(), 0);
  const Json stats = run({"sessions", "stats"});
  EXPECT_EQ(stats["operation"], "sessions.stats");
  EXPECT_EQ(stats["sessions"], 2);
  // Providers without sessions are left out here, unlike in the sessions providers answer.
  EXPECT_EQ(stats["providers"], (Json{{"claude", 2}}));
}

TEST_F(SessionsCommandTest, SearchAndRecallAnswerSessionsBesideMemories) {
  for (const auto& [word, operation] :
       {std::pair{Words{"search"}, "search"}, std::pair{Words{"recall"}, "recall"},
        std::pair{Words{"sessions", "search"}, "sessions.search"}}) {
    SCOPED_TRACE(operation);
    Words words = word;
    // The spaces around the query are kept in the echoed query field but do not stop the match
    // with Résumé in cl-1.
    words.insert(words.end(), {" resume ", "--limit", "5"});
    const Json result = run(words);
    EXPECT_EQ(keys(result),
              (std::vector<std::string>{"count", "local_only", "memories", "memory_count", "ok",
                                        "operation", "protocol", "query", "remote", "results",
                                        "source_owned"}));
    EXPECT_EQ(result["operation"], operation);
    EXPECT_EQ(result["query"], " resume ");
    EXPECT_EQ(result["count"], 1);
    EXPECT_EQ(result["memory_count"], 0);
    EXPECT_EQ(result["memories"], Json::array());
    ASSERT_EQ(result["results"].size(), 1u);
    EXPECT_EQ(keys(result["results"][0]),
              (std::vector<std::string>{"cwd", "id", "message_count", "provider", "rank", "role",
                                        "snippet", "timestamp", "title", "updated_at"}));
    EXPECT_EQ(result["results"][0]["id"], "cl-1");
  }
}

TEST_F(SessionsCommandTest, ListPagesReportWhatFollows) {
  // The filter is trimmed, lower-cased and stripped of its empty part and its repeat, so this
  // value becomes the single name claude. The word timeline is answered as sessions.list.
  const Json first =
      run({"sessions", "timeline", "--limit", "1", "--providers", " Claude,,claude"});
  EXPECT_EQ(first["operation"], "sessions.list");
  EXPECT_EQ(first["count"], 1);
  // The total counts the matching sessions, not the page: with one of two shown, more remain and
  // the next page starts at 0 + 1 = 1.
  EXPECT_EQ(first["total_count"], 2);
  EXPECT_EQ(first["has_more"], true);
  EXPECT_EQ(first["next_offset"], 1);
  EXPECT_EQ(first["providers"], (Json{"claude"}));
  EXPECT_EQ(first["provider_filter"], (Json{"claude"}));
  EXPECT_EQ(first["supported_providers"],
            (Json{"codex", "claude", "grok", "opencode", "antigravity"}));
  EXPECT_EQ(first["sessions"][0]["id"], "cl-2");
  const Json last = run({"sessions", "list", "--offset", "1"});
  EXPECT_EQ(last["count"], 1);
  EXPECT_EQ(last["has_more"], false);
  // Offset 1 plus one session reaches the total of 2, so there is no next page and the offset is
  // null rather than 2.
  EXPECT_EQ(last["next_offset"], nullptr);
  EXPECT_EQ(last["sessions"][0]["id"], "cl-1");
  // An offset past the end is not an error. The total still says 2, but providers is empty because
  // it describes the sessions on the page.
  const Json past = run({"sessions", "list", "--offset", "9"});
  EXPECT_EQ(past["count"], 0);
  EXPECT_EQ(past["total_count"], 2);
  EXPECT_EQ(past["providers"], Json::array());
  EXPECT_EQ(past["sessions"], Json::array());
  EXPECT_EQ(past["next_offset"], nullptr);
}

TEST_F(SessionsCommandTest, ReadAndLineageNameTheirOperation) {
  for (const char* word : {"read", "show"}) {
    SCOPED_TRACE(word);
    // The ID is matched without regard to case, and the answer gives it as stored. Both words
    // report sessions.read, so the operation does not tell which one was typed.
    const Json read = run({"sessions", word, "CL-1"});
    EXPECT_EQ(read["operation"], "sessions.read");
    EXPECT_EQ(read["session"]["id"], "cl-1");
    EXPECT_EQ(read["session"]["messages"][0]["text"], "text\nLe Résumé of error-handling");
  }
  const Json lineage = run({"sessions", "lineage", "cl-2"});
  EXPECT_EQ(lineage["operation"], "sessions.lineage");
  EXPECT_EQ(lineage["lineage"]["session_id"], "cl-2");
  EXPECT_EQ(lineage["lineage"]["messages"], (Json{{{"id", "u2"}, {"ordinal", 0}}}));
}

TEST(SessionsCommandShapes, SessionsThatShareAnIdAreNamedByTheirKeys) {
  TempFolder folder;
  testing::generateFixtures("shapes", folder.path());
  std::unique_ptr<KnowledgeRuntime> runtime =
      testing::startRuntime(testing::isolatedEnvironment(folder), folder);
  ASSERT_NE(runtime, nullptr);
  // A session key is provider, ID and transcript path joined by colons. Both files carry the ID S,
  // so the path is the part that tells them apart.
  const std::string parentKey = "claude:S:" + (folder / "claude/proj/S.jsonl");
  const std::string agentKey = "claude:S:" + (folder / "claude/proj/S/subagents/agent-x.jsonl");

  // S is the full ID of both sessions, so an exact match is not enough to choose one; the error
  // offers the keys instead.
  KnowledgeResult<Json> ambiguous = executeKnowledgeCommand(*runtime, {"sessions", "read", "S"});
  ASSERT_FALSE(ambiguous.ok());
  EXPECT_EQ(ambiguous.error().code, "ambiguous_session");
  // Newest first: the sub-agent's records are the later ones.
  EXPECT_EQ(ambiguous.error().message,
            "Session ID 'S' matches 2 sessions; use a longer ID or one of these session keys:\n  " +
                agentKey + "\n  " + parentKey);

  struct Case {
    std::string key;
    std::string firstText;
    std::string parent;
  };
  // Each key from the error message has to select its own session. The sub-agent names S as its
  // parent, while the parent session reports an empty string, not null.
  for (const Case& c : {Case{parentKey, "text\nPlan the migration", ""},
                        Case{agentKey, "text\nSurvey the tables", "S"}}) {
    SCOPED_TRACE(c.key);
    for (const char* word : {"read", "lineage"}) {
      KnowledgeResult<Json> result = executeKnowledgeCommand(*runtime, {"sessions", word, c.key});
      ASSERT_TRUE(result.ok()) << result.error().message;
      if (std::string(word) == "read") {
        EXPECT_EQ(result.value()["session"]["messages"][0]["text"], c.firstText);
      } else {
        EXPECT_EQ(result.value()["lineage"]["parent_session_id"], c.parent);
      }
    }
  }
}

TEST(SessionsCommandShapes, PromptsOfEveryShapeAreSearchableAsPlainText) {
  TempFolder folder;
  testing::generateFixtures("shapes", folder.path());
  std::unique_ptr<KnowledgeRuntime> runtime =
      testing::startRuntime(testing::isolatedEnvironment(folder), folder);
  ASSERT_NE(runtime, nullptr);
  struct Case {
    std::string word;
    std::string provider;
    std::string title;
  };
  for (const Case& c : {Case{"quasar", "antigravity", "Refactor the quasar loader"},
                        Case{"zephyr", "codex", "Rename the zephyr module"},
                        Case{"nebula", "grok", "Summarize the nebula notes"}}) {
    SCOPED_TRACE(c.word);
    KnowledgeResult<Json> found = executeKnowledgeCommand(*runtime, {"search", c.word});
    ASSERT_TRUE(found.ok()) << found.error().message;
    // More hits are allowed, but the expected session has to rank first.
    ASSERT_GE(found.value()["results"].size(), 1u);
    const Json& hit = found.value()["results"][0];
    EXPECT_EQ(hit["provider"], c.provider);
    EXPECT_EQ(hit["title"], c.title);
    // A "type" key in the snippet would mean that the raw JSON of the prompt was indexed instead
    // of its text.
    EXPECT_EQ(hit["snippet"].get<std::string>().find("\"type\""), std::string::npos);
  }
  // The nested Grok sub-agent is a session of its own.
  EXPECT_EQ(runtime->database().integer("SELECT count(*) FROM sessions WHERE provider='grok'").value(),
            2);
}

}  // namespace
}  // namespace orvanel::knowledge
