// Applying a peer's single-file sync payload to this store: the peer's sessions become
// local copies under "sync:" keys, tied to the sending device by their origin rows, and
// the device's cursor moves to the payload's high watermark. Built here, on top of the
// store, because the records the sessions reference go through SourceRecordStore.
#pragma once

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// Checks the payload whole (contract, own device, revision window against the sending
// device's cursor, every revision from base + 1 to the high watermark exactly once), then
// applies its changes in revision order and advances the cursor. A payload the cursor
// already covers is a replay: nothing is looked at or written. Writes the payload's
// records into the blob store once, at the first upsert, and flushes that folder before
// returning, so the caller's commit cannot outlive the records it references. Must run
// inside the caller's write transaction, which rolls everything back on failure.
// Returns {"source_device_id", "previous_revision", "high_watermark", "imported",
// "deleted", "replay"}. Errors: invalid_sync_payload, self_sync_rejected,
// sync_base_mismatch, invalid_sync_change, invalid_sync_sequence, sync_digest_mismatch,
// invalid_sync_operation, the blob store's sync_blob_* and the database's errors.
KnowledgeResult<Json> applySyncPayload(SQLiteDatabase& database, const Json& payload);

// "sync:" and the SHA-256 of the device id, one 0x00 byte and the source key.
std::string importedSessionKey(const std::string& sourceDevice, const std::string& sourceKey);

}  // namespace orvanel::knowledge
