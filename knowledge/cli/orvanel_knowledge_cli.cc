// Runs a knowledge command and prints its one document.
#include "knowledge/cli/orvanel_knowledge_cli.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "base/json_writer.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/runtime/knowledge_configuration.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/runtime/knowledge_usage.h"

namespace orvanel::knowledge {
namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = ::write(fd, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) continue;
    // Giving up on purpose: there is no other stream left to report a closed one on.
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}

int printError(const KnowledgeError& error) {
  // An error document holds only texts and booleans, so the writer cannot refuse it; if it
  // ever did, nothing is written and the status still says failure.
  if (Result<std::string> text = writeJson(error.payload(), JsonStyle::kPretty)) {
    writeAll(STDERR_FILENO, text.value() + "\n");
  }
  return 2;
}

int printResult(const Json& document) {
  Result<std::string> text = writeJson(document, JsonStyle::kPretty);
  if (!text)
    return printError(
        {"knowledge_failed", "The result could not be written as JSON: " + text.error()});
  writeAll(STDOUT_FILENO, text.value() + "\n");
  return 0;
}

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
    return printResult(helpDocument());
  }
  try {
    KnowledgeResult<Json> result = runCommand(arguments, environment);
    if (!result) return printError(result.error());
    return printResult(result.value());
  } catch (const std::exception& failure) {
    // Only resource exhaustion and library faults reach here; they are still one document.
    return printError({"knowledge_failed", failure.what()});
  }
}

}  // namespace orvanel::knowledge
