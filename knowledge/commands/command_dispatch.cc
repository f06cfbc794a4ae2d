// Running a request's row on an open store, between its refresh and the store files'
// re-securing.
#include "knowledge/commands/command_dispatch.h"

#include "knowledge/commands/knowledge_usage.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/runtime/source_watch.h"

namespace orvanel::knowledge {
namespace {

// The refresh a command's row asks for, then `answer`; the store files are secured
// afterwards.
template <typename Answer>
auto refreshedThen(KnowledgeRuntime& runtime, const KnowledgeRequest& request, SourceWatch* watch,
                   Answer&& answer) -> decltype(answer()) {
  auto run = [&]() -> decltype(answer()) {
    if (request.kind == KnowledgeRequest::Kind::kRefused) return request.refusal;
    if (request.command != nullptr && request.command->refreshesIndex) {
      IncrementalIndexer indexer(runtime);
      KnowledgeStatus indexed = watch ? indexer.ensureIndexed(*watch) : indexer.ensureIndexed();
      if (!indexed) return indexed.error();
    }
    return answer();
  };
  auto result = run();
  // Ignoring the answer on purpose: a file that cannot be secured after the command must
  // not turn its outcome into something else; the next run's start-up refuses it.
  (void)runtime.secureStoreFiles();
  return result;
}

}  // namespace

KnowledgeResult<Json> runKnowledgeCommand(KnowledgeRuntime& runtime,
                                          const KnowledgeRequest& request, SourceWatch* watch) {
  return refreshedThen(runtime, request, watch, [&]() -> KnowledgeResult<Json> {
    if (request.command == nullptr) return helpDocument();
    return request.command->handler(runtime, request.input);
  });
}

KnowledgeResult<std::string> runKnowledgeCommandText(KnowledgeRuntime& runtime,
                                                     const KnowledgeRequest& request,
                                                     SourceWatch* watch) {
  return refreshedThen(runtime, request, watch, [&]() -> KnowledgeResult<std::string> {
    return request.command->textHandler(runtime, request.input);
  });
}

KnowledgeResult<Json> executeKnowledgeCommand(KnowledgeRuntime& runtime, const Words& words) {
  return runKnowledgeCommand(runtime, KnowledgeRequest::read(words));
}

}  // namespace orvanel::knowledge
