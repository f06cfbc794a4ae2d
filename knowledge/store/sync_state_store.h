// SyncStateStore: the replication state the knowledge store keeps for file-only sync (its
// device identity, its change-log high watermark, the peers imported from). Reads only;
// borrows the connection, which must outlive it.
#pragma once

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

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
