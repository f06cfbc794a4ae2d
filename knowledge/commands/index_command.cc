// The "index" command: brings the store up to date with every configured source.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> indexCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  return IncrementalIndexer(runtime).index();
}

}  // namespace orvanel::knowledge
