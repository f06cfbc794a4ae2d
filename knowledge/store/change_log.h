// The store's change log: one row per session written or removed, which file-only sync
// replays on other devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// Records an 'upsert' (or, with `deletion`, a 'delete') of the session at `recordedAt`,
// inside the caller's write transaction. Errors: database_error.
KnowledgeStatus logChange(SQLiteDatabase& database, const std::string& key,
                          const std::string& sessionID, bool deletion,
                          const std::string& recordedAt);

// One change-log row as sync sends it.
struct LoggedChange {
  std::int64_t revision = 0;
  std::string sessionKey;
  // {"revision", "operation", "session_id", "source_key"}: the operation is "upsert" only
  // while the session is still stored (an upsert of a session since removed reads as
  // "delete"), and the source key is the digest of the session key.
  Json change;
};

// The rows after a revision, with the log's high watermark at the time of reading.
struct ChangeLogWindow {
  std::int64_t localHigh = 0;  // the highest revision in the log, 0 when it is empty
  std::vector<LoggedChange> changes;
};

// Reads the change log of one open store. The database must outlive it.
class ChangeLog {
 public:
  explicit ChangeLog(SQLiteDatabase& database) : database_(database) {}

  // The rows after revision `since`, at most `limit` of them, in revision order. Errors:
  // revision_ahead when `since` is above the log's high watermark, database_error.
  KnowledgeResult<ChangeLogWindow> since(std::int64_t since, std::int64_t limit);

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
