// Runs a knowledge command and prints its one document.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>

#include "knowledge/cli/run_output.h"
#include "knowledge/commands/command_dispatch.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/kept_store.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

namespace {

// What a run answers: the command's document, or the text a row with a text handler wrote
// when the caller asked for text to print.
using Answer = std::variant<Json, std::string>;

KnowledgeResult<Answer> answer(const std::vector<std::string>& arguments,
                               const Environment& environment, const ProgramFolders& folders,
                               const Clock& clock, const ProgramPrivatePaths& privatePaths,
                               const OrvanelKnowledgeCLI::WatchFor& watchFor, bool printing) {
  KnowledgeResult<KnowledgeConfiguration> configuration =
      KnowledgeConfiguration::fromEnvironment(environment, folders);
  if (!configuration) return configuration.error();
  configuration.value().programPrivatePaths = privatePaths;
  // The words are checked before the store is opened: a refused command creates nothing.
  KnowledgeResult<AcceptedCommand> accepted = acceptKnowledgeCommand(arguments);
  if (!accepted) return accepted.error();
  if (accepted.value().command == nullptr) return Answer(helpDocument());
  const OrvanelKnowledgeCLI::Lent lent =
      watchFor ? watchFor(configuration.value()) : OrvanelKnowledgeCLI::Lent{};
  const std::string databaseURL = configuration.value().databaseURL;
  std::optional<SQLiteDatabase> kept =
      lent.store != nullptr ? lent.store->take(databaseURL, clock) : std::nullopt;
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      kept ? KnowledgeRuntime::resume(std::move(configuration).value(), clock, std::move(*kept))
           : KnowledgeRuntime::create(std::move(configuration).value(), clock);
  if (!runtime) return runtime.error();
  runtime.value()->useOpenCodeLeafMemory(lent.openCodeLeaves);
  KnowledgeResult<Answer> result = KnowledgeError{"knowledge_failed", "The command gave no answer"};
  if (printing && accepted.value().command->textHandler != nullptr) {
    KnowledgeResult<std::string> text =
        runKnowledgeCommandText(*runtime.value(), accepted.value(), lent.watch);
    if (text) result = Answer(std::move(text).value());
    else result = text.error();
  } else {
    KnowledgeResult<Json> document = runKnowledgeCommand(*runtime.value(), accepted.value(), lent.watch);
    if (document) result = Answer(std::move(document).value());
    else result = document.error();
  }
  if (lent.store != nullptr) {
    lent.store->keep(databaseURL, std::move(*runtime.value()).releaseDatabase());
  }
  return result;
}

}  // namespace

KnowledgeResult<Json> OrvanelKnowledgeCLI::outcome(const std::vector<std::string>& arguments,
                                                   const Environment& environment,
                                                   const ProgramFolders& folders,
                                                   const Clock& clock,
                                                   const ProgramPrivatePaths& privatePaths,
                                                   const WatchFor& watchFor) {
  KnowledgeResult<Answer> answered =
      answer(arguments, environment, folders, clock, privatePaths, watchFor, false);
  if (!answered) return answered.error();
  return std::get<Json>(std::move(answered).value());
}

bool OrvanelKnowledgeCLI::refreshesBeforeReading(const std::vector<std::string>& arguments) {
  KnowledgeResult<AcceptedCommand> accepted = acceptKnowledgeCommand(arguments);
  if (!accepted) return false;
  const KnowledgeCommand* command = accepted.value().command;
  if (command == nullptr || !command->refreshesIndex) return false;
  // "--apply" (sessions reconcile) is the one option of a refreshing command that writes the
  // store beyond its refresh: a run that may be repeated after a lost answer must not.
  if (accepted.value().input.options.contains("--apply")) return false;
  return command->writtenPath == nullptr || command->writtenPath(accepted.value().input) == nullptr;
}

std::string_view OrvanelKnowledgeCLI::help() { return knowledgeUsageText(); }

std::optional<OrvanelKnowledgeCLI::CallerNamedWrite> OrvanelKnowledgeCLI::callerNamedWrite(
    const std::vector<std::string>& arguments) {
  KnowledgeResult<AcceptedCommand> accepted = acceptKnowledgeCommand(arguments);
  if (!accepted) return std::nullopt;
  const KnowledgeCommand* command = accepted.value().command;
  if (command == nullptr || command->writtenPath == nullptr) return std::nullopt;
  const std::string* path = command->writtenPath(accepted.value().input);
  if (path == nullptr) return std::nullopt;
  std::string operation;
  for (std::string_view word : command->path) {
    if (!operation.empty()) operation += '.';
    operation += word;
  }
  return CallerNamedWrite{std::move(operation), *path};
}

RunOutput OrvanelKnowledgeCLI::run(const std::vector<std::string>& arguments,
                                   const Environment& environment, const ProgramFolders& folders,
                                   const Clock& clock) {
  return run(arguments, environment, folders, clock, {});
}

RunOutput OrvanelKnowledgeCLI::run(const std::vector<std::string>& arguments,
                                   const Environment& environment, const ProgramFolders& folders,
                                   const Clock& clock, const ProgramPrivatePaths& privatePaths) {
  return run(arguments, environment, folders, clock, privatePaths, {});
}

RunOutput OrvanelKnowledgeCLI::run(const std::vector<std::string>& arguments,
                                   const Environment& environment, const ProgramFolders& folders,
                                   const Clock& clock, const ProgramPrivatePaths& privatePaths,
                                   const WatchFor& watchFor) {
  if (arguments.empty() || arguments.front() == "help" || arguments.front() == "--help" ||
      arguments.front() == "-h") {
    return renderRunOutput(helpDocument());
  }
  try {
    KnowledgeResult<Answer> answered =
        answer(arguments, environment, folders, clock, privatePaths, watchFor, true);
    if (!answered) return renderRunOutput(answered.error());
    if (std::string* text = std::get_if<std::string>(&answered.value())) {
      return RunOutput{std::move(*text), "", 0};
    }
    return renderRunOutput(std::get<Json>(std::move(answered).value()));
  } catch (const std::system_error& failure) {
    // A library call that throws its errno (std::filesystem among them) keeps it, so a
    // want of descriptors is known as such here too.
    const std::error_code& code = failure.code();
    return renderRunOutput(KnowledgeError{"knowledge_failed", failure.what(),
                                          code.category() == std::generic_category() ||
                                                  code.category() == std::system_category()
                                              ? code.value()
                                              : 0});
  } catch (const std::exception& failure) {
    // Only resource exhaustion and library faults reach here; they are still one document.
    return renderRunOutput(KnowledgeError{"knowledge_failed", failure.what()});
  }
}

}  // namespace orvanel::knowledge
