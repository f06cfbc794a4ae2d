// "knowledge_read": a knowledge command run in the service's process, refreshed through the
// service's file notifications.
#include "engine/knowledge/knowledge_read_operations.h"

#include <sys/eventfd.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "engine/core/caller_named_file.h"
#include "engine/core/operation_context.h"
#include "engine/protocol/result_envelope.h"
#include "knowledge/cli/watched_knowledge_reads.h"

namespace orvanel::engine {
namespace {

// Wider than the longest refresh the knowledge configuration allows (600 s) and its read.
constexpr int kKnowledgeReadDeadlineSeconds = 660;

// What a read may open at once (the store's database, its journal and shared memory, the
// folders on the way, the locks, the memory file), with room to spare; a read that finds
// fewer free may fail for want of them.
constexpr int kReadDescriptors = 12;

// Whether `count` more descriptors can be opened now; the probe's own are closed again.
bool descriptorsFree(int count) {
  std::vector<UniqueFd> probe;
  for (int i = 0; i < count; ++i) {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC));
    if (!fd.valid()) return false;
    probe.push_back(std::move(fd));
  }
  return true;
}

// Few descriptors are the service's trouble, not the store's: the client then runs the
// command itself (knowledgeReadAtService takes only an "ok" answer).
Json tooFewDescriptors() {
  return failure("descriptors_exhausted",
                 "the local service has too few file descriptors free for this read; run it "
                 "in the calling process");
}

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
  const knowledge::KnowledgeRequest knowledgeRequest =
      knowledge::KnowledgeRequest::read(std::move(arguments));
  if (!knowledge::WatchedKnowledgeReads::answers(knowledgeRequest)) {
    return failure("invalid_request", "knowledge_read answers only reading knowledge commands");
  }
  // Reads run one at a time anyway (WatchedKnowledgeReads::run); the probes are taken in
  // the same turn, so no other read holds descriptors between a probe and its run.
  static std::mutex turn;
  const std::lock_guard held(turn);
  if (!descriptorsFree(kReadDescriptors)) return tooFewDescriptors();
  // The read stands in for the calling command's own run: its folders are the ones that
  // command's start resolves from the environment it sent, not the service's.
  const ProgramFolders callerFolders = resolveProgramFolders(Program::kEngine, callerEnvironment);
  knowledge::RunOutput run =
      watchedReads().run(knowledgeRequest, callerEnvironment, callerFolders, context.clock,
                         [&callerEnvironment] { return enginePrivatePaths(callerEnvironment); });
  // A read that failed for want of a descriptor says so itself; one whose failure kept no
  // errno (a library's) is judged by a second probe. Either way its error is never the
  // answer: it is no verdict on the store.
  if (run.descriptorsExhausted) return tooFewDescriptors();
  if (run.status != 0 && !descriptorsFree(kReadDescriptors)) return tooFewDescriptors();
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
