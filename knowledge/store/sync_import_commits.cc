// The commit markers of durable sync imports: a row exists exactly when the import's
// database transaction committed.
#include "knowledge/store/sync_state_store.h"

namespace orvanel::knowledge {

KnowledgeStatus SyncStateStore::recordSyncImportCommit(const std::string& importID) {
  return database_.execute(
      "INSERT OR REPLACE INTO sync_import_commits(import_id,committed_at) VALUES(?,?)",
      {SQLiteValue::text(importID), SQLiteValue::text(database_.now())});
}

KnowledgeResult<bool> SyncStateStore::hasSyncImportCommit(const std::string& importID) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT 1 AS present FROM sync_import_commits WHERE import_id=?",
      {SQLiteValue::text(importID)});
  if (!rows) return rows.error();
  return !rows.value().empty();
}

}  // namespace orvanel::knowledge
