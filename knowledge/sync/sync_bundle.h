// The single-file sync payload: a window of the store's change log with the session
// documents it names, their raw records, and this store's device identity. Built here, on
// top of the store, because the records come from SourceRecordStore.
#pragma once

#include <cstdint>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

inline constexpr std::string_view kSyncPayloadSchema = "orvanel.sync.payload.v1";

struct SyncBundleResult {
  Json payload;                // the payload document, without "memory_entries"
  std::int64_t highWatermark = 0;
  std::int64_t changeCount = 0;
  std::int64_t externalRecordCount = 0;
  bool hasMore = false;  // later revisions than highWatermark existed when the export began
};

// The payload of the change-log rows after `since`, at most `limit` of them, in revision
// order: {"schema", "source_device_id", "base_revision", "high_watermark", "created_at",
// "changes", "external_records"}. An upsert carries the session and lineage documents and
// "content_digest"; every message of the session is in its portable form (no "path", offset
// 0), so no path of this machine leaves it, and the digest covers that form. An upsert
// whose session is gone is written as a delete. Reads only. Errors: revision_ahead,
// source_record_collision, source_records_too_large and the errors of the reads.
KnowledgeResult<SyncBundleResult> syncBundle(SQLiteDatabase& database, std::int64_t since,
                                             std::int64_t limit);

}  // namespace orvanel::knowledge
