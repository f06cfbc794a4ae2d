// Reading a knowledge command's words into its one request: what the words ask for, the
// row they name, and the refusal of words no row accepts, before any file is touched.
#include "knowledge/commands/knowledge_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvanel::knowledge {
namespace {

using Kind = KnowledgeRequest::Kind;

// Feeds word lists to KnowledgeRequest::read and checks the request that comes back, without a
// store or a runtime. Each test is a table walked by one loop, with the words in brackets as the
// trace, so an empty word or one holding blanks can be told apart. The kind is asserted first,
// since it decides which other parts of the request carry meaning: a command has a row and perhaps
// numbers, a refusal has a code and a message. The last test asks the request for the path a
// command would write.
std::string bracketed(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

// Where a help word stands decides what it means. Straight after a command or subcommand it asks
// for help, even with bad options behind it; after an argument, as in "search parser --help", it
// is an unknown option; as the value of --body it is plain text. An unknown subcommand is refused
// before its --help is looked at.
TEST(KnowledgeRequest, WordsBecomeHelpACommandOrARefusal) {
  // Aliases are checked through the operation: "sessions timeline" must give sessions.list and
  // "sessions show" sessions.read. The groups differ when named alone: "sessions" gives help,
  // while "sync", "entries" and "work" are refused with the list of their subcommands.
  const struct {
    Words words;
    Kind kind;
    std::string operationOrCode;  // the operation of a command, the code of a refusal
    std::string message = "";     // the refusal's message
  } cases[] = {
      {{}, Kind::kHelp, ""},
      {{"help"}, Kind::kHelp, ""},
      {{"-h", "index"}, Kind::kHelp, ""},
      {{"--help", "sessions", "bogus"}, Kind::kHelp, ""},
      {{"sessions"}, Kind::kHelp, ""},
      {{"sessions", "help", "extra"}, Kind::kHelp, ""},
      {{"sessions", "-h"}, Kind::kHelp, ""},
      {{"index"}, Kind::kCommand, "index"},
      {{"sessions", "timeline"}, Kind::kCommand, "sessions.list"},
      {{"sessions", "show", "cl-1"}, Kind::kCommand, "sessions.read"},
      {{"work", "list", "anything", "at", "all"}, Kind::kCommand, "work.list"},
      {{"sync", "status"}, Kind::kCommand, "sync.status"},
      {{"Index"}, Kind::kRefused, "unknown_command", "Orvanel Knowledge does not provide 'Index'"},
      {{"serve"}, Kind::kRefused, "unknown_command", "Orvanel Knowledge does not provide 'serve'"},
      {{"sync"}, Kind::kRefused, "usage", "sync requires keygen, export, import, or status"},
      {{"entries"}, Kind::kRefused, "usage", "entries requires list, read, or search"},
      {{"work"}, Kind::kRefused, "usage", "work requires start, note, finish, list, or diffs"},
      {{"sync", "help"}, Kind::kRefused, "unknown_sync_command", "Orvanel Sync does not provide 'help'"},
      {{"entries", "delete"}, Kind::kRefused, "unknown_entries_command",
       "entries does not provide 'delete'"},
      {{"work", "List"}, Kind::kRefused, "unknown_work_command", "work does not provide 'List'"},
      {{"sessions", "timeline", "x"}, Kind::kRefused, "usage",
       "sessions list accepts --offset, --limit, and --providers only"},
      {{"sessions", "show"}, Kind::kRefused, "usage", "sessions show requires exactly one session ID"},
      {{"index", "--help"}, Kind::kHelp, ""},
      {{"search", "--help"}, Kind::kHelp, ""},
      {{"search", "-h", "--limit", "0"}, Kind::kHelp, ""},
      {{"sessions", "read", "--help"}, Kind::kHelp, ""},
      {{"sync", "--help"}, Kind::kHelp, ""},
      {{"entries", "-h"}, Kind::kHelp, ""},
      {{"work", "note", "--help", "x"}, Kind::kHelp, ""},
      {{"sync", "keygen", "--help"}, Kind::kHelp, ""},
      {{"search", "parser", "--help"}, Kind::kRefused, "unknown_option", "Unknown option '--help'"},
      {{"remember", "note", "T", "--body", "--help"}, Kind::kCommand, "remember"},
      {{"sessions", "bogus", "--help"}, Kind::kRefused, "unknown_sessions_command",
       "Orvanel Sessions does not provide 'bogus'"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(bracketed(one.words));
    const KnowledgeRequest request = KnowledgeRequest::read(one.words);
    // The words are kept as given for help and refusals too, not only for accepted commands.
    EXPECT_EQ(request.words, one.words);
    // Stops the case on a wrong kind, because the checks below choose what to expect by it.
    ASSERT_EQ(request.kind, one.kind);
    if (one.kind == Kind::kCommand) {
      ASSERT_NE(request.command, nullptr);
      EXPECT_EQ(request.operation(), one.operationOrCode);
    } else {
      // Without a command row, operation() must still be callable and answer with empty text.
      EXPECT_EQ(request.command, nullptr);
      EXPECT_EQ(request.operation(), "");
    }
    if (one.kind == Kind::kRefused) {
      EXPECT_EQ(request.refusal.code, one.operationOrCode);
      EXPECT_EQ(request.refusal.message, one.message);
    }
  }
}

// A command's whole numbers are read once, by its grammar, with its defaults: the handler
// finds them ready and never reads the option's text again.
TEST(KnowledgeRequest, TheGrammarReadsEachNumberOnceWithItsDefault) {
  // The whole map is compared, so an unexpected entry fails as much as a missing one. An option
  // without a default is left out when it was not typed: the JSON export has no --tail entry at
  // all, not one of zero. The default of 8388608 for --max-bytes is 8 * 1024 * 1024.
  const struct {
    Words words;
    std::map<std::string, std::int64_t> numbers;
  } cases[] = {
      {{"sessions", "raw", "cl-1"}, {{"--offset", 0}, {"--max-bytes", 8388608}}},
      {{"sessions", "cat", "cl-1", "--offset", "12", "--max-bytes", "4096"},
       {{"--offset", 12}, {"--max-bytes", 4096}}},
      {{"sessions", "export", "cl-1", "--format", "json"}, {}},
      {{"sessions", "export", "cl-1", "--format", "markdown", "--tail", "3"}, {{"--tail", 3}}},
      {{"sessions", "telemetry-summary"}, {{"--limit", 100}}},
      {{"sessions", "telemetry-summary", "--limit", "7"}, {{"--limit", 7}}},
      {{"entries", "list"}, {{"--limit", 100}}},
      {{"entries", "list", "--kind", "note", "--limit", "1000"}, {{"--limit", 1000}}},
      {{"projects", "--limit", "2"}, {{"--limit", 2}}},
      {{"work", "diffs"}, {{"--limit", 100}}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(bracketed(one.words));
    const KnowledgeRequest request = KnowledgeRequest::read(one.words);
    // A refusal's message is printed here, as it tells which word the grammar did not accept.
    ASSERT_EQ(request.kind, Kind::kCommand) << request.refusal.message;
    EXPECT_EQ(request.input.numbers, one.numbers);
  }
}

// The audit and the service go by these: only an accepted command writes a caller's path.
TEST(KnowledgeRequest, CallerNamedWritesAreThePathsAsTyped) {
  // The rows without an operation cover each way to have no such write: a translation with no
  // --output, too few or too many words, a command that only reads the named path, and a request
  // for help.
  const struct {
    Words words;
    std::string operation;  // empty: no caller-named write
    std::string path = "";
  } cases[] = {
      {{"sync", "keygen", "/k/sync.key"}, "sync.keygen", "/k/sync.key"},
      {{"sync", "export", "/b/out", "--key-file", "/k/sync.key"}, "sync.export", "/b/out"},
      {{"sessions", "translate", "cl-1", "--to", "codex", "--output", "/o"}, "sessions.translate",
       "/o"},
      {{"sessions", "translate", "cl-1", "--to", "codex"}, ""},
      {{"sync", "keygen"}, ""},
      {{"sync", "keygen", "/k/a", "/k/b"}, ""},
      {{"sync", "import", "/b/in", "--key-file", "/k/sync.key"}, ""},
      {{"help", "sync", "keygen", "/k/sync.key"}, ""},
      {{"sync", "keygen", "--help"}, ""},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(bracketed(one.words));
    const auto write = KnowledgeRequest::read(one.words).callerNamedWrite();
    // Presence is settled first, so the two comparisons below run only when there is a write to
    // look into.
    ASSERT_EQ(write.has_value(), !one.operation.empty());
    if (!write) continue;
    EXPECT_EQ(write->operation, one.operation);
    EXPECT_EQ(write->path, one.path);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
