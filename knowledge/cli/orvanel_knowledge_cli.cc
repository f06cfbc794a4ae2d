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

// The runtime for the configuration, on the store connection `lent` keeps when it can
// still serve.
KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> startedRuntime(
    KnowledgeConfiguration configuration, const Clock& clock,
    const OrvanelKnowledgeCLI::Lent& lent) {
  std::optional<SQLiteDatabase> kept =
      lent.store != nullptr ? lent.store->take(configuration.databaseURL, clock) : std::nullopt;
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      kept ? KnowledgeRuntime::resume(std::move(configuration), clock, std::move(*kept))
           : KnowledgeRuntime::create(std::move(configuration), clock);
  if (runtime) runtime.value()->useOpenCodeLeafMemory(lent.openCodeLeaves);
  return runtime;
}

// The command's answer on a started runtime: the text its row writes when the caller asked
// for text to print, else its document.
KnowledgeResult<Answer> commandAnswer(KnowledgeRuntime& runtime, const KnowledgeRequest& request,
                                      SourceWatch* watch, bool printing) {
  if (printing && request.command != nullptr && request.command->textHandler != nullptr) {
    KnowledgeResult<std::string> text = runKnowledgeCommandText(runtime, request, watch);
    if (!text) return text.error();
    return Answer(std::move(text).value());
  }
  KnowledgeResult<Json> document = runKnowledgeCommand(runtime, request, watch);
  if (!document) return document.error();
  return Answer(std::move(document).value());
}

KnowledgeResult<Answer> answer(const KnowledgeRequest& request, const Environment& environment,
                               const ProgramFolders& folders, const Clock& clock,
                               const ProgramPrivatePaths& privatePaths,
                               const OrvanelKnowledgeCLI::WatchFor& watchFor, bool printing) {
  if (request.kind == KnowledgeRequest::Kind::kHelp) return Answer(helpDocument());
  KnowledgeResult<KnowledgeConfiguration> configuration =
      KnowledgeConfiguration::fromEnvironment(environment, folders);
  if (!configuration) return configuration.error();
  configuration.value().programPrivatePaths = privatePaths;
  // The words were checked before the store is opened: a refused command creates nothing.
  if (request.kind == KnowledgeRequest::Kind::kRefused) return request.refusal;
  const OrvanelKnowledgeCLI::Lent lent =
      watchFor ? watchFor(configuration.value()) : OrvanelKnowledgeCLI::Lent{};
  const std::string databaseURL = configuration.value().databaseURL;
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      startedRuntime(std::move(configuration).value(), clock, lent);
  if (!runtime) return runtime.error();
  KnowledgeResult<Answer> result = commandAnswer(*runtime.value(), request, lent.watch, printing);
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
  KnowledgeResult<Answer> answered = answer(KnowledgeRequest::read(arguments), environment,
                                            folders, clock, privatePaths, watchFor, false);
  if (!answered) return answered.error();
  return std::get<Json>(std::move(answered).value());
}

std::string_view OrvanelKnowledgeCLI::help() { return knowledgeUsageText(); }

RunOutput OrvanelKnowledgeCLI::run(const std::vector<std::string>& arguments,
                                   const Environment& environment, const ProgramFolders& folders,
                                   const Clock& clock) {
  return runRequest(KnowledgeRequest::read(arguments), environment, folders, clock);
}

RunOutput OrvanelKnowledgeCLI::runRequest(const KnowledgeRequest& request,
                                          const Environment& environment,
                                          const ProgramFolders& folders, const Clock& clock,
                                          const ProgramPrivatePaths& privatePaths,
                                          const WatchFor& watchFor) {
  try {
    KnowledgeResult<Answer> answered =
        answer(request, environment, folders, clock, privatePaths, watchFor, true);
    if (!answered) return renderRunOutput(answered.error());
    if (std::string* text = std::get_if<std::string>(&answered.value())) {
      return RunOutput{std::move(*text), "", 0};
    }
    return renderRunOutput(std::get<Json>(std::move(answered).value()));
  } catch (const std::system_error& failure) {
    // A library call that throws its errno (std::filesystem among them) keeps it, so a
    // want of descriptors is known as such here too.
    const std::error_code& code = failure.code();
    return renderRunOutput(KnowledgeError{
        codes::kKnowledgeFailed, failure.what(),
        code.category() == std::generic_category() || code.category() == std::system_category()
            ? code.value()
            : 0});
  } catch (const std::exception& failure) {
    // Only resource exhaustion and library faults reach here; they are still one document.
    return renderRunOutput(KnowledgeError{codes::kKnowledgeFailed, failure.what()});
  }
}

}  // namespace orvanel::knowledge
