// The rows that make a peer's session a local copy: the session row, its lineage and the
// origin that ties it to the peer's device and key. The one writer of those rows for both
// ways a peer's sessions arrive (a single-file payload and a chunked carrier); their
// messages are written after, into the session the rows name.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// The counts the session row starts with; an import that learns them only while it writes
// the messages starts from zero and sets them after.
struct ImportedSessionCounts {
  std::int64_t messages = 0;
  std::int64_t blocks = 0;
};

// Inserts the session row `key` (provider, cwd, times and title from `session`, its id
// tagged with the first eight code points of the device), its lineage row (from the
// `lineage` object) and its origin row. Must run inside the caller's write transaction.
// Errors: the database's.
KnowledgeStatus insertImportedSessionRows(SQLiteDatabase& database, const std::string& key,
                                          const std::string& sourceDevice,
                                          const std::string& sourceKey, const Json& session,
                                          const Json& lineage, ImportedSessionCounts counts);

// Removes the local copy of a peer's session, found only through its origin row for that
// same device, with its full-text rows: 1 when a copy was removed, 0 when there was none.
// Errors: the database's.
KnowledgeResult<std::int64_t> deleteImportedSession(SQLiteDatabase& database,
                                                    const std::string& sourceDevice,
                                                    const std::string& sourceKey);

}  // namespace orvanel::knowledge
