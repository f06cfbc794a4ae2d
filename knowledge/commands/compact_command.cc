// The "compact" command: clears the block JSON that older index formats left in the store.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/block_compaction.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> compactCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  KnowledgeResult<Json> result = BlockCompaction(runtime.database()).compactRedundantBlocks();
  if (!result) return result.error();
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "compact"}, {"result", std::move(result).value()}});
}

}  // namespace orvanel::knowledge
