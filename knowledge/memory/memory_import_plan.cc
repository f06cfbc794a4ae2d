// Installing, finishing and undoing a staged memory log, through one held descriptor of
// the memory directory.
#include "knowledge/memory/memory_import_plan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/random_uuid.h"
#include "base/system_error.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

KnowledgeError rollbackFailed() {
  return {codes::kMemoryRollbackFailed, "could not restore the prior memory log"};
}

}  // namespace

KnowledgeResult<std::unique_ptr<MemoryImportPlan>> MemoryImportPlan::create(
    std::string logURL, std::string stagedURL, UniqueFd lock, UniqueFd directory,
    std::int64_t imported, std::optional<MemoryLogIntegrity> oldIntegrity,
    MemoryLogIntegrity newIntegrity, std::int64_t maximumLogBytes,
    DirectorySyncOverride syncParentDirectoryOverride) {
  std::unique_ptr<MemoryImportPlan> plan(new MemoryImportPlan());
  // The plan owns the lock from here on, also when it cannot be made.
  plan->lockDescriptor_ = std::move(lock);
  plan->directory_ = std::move(directory);
  std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return randomSourceFailed();
  plan->directoryPath_ = parentOf(logURL);
  plan->logName_ = lastComponent(logURL);
  plan->stagedName_ = lastComponent(stagedURL);
  plan->backupName_ = ".memory-entries." + *uuid + ".backup";
  plan->backupURL_ = plan->directoryPath_ + "/" + plan->backupName_;
  plan->logURL_ = std::move(logURL);
  plan->stagedURL_ = std::move(stagedURL);
  plan->oldIntegrity_ = std::move(oldIntegrity);
  plan->newIntegrity_ = std::move(newIntegrity);
  plan->maximumLogBytes_ = maximumLogBytes;
  plan->syncParentDirectoryOverride_ = std::move(syncParentDirectoryOverride);
  plan->imported_ = imported;
  return plan;
}

MemoryImportPlan::~MemoryImportPlan() {
  // Ignoring the outcome on purpose: nobody is left to hear it. Whatever it was, the lock
  // must not outlive the plan, or the next memory operation of this process would wait on
  // it forever.
  if (!finalized_) (void)rollback();
  releaseLock();
}

KnowledgeResult<std::int64_t> MemoryImportPlan::commit() {
  if (committed_) return imported_;
  if (logExisted() &&
      ::renameat(directory_.get(), logName_.c_str(), directory_.get(), backupName_.c_str()) != 0) {
    return KnowledgeError{codes::kMemoryCommitFailed, "could not preserve the prior memory log"};
  }
  backupCreated_ = logExisted();
  if (::renameat(directory_.get(), stagedName_.c_str(), directory_.get(), logName_.c_str()) != 0) {
    if (backupCreated_ && ::renameat(directory_.get(), backupName_.c_str(), directory_.get(),
                                     logName_.c_str()) == 0) {
      backupCreated_ = false;
    }
    return KnowledgeError{codes::kMemoryCommitFailed, "could not install the staged memory log"};
  }
  committed_ = true;
  if (KnowledgeStatus synced = syncParentDirectory(); !synced) return synced.error();
  return imported_;
}

KnowledgeStatus MemoryImportPlan::finish() {
  if (finalized_) return {};
  // A commit that moved the prior log aside and could not put it back leaves the only copy
  // of the prior entries under the backup name: an uncommitted plan ends with the log as
  // it found it, so that copy goes back before anything is removed.
  if (!committed_ && backupCreated_ && exists(backupName_)) {
    if (KnowledgeStatus restored = restorePriorLog(); !restored) return restored;
  }
  if (exists(backupName_)) {
    if (KnowledgeStatus removed = removeName(backupName_); !removed) return removed;
    backupCreated_ = false;
  }
  if (exists(stagedName_)) {
    if (KnowledgeStatus removed = removeName(stagedName_); !removed) return removed;
  }
  if (KnowledgeStatus synced = syncParentDirectory(); !synced) return synced;
  finalized_ = true;
  releaseLock();
  return {};
}

KnowledgeStatus MemoryImportPlan::restorePriorLog() {
  if (exists(logName_)) {
    // Only the content this plan installed may go: a log with anything else holds
    // entries that exist nowhere else.
    if (!liveLogIsOurs()) return rollbackFailed();
    if (KnowledgeStatus removed = removeName(logName_); !removed) return removed;
  }
  if (::renameat(directory_.get(), backupName_.c_str(), directory_.get(), logName_.c_str()) != 0) {
    return rollbackFailed();
  }
  backupCreated_ = false;
  return {};
}

KnowledgeStatus MemoryImportPlan::rollback() {
  if (finalized_) return {};
  if (committed_) {
    if (backupCreated_ && !exists(backupName_)) {
      // The prior content is gone; the installed log is the only copy left.
      return rollbackFailed();
    }
    if (backupCreated_) {
      if (KnowledgeStatus restored = restorePriorLog(); !restored) return restored;
    } else if (exists(logName_)) {
      if (!liveLogIsOurs()) return rollbackFailed();
      if (KnowledgeStatus removed = removeName(logName_); !removed) return removed;
    }
  } else if (backupCreated_ && exists(backupName_)) {
    if (KnowledgeStatus restored = restorePriorLog(); !restored) return restored;
  } else if (exists(stagedName_)) {
    if (KnowledgeStatus removed = removeName(stagedName_); !removed) return removed;
  }
  if (KnowledgeStatus synced = syncParentDirectory(); !synced) return synced;
  finalized_ = true;
  releaseLock();
  return {};
}

void MemoryImportPlan::setAside() {
  if (finalized_) return;
  finalized_ = true;
  releaseLock();
}

Json MemoryImportPlan::journalRecord() const {
  return Json{{"log_name", logName_},
              {"staged_name", stagedName_},
              {"backup_name", backupName_},
              {"log_existed", logExisted()},
              {"new_length", newIntegrity_.length},
              {"new_sha256", newIntegrity_.sha256},
              {"old_length", oldIntegrity_ ? Json(oldIntegrity_->length) : Json(nullptr)},
              {"old_sha256", oldIntegrity_ ? Json(oldIntegrity_->sha256) : Json(nullptr)}};
}

KnowledgeStatus MemoryImportPlan::syncParentDirectory() {
  if (syncParentDirectoryOverride_) {
    DirectorySyncOverride once = std::move(syncParentDirectoryOverride_);
    syncParentDirectoryOverride_ = nullptr;
    return once();
  }
  UniqueFd folder(
      ::open(directoryPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    return KnowledgeError{codes::kMemorySyncFailed, "could not bind the memory directory"};
  }
  if (::fsync(folder.get()) != 0) {
    return KnowledgeError{codes::kMemorySyncFailed, "could not persist the memory directory"};
  }
  return {};
}

bool MemoryImportPlan::exists(const std::string& name) const {
  struct stat info {};
  return ::fstatat(directory_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

KnowledgeStatus MemoryImportPlan::removeName(const std::string& name) {
  if (::unlinkat(directory_.get(), name.c_str(), 0) != 0) {
    return KnowledgeError{codes::kKnowledgeFailed,
                          lastErrnoMessage("unlink " + directoryPath_ + "/" + name)};
  }
  return {};
}

bool MemoryImportPlan::liveLogIsOurs() const {
  KnowledgeResult<std::optional<MemoryLogIntegrity>> live =
      MemoryLogIntegrity::digest(logName_, directory_.get(), maximumLogBytes_);
  if (!live) return false;
  return !live.value() || *live.value() == newIntegrity_;
}

void MemoryImportPlan::releaseLock() {
  if (!lockDescriptor_.valid()) return;
  // Ignoring the result on purpose: closing the only descriptor releases the lock anyway.
  (void)::flock(lockDescriptor_.get(), LOCK_UN);
  lockDescriptor_.reset();
}

}  // namespace orvanel::knowledge
