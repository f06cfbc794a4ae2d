// The store's change log: one row per session written or removed, which file-only sync
// replays on other devices.
#pragma once

#include <string>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// Records an 'upsert' (or, with `deletion`, a 'delete') of the session at `recordedAt`,
// inside the caller's write transaction. Errors: database_error.
KnowledgeStatus logChange(SQLiteDatabase& database, const std::string& key,
                          const std::string& sessionID, bool deletion,
                          const std::string& recordedAt);

}  // namespace orvanel::knowledge
