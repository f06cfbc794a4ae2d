// "knowledge_read": a knowledge command run in the service's process, refreshed through the
// service's file notifications.
#include "engine/knowledge/knowledge_read_operations.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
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

// Another knowledge read is the service's own business too: the client then runs the
// command itself, as it does for any answer but "ok".
Json anotherReadRuns() {
  return failure("service_busy",
                 "another knowledge read is running at the local service; run this one in the "
                 "calling process");
}

// With ORVANEL_TEST_MODE=1 in the service's environment and
// ORVANEL_TEST_KNOWLEDGE_READ_HOLD_PATH naming a file, a read that has its turn makes
// "<that path>.reached" and then waits while the file exists (at most
// kTestHoldLimitSeconds): a test's read that is still running when another read comes.
constexpr int kTestHoldLimitSeconds = 60;

void holdForTest(const Environment& environment, const Clock& clock) {
  if (lookup(environment, "ORVANEL_TEST_MODE") != "1") return;
  const std::optional<std::string> path =
      lookup(environment, "ORVANEL_TEST_KNOWLEDGE_READ_HOLD_PATH");
  if (!path || path->empty()) return;
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return;
  // Ignoring the result on purpose: a test that finds no mark sees the read held anyway.
  UniqueFd reached(::open((*path + ".reached").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const MonotonicTime giveUpAt = clock.monotonicNow() + std::chrono::seconds(kTestHoldLimitSeconds);
  while (::stat(path->c_str(), &info) == 0 && clock.monotonicNow() < giveUpAt) {
    clock.sleepFor(std::chrono::milliseconds(10));
  }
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
  // Reads run one at a time (WatchedKnowledgeReads::run), and a read that finds another
  // running is declined at once rather than queued behind it, however long that one takes:
  // its caller runs the command in its own process. The probes are taken in the same
  // turn, so no other read holds descriptors between a probe and its run.
  static std::mutex turn;
  const std::unique_lock held(turn, std::try_to_lock);
  if (!held.owns_lock()) return anotherReadRuns();
  holdForTest(context.environment, context.clock);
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
                .readShare = ReadShare::kKnowledge,
                .serviceOnly = true,
                .deadline = knowledgeReadDeadline},
  };
  return kRows;
}

}  // namespace orvanel::engine
