// The word grammars of the memory commands, over the shared option parsers.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "knowledge/commands/memory_commands.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

// namedOptions with `names`, then exactly `count` positional words (any number when
// `count` is negative), else usage `message`.
KnowledgeResult<CommandInput> optionsAndPositionals(const Words& words,
                                                    const std::set<std::string>& names,
                                                    int count, const char* message) {
  // An error from namedOptions is returned before the words are counted, so it takes precedence
  // over the usage message.
  KnowledgeResult<NamedOptions> parsed = namedOptions(words, names);
  if (!parsed) return parsed.error();
  // The sign is tested first because -1 cast to std::size_t becomes a huge number that no word
  // list could match. With a count of 2, as rememberWords passes, a single positional word gives
  // size 1 and is refused.
  if (count >= 0 && parsed.value().positional.size() != static_cast<std::size_t>(count)) {
    return KnowledgeError{codes::kUsage, message};
  }
  // Only the positional words and options are filled here. A "--limit" value is still text until
  // withBoundedLimit turns it into a number.
  CommandInput input;
  input.positional = std::move(parsed.value().positional);
  input.options = std::move(parsed.value().options);
  return input;
}

// `input` with its "--limit" read once (boundedLimit: 100 when absent) into its numbers.
KnowledgeResult<CommandInput> withBoundedLimit(CommandInput input) {
  const auto limit = input.options.find("--limit");
  // A null pointer tells boundedLimit that the option was absent. Otherwise it points into
  // input.options, which stays unchanged during the call.
  KnowledgeResult<std::int64_t> bounded =
      boundedLimit(limit == input.options.end() ? nullptr : &limit->second);
  if (!bounded) return bounded.error();
  // The number is stored even when the option was not typed, because a handler such as
  // projectsCommand reads it with numbers.at and has no fallback of its own.
  input.numbers["--limit"] = bounded.value();
  return input;
}

}  // namespace

// The count of exactly 2 is what lets rememberCommand index positional[0] and positional[1]
// unchecked. The kind itself is not compared with note, decision or research here.
KnowledgeResult<CommandInput> rememberWords(const Words& words, const std::string&) {
  return optionsAndPositionals(
      words, {"--body", "--project"}, 2,
      "remember requires note|decision|research TITLE [--body TEXT] [--project PATH]");
}

KnowledgeResult<CommandInput> entriesListWords(const Words& words, const std::string&) {
  KnowledgeResult<CommandInput> input = optionsAndPositionals(
      words, {"--kind", "--project", "--limit"}, 0, "entries list accepts only named options");
  if (!input) return input;
  return withBoundedLimit(std::move(input).value());
}

KnowledgeResult<CommandInput> entriesReadWords(const Words& words, const std::string&) {
  // The word skips namedOptions, so an ID that begins with dashes is kept as it stands. A leading
  // "--help" or "-h" does not get this far, since KnowledgeRequest::read answers it first.
  if (words.size() != 1) return KnowledgeError{codes::kUsage, "entries read requires ID"};
  CommandInput input;
  input.positional = words;
  return input;
}

KnowledgeResult<CommandInput> contextWords(const Words& words, const std::string&) {
  return optionsAndPositionals(words, {"--project"}, 0, "context accepts only --project PATH");
}

KnowledgeResult<CommandInput> workStartWords(const Words& words, const std::string&) {
  return optionsAndPositionals(words, {"--body", "--project"}, 1,
                               "work start requires TITLE [--body TEXT] [--project PATH]");
}

KnowledgeResult<CommandInput> workNoteWords(const Words& words, const std::string&) {
  // TEXT has to arrive as one word: an ID followed by fix the parser makes four words and is
  // refused, while the same note quoted in a shell makes two.
  if (words.size() != 2) return KnowledgeError{codes::kUsage, "work note requires ID TEXT"};
  CommandInput input;
  input.positional = words;
  return input;
}

KnowledgeResult<CommandInput> workFinishWords(const Words& words, const std::string&) {
  return optionsAndPositionals(words, {"--body"}, 1, "work finish requires ID [--body TEXT]");
}

// The result carries no positional words, options or numbers, so a handler behind this grammar
// must not expect a "--limit" entry.
KnowledgeResult<CommandInput> anyWords(const Words&, const std::string&) { return CommandInput{}; }

KnowledgeResult<CommandInput> importArchiveWords(const Words& words, const std::string&) {
  KnowledgeResult<CommandInput> input = optionsAndPositionals(
      words, {"--sqlite"}, 0, "import-archive requires --sqlite ABSOLUTE_PATH");
  // Testing input first keeps value() from being called on an error, which then falls through to
  // the return below. Only the presence of the option is checked here, not the form of its path.
  if (input && input.value().options.count("--sqlite") == 0) {
    return KnowledgeError{codes::kUsage, "import-archive requires --sqlite ABSOLUTE_PATH"};
  }
  return input;
}

KnowledgeResult<CommandInput> importLegacyMetadataWords(const Words& words, const std::string&) {
  KnowledgeResult<CommandInput> input = optionsAndPositionals(
      words,
      {"--session-metadata-sqlite", "--session-order-root", "--project-sqlite", "--work-sqlite",
       "--work-diff-sqlite"},
      0, "import-legacy-metadata accepts only explicit named paths");
  // Stray positional words have already failed above, so an empty option map here means that no
  // source was named at all.
  if (input && input.value().options.empty()) {
    return legacyImportWithoutSource();
  }
  return input;
}

namespace {

// optionsAndPositionals with at most `positionals` words, then boundedLimit of "--limit".
KnowledgeResult<CommandInput> limitedImportWords(const Words& words,
                                                 const std::set<std::string>& names,
                                                 std::size_t positionals,
                                                 const std::string& message) {
  // The count of -1 turns off the exact match, because these commands accept fewer words than
  // their maximum. The maximum is checked below instead.
  KnowledgeResult<CommandInput> input = optionsAndPositionals(words, names, -1, message.c_str());
  if (!input) return input;
  // With a maximum of 1, no ID or one ID passes and two are refused. This runs before the limit is
  // read, so surplus words are reported ahead of a bad "--limit".
  if (input.value().positional.size() > positionals) return KnowledgeError{codes::kUsage, message};
  return withBoundedLimit(std::move(input).value());
}

}  // namespace

KnowledgeResult<CommandInput> projectsWords(const Words& words, const std::string&) {
  return limitedImportWords(words, {"--path", "--limit"}, 0,
                            "projects accepts only [--path PATH] [--limit N]");
}

KnowledgeResult<CommandInput> workDiffsWords(const Words& words, const std::string&) {
  return limitedImportWords(
      words, {"--repo", "--path", "--session", "--query", "--limit"}, 0,
      "work diffs accepts only --repo, --path, --session, --query, and --limit");
}

KnowledgeResult<CommandInput> importedSessionWords(const Words& words,
                                                   const std::string& spokenPath) {
  // The path comes from findRow as the user typed it, so an alias shows up in the message
  // unchanged. The joined string is a temporary that lives until limitedImportWords returns.
  return limitedImportWords(words, {"--limit"}, 1,
                            spokenPath + " accepts optional ID [--limit N]");
}

// An absent option gives nullopt, while one kept with an empty value gives an empty string, so
// callers can tell the two apart. The value is a copy.
std::optional<std::string> optionOf(const CommandInput& input, const std::string& name) {
  const auto found = input.options.find(name);
  if (found == input.options.end()) return std::nullopt;
  return found->second;
}

std::string currentWorkingDirectory() {
  std::vector<char> buffer(4096);
  while (true) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // ERANGE means that the buffer was too small, so it doubles from 4096 bytes up to 1 MiB, eight
    // doublings at most. Any other error ends the loop at once, since a larger buffer would not
    // help.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace orvanel::knowledge
