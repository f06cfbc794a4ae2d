// Runs a knowledge command and prints its one document.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <unistd.h>

#include <exception>

#include "knowledge/cli/run_output.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/runtime/knowledge_usage.h"

namespace orvanel::knowledge {
namespace {

KnowledgeResult<Json> runCommand(const std::vector<std::string>& arguments,
                                 const Environment& environment) {
  KnowledgeResult<KnowledgeConfiguration> configuration =
      KnowledgeConfiguration::fromEnvironment(environment);
  if (!configuration) return configuration.error();
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      KnowledgeRuntime::create(std::move(configuration).value());
  if (!runtime) return runtime.error();
  return runtime.value()->execute(arguments);
}

}  // namespace

std::string_view OrvanelKnowledgeCLI::help() { return knowledgeUsageText(); }

int OrvanelKnowledgeCLI::run(const std::vector<std::string>& arguments,
                             const Environment& environment) {
  if (arguments.empty() || arguments.front() == "help" || arguments.front() == "--help" ||
      arguments.front() == "-h") {
    return writeRunOutput(helpDocument(), STDOUT_FILENO, STDERR_FILENO);
  }
  try {
    return writeRunOutput(runCommand(arguments, environment), STDOUT_FILENO, STDERR_FILENO);
  } catch (const std::exception& failure) {
    // Only resource exhaustion and library faults reach here; they are still one document.
    return writeRunOutput(KnowledgeError{"knowledge_failed", failure.what()}, STDOUT_FILENO,
                          STDERR_FILENO);
  }
}

}  // namespace orvanel::knowledge
