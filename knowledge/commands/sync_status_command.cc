// The "sync status" command: the replication state of the store under the file-only
// transport.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/sync_state_store.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> syncStatusCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  KnowledgeResult<Json> state = SyncStateStore(runtime.database()).syncStatus();
  if (!state) return state.error();
  return KnowledgeRuntime::basePayload(Json{{"operation", "sync.status"},
                                            {"transport", "file_only"},
                                            {"network_enabled", false},
                                            {"automatic_sync", false},
                                            {"state", std::move(state).value()}});
}

}  // namespace orvanel::knowledge
