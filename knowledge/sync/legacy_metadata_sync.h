// LegacyMetadataSync: the legacy metadata rows a carrier brings, rebuilt from the memory
// entries that carry them ("legacy-metadata-" + record hash, the record as the body). A
// pure function: no file, no database, no state.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/legacy_metadata_batch.h"

namespace orvanel::knowledge::LegacyMetadataSync {

// The batch of every legacy record among the entries, rows in entry order, with one
// source per (source digest, source kind). Entries whose id does not begin with
// "legacy-metadata-" are skipped. A record without a valid "source_digest" takes the
// SHA-256 of "sync-source:" + sourceDevice. Errors: invalid_legacy_metadata_sync,
// legacy_metadata_too_large, legacy_metadata_digest_mismatch,
// legacy_metadata_record_too_large, legacy_metadata_too_many_records, knowledge_failed
// with the JSON reader's message for a body that does not parse.
KnowledgeResult<LegacyMetadataBatch> decode(const std::vector<Json>& entries,
                                            const std::string& sourceDevice);

}  // namespace orvanel::knowledge::LegacyMetadataSync
