// LegacyMetadataStore: the records imported from older stores (session metadata, session
// order, projects, work records, work diffs): batches inserted once per record hash, rows
// read back for the command line, and every row projected into a memory entry that sync
// carries to another machine. Borrows the connection, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/legacy_metadata_batch.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class LegacyMetadataStore final {
 public:
  explicit LegacyMetadataStore(SQLiteDatabase& database) : database_(database) {}

  // Imported legacy work records: those of project `path`, or
  // of every project without one; newest update first, then by record hash; at most
  // `limit` (used as given). Each as {"id", "project", "title", "body", "status",
  // "created_at", "updated_at", "record_hash"} and "annotations", the payload, when the
  // payload is a JSON object or array. Errors: the query's database error.
  KnowledgeResult<std::vector<Json>> importedWork(const std::optional<std::string>& path,
                                                  std::int64_t limit);

  // Inserts every record of the batch's five lists that the store does not hold yet (by
  // record hash; a later record of the same hash in the batch is counted as existing), and
  // one legacy_metadata_imports row per source whose digest is new, stamped with the
  // current time. Opens no transaction: the caller holds a write transaction and rolls it
  // back on failure. Errors: the first failing statement's database error.
  KnowledgeResult<LegacyMetadataCommitResult> applyLegacyMetadata(const LegacyMetadataBatch& batch);

  // applyLegacyMetadata inside durableTransaction: all of the batch or nothing.
  KnowledgeResult<LegacyMetadataCommitResult> importLegacyMetadata(const LegacyMetadataBatch& batch);

  // Session-metadata rows of sessions whose id equals `id` or matches it as a LIKE prefix
  // ("%" and "_" keep their pattern meaning), oldest first; without an id all rows, newest
  // first. Each as {"provider", "session_id", "kind", "recorded_at", "record_hash"}, then
  // "parent_provider", "parent_session_id", "title", "value" when not empty, and
  // "annotations" (the payload) when it parses. At most `limit` rows.
  KnowledgeResult<std::vector<Json>> importedSessionMetadata(const std::optional<std::string>& id,
                                                             std::int64_t limit);
  // Session-order rows, filtered and ordered as importedSessionMetadata: {"session_id",
  // "kind", "recorded_at", "record_hash"} and "record" (the payload) when it parses.
  KnowledgeResult<std::vector<Json>> importedSessionOrder(const std::optional<std::string>& id,
                                                          std::int64_t limit);
  // Project rows of folder `path` (all without one), newest first: {"project_id", "name",
  // "path", "status", "recorded_at", "record_hash"} and "annotations".
  KnowledgeResult<std::vector<Json>> importedProjects(const std::optional<std::string>& path,
                                                      std::int64_t limit);
  // Work diffs matching every given filter (repository; absolute or relative path;
  // session; `queryText` inside the content or relative path as a LIKE pattern), newest
  // first: {"id", "repository", "absolute_path", "relative_path", "session_id", "content",
  // "recorded_at", "record_hash"} and "annotations".
  KnowledgeResult<std::vector<Json>> importedWorkDiffs(const std::optional<std::string>& repository,
                                                       const std::optional<std::string>& path,
                                                       const std::optional<std::string>& session,
                                                       const std::optional<std::string>& queryText,
                                                       std::int64_t limit);
  // Every imported row as a memory entry {"id": "legacy-metadata-" + hash, "kind":
  // "research", "project", "title", "body" (the legacy-metadata record as canonical JSON),
  // "status": "accepted", "created_at", "updated_at"}, by kind (session metadata, session
  // order, projects, work, work diffs), then by record hash. Errors: legacy_metadata_corrupt
  // "imported legacy metadata payload is invalid" for a payload that is not a JSON object or
  // array; legacy_metadata_too_many_records "legacy metadata sync projection exceeds its
  // limit" past 100000 entries; the queries' database errors.
  KnowledgeResult<std::vector<Json>> legacyMetadataMemoryProjection();

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
