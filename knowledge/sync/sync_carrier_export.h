// Carrier export: the store's changes after a revision, the whole memory stream and the
// external records the exported sessions reference, written as the sealed parts of a new
// carrier folder that appears at its destination in one exclusive rename.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/json.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/source_record_reference.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/sync/sync_carrier_files.h"

namespace orvanel::knowledge::SyncCarrier {

struct ExportResult {
  std::string path;  // the published carrier
  std::int64_t highWatermark = 0;
  std::int64_t changeCount = 0;
  std::int64_t partCount = 0;
  std::int64_t externalRecordCount = 0;
  std::int64_t memoryEntryCount = 0;  // memory entries and legacy records
  bool hasMore = false;               // the store held changes past highWatermark
};

struct ExportRequest {
  std::string destinationPath;
  std::string keyPath;
  std::int64_t since = 0;  // not negative
  std::int64_t limit = 100;  // at least 1
  std::int64_t maximumPartPlaintextBytes = kCarrierPartPlaintextBytes;
  std::int64_t deadlineMilliseconds = kCarrierDefaultDeadlineMilliseconds;
  const Clock* clock = nullptr;  // required: the deadline's; must outlive the export
};

// Writes the carrier. The change-log walk runs in one BEGIN IMMEDIATE transaction that only
// reads; its revisions are checkpointed to disk before the manifest is written. On any
// failure before publication the staging folder is removed and nothing is left at the
// destination. Errors: the folder's, the writer's, memory_sync_too_large,
// invalid_memory_sync, revision_ahead, source_record_collision, sync_carrier_too_large,
// source_record_changed, sync_timeout, database_error "database is locked" (the
// checkpoint could not finish), the envelope's, the reads', and publication's
// (bundle_write_failed, publication_commit_unknown).
KnowledgeResult<ExportResult> exportCarrier(SQLiteDatabase& database, const LocalMemoryStore& memory,
                                            const ExportRequest& request);

// The manifest's memory object of the records, written as "memory_chunk" parts.
KnowledgeResult<Json> writeMemory(const std::vector<Json>& entries, SyncCarrierPartWriter& writer);

// The manifest's snapshot object of one local session; the records its messages reference
// join `externalReferences`.
KnowledgeResult<Json> writeSnapshot(SQLiteDatabase& database, const std::string& key,
                                    const std::string& sourceKey, SyncCarrierPartWriter& writer,
                                    std::map<std::string, SourceRecordReference>& externalReferences);

// The manifest's external record objects, in digest order, each record streamed from its
// file and verified.
KnowledgeResult<Json> writeExternalRecords(
    const std::map<std::string, SourceRecordReference>& references, SyncCarrierPartWriter& writer);

}  // namespace orvanel::knowledge::SyncCarrier
