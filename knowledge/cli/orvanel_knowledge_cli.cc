// Runs a knowledge command and prints its one document.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <exception>
#include <optional>
#include <string_view>
#include <system_error>

#include "knowledge/cli/run_output.h"
#include "knowledge/commands/command_dispatch.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/kept_store.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> OrvanelKnowledgeCLI::outcome(const std::vector<std::string>& arguments,
                                                   const Environment& environment,
                                                   const ProgramFolders& folders,
                                                   const Clock& clock,
                                                   const ProgramPrivatePaths& privatePaths,
                                                   const WatchFor& watchFor) {
  KnowledgeResult<KnowledgeConfiguration> configuration =
      KnowledgeConfiguration::fromEnvironment(environment, folders);
  if (!configuration) return configuration.error();
  configuration.value().programPrivatePaths = privatePaths;
  // The words are checked before the store is opened: a refused command creates nothing.
  KnowledgeResult<AcceptedCommand> accepted = acceptKnowledgeCommand(arguments);
  if (!accepted) return accepted.error();
  if (accepted.value().command == nullptr) return helpDocument();
  const Lent lent = watchFor ? watchFor(configuration.value()) : Lent{};
  const std::string databaseURL = configuration.value().databaseURL;
  std::optional<SQLiteDatabase> kept =
      lent.store != nullptr ? lent.store->take(databaseURL, clock) : std::nullopt;
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      kept ? KnowledgeRuntime::resume(std::move(configuration).value(), clock, std::move(*kept))
           : KnowledgeRuntime::create(std::move(configuration).value(), clock);
  if (!runtime) return runtime.error();
  runtime.value()->useOpenCodeLeafMemory(lent.openCodeLeaves);
  KnowledgeResult<Json> result =
      runKnowledgeCommand(*runtime.value(), accepted.value(), lent.watch);
  if (lent.store != nullptr) {
    lent.store->keep(databaseURL, std::move(*runtime.value()).releaseDatabase());
  }
  return result;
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
    return renderRunOutput(outcome(arguments, environment, folders, clock, privatePaths, watchFor));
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
