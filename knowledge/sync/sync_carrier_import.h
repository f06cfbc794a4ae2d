// Carrier import: preparing a carrier (open, decrypt, validate, preflight against this
// store, stage its external records) and applying it to the knowledge store inside the
// durable import's transaction, one snapshot installation per upserted session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/legacy_metadata_batch.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/sync/sync_blob_import_plan.h"
#include "knowledge/sync/sync_carrier_files.h"

namespace orvanel::knowledge::SyncCarrier {

// Everything the commit of a carrier import needs. Owns the deadline, the part reader
// (and through it the open carrier folder) and the staged blob plan; dropping it before
// the plan is finalized rolls the staging back.
struct PreparedSyncCarrierImport {
  std::vector<Json> memoryEntries;  // in stream order, legacy records included
  LegacyMetadataBatch legacyMetadata;
  std::string sourceDevice;
  std::string importID;  // "v2-" + SHA-256 of the sealed manifest file
  Json manifest;
  std::unique_ptr<SyncCarrierDeadline> deadline;
  std::unique_ptr<SyncCarrierPartReader> reader;
  std::unique_ptr<SyncBlobImportPlan> blobPlan;
  std::map<std::string, std::string> localSourcePaths;
};

struct PrepareRequest {
  std::string carrierPath;
  std::string keyPath;
  SyncBlobImportPlan::DirectorySync syncBlobDirectory;  // empty: fsync
  // The deadline's base; once the manifest is read, the carrier's size adds its grant
  // (SyncCarrierDeadline::allowForCarrier), and the whole import up to its commit runs
  // under the sum.
  std::int64_t deadlineMilliseconds = kCarrierDefaultDeadlineMilliseconds;
  const Clock* clock = nullptr;  // required: the deadline's; must outlive the import
};

// Opens, authenticates and validates the whole carrier, rebuilds its legacy rows, checks
// it against this store's device and cursor, checks the free space and stages its
// external records. Changes nothing in the store, the memory log or the blob store but the
// staging folder. Errors: the folder's, sync_bundle_too_large for a manifest over 96 MiB,
// the envelope's, invalid_sync_carrier "The sync carrier manifest is invalid",
// validation's, the legacy decoder's, preflight's, the disk check's, staging's and
// sync_timeout.
KnowledgeResult<PreparedSyncCarrierImport> prepareImport(SQLiteDatabase& database,
                                                         const PrepareRequest& request);

// Reads only. invalid_sync_carrier "The sync carrier contract is invalid",
// self_sync_rejected "A device cannot import its own sync carrier", sync_base_mismatch
// "Sync carrier starts at revision B, but this peer is at revision C".
KnowledgeStatus preflightSyncCarrier(SQLiteDatabase& database, const Json& manifest);

// Applies the carrier inside the caller's write transaction: the legacy rows, the changes
// in revision order (a snapshot installed for an upsert, the peer's copy removed for a
// delete), then the cursor. Writes no change_log row. Returns {"source_device_id",
// "previous_revision", "high_watermark", "imported", "deleted", "replay",
// "history_semantics", "structured_metadata_imported"}. Errors: invalid_sync_carrier,
// self_sync_rejected, sync_base_mismatch, invalid_sync_sequence, invalid_sync_change,
// invalid_sync_operation, the installation's, the reader's and the store's errors.
KnowledgeResult<Json> applySyncCarrier(SQLiteDatabase& database, const Json& manifest,
                                       const SyncCarrierPartReader& reader,
                                       const std::map<std::string, std::string>& localSourcePaths,
                                       const LegacyMetadataBatch& legacyMetadata);

}  // namespace orvanel::knowledge::SyncCarrier
