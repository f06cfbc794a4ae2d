// The external records a chunked carrier brings: written chunk by chunk into a private
// staging folder inside the blob store, each checked against its length and digest, so
// that the durable import can publish them once the store has committed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "base/unique_fd.h"
#include "knowledge/store/private_streaming_writer.h"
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

// The staging of stageExternalRecords, fed one record and one decoded chunk at a time, in
// descriptor order, by whoever reads the chunks: carrier validation already reads and
// checks every chunk, and hands each one over as it goes, so the records are decrypted
// once. The staging folder is made at the first record. The first failure removes what
// was staged and is kept; every later call then does nothing and `finish` answers it, so
// a caller may keep reading and report its own errors first. Released unfinished, the
// stager removes what it staged (and the "source-records" folder, when it made it and it
// is empty again).
class ExternalRecordStager final {
 public:
  ExternalRecordStager(std::string storeDirectory,
                       SyncBlobImportPlan::DirectorySync syncBlobDirectory = {});
  ~ExternalRecordStager();
  ExternalRecordStager(const ExternalRecordStager&) = delete;
  ExternalRecordStager& operator=(const ExternalRecordStager&) = delete;

  // The next record: {"sha256", "length", "part_indexes"}; invalid_sync_carrier "An
  // external record is invalid" for any other shape.
  void beginRecord(const Json& descriptor);
  // The next bytes of the current record; invalid_sync_carrier "An external record chunk
  // is invalid" past its length.
  void writeChunk(std::string_view bytes);
  // The current record is whole: flushed, checked against its length and digest, and left
  // out again when the blob store holds the same bytes (sync_blob_collision for other
  // bytes).
  void endRecord();
  // Ends the staging with the caller's own failure, unless it failed already.
  void fail(KnowledgeError error);
  // Flushes the staging folder and hands the plan over; the first failure otherwise.
  KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> finish();

  bool failed() const { return failure_.has_value(); }

 private:
  bool prepare();
  void abandon(KnowledgeError error);

  std::string storeDirectory_;
  std::string blobFolder_;
  SyncBlobImportPlan::DirectorySync syncBlobDirectory_;
  std::optional<KnowledgeError> failure_;
  bool prepared_ = false;
  bool madeBlobFolder_ = false;
  bool finished_ = false;
  bool reported_ = false;
  UniqueFd store_;
  UniqueFd staging_;
  std::string leaf_;
  std::vector<std::string> written_;
  std::vector<SyncBlobImportItem> items_;
  std::map<std::string, std::string> localPaths_;
  // The record being staged.
  std::optional<PrivateStreamingWriter> writer_;
  std::string digest_;
  std::int64_t length_ = 0;
  std::int64_t offset_ = 0;
};

}  // namespace orvanel::knowledge::SyncCarrier
