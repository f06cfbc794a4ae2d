// The "status" command: what the store holds and whether it matches the sources, and the
// transcripts whose writer left their last line cut, which the store holds all else of.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/store_figures.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/knowledge_runtime.h"

namespace orvanel::knowledge {

// Takes four readings in turn: the session totals, the indexed_at mark, the freshness of the
// sources and the sessions per provider. The first one to fail ends the command with its error, so
// a report is never partly filled. Only then are the configured source roots looked up on disk and
// everything joined into one payload.
KnowledgeResult<Json> statusCommand(KnowledgeRuntime& runtime, const CommandInput&) {
  SQLiteDatabase& database = runtime.database();
  const KnowledgeConfiguration& configuration = runtime.configuration();
  KnowledgeResult<SessionTotals> totals = sessionTotals(database);
  if (!totals) return totals.error();
  KnowledgeResult<std::optional<std::string>> indexedAt = database.metadata("indexed_at");
  if (!indexedAt) return indexedAt.error();
  KnowledgeResult<IndexFreshness> freshness =
      IncrementalIndexer(runtime).indexFreshness(runtime.indexDeadline());
  if (!freshness) return freshness.error();
  KnowledgeResult<Json> providerCounts = providerSessionCounts(database);
  if (!providerCounts) return providerCounts.error();
  // A root that is absent is no error: it stays in the list with "exists" false.
  Json roots = Json::array();
  for (const ProviderSource& source : configuration.sources) {
    roots.push_back(Json{{"provider", std::string(rawValue(source.provider))},
                         {"path", source.root},
                         {"exists", pathExists(source.root)}});
  }
  // "fresh" needs both counts at zero: 0 stale and 2 removed give false. Files with a cut last
  // line don't count against it, so 0 stale, 0 removed and 3 partial still give true. A store
  // without an indexed_at mark reports an empty string.
  return KnowledgeRuntime::basePayload(
      Json{{"operation", "status"},
           {"database", configuration.databaseURL},
           {"database_exists", pathExists(configuration.databaseURL)},
           {"sessions", totals.value().sessions},
           {"messages", totals.value().messages},
           {"blocks", totals.value().blocks},
           {"indexed_at", indexedAt.value().value_or("")},
           {"fresh", freshness.value().stale == 0 && freshness.value().removed == 0},
           {"stale_files", freshness.value().stale},
           {"removed_source_files", freshness.value().removed},
           {"partial_files", freshness.value().cutLastLineFiles},
           {"index_deadline_ms", configuration.indexDeadlineMilliseconds},
           {"providers", std::move(providerCounts).value()},
           {"source_roots", std::move(roots)}});
}

}  // namespace orvanel::knowledge
