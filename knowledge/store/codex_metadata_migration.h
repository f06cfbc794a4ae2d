// CodexMetadataMigration: moves an indexed Codex session to the key its transcript's
// metadata declares, without reading the transcript again. Borrows the connection, which
// must outlive it.
#pragma once

#include <string>

#include "knowledge/model/codex_session_metadata.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class CodexMetadataMigration final {
 public:
  explicit CodexMetadataMigration(SQLiteDatabase& database) : database_(database) {}

  // Moves the indexed session of the Codex transcript at `path` from `oldKey` to the key
  // its metadata implies ("codex:" + id + ":" + path) and returns that key; returns
  // `oldKey` without writing anything when the two are equal. In one write transaction
  // the session keeps its messages, blocks, full-text rows, origin row, counts, title and
  // times; it takes the metadata's id, working directory (when not empty) and lineage; the
  // file row names the new key; the change log gains a 'delete' of the old key and an
  // 'upsert' of the new one. indexed_at is not written. Errors: session_not_found
  // "Metadata migration target is missing" when `oldKey` has no session; database_error,
  // among others when the new key is already indexed. A failure changes nothing.
  KnowledgeResult<std::string> migrateCodexMetadata(const std::string& path,
                                                    const std::string& oldKey,
                                                    const CodexSessionMetadata& metadata);

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
