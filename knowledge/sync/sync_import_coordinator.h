// SyncImportCoordinator: commits one sync import across the knowledge database and the
// memory log as a single decision. The journal is published first; one durable
// transaction then applies the database changes, installs the staged memory log and
// writes the import's commit marker, and the marker alone decides afterwards (here, or in
// start-up recovery after a crash) whether the import is completed or rolled back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/json.h"
#include "knowledge/memory/memory_import_plan.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/sync/sync_blob_import_plan.h"

namespace orvanel::knowledge::SyncImportCoordinator {

enum class SyncImportCheckpoint {
  memoryCommitted = 0,    // inside the transaction, before the commit marker is written
  databaseCommitted = 1,  // after the transaction committed
};

// Seams for tests; the sync import command leaves all three empty.
struct DurableHooks {
  std::function<void(SyncImportCheckpoint)> checkpoint;
  std::function<KnowledgeStatus()> afterDatabaseCommit;
  // Whether the import committed; by default, whether its commit marker is in the store.
  std::function<KnowledgeResult<bool>(SQLiteDatabase&, const std::string&)> commitState;
};

struct DurableResult {
  Json receipt;                    // what the database step returned
  std::int64_t importedMemory = 0;  // the memory plan's imported count
};

// Runs the import while `memoryPlan` holds the exclusive memory lock; `blobPlan`, when
// given, holds the import's staged external records, published after the commit. A marker of the same
// identity without a journal is left over from an earlier run whose last step failed; it
// is deleted durably before anything else, so it cannot pass for this run's commit. Then:
// the journal, the durable transaction (`databaseImport`, the memory commit, the marker),
// and the completion (memory finish, journal removal, marker deletion). After any failure
// the marker decides: absent, the memory plan is rolled back, the journal removed and the
// first error returned; present, the completion is tried again and the receipt returned.
// Errors: the journal's begin errors (nothing changed), the first error of a rolled-back
// import, and sync_import_commit_unknown "The sync commit state could not be verified: D"
// or "The sync database committed but final recovery is pending: D" (D is "CODE: MESSAGE"
// of the failure), after which the plan is set aside and start-up recovery finishes.
KnowledgeResult<DurableResult> runDurable(MemoryImportPlan& memoryPlan, const std::string& importID,
                                          SQLiteDatabase& database,
                                          const std::function<KnowledgeResult<Json>()>& databaseImport,
                                          const DurableHooks& hooks = {},
                                          SyncBlobImportPlan* blobPlan = nullptr);

}  // namespace orvanel::knowledge::SyncImportCoordinator
