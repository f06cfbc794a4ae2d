// The external records a chunked carrier brings: written chunk by chunk into a private
// staging folder inside the blob store, each checked against its length and digest, so
// that the durable import can publish them once the store has committed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/sync/sync_blob_import_plan.h"

namespace orvanel::knowledge::SyncCarrier {

// The content of the carrier part with that index, refused unless it is an external
// record chunk.
using ChunkReader = std::function<KnowledgeResult<Json>(std::int64_t index)>;

// Stages every record the descriptors list ({"sha256", "length", "part_indexes"}) from its
// chunks ({"sha256", "offset", "data_base64"}) into ".sync-import-blobs.UUID.staged" of
// "source-records" in the store folder. A record the blob store already holds with the
// same bytes is not staged again; localPaths maps every digest to its final path. No
// descriptors: an empty plan, and nothing touched. On failure the staged files and the
// staging folder are removed. Errors: invalid_sync_carrier "An external record is
// invalid" / "An external record chunk is invalid", sync_blob_digest_mismatch,
// sync_blob_collision "A local sync blob conflicts", sync_blob_write_failed, and the
// reader's and the writer's errors.
KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> stageExternalRecords(
    const Json& descriptors, const ChunkReader& reader, const std::string& storeDirectory,
    const SyncBlobImportPlan::DirectorySync& syncBlobDirectory = {});

}  // namespace orvanel::knowledge::SyncCarrier
