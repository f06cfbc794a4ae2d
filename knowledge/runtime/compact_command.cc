// The "compact" command: clears the block JSON that older index formats left in the store.
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> KnowledgeRuntime::compact(const Words& arguments) {
  if (KnowledgeStatus checked = rejectUnexpectedOptions(arguments, {}); !checked) {
    return checked.error();
  }
  KnowledgeResult<Json> result = database_.compactRedundantBlocks();
  if (!result) return result.error();
  return basePayload(Json{{"operation", "compact"}, {"result", std::move(result).value()}});
}

}  // namespace orvanel::knowledge
