// Reading a command's words into its request: namespaces first, then the one-word
// commands; exact, case-sensitive words.
#include "knowledge/commands/knowledge_request.h"

#include <algorithm>

#include "knowledge/commands/command_table.h"

namespace orvanel::knowledge {
namespace {

bool asksForHelp(const std::string& word) {
  return word == "help" || word == "--help" || word == "-h";
}

// "--help" or "-h" right after a namespace or a command path asks for the usage: there it is
// never a query, an option's value or an operand.
bool helpOption(const std::string& word) { return word == "--help" || word == "-h"; }

bool spells(const KnowledgeCommand& command, const std::string& word) {
  return command.path.back() == word ||
         std::find(command.aliases.begin(), command.aliases.end(), word) != command.aliases.end();
}

// The provided row whose path is `first` alone, or `first` and `second`.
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
  return {codes::kUsage, std::string(space.word) + " requires " + listing};
}

// The row the words name and where its own words begin; a help request or a refusal is
// set on `request` instead.
struct FoundRow {
  const KnowledgeCommand* command = nullptr;
  std::size_t rest = 0;
  std::string spokenPath;
};

FoundRow findRow(KnowledgeRequest& request) {
  const Words& words = request.words;
  const std::string& first = words.front();
  const CommandNamespace* space = namespaceOf(first);
  if (space == nullptr) {
    const KnowledgeCommand* command = providedRow(first, nullptr);
    if (command == nullptr) {
      request.kind = KnowledgeRequest::Kind::kRefused;
      request.refusal = {codes::kUnknownCommand,
                         "Orvanel Knowledge does not provide '" + first + "'"};
    }
    return {command, 1, first};
  }
  if (words.size() == 1 || helpOption(words[1]) || (space->answersHelp && asksForHelp(words[1]))) {
    if (words.size() == 1 && !space->answersHelp) {
      request.kind = KnowledgeRequest::Kind::kRefused;
      request.refusal = subcommandRequired(*space);
    }
    return {};
  }
  const KnowledgeCommand* command = providedRow(first, &words[1]);
  if (command == nullptr) {
    request.kind = KnowledgeRequest::Kind::kRefused;
    request.refusal = {std::string(space->unknownCode),
                       std::string(space->unknownSubject) + " does not provide '" + words[1] + "'"};
  }
  return {command, 2, first + " " + words[1]};
}

}  // namespace

KnowledgeRequest KnowledgeRequest::read(Words words) {
  KnowledgeRequest request;
  request.words = std::move(words);
  if (request.words.empty() || asksForHelp(request.words.front())) return request;
  const FoundRow found = findRow(request);
  if (found.command == nullptr) return request;
  const Words rest(request.words.begin() + static_cast<std::ptrdiff_t>(found.rest),
                   request.words.end());
  if (!rest.empty() && helpOption(rest.front())) return request;
  KnowledgeResult<CommandInput> input = found.command->grammar(rest, found.spokenPath);
  if (!input) {
    request.kind = Kind::kRefused;
    request.refusal = input.error();
    return request;
  }
  request.kind = Kind::kCommand;
  request.command = found.command;
  request.input = std::move(input).value();
  return request;
}

std::string KnowledgeRequest::operation() const {
  std::string operation;
  if (command == nullptr) return operation;
  for (std::string_view word : command->path) {
    if (!operation.empty()) operation += '.';
    operation += word;
  }
  return operation;
}

bool KnowledgeRequest::refreshesBeforeReading() const {
  if (command == nullptr || !command->refreshesIndex) return false;
  // "--apply" (sessions reconcile) is the one option of a refreshing command that writes the
  // store beyond its refresh: a run that may be repeated after a lost answer must not.
  if (input.options.contains("--apply")) return false;
  return command->writtenPath == nullptr || command->writtenPath(input) == nullptr;
}

std::optional<KnowledgeRequest::CallerNamedWrite> KnowledgeRequest::callerNamedWrite() const {
  if (command == nullptr || command->writtenPath == nullptr) return std::nullopt;
  const std::string* path = command->writtenPath(input);
  if (path == nullptr) return std::nullopt;
  return CallerNamedWrite{operation(), *path};
}

}  // namespace orvanel::knowledge
