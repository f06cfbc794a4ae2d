// IndexLock: one index run per knowledge store at a time. Two runs that read the same
// transcripts and write the same sessions at once would append a range twice or delete
// each other's windows, so a run holds an advisory lock (flock) on "index.lock" in the
// knowledge home for as long as it writes.
#pragma once

#include "base/unique_fd.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

class IndexLock final {
 public:
  // The name of the lock file in the knowledge home.
  static constexpr const char* kFileName = "index.lock";

  // Opens "index.lock" below the open folder `storeFolder` (created 0600, no link
  // followed, close-on-exec) and takes its exclusive lock. While another run holds it,
  // tries again every few milliseconds until `deadline` passes, then answers index_busy
  // "Another index run is updating the knowledge store". Errors: store_file_unsafe when
  // the name is not a regular file of this user; index_lock_failed with the system's
  // error for other failures. On a read-only file system an existing lock file is locked
  // through a descriptor for reading; a missing one fails with index_lock_failed and the
  // system's "Read-only file system". The lock is released when the IndexLock is destroyed, and
  // by the kernel when the process ends however it ends.
  static KnowledgeResult<IndexLock> acquire(int storeFolder,
                                            const KnowledgeIndexDeadline& deadline);

  IndexLock(IndexLock&&) noexcept = default;
  IndexLock& operator=(IndexLock&&) noexcept = default;

 private:
  explicit IndexLock(UniqueFd file) : file_(std::move(file)) {}

  UniqueFd file_;
};

}  // namespace orvanel::knowledge
