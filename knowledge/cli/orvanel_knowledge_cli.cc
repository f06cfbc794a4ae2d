// Runs a knowledge command and prints its one document.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <exception>

#include "knowledge/cli/run_output.h"
#include "knowledge/commands/command_dispatch.h"
#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> OrvanelKnowledgeCLI::outcome(const std::vector<std::string>& arguments,
                                                   const Environment& environment) {
  KnowledgeResult<KnowledgeConfiguration> configuration =
      KnowledgeConfiguration::fromEnvironment(environment);
  if (!configuration) return configuration.error();
  // The words are checked before the store is opened: a refused command creates nothing.
  KnowledgeResult<AcceptedCommand> accepted = acceptKnowledgeCommand(arguments);
  if (!accepted) return accepted.error();
  if (accepted.value().command == nullptr) return helpDocument();
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      KnowledgeRuntime::create(std::move(configuration).value());
  if (!runtime) return runtime.error();
  return runKnowledgeCommand(*runtime.value(), accepted.value());
}

std::string_view OrvanelKnowledgeCLI::help() { return knowledgeUsageText(); }

RunOutput OrvanelKnowledgeCLI::run(const std::vector<std::string>& arguments,
                                   const Environment& environment) {
  if (arguments.empty() || arguments.front() == "help" || arguments.front() == "--help" ||
      arguments.front() == "-h") {
    return renderRunOutput(helpDocument());
  }
  try {
    return renderRunOutput(outcome(arguments, environment));
  } catch (const std::exception& failure) {
    // Only resource exhaustion and library faults reach here; they are still one document.
    return renderRunOutput(KnowledgeError{"knowledge_failed", failure.what()});
  }
}

}  // namespace orvanel::knowledge
