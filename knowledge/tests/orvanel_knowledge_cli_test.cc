// The knowledge command line before and after the store: refused words touch no file, an
// accepted command creates the store it needs.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
    testing::TempFolder folder;
    const Environment environment = testing::isolatedEnvironment(folder);
    KnowledgeResult<Json> outcome = OrvanelKnowledgeCLI::outcome(
        c.words, environment, resolveProgramFolders(Program::kEngine, environment),
        testing::machineClock());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(outcome.error().message, c.message);
    EXPECT_FALSE(std::filesystem::exists(folder / "k"));
  }
}

TEST(OrvanelKnowledgeCLI, SessionsHelpOpensNoStoreAndACommandCreatesIt) {
  testing::TempFolder folder;
  const Environment environment = testing::isolatedEnvironment(folder);
  const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
  KnowledgeResult<Json> help = OrvanelKnowledgeCLI::outcome({"sessions", "help"}, environment,
                                                            folders, testing::machineClock());
  ASSERT_TRUE(help.ok());
  EXPECT_EQ(help.value(), helpDocument());
  EXPECT_FALSE(std::filesystem::exists(folder / "k"));

  KnowledgeResult<Json> status =
      OrvanelKnowledgeCLI::outcome({"sync", "status"}, environment, folders, testing::machineClock());
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status.value()["operation"], "sync.status");
  EXPECT_TRUE(std::filesystem::exists(folder / "k/knowledge.sqlite3"));
}

// A long-lived process may answer these for another, and the caller may run one again
// itself when the answer is lost: only commands that refresh and then only read qualify.
TEST(OrvanelKnowledgeCLI, OnlyRefreshingReadsMayBeAnsweredByAWatchingProcess) {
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
    std::string spoken;
    for (const std::string& word : one.words) spoken += word + " ";
    SCOPED_TRACE(spoken);
    EXPECT_EQ(OrvanelKnowledgeCLI::refreshesBeforeReading(one.words), one.answered);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
