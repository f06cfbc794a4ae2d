// The recovery of sync imports that a crash interrupted, decided by the commit marker
// alone: the database either committed the import or it did not, and the memory files are
// brought to the same side.
#include "knowledge/sync/sync_import_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/random_uuid.h"
#include "base/unique_fd.h"
#include "knowledge/memory/memory_log_integrity.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/sync_state_store.h"
#include "knowledge/sync/sync_blob_import_plan.h"

namespace orvanel::knowledge::SyncImportJournal {
namespace {

KnowledgeError recoveryFailed(const std::string& message) {
  return {codes::kSyncRecoveryFailed, message};
}

KnowledgeError journalCorrupt(const std::string& message = "The sync import journal is invalid") {
  return {codes::kSyncJournalCorrupt, message};
}

// Binds the folder once and hands out a descriptor, so the names used with it stay in that folder
// even if its path is replaced meanwhile. componentSafePath vets the path first because O_NOFOLLOW
// speaks only for the last component.
KnowledgeResult<UniqueFd> openJournalDirectory(const std::string& directory) {
  KnowledgeResult<std::string> safe = PrivateStoreFiles::componentSafePath(directory, false);
  if (!safe) return safe.error();
  UniqueFd fd(::open(safe.value().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    return KnowledgeError{codes::kSyncJournalUnsafe, "Could not bind the sync journal directory"};
  }
  return fd;
}

// A name read back from a journal: one path component of at most 255 bytes.
std::optional<std::string> journalLeaf(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  // These names are later unlinked and renamed relative to the folder descriptor. A slash or ".."
  // could lead out of the folder, and a zero byte would cut the name short in c_str(): "a", zero,
  // "b" would act on "a".
  if (text.empty() || text == "." || text == ".." || text.size() > 255 ||
      text.find('/') != std::string::npos || text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

bool lowercaseDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A length written as a non-negative integer (no fraction, exponent or boolean) and a
// digest of 64 lowercase hexadecimal digits.
std::optional<MemoryLogIntegrity> journalIntegrity(const Json* length, const Json* sha256) {
  if (length == nullptr || sha256 == nullptr || !sha256->is_string()) return std::nullopt;
  std::int64_t bytes = 0;
  // Tested before is_number_integer, which is also true for unsigned values. A length of
  // 9223372036854775808, one past the signed maximum, is refused here instead of turning negative
  // in the conversion.
  if (length->is_number_unsigned()) {
    const std::uint64_t value = length->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    bytes = static_cast<std::int64_t>(value);
  } else if (length->is_number_integer()) {
    bytes = length->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  const std::string& digest = sha256->get_ref<const std::string&>();
  if (bytes < 0 || !lowercaseDigest(digest)) return std::nullopt;
  return MemoryLogIntegrity{bytes, digest};
}

// True for an owner-only regular file of the effective user under the name; false when
// there is no such name.
KnowledgeResult<bool> recoveryFileExists(const std::string& name, int directory) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return recoveryFailed("Could not inspect sync recovery state");
  }
  // Any group or other bit refuses the file: 0640 & 0077 leaves 0040, while 0600 leaves 0. Such a
  // file is an error and not an absence, so recovery stops instead of working around it.
  if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0) {
    return recoveryFailed("Sync recovery state is unsafe");
  }
  return true;
}

// An absent name counts as done, which lets an interrupted recovery run again over files it
// already removed. A file that fails the ownership checks is reported and left in place.
KnowledgeStatus removeIfPresent(const std::string& name, int directory) {
  KnowledgeResult<bool> present = recoveryFileExists(name, directory);
  if (!present) return present.error();
  if (present.value() && ::unlinkat(directory, name.c_str(), 0) != 0) {
    return recoveryFailed("Could not remove obsolete sync recovery state");
  }
  return {};
}

// The memory lock, released and closed on every way out.
class HeldMemoryLock {
 public:
  explicit HeldMemoryLock(UniqueFd lock) : lock_(std::move(lock)) {}
  ~HeldMemoryLock() { LocalMemoryStore::releaseLock(std::move(lock_)); }
  HeldMemoryLock(const HeldMemoryLock&) = delete;
  HeldMemoryLock& operator=(const HeldMemoryLock&) = delete;

 private:
  UniqueFd lock_;
};

// A journal's members once validated has checked them, except blobPlan, which is passed on as
// found.
struct ValidJournal {
  std::string importID;
  std::string log;
  std::string staged;
  std::string backup;
  bool logExisted = false;
  MemoryLogIntegrity newLog;
  // Set exactly when logExisted is true; validated refuses any other pairing.
  std::optional<MemoryLogIntegrity> oldLog;
  // Points into the Json given to validated, which has to outlive this struct.
  const Json* blobPlan = nullptr;
};

KnowledgeResult<ValidJournal> validated(const Json& journal, const LocalMemoryStore& memory) {
  ValidJournal valid;
  const Json* schema = jsonMember(journal, "schema");
  if (schema == nullptr || *schema != kJournalSchema) return journalCorrupt();
  const Json* importID = jsonMember(journal, "import_id");
  if (importID == nullptr || !importID->is_string() || importID->get_ref<const std::string&>().empty()) {
    return journalCorrupt();
  }
  valid.importID = importID->get<std::string>();
  const std::optional<std::string> log = journalLeaf(jsonMember(journal, "log_name"));
  const std::optional<std::string> staged = journalLeaf(jsonMember(journal, "staged_name"));
  const std::optional<std::string> backup = journalLeaf(jsonMember(journal, "backup_name"));
  if (!log || !staged || !backup) return journalCorrupt();
  const Json* logExisted = jsonMember(journal, "log_existed");
  if (logExisted == nullptr || !logExisted->is_boolean()) return journalCorrupt();
  const std::optional<MemoryLogIntegrity> newLog =
      journalIntegrity(jsonMember(journal, "new_length"), jsonMember(journal, "new_sha256"));
  if (!newLog) return journalCorrupt();
  const std::string& logURL = memory.logURL();
  // The journal must name this store's own log. For a log at "/m/x" the expected name is "x"; with
  // another name recovery would verify and remove a different file.
  if (*log != logURL.substr(logURL.rfind('/') + 1)) return journalCorrupt();
  // The fixed prefix and suffixes keep a damaged journal from pointing the removals and the rename
  // at an unrelated file in the folder.
  if (!staged->starts_with(".memory-entries.") || !staged->ends_with(".staged") ||
      !backup->starts_with(".memory-entries.") || !backup->ends_with(".backup")) {
    return journalCorrupt();
  }
  valid.log = *log;
  valid.staged = *staged;
  valid.backup = *backup;
  valid.logExisted = logExisted->get<bool>();
  valid.newLog = *newLog;
  valid.oldLog =
      journalIntegrity(jsonMember(journal, "old_length"), jsonMember(journal, "old_sha256"));
  // journalIntegrity gives nothing both for missing members and for malformed ones, so a journal
  // with log_existed true and a bad old digest ends here, as does one with log_existed false and a
  // valid old record.
  if (valid.logExisted != valid.oldLog.has_value()) {
    return journalCorrupt("The sync import journal is inconsistent");
  }
  valid.blobPlan = jsonMember(journal, "blob_plan");
  return valid;
}

// Brings the memory files to the side the marker decided, checking everything a row
// needs before it changes anything.
KnowledgeStatus settleMemoryFiles(const ValidJournal& journal, bool committed, int directory,
                                  std::int64_t maximumBytes) {
  auto digestOf = [&](const std::string& name) {
    return MemoryLogIntegrity::digest(name, directory, maximumBytes);
  };
  if (committed) {
    KnowledgeResult<std::optional<MemoryLogIntegrity>> log = digestOf(journal.log);
    if (!log) return log.error();
    // A missing log compares unequal as well, so the staged and backup files, perhaps the last
    // copies, are deleted only once the installed log matches the journal's length and digest.
    if (log.value() != journal.newLog) {
      return recoveryFailed("Committed sync memory failed integrity verification");
    }
    if (KnowledgeStatus removed = removeIfPresent(journal.staged, directory); !removed) {
      return removed;
    }
    return removeIfPresent(journal.backup, directory);
  }
  // Uncommitted: a live log is removed only when it is the import's own new log, never an
  // entry a waiting writer appended after the importer died.
  auto liveLogIsTheImports = [&]() -> KnowledgeStatus {
    KnowledgeResult<std::optional<MemoryLogIntegrity>> log = digestOf(journal.log);
    if (!log) return log.error();
    if (log.value().has_value() && *log.value() != journal.newLog) {
      return recoveryFailed("Live sync memory failed verification");
    }
    return {};
  };
  KnowledgeResult<bool> backupExists = recoveryFileExists(journal.backup, directory);
  if (!backupExists) return backupExists.error();
  // The backup holds the prior log, so it settles this case whether or not a staged file remains.
  // It has to match the old record; when the journal says no log existed, oldLog is empty and a
  // backup is refused.
  if (backupExists.value()) {
    KnowledgeResult<std::optional<MemoryLogIntegrity>> backup = digestOf(journal.backup);
    if (!backup) return backup.error();
    if (backup.value() != journal.oldLog) {
      return recoveryFailed("Prior sync memory failed verification");
    }
    if (KnowledgeStatus live = liveLogIsTheImports(); !live) return live;
    // A crash after this removal leaves the verified backup and no live log, a state the same
    // branch accepts on the next run, so the rename can still follow.
    if (KnowledgeStatus removed = removeIfPresent(journal.log, directory); !removed) return removed;
    if (::renameat(directory, journal.backup.c_str(), directory, journal.log.c_str()) != 0) {
      return recoveryFailed("Could not restore the prior memory log");
    }
    return removeIfPresent(journal.staged, directory);
  }
  KnowledgeResult<bool> stagedExists = recoveryFileExists(journal.staged, directory);
  if (!stagedExists) return stagedExists.error();
  // Staged but no backup: with a prior log, the live log must still be that one and only the
  // staged copy goes. Without one, the live name may hold nothing or the import's own log.
  if (stagedExists.value()) {
    KnowledgeResult<std::optional<MemoryLogIntegrity>> staged = digestOf(journal.staged);
    if (!staged) return staged.error();
    if (staged.value() != journal.newLog) {
      return recoveryFailed("Staged sync memory failed verification");
    }
    if (journal.logExisted) {
      KnowledgeResult<std::optional<MemoryLogIntegrity>> log = digestOf(journal.log);
      if (!log) return log.error();
      if (log.value() != journal.oldLog) {
        return recoveryFailed("Prior sync memory failed verification");
      }
      return removeIfPresent(journal.staged, directory);
    }
    if (KnowledgeStatus live = liveLogIsTheImports(); !live) return live;
    if (KnowledgeStatus removed = removeIfPresent(journal.staged, directory); !removed) {
      return removed;
    }
    return removeIfPresent(journal.log, directory);
  }
  // Neither file is left, as after a recovery that settled the files but stopped before the
  // journal was removed. The live log must then already equal the old one, since nothing remains
  // to restore it from.
  if (journal.logExisted) {
    KnowledgeResult<std::optional<MemoryLogIntegrity>> log = digestOf(journal.log);
    if (!log) return log.error();
    if (log.value() != journal.oldLog) {
      return recoveryFailed("Uncommitted sync memory has no recoverable prior state");
    }
    return {};
  }
  // No log existed before the import, so the prior state is an absent log; one that is not the
  // import's own stops recovery instead.
  if (KnowledgeStatus live = liveLogIsTheImports(); !live) return live;
  return removeIfPresent(journal.log, directory);
}

int fsyncFolder(int fd) { return ::fsync(fd); }

KnowledgeError journalWriteFailed(const std::string& message) {
  return {codes::kSyncJournalWriteFailed, message};
}

// Publishes `bytes` under `name` in the folder only while nothing has that name.
KnowledgeStatus writeExclusiveAtomic(const std::string& bytes, const std::string& name,
                                     const std::string& directory,
                                     const PrivateStoreFiles::DirectorySync& syncDirectory) {
  KnowledgeResult<UniqueFd> folder = openJournalDirectory(directory);
  if (!folder) return folder.error();
  const int dir = folder.value().get();
  struct stat existing {};
  // Only an early refusal; the rename below makes the binding test. errno is read only after a
  // failed lookup, and any failure other than a missing name counts as busy too.
  if (::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return syncImportBusy();
  }
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return journalWriteFailed("Could not stage the sync import journal");
  const std::string temporary = ".sync-import-journal." + *uuid + ".tmp";
  UniqueFd file(::openat(dir, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return journalWriteFailed("Could not stage the sync import journal");
  bool published = false;
  auto finish = [&](KnowledgeStatus status) {
    file.reset();
    // Ignoring the result on purpose: the failure reported is the one before it.
    if (!published) ::unlinkat(dir, temporary.c_str(), 0);
    return status;
  };
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(file.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return finish(journalWriteFailed("Could not write the sync import journal"));
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // fchmod restores what a umask may have taken from 0600. The contents are flushed before the
  // rename, so that a crash cannot leave the journal's name on unwritten data.
  if (::fchmod(file.get(), 0600) != 0 || ::fsync(file.get()) != 0) {
    return finish(journalWriteFailed("Could not stage the sync import journal"));
  }
  // RENAME_NOREPLACE makes the existence test and the publication one step: a journal that
  // appeared since the lookup is kept, and EEXIST is reported as busy.
  if (::renameat2(dir, temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
    // errno is read while the argument is built, before finish closes and unlinks and may
    // overwrite it.
    return finish(errno == EEXIST ? KnowledgeStatus(syncImportBusy())
                                  : KnowledgeStatus(journalWriteFailed(
                                        "Could not publish the sync import journal")));
  }
  // From here the journal stands under its final name and stays there even if the folder flush
  // fails; that case gets its own error code because the outcome is not known to be durable.
  published = true;
  const int flushed = syncDirectory ? syncDirectory(dir) : fsyncFolder(dir);
  if (flushed != 0) {
    return finish(KnowledgeError{codes::kSyncJournalCommitUnknown,
                                 "The sync import journal was published but directory "
                                 "durability is unknown; do not retry automatically"});
  }
  return finish({});
}

}  // namespace

KnowledgeStatus begin(const std::string& importID, const MemoryImportPlan& plan,
                      const Json& blobPlanRecord, WallTime createdAt,
                      const PrivateStoreFiles::DirectorySync& syncDirectory) {
  if (importID.empty() || importID.size() > 256) {
    return KnowledgeError{codes::kInvalidImportId, "The sync import identity is invalid"};
  }
  Json journal = plan.journalRecord();
  journal["schema"] = kJournalSchema;
  journal["import_id"] = importID;
  journal["blob_plan"] = blobPlanRecord;
  journal["created_at"] = isoTimestamp(createdAt);
  Result<std::string> text = writeJson(journal);
  if (!text) return KnowledgeError{codes::kKnowledgeFailed, text.error()};
  if (static_cast<std::int64_t>(text.value().size()) > kMaximumJournalBytes) {
    return KnowledgeError{codes::kSyncJournalTooLarge, "The sync import journal is too large"};
  }
  const std::string& logURL = plan.logURL();
  // The lower bound of 1 keeps the slash for a log in the root: "/x" gives position 0 and so "/",
  // while "/m/x" gives 2 and "/m".
  const std::string directory = logURL.substr(0, std::max<std::size_t>(logURL.rfind('/'), 1));
  return writeExclusiveAtomic(text.value(), std::string(kJournalName), directory, syncDirectory);
}

KnowledgeResult<std::optional<Json>> read(const std::string& directory) {
  KnowledgeResult<UniqueFd> folder = openJournalDirectory(directory);
  if (!folder) return folder.error();
  // O_NONBLOCK keeps the open from waiting on a FIFO at this name; the regular-file test below
  // then refuses it.
  UniqueFd file(::openat(folder.value().get(), std::string(kJournalName).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    // No journal is an ordinary answer, an empty optional, and callers rely on it being distinct
    // from a failed read.
    if (errno == ENOENT) return std::optional<Json>();
    return KnowledgeError{codes::kSyncJournalReadFailed, "Could not open the sync import journal"};
  }
  struct stat status {};
  // The opened descriptor is examined, not the name, so the file checked is the file read.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0 ||
      status.st_size > kMaximumJournalBytes) {
    return KnowledgeError{codes::kSyncJournalUnsafe,
                          "The sync import journal is not a private file"};
  }
  std::string bytes;
  char buffer[4096];
  // Reads up to one byte past the limit, because the file may have grown since fstat. With exactly
  // the limit collected, want is 1: a further byte proves it too large, and end of file accepts
  // it.
  while (static_cast<std::int64_t>(bytes.size()) <= kMaximumJournalBytes) {
    const std::size_t want = std::min<std::size_t>(
        sizeof buffer, static_cast<std::size_t>(kMaximumJournalBytes + 1) - bytes.size());
    const ssize_t got = ::read(file.get(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return KnowledgeError{codes::kSyncJournalReadFailed,
                            "Could not read the sync import journal"};
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (static_cast<std::int64_t>(bytes.size()) > kMaximumJournalBytes) return journalCorrupt();
  Result<Json> parsed = parseJsonDocument(bytes);
  if (!parsed) return KnowledgeError{codes::kKnowledgeFailed, parsed.error()};
  if (!parsed.value().is_object()) return journalCorrupt();
  return std::optional<Json>(std::move(parsed).value());
}

KnowledgeStatus remove(const std::string& directory,
                       const PrivateStoreFiles::DirectorySync& syncDirectory) {
  KnowledgeResult<UniqueFd> folder = openJournalDirectory(directory);
  if (!folder) return folder.error();
  if (::unlinkat(folder.value().get(), std::string(kJournalName).c_str(), 0) != 0) {
    // A journal already gone is success, which lets a completion be repeated after its marker
    // deletion failed.
    if (errno == ENOENT) return {};
    return KnowledgeError{codes::kSyncJournalRemoveFailed,
                          "Could not remove the sync import journal"};
  }
  const int flushed = syncDirectory ? syncDirectory(folder.value().get())
                                    : fsyncFolder(folder.value().get());
  if (flushed != 0) {
    return KnowledgeError{codes::kSyncJournalRemoveCommitUnknown,
                          "The sync import journal was removed but directory durability is "
                          "unknown; do not retry automatically"};
  }
  return {};
}

// Works under the memory lock throughout. A step that fails returns with the journal still in
// place until the files are settled and flushed, so the next call starts over from the same
// decision.
KnowledgeStatus recoverPending(LocalMemoryStore& memory, SQLiteDatabase& database) {
  if (KnowledgeStatus prepared = memory.prepareDirectory(); !prepared) return prepared;
  KnowledgeResult<UniqueFd> lock = memory.acquireLock(true);
  // On a read-only file system nothing can be recovered, and with no journal there nothing
  // needs to be: a reader's lock is enough to look.
  std::optional<KnowledgeError> readOnly;
  if (!lock && lock.error().systemError == EROFS) {
    readOnly = lock.error();
    lock = memory.acquireLock(false);
  }
  if (!lock) return lock.error();
  HeldMemoryLock held(std::move(lock).value());

  KnowledgeResult<std::optional<Json>> journal = read(memory.directory());
  if (!journal) return journal.error();
  if (!journal.value().has_value()) return {};
  // A pending journal needs writes, so the error from the exclusive lock attempt, held back until
  // now, is returned.
  if (readOnly) return *readOnly;
  KnowledgeResult<ValidJournal> valid = validated(*journal.value(), memory);
  if (!valid) return valid.error();

  KnowledgeResult<bool> committed = SyncStateStore(database).hasSyncImportCommit(valid.value().importID);
  if (!committed) return committed.error();
  // Staged records of the blob store are published or discarded before any memory file is
  // touched.
  if (KnowledgeStatus blobs = SyncBlobImportPlan::recover(
          valid.value().blobPlan, database.storeDirectory(), committed.value());
      !blobs) {
    return blobs;
  }

  KnowledgeResult<UniqueFd> directory = openJournalDirectory(memory.directory());
  if (!directory) return directory.error();
  if (KnowledgeStatus settled = settleMemoryFiles(valid.value(), committed.value(),
                                                  directory.value().get(),
                                                  memory.maximumLogBytes());
      !settled) {
    return settled;
  }
  // The renames and removals have to be durable before the journal goes; otherwise a crash could
  // bring back the unsettled files with no journal left to settle them.
  if (::fsync(directory.value().get()) != 0) {
    return recoveryFailed("Could not persist recovered memory state");
  }
  if (KnowledgeStatus removed = remove(memory.directory()); !removed) return removed;
  // The marker outlives the journal: if this deletion fails, runDurable clears the lone marker
  // when the identity is used again, whereas a journal without its marker would be taken as
  // uncommitted.
  if (committed.value()) {
    return database.execute("DELETE FROM sync_import_commits WHERE import_id=?",
                            {SQLiteValue::text(valid.value().importID)});
  }
  return {};
}

}  // namespace orvanel::knowledge::SyncImportJournal
