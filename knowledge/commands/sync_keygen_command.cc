// The "sync keygen" command: a new owner-only key file that two machines share to seal
// and open their sync files.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/sync/sync_crypto.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> syncKeygenCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  if (KnowledgeStatus allowed = runtime.refuseOwnPath(input.positional.front(), "sync key");
      !allowed) {
    return allowed.error();
  }
  KnowledgeResult<Json> key = SyncCrypto::createKey(input.positional.front());
  if (!key) return key.error();
  return KnowledgeRuntime::basePayload(Json{{"operation", "sync.keygen"},
                                            {"key", std::move(key).value()},
                                            {"transport", "file_only"},
                                            {"network_enabled", false}});
}

}  // namespace orvanel::knowledge
