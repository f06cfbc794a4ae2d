// The knowledge command line before and after the store: refused words touch no file, an
// accepted command creates the store it needs.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

TEST(OrvanelKnowledgeCLI, RefusedWordsCreateNoStore) {
  struct Case {
    std::vector<std::string> words;
    std::string code;
    std::string message;
  };
  // The cases cover unknown commands, wrong word counts and bad option values. Command names are
  // case-sensitive, so "Index" is unknown. "sync help" is refused as an unknown subcommand,
  // although "sessions help" is answered in the next test.
  const Case cases[] = {
      {{"sessions", "bogus"},
       "unknown_sessions_command",
       "Orvanel Sessions does not provide 'bogus'"},
      {{"sessions", "order", "x", "y"},
       "usage",
       "sessions order accepts optional ID [--limit N]"},
      {{"sessions", "raw", "x", "--offset", "-1"},
       "invalid_offset",
       "--offset must be zero or greater"},
      {{"Index"}, "unknown_command", "Orvanel Knowledge does not provide 'Index'"},
      {{"projects", "x"}, "usage", "projects accepts only [--path PATH] [--limit N]"},
      {{"remember", "note"},
       "usage",
       "remember requires note|decision|research TITLE [--body TEXT] [--project PATH]"},
      {{"work", "diffs", "x"},
       "usage",
       "work diffs accepts only --repo, --path, --session, --query, and --limit"},
      {{"entries", "list", "--limit", "0"}, "invalid_limit", "--limit must be between 1 and 1000"},
      {{"sync"}, "usage", "sync requires keygen, export, import, or status"},
      {{"sync", "help"}, "unknown_sync_command", "Orvanel Sync does not provide 'help'"},
      {{"sync", "status", "x"}, "usage", "sync status takes no arguments"},
      {{"doctor", "now"}, "unknown_option", "Unexpected argument 'now'"},
      {{"sessions", "list", "--limit", "0"}, "invalid_limit", "--limit must be between 1 and 1000"},
      {{"sessions", "show"}, "usage", "sessions show requires exactly one session ID"},
      {{"search", "-x"}, "unknown_option", "Unknown option '-x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new folder for each case, so a store left behind by one case could not be blamed on
    // another.
    testing::TempFolder folder;
    const Environment environment = testing::isolatedEnvironment(folder);
    KnowledgeResult<Json> outcome = OrvanelKnowledgeCLI::outcome(
        c.words, environment, resolveProgramFolders(Program::kEngine, environment),
        testing::machineClock());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(outcome.error().message, c.message);
    // The store lives under "k", as the next test shows with k/knowledge.sqlite3. Checking the
    // folder itself also catches a command that makes the directory and then fails before creating
    // the database.
    EXPECT_FALSE(std::filesystem::exists(folder / "k"));
  }
}

TEST(OrvanelKnowledgeCLI, SessionsHelpOpensNoStoreAndACommandCreatesIt) {
  testing::TempFolder folder;
  const Environment environment = testing::isolatedEnvironment(folder);
  const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
  // Help has to run before the status command: both share this folder, and the check that "k" is
  // absent would mean nothing once a store had been created.
  KnowledgeResult<Json> help = OrvanelKnowledgeCLI::outcome({"sessions", "help"}, environment,
                                                            folders, testing::machineClock());
  ASSERT_TRUE(help.ok());
  // "sessions help" returns the general help document, not one of its own.
  EXPECT_EQ(help.value(), helpDocument());
  EXPECT_FALSE(std::filesystem::exists(folder / "k"));

  // Even a command that only reports status creates the store when there is none yet, and succeeds
  // on it while it is new.
  KnowledgeResult<Json> status =
      OrvanelKnowledgeCLI::outcome({"sync", "status"}, environment, folders, testing::machineClock());
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status.value()["operation"], "sync.status");
  EXPECT_TRUE(std::filesystem::exists(folder / "k/knowledge.sqlite3"));
}

// A long-lived process may answer these for another, and the caller may run one again
// itself when the answer is lost: only commands that refresh and then only read qualify.
TEST(OrvanelKnowledgeCLI, OnlyRefreshingReadsMayBeAnsweredByAWatchingProcess) {
  // The answer depends on the options as well as the command. "sessions reconcile" qualifies until
  // "--apply" is added, and "sessions translate" until "--output" names a place to write. Help and
  // words that form no command do not qualify either.
  const struct {
    std::vector<std::string> words;
    bool answered;
  } cases[] = {
      {{"search", "resume"}, true},
      {{"recall", "parser", "--limit", "1"}, true},
      {{"sessions", "list"}, true},
      {{"sessions", "read", "cl-1"}, true},
      {{"sessions", "reconcile", "a", "b"}, true},
      {{"sessions", "reconcile", "a", "b", "--apply", "c"}, false},
      {{"sessions", "translate", "cl-1", "--to", "codex"}, true},
      {{"sessions", "translate", "cl-1", "--to", "codex", "--output", "/tmp/out"}, false},
      {{"sync", "export", "/tmp/b", "--key-file", "/tmp/k"}, false},
      {{"index"}, false},
      {{"remember", "note", "T"}, false},
      {{"help"}, false},
      {{"nonsense"}, false},
  };
  for (const auto& one : cases) {
    // Joins the words with spaces so that a failure names the command line it came from.
    std::string spoken;
    for (const std::string& word : one.words) spoken += word + " ";
    SCOPED_TRACE(spoken);
    // The decision is made from the words alone, so this test needs no folder, environment or
    // clock.
    EXPECT_EQ(KnowledgeRequest::read(one.words).refreshesBeforeReading(), one.answered);
  }
}

// "sessions read" prints its document message by message; what it prints is exactly the
// document its handler returns, for every shape a message can take.
TEST(OrvanelKnowledgeCLI, SessionsReadPrintsExactlyItsDocument) {
  // Two sessions are written as transcripts: a long one with mixed message shapes and one with a
  // single message. Each is printed through run() and fetched through outcome(), and the two
  // results are compared byte by byte.
  testing::TempFolder folder;
  const Environment environment = testing::isolatedEnvironment(folder);
  const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
  testing::makeFolders(folder / "claude/p");
  // One assistant message with three kinds of block. The text holds quotes, a slash, a line break
  // and a tab to exercise escaping; the tool input nests an object around an empty array to
  // exercise indentation at depth.
  const Json thinking{{{"type", "thinking"}, {"thinking", "weigh it"}},
                      {{"type", "text"}, {"text", "a \"quoted\" path/to/file\n\ttab"}},
                      {{"type", "tool_use"}, {"id", "t1"}, {"name", "Bash"},
                       {"input", {{"command", "ls /"}, {"n", 3}, {"deep", {{"a", Json::array()}}}}}}};
  // The result answers tool call "t1" with 300000 bytes. Repeated over 40 rounds, that is
  // 12,000,000 bytes of content, so the printed document is far larger than a small buffer.
  const Json result{{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", std::string(300000, 'r')}}};
  std::string transcript;
  // Each round adds a prompt, an assistant message and a tool result, 120 records in all. The
  // number in the record ids keeps them distinct, while the tool id "t1" is the same in all
  // rounds.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    transcript += testing::jsonLine(testing::claudeRecord("user", "cl-big", "u" + n, "prompt " + n + " caf\u00e9",
                                                          "2026-01-02T10:00:00Z"));
    transcript += testing::jsonLine(testing::claudeRecord("assistant", "cl-big", "a" + n, thinking));
    transcript += testing::jsonLine(testing::claudeRecord("user", "cl-big", "r" + n, result));
  }
  testing::writeFile(folder / "claude/p/big.jsonl", transcript);
  // A session with a single message, where the first message is also the last, which tests the
  // separators around the list. It is read through "sessions show" below, so both commands are
  // covered.
  testing::writeFile(folder / "claude/p/one.jsonl",
                     testing::jsonLine(testing::claudeRecord("user", "cl-one", "o1", "alone")));
  for (const Words& words : {Words{"sessions", "read", "cl-big"}, Words{"sessions", "show", "cl-one"}}) {
    SCOPED_TRACE(words[2]);
    // run() goes first, so for the first session it prints before anything in this test has
    // created a store. outcome() then reads the same transcripts with the same environment and
    // folders.
    const RunOutput printed = OrvanelKnowledgeCLI::run(words, environment, folders, testing::machineClock());
    KnowledgeResult<Json> document = OrvanelKnowledgeCLI::outcome(words, environment, folders, testing::machineClock());
    ASSERT_TRUE(document.ok());
    // Without this check, two documents that both lacked messages would match and prove nothing
    // about printing them.
    ASSERT_FALSE(document.value()["session"]["messages"].empty());
    // The expected text is the whole document written in one go in the pretty style; the printed
    // form adds one line break at the end.
    const Result<std::string> expected = writeJson(document.value(), JsonStyle::kPretty);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.standardError, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
    // for the long session these run to megabytes.
    EXPECT_TRUE(printed.standardOutput == expected.value() + "\n");
  }
  // An unknown session must leave standard output empty, so a reader of the output does not
  // receive the start of a document. The error code goes to standard error and the exit status is
  // 2.
  const RunOutput missing =
      OrvanelKnowledgeCLI::run({"sessions", "read", "nope"}, environment, folders, testing::machineClock());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.standardOutput, "");
  EXPECT_NE(missing.standardError.find("session_not_found"), std::string::npos);
}

}  // namespace
}  // namespace orvanel::knowledge
