// "knowledge_read": a knowledge command run in the service's process, refreshed through the
// service's file notifications.
#include "engine/knowledge/knowledge_read_operations.h"

#include <array>
#include <string>
#include <vector>

#include "engine/core/caller_named_file.h"
#include "engine/core/operation_context.h"
#include "engine/protocol/result_envelope.h"
#include "knowledge/cli/watched_knowledge_reads.h"

namespace orvanel::engine {
namespace {

// Wider than the longest refresh the knowledge configuration allows (600 s) and its read.
constexpr int kKnowledgeReadDeadlineSeconds = 660;

// Lives as long as the process, as the service does: its watches are what make a refresh
// cheap.
knowledge::WatchedKnowledgeReads& watchedReads() {
  static knowledge::WatchedKnowledgeReads reads;
  return reads;
}

Json knowledgeRead(OperationContext& context, const Json& request) {
  const Json* words = request.contains("words") ? &request["words"] : nullptr;
  const Json* environment = request.contains("environment") ? &request["environment"] : nullptr;
  if (words == nullptr || !words->is_array() || environment == nullptr ||
      !environment->is_object()) {
    return failure("invalid_request", "knowledge_read requires words and environment");
  }
  std::vector<std::string> arguments;
  for (const Json& word : *words) {
    if (!word.is_string()) return failure("invalid_request", "knowledge_read words must be texts");
    arguments.push_back(word.get<std::string>());
  }
  Environment callerEnvironment;
  for (const auto& [name, value] : environment->items()) {
    if (!value.is_string()) {
      return failure("invalid_request", "knowledge_read environment values must be texts");
    }
    callerEnvironment[name] = value.get<std::string>();
  }
  if (!knowledge::WatchedKnowledgeReads::answers(arguments)) {
    return failure("invalid_request", "knowledge_read answers only reading knowledge commands");
  }
  knowledge::RunOutput run =
      watchedReads().run(arguments, callerEnvironment, context.clock,
                         [&callerEnvironment] { return enginePrivatePaths(callerEnvironment); });
  if (run.standardOutput.size() + run.standardError.size() > kMaximumKnowledgeOutputBytes) {
    return failure("knowledge_output_too_large",
                   "the knowledge output exceeds the limit of the local service's reply");
  }
  // Moved, not copied: the output may be as large as the reply limit allows.
  return ok(Json{{"operation", "knowledge_read"},
                 {"standard_output", std::move(run.standardOutput)},
                 {"standard_error", std::move(run.standardError)},
                 {"status", run.status}});
}

int knowledgeReadDeadline(const Json& /*request*/) { return kKnowledgeReadDeadlineSeconds; }

}  // namespace

std::span<const Operation> knowledgeReadOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "knowledge_read",
                .handler = knowledgeRead,
                .standalone = true,
                .serviceOnly = true,
                .deadline = knowledgeReadDeadline},
  };
  return kRows;
}

}  // namespace orvanel::engine
