// The "sessions read" command (also "sessions show"): one whole stored session.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> sessionsReadCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  KnowledgeResult<Json> session = SessionQueries(runtime.database()).readSession(key.value());
  if (!session) return session;
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "sessions.read"}, {"session", std::move(session).value()}});
}

}  // namespace orvanel::knowledge
