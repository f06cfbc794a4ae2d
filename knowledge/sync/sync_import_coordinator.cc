// The durable commit of a sync import and the decision after any of its failures.
#include "knowledge/sync/sync_import_coordinator.h"

#include <optional>

#include "knowledge/store/sync_state_store.h"
#include "knowledge/sync/sync_import_journal.h"

namespace orvanel::knowledge::SyncImportCoordinator {
namespace {

std::string describe(const KnowledgeError& error) { return error.code + ": " + error.message; }

// Cuts at the last slash: "/a/log" gives "/a", "/log" gives "/" rather than an empty string, and a
// bare "log" gives "." for the current folder.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

KnowledgeStatus deleteMarker(SQLiteDatabase& database, const std::string& importID) {
  return database.execute("DELETE FROM sync_import_commits WHERE import_id=?",
                          {SQLiteValue::text(importID)});
}

}  // namespace

KnowledgeResult<DurableResult> runDurable(MemoryImportPlan& memoryPlan, const std::string& importID,
                                          SQLiteDatabase& database,
                                          const std::function<KnowledgeResult<Json>()>& databaseImport,
                                          const DurableHooks& hooks,
                                          SyncBlobImportPlan* blobPlan) {
  const std::string journalDirectory = parentOf(memoryPlan.logURL());
  SyncStateStore markers(database);

  // A marker without a journal is always left over: the journal goes before the marker,
  // and no other import can be between its begin and its marker while this plan holds the
  // memory lock. Deleted on disk before this run's journal exists.
  KnowledgeResult<std::optional<Json>> existingJournal = SyncImportJournal::read(journalDirectory);
  if (!existingJournal) return existingJournal.error();
  // With a journal already there nothing is deleted: its marker may still be needed to settle that
  // import, and begin below refuses to replace the journal.
  if (!existingJournal.value()) {
    KnowledgeResult<bool> stale = markers.hasSyncImportCommit(importID);
    if (!stale) return stale.error();
    if (stale.value()) {
      KnowledgeResult<bool> deleted = database.durableTransaction([&]() -> KnowledgeResult<bool> {
        if (KnowledgeStatus removed = deleteMarker(database, importID); !removed) {
          return removed.error();
        }
        return true;
      });
      if (!deleted) return deleted.error();
    }
  }

  // Leaves everything on disk for start-up recovery.
  auto setAside = [&] {
    memoryPlan.setAside();
    if (blobPlan != nullptr) blobPlan->setFinalized();
  };

  // Published before the first change, so a crash at any later step finds a record of what to
  // settle. A failure here returns without a rollback, as the transaction has not started.
  if (KnowledgeStatus begun = SyncImportJournal::begin(
          importID, memoryPlan, blobPlan != nullptr ? blobPlan->journalRecord() : Json(nullptr),
          database.currentTime());
      !begun) {
    return begun.error();
  }

  // Both live outside the transaction because it can report an error although its commit reached
  // the disk; the completion further down then still has the receipt to return.
  std::optional<Json> receipt;
  std::optional<std::int64_t> importedMemory;
  KnowledgeResult<bool> transaction = database.durableTransaction([&]() -> KnowledgeResult<bool> {
    KnowledgeResult<Json> applied = databaseImport();
    if (!applied) return applied.error();
    receipt = std::move(applied).value();
    KnowledgeResult<std::int64_t> committed = memoryPlan.commit();
    if (!committed) return committed.error();
    importedMemory = committed.value();
    if (hooks.checkpoint) hooks.checkpoint(SyncImportCheckpoint::memoryCommitted);
    // The marker goes in last and in the same transaction as the import's rows, so it is stored
    // exactly when they are.
    if (KnowledgeStatus marked = markers.recordSyncImportCommit(importID); !marked) {
      return marked.error();
    }
    return true;
  });

  std::optional<KnowledgeError> firstError;
  if (!transaction) {
    firstError = transaction.error();
  } else {
    if (hooks.checkpoint) hooks.checkpoint(SyncImportCheckpoint::databaseCommitted);
    auto complete = [&]() -> KnowledgeStatus {
      if (hooks.afterDatabaseCommit) {
        if (KnowledgeStatus after = hooks.afterDatabaseCommit(); !after) return after;
      }
      if (blobPlan != nullptr) {
        if (KnowledgeStatus published = blobPlan->commit(); !published) return published;
      }
      if (!receipt) {
        return KnowledgeError{codes::kSyncImportFailed, "The sync import produced no result"};
      }
      if (KnowledgeStatus finished = memoryPlan.finish(); !finished) return finished;
      if (blobPlan != nullptr) blobPlan->setFinalized();
      // The journal must go before the marker. A crash between the two leaves a marker alone,
      // which the check at the top clears when the identity is used again; the other order would
      // leave a journal without a marker, which recovery reads as uncommitted and would try to
      // undo a committed import.
      if (KnowledgeStatus removed = SyncImportJournal::remove(journalDirectory); !removed) {
        return removed;
      }
      return deleteMarker(database, importID);
    };
    if (KnowledgeStatus completed = complete(); completed) {
      return DurableResult{std::move(*receipt), importedMemory.value_or(0)};
    } else {
      firstError = completed.error();
    }
  }

  // The marker decides what the failure left.
  KnowledgeResult<bool> committed = hooks.commitState ? hooks.commitState(database, importID)
                                                      : markers.hasSyncImportCommit(importID);
  // Neither side may be chosen without the answer, so the files and the journal stay for recovery
  // to settle.
  if (!committed) {
    setAside();
    return KnowledgeError{
        codes::kSyncImportCommitUnknown,
        "The sync commit state could not be verified: " + describe(committed.error())};
  }
  if (!committed.value()) {
    KnowledgeStatus undone = memoryPlan.rollback();
    if (undone && blobPlan != nullptr) undone = blobPlan->rollback();
    // The journal goes last and only after the rollbacks succeeded, so a failed undo still has its
    // record for start-up recovery. The caller gets the first error either way, not the one from
    // the undo.
    if (undone) undone = SyncImportJournal::remove(journalDirectory);
    if (!undone) setAside();
    return *firstError;
  }
  // Repeats the completion from its start, without the afterDatabaseCommit hook. Steps that
  // succeeded the first time run again, so the blob commit, the memory finish and the journal
  // removal have to accept a second call: if only the marker deletion failed, all of them already
  // ran.
  auto completeAgain = [&]() -> KnowledgeStatus {
    if (blobPlan != nullptr) {
      if (KnowledgeStatus published = blobPlan->commit(); !published) return published;
    }
    if (KnowledgeStatus finished = memoryPlan.finish(); !finished) return finished;
    if (blobPlan != nullptr) blobPlan->setFinalized();
    if (KnowledgeStatus removed = SyncImportJournal::remove(journalDirectory); !removed) {
      return removed;
    }
    if (KnowledgeStatus deleted = deleteMarker(database, importID); !deleted) return deleted;
    // Checked after the cleanup here, not before it as in the first attempt: a missing receipt
    // does not keep committed files from being finished.
    if (!receipt) {
      return KnowledgeError{codes::kSyncImportCommitUnknown,
                            "The sync database committed but its result receipt is unavailable"};
    }
    return {};
  };
  if (KnowledgeStatus completed = completeAgain(); !completed) {
    setAside();
    return KnowledgeError{codes::kSyncImportCommitUnknown,
                          "The sync database committed but final recovery is pending: " +
                              describe(completed.error())};
  }
  return DurableResult{std::move(*receipt), importedMemory.value_or(0)};
}

}  // namespace orvanel::knowledge::SyncImportCoordinator
