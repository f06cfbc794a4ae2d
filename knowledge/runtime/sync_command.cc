// The `sync` command family: file-only replication of the knowledge store. Only `status`
// exists so far; the other subcommands arrive with the sync services.
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> KnowledgeRuntime::sync(const Words& arguments) {
  if (arguments.empty()) {
    return KnowledgeError{"usage", "sync requires keygen, export, import, or status"};
  }
  const std::string& subcommand = arguments.front();
  if (subcommand == "status") {
    if (arguments.size() > 1) return KnowledgeError{"usage", "sync status takes no arguments"};
    KnowledgeResult<Json> state = database_.syncStatus();
    if (!state) return state.error();
    return basePayload(Json{{"operation", "sync.status"},
                            {"transport", "file_only"},
                            {"network_enabled", false},
                            {"automatic_sync", false},
                            {"state", std::move(state).value()}});
  }
  return KnowledgeError{"unknown_sync_command",
                        "Orvanel Sync does not provide '" + subcommand + "'"};
}

}  // namespace orvanel::knowledge
