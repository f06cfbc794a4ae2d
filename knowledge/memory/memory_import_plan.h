// MemoryImportPlan: a staged replacement of the memory log, ready to be installed by two
// renames. It owns the exclusive memory lock from construction until finish(), rollback()
// or setAside() ends it, and describes itself as the journal record from which start-up
// recovery finishes or undoes an import that a crash interrupted.
//
// Files, all in the memory directory: the live log "memory-entries.jsonl", the staged log
// ".memory-entries.<UUID>.staged" and the backup ".memory-entries.<UUID>.backup" (the
// prior log while the import is committed but not finished).
//
// One thread at a time; the lock gives exclusion from every other memory reader and
// writer. A plan discarded before it is finalized rolls back (ignoring the outcome) and
// releases the lock in every case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/unique_fd.h"
#include "knowledge/memory/memory_entry.h"
#include "knowledge/memory/memory_log_integrity.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// A replacement of the first directory sync of a plan (a seam for tests).
using DirectorySyncOverride = std::function<KnowledgeStatus()>;

class MemoryImportPlan final {
 public:
  // Takes ownership of `lock` (the exclusive memory lock) and of `directory` (the open
  // memory directory, through which every rename and removal goes). `logURL` and
  // `stagedURL` name files of that directory; the backup name is chosen here. A log present
  // when the import was staged is described by `oldIntegrity`; the staged content by
  // `newIntegrity`. `maximumLogBytes` bounds the digest of the live log before a rollback
  // removes it. Touches no file. Fails only when the random source fails.
  static KnowledgeResult<std::unique_ptr<MemoryImportPlan>> create(
      std::string logURL, std::string stagedURL, UniqueFd lock, UniqueFd directory,
      std::int64_t imported, std::optional<MemoryLogIntegrity> oldIntegrity,
      MemoryLogIntegrity newIntegrity, std::int64_t maximumLogBytes,
      DirectorySyncOverride syncParentDirectoryOverride = nullptr);

  ~MemoryImportPlan();
  MemoryImportPlan(const MemoryImportPlan&) = delete;
  MemoryImportPlan& operator=(const MemoryImportPlan&) = delete;

  // Moves the prior log (if any) to the backup name and the staged log onto the live name,
  // then syncs the directory; returns the imported count. Once it has succeeded, later calls
  // return the count and do nothing. Errors: memory_commit_failed "could not preserve the
  // prior memory log" (nothing changed), memory_commit_failed "could not install the
  // staged memory log" (the prior log moved back when possible), the directory sync's
  // memory_sync_failed (the renames stand).
  KnowledgeResult<std::int64_t> commit();

  // Removes the backup and the staged file, syncs the directory, releases the lock. An
  // uncommitted plan whose commit left the prior log under the backup name first puts it
  // back (memory_rollback_failed "could not restore the prior memory log" when it cannot).
  // A failure leaves the plan unfinalized and holding the lock. Does nothing once
  // finalized.
  KnowledgeStatus finish();

  // Undoes what the plan did: the prior log back under the live name (or no live log when
  // there was none), the staged file removed; then syncs the directory and releases the
  // lock. The live log is removed only while it holds exactly the new content; a live log
  // with any other content, or a committed plan whose backup is gone, fails with
  // memory_rollback_failed "could not restore the prior memory log" and nothing is
  // removed. A failure leaves the plan unfinalized and holding the lock. Does nothing once
  // finalized.
  KnowledgeStatus rollback();

  // Ends the plan without touching any file and releases the lock, leaving the files to
  // start-up recovery. Cannot fail.
  void setAside();

  // The eight-key record for the sync import journal: "log_name", "staged_name",
  // "backup_name", "log_existed", "new_length", "new_sha256", "old_length" and
  // "old_sha256" (the last two null without a prior log).
  Json journalRecord() const;

  const std::string& logURL() const { return logURL_; }
  const std::string& stagedURL() const { return stagedURL_; }
  const std::string& backupURL() const { return backupURL_; }
  bool logExisted() const { return oldIntegrity_.has_value(); }
  const std::optional<MemoryLogIntegrity>& oldIntegrity() const { return oldIntegrity_; }
  const MemoryLogIntegrity& newIntegrity() const { return newIntegrity_; }
  std::int64_t imported() const { return imported_; }
  // The versions this import replaced by another version of the same update time (a tie,
  // decided alike on every device), each as it was held before; the staged log keeps each
  // as a superseded version just before the version that replaced it.
  const std::vector<MemoryEntry>& supersededByTies() const { return supersededByTies_; }
  void setSupersededByTies(std::vector<MemoryEntry> versions) {
    supersededByTies_ = std::move(versions);
  }
  bool committed() const { return committed_; }
  bool finalized() const { return finalized_; }
  bool backupCreated() const { return backupCreated_; }
  bool holdsLock() const { return lockDescriptor_.valid(); }

 private:
  MemoryImportPlan() = default;

  // Makes the directory's entries durable: the override once, if given, then fsync of a
  // fresh descriptor of the directory. memory_sync_failed "could not bind the memory
  // directory" / "could not persist the memory directory".
  KnowledgeStatus syncParentDirectory();
  bool exists(const std::string& name) const;
  KnowledgeStatus removeName(const std::string& name);
  // Puts the backup back under the live name; a live log there is removed first, and only
  // when it holds exactly the new content. memory_rollback_failed otherwise, or when the
  // rename fails.
  KnowledgeStatus restorePriorLog();
  // True when the live log holds exactly the new content, or is absent.
  bool liveLogIsOurs() const;
  void releaseLock();

  std::string logURL_;
  std::string stagedURL_;
  std::string backupURL_;
  std::string directoryPath_;
  std::string logName_;
  std::string stagedName_;
  std::string backupName_;
  std::optional<MemoryLogIntegrity> oldIntegrity_;
  MemoryLogIntegrity newIntegrity_;
  UniqueFd lockDescriptor_;
  UniqueFd directory_;
  std::int64_t maximumLogBytes_ = 0;
  bool committed_ = false;
  bool finalized_ = false;
  bool backupCreated_ = false;
  DirectorySyncOverride syncParentDirectoryOverride_;
  std::int64_t imported_ = 0;
  std::vector<MemoryEntry> supersededByTies_;
};

}  // namespace orvanel::knowledge
