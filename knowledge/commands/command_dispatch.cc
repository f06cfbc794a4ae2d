// Finding a command's row: namespaces first, then the one-word commands; exact,
// case-sensitive words.
#include "knowledge/commands/command_dispatch.h"

#include <algorithm>

#include "knowledge/commands/command_table.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/runtime/source_watch.h"

namespace orvanel::knowledge {
namespace {

bool asksForHelp(const std::string& word) {
  return word == "help" || word == "--help" || word == "-h";
}

bool spells(const KnowledgeCommand& command, const std::string& word) {
  return command.path.back() == word ||
         std::find(command.aliases.begin(), command.aliases.end(), word) != command.aliases.end();
}

// The provided row whose path is `words` (one word, or a namespace and one word).
const KnowledgeCommand* providedRow(std::string_view first, const std::string* second) {
  for (const KnowledgeCommand& command : knowledgeCommands()) {
    if (command.handler == nullptr || command.path.size() != (second ? 2u : 1u)) continue;
    if (second ? command.path.front() == first && spells(command, *second)
               : spells(command, std::string(first))) {
      return &command;
    }
  }
  return nullptr;
}

const CommandNamespace* namespaceOf(const std::string& word) {
  for (const CommandNamespace& space : knowledgeNamespaces()) {
    if (space.word == word) return &space;
  }
  return nullptr;
}

// "sync requires keygen, export, import, or status": every subcommand the usage names.
KnowledgeError subcommandRequired(const CommandNamespace& space) {
  std::vector<std::string_view> words;
  for (const KnowledgeCommand& command : knowledgeCommands()) {
    if (command.path.size() == 2 && command.path.front() == space.word) {
      words.push_back(command.path.back());
    }
  }
  std::string listing;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) listing += i + 1 == words.size() ? ", or " : ", ";
    listing += words[i];
  }
  return {"usage", std::string(space.word) + " requires " + listing};
}

}  // namespace

KnowledgeResult<AcceptedCommand> acceptKnowledgeCommand(const Words& words) {
  if (words.empty() || asksForHelp(words.front())) return AcceptedCommand{};
  const std::string& first = words.front();
  const KnowledgeCommand* command = nullptr;
  std::string spokenPath = first;
  Words::const_iterator rest = words.begin() + 1;
  if (const CommandNamespace* space = namespaceOf(first)) {
    if (rest == words.end()) {
      if (space->answersHelp) return AcceptedCommand{};
      return subcommandRequired(*space);
    }
    const std::string& word = *rest++;
    if (space->answersHelp && asksForHelp(word)) return AcceptedCommand{};
    command = providedRow(first, &word);
    if (command == nullptr) {
      return KnowledgeError{
          std::string(space->unknownCode),
          std::string(space->unknownSubject) + " does not provide '" + word + "'"};
    }
    spokenPath += " " + word;
  } else {
    command = providedRow(first, nullptr);
    if (command == nullptr) {
      return KnowledgeError{"unknown_command",
                            "Orvanel Knowledge does not provide '" + first + "'"};
    }
  }
  KnowledgeResult<CommandInput> input = command->grammar(Words(rest, words.end()), spokenPath);
  if (!input) return input.error();
  return AcceptedCommand{command, std::move(input).value()};
}

namespace {

// The refresh a row asks for, then `answer`; the store files are secured afterwards.
template <typename Answer>
auto refreshedThen(KnowledgeRuntime& runtime, const AcceptedCommand& accepted, SourceWatch* watch,
                   Answer&& answer) -> decltype(answer()) {
  auto run = [&]() -> decltype(answer()) {
    if (accepted.command != nullptr && accepted.command->refreshesIndex) {
      IncrementalIndexer indexer(runtime);
      KnowledgeStatus indexed = watch ? indexer.ensureIndexed(*watch) : indexer.ensureIndexed();
      if (!indexed) return indexed.error();
    }
    return answer();
  };
  auto result = run();
  // Ignoring the answer on purpose: a file that cannot be secured after the command must
  // not turn its outcome into something else; the next run's start-up refuses it.
  (void)runtime.secureStoreFiles();
  return result;
}

}  // namespace

KnowledgeResult<Json> runKnowledgeCommand(KnowledgeRuntime& runtime,
                                          const AcceptedCommand& accepted, SourceWatch* watch) {
  return refreshedThen(runtime, accepted, watch, [&]() -> KnowledgeResult<Json> {
    if (accepted.command == nullptr) return helpDocument();
    return accepted.command->handler(runtime, accepted.input);
  });
}

KnowledgeResult<std::string> runKnowledgeCommandText(KnowledgeRuntime& runtime,
                                                     const AcceptedCommand& accepted,
                                                     SourceWatch* watch) {
  return refreshedThen(runtime, accepted, watch, [&]() -> KnowledgeResult<std::string> {
    return accepted.command->textHandler(runtime, accepted.input);
  });
}

KnowledgeResult<Json> executeKnowledgeCommand(KnowledgeRuntime& runtime, const Words& words) {
  KnowledgeResult<AcceptedCommand> accepted = acceptKnowledgeCommand(words);
  if (!accepted) {
    (void)runtime.secureStoreFiles();
    return accepted.error();
  }
  return runKnowledgeCommand(runtime, accepted.value());
}

}  // namespace orvanel::knowledge
