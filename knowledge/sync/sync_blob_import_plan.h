// SyncBlobImportPlan: external records staged for one import in a private folder inside
// the blob store ("source-records/.sync-import-blobs.UUID.staged"), published under their
// digest names only once the import's database transaction committed, or discarded when
// it did not. Every step first looks at what is already on disk, so commit and rollback
// can be repeated after an interruption at any point; a record is only ever renamed
// exclusively, or unlinked when an identical copy is verified in the blob store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct SyncBlobImportItem {
  std::string digest;      // 64 lowercase hexadecimal digits: the record's SHA-256
  std::int64_t length = 0;  // 1 to 67108864
};

class SyncBlobImportPlan final {
 public:
  // Flushes a folder given its descriptor; 0 on success. Empty means fsync.
  using DirectorySync = std::function<int(int fd)>;

  static constexpr std::int64_t kMaximumRecordBytes = 67108864;
  static constexpr std::size_t kMaximumItems = 4096;

  SyncBlobImportPlan(std::string storeDirectory, std::optional<std::string> stagingLeaf,
                     std::vector<SyncBlobImportItem> items,
                     std::map<std::string, std::string> localPaths = {});
  // A plan released before it was finalized rolls back, ignoring the outcome.
  ~SyncBlobImportPlan();
  SyncBlobImportPlan(const SyncBlobImportPlan&) = delete;
  SyncBlobImportPlan& operator=(const SyncBlobImportPlan&) = delete;

  // Renames every staged item into the blob store (never over another file; an identical
  // record already there counts as published), flushes the store, removes the staging
  // folder and flushes again. Nothing to do once finalized or without a staging folder.
  // Errors: sync_blob_write_failed, sync_blob_collision "A staged sync blob conflicts",
  // sync_blob_commit_unknown (everything published, a final flush failed).
  KnowledgeStatus commit(const DirectorySync& syncDirectory = {});

  // Removes the listed staged files and the staging folder, then flushes the blob store;
  // published records are never touched. Errors: sync_blob_write_failed (the store folder),
  // sync_blob_rollback_failed.
  KnowledgeStatus rollback();

  // Null without a staging folder; else {"staging_leaf", "items": [{"sha256", "length"}]}.
  Json journalRecord() const;

  // Completes (committed) or discards the staged records a journal names. Nothing for no
  // record or null. sync_journal_corrupt "The sync blob journal is invalid" / "A sync blob
  // journal item is invalid" for a record of any other shape; then commit's or rollback's
  // errors.
  static KnowledgeStatus recover(const Json* record, const std::string& storeDirectory,
                                 bool committed);

  // Whether the name in the folder is an own regular file of exactly `length` bytes whose
  // SHA-256 is `digest`. Never fails; every problem is false.
  static bool verifyBlob(const std::string& name, int directory, std::int64_t length,
                         const std::string& digest);

  const std::map<std::string, std::string>& localPaths() const { return localPaths_; }
  const std::optional<std::string>& stagingLeaf() const { return stagingLeaf_; }
  const std::vector<SyncBlobImportItem>& items() const { return items_; }
  bool finalized() const { return finalized_; }
  // Keeps the staged state for start-up recovery: releasing the plan then touches nothing.
  void setFinalized() { finalized_ = true; }

 private:
  std::string blobFolder() const { return storeDirectory_ + "/source-records"; }

  std::map<std::string, std::string> localPaths_;
  std::string storeDirectory_;
  std::optional<std::string> stagingLeaf_;
  std::vector<SyncBlobImportItem> items_;
  bool finalized_ = false;
};

}  // namespace orvanel::knowledge
