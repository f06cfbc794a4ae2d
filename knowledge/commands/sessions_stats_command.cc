// The "sessions stats" command: the size of the index, in all and per provider.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/store_figures.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

// Reports the index-wide totals of sessions, messages and blocks together with the session counts
// per provider. The totals are read first, and an error there means the provider query is not run.
// Either error is returned instead of a partial answer. The command input is not used.
KnowledgeResult<Json> sessionsStatsCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  SQLiteDatabase& database = runtime.database();
  KnowledgeResult<SessionTotals> totals = sessionTotals(database);
  if (!totals) return totals.error();
  KnowledgeResult<Json> providerCounts = providerSessionCounts(database);
  if (!providerCounts) return providerCounts.error();
  return KnowledgeRuntime::basePayload(Json{{"operation", "sessions.stats"},
                                            {"sessions", totals.value().sessions},
                                            {"messages", totals.value().messages},
                                            {"blocks", totals.value().blocks},
                                            {"providers", std::move(providerCounts).value()}});
}

}  // namespace orvanel::knowledge
