// The "sessions lineage" command: where a session came from and what was made of it.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> sessionsLineageCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  KnowledgeResult<Json> lineage = SessionQueries(runtime.database()).lineage(key.value());
  if (!lineage) return lineage;
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sessions.lineage"}, {"lineage", std::move(lineage).value()}});
}

}  // namespace orvanel::knowledge
