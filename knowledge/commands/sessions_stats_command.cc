// The "sessions stats" command: the size of the index, in all and per provider.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/store_figures.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> sessionsStatsCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  SQLiteDatabase& database = runtime.database();
  KnowledgeResult<std::int64_t> sessions = database.integer("SELECT count(*) FROM sessions");
  if (!sessions) return sessions.error();
  KnowledgeResult<std::int64_t> messages =
      database.integer("SELECT COALESCE(SUM(message_count),0) FROM sessions");
  if (!messages) return messages.error();
  KnowledgeResult<std::int64_t> blocks =
      database.integer("SELECT COALESCE(SUM(block_count),0) FROM sessions");
  if (!blocks) return blocks.error();
  KnowledgeResult<Json> providerCounts = providerSessionCounts(database);
  if (!providerCounts) return providerCounts.error();
  return KnowledgeRuntime::basePayload(Json{{"operation", "sessions.stats"},
                                            {"sessions", sessions.value()},
                                            {"messages", messages.value()},
                                            {"blocks", blocks.value()},
                                            {"providers", std::move(providerCounts).value()}});
}

}  // namespace orvanel::knowledge
