// SyncStateStore: the replication state the knowledge store keeps for file-only sync (its
// device identity, its change-log high watermark, the peers imported from). Reads only;
// borrows the connection, which must outlive it.
#pragma once

#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class SyncStateStore final {
 public:
  explicit SyncStateStore(SQLiteDatabase& database) : database_(database) {}

  // {"device_id", "high_watermark", "peers": [{"peer_device_id", "last_revision",
  // "imported_at"}] in ascending peer id order}.
  KnowledgeResult<Json> syncStatus();

  // --- Commit markers of durable sync imports (sync_import_commits.cc) ---

  // Records the marker of an import, with the current time; an id already present gets
  // the later time. Runs inside the import's own transaction.
  KnowledgeStatus recordSyncImportCommit(const std::string& importID);
  // True when the marker of the import is in the committed store.
  KnowledgeResult<bool> hasSyncImportCommit(const std::string& importID);

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
