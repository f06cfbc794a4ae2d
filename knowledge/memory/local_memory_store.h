// LocalMemoryStore: the memory log of the knowledge home. The log "memory-entries.jsonl" is
// an append-only file of JSON lines, one complete version of an entry per line, the last
// line of an id being the entry's current version; the lock file "memory-entries.lock"
// beside it carries flock(2) locks, shared for readers and exclusive for writers, and is
// never read, written or removed.
//
// The store keeps nothing between operations: each one opens the lock and the log afresh,
// so processes sharing a knowledge home coordinate through the lock alone. The wait for the
// lock is unbounded. Creating a store touches no file.
//
// Every failure is a KnowledgeError with a memory_* code (see each operation); a directory
// that cannot be created is knowledge_failed with the system's error text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/unique_fd.h"
#include "knowledge/memory/memory_entry.h"
#include "knowledge/memory/memory_import_plan.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

inline constexpr std::int64_t kMaximumMemoryLogBytes = 268435456;
inline constexpr std::int64_t kMaximumMemoryRecordBytes = 67108864;

// What an archive import did with its candidates, ids in staging order.
struct ArchiveMemoryImportResult {
  std::vector<std::string> importedIDs;  // added to the log
  std::vector<std::string> skippedIDs;   // already present with identical content
};

// What an importing store knows of itself: its own device id (empty when unknown) and the
// ids of the records it exports beside its log (the memory form of its legacy metadata).
struct SyncReceiver {
  std::string device;
  std::vector<std::string> exportedBesideLog;
};

class LocalMemoryStore final {
 public:
  // The store over `directory` (the knowledge home). `maximumLogBytes` bounds the log
  // file, `maximumRecordBytes` one record without its line feed. `clock` gives the times of
  // new versions and must outlive the store.
  LocalMemoryStore(std::string directory, std::int64_t maximumLogBytes,
                   std::int64_t maximumRecordBytes, const Clock& clock);

  const std::string& directory() const { return directory_; }
  const std::string& logURL() const { return logURL_; }
  const std::string& lockURL() const { return lockURL_; }
  std::int64_t maximumLogBytes() const { return maximumLogBytes_; }
  std::int64_t maximumRecordBytes() const { return maximumRecordBytes_; }

  // --- the memory commands ---------------------------------------------------------------

  // Appends a new entry: "mem-" and 20 hexadecimal digits of a digest of the time and a
  // random UUID, status "active" for kind "work" and "accepted" otherwise, both times now.
  // The title is stored as given. Errors, before any file is touched: invalid_memory_kind
  // "kind must be note, decision, research, or work"; empty_title "memory title cannot be
  // empty" (nothing left once White_Space is trimmed). Then the writer's errors (below).
  KnowledgeResult<MemoryEntry> remember(const std::string& kind, const std::string& title,
                                        const std::string& body, const std::string& project);

  // The current entries of that kind and project (an absent filter matches all), newest
  // update first, at most `limit` brought into 1 to 1000.
  KnowledgeResult<std::vector<MemoryEntry>> list(const std::optional<std::string>& kind,
                                                 const std::optional<std::string>& project,
                                                 std::int64_t limit) const;

  // The one current entry whose id equals `id` or begins with it. memory_not_found "no
  // local memory entry matches 'ID'"; ambiguous_memory "memory prefix is ambiguous".
  KnowledgeResult<MemoryEntry> read(const std::string& id) const;

  // The current entries whose kind, project, title, body and status together contain every
  // term of the query (split at White_Space), compared lower-cased in NFC; newest update
  // first, at most `limit` brought into 1 to 1000. A query without terms answers nothing
  // and reads no file.
  KnowledgeResult<std::vector<MemoryEntry>> search(const std::string& query,
                                                   std::int64_t limit) const;

  // Appends a new version of the entry whose id is exactly `id`: the note added to the body
  // on a line of its own (the note alone for an empty body), the status replaced when
  // given, the update time now. memory_not_found when no id is equal.
  KnowledgeResult<MemoryEntry> update(const std::string& id, const std::optional<std::string>& note,
                                      const std::optional<std::string>& status);

  // Every current entry as its result dictionary, oldest update first (sync export).
  KnowledgeResult<std::vector<Json>> snapshot() const;

  // --- imports -----------------------------------------------------------------------------

  // Merges entries synced from device `sourceDevice` into the current ones and stages the
  // whole set as a compacted log beside the live one. On success the plan holds the
  // exclusive lock; on failure nothing is held. Errors: memory_sync_too_large (more than
  // 100000 entries), invalid_memory_sync (device id empty or over 256 bytes, or a malformed
  // entry), the lock's, the log's and the staging's errors.
  //
  // An entry is stored under its sync identity, except one whose id already is a sync
  // identity (the peer holds it from a third device), which keeps that id. An incoming entry
  // that this store already holds is merged into it, never added beside it: held under that
  // identity; made here, when the receiver's device id is given and the identity is the one
  // a peer gives an entry of this store; or a relayed entry held under the identity an
  // earlier import gave it. A held entry whose update time is later stays; a later incoming
  // version replaces it under its local id. Two versions of one update time with different
  // content (edits on two devices in the same second) are decided by content alone, so every
  // device keeps the same one whatever the order the versions reach it: the version whose
  // tie digest (tieDigest) is higher wins. A held version so replaced is kept in the staged
  // log as a superseded version just before its winner and listed by the plan
  // (MemoryImportPlan::supersededByTies), never dropped without a word. A record the receiver exports
  // beside its log, coming back under its own id or the identity a peer gave it, is
  // skipped. So devices that sync both ways, directly or through others, each end with one
  // entry per entry made anywhere.
  KnowledgeResult<std::unique_ptr<MemoryImportPlan>> stageImport(
      const std::vector<Json>& entries, const std::string& sourceDevice,
      const SyncReceiver& receiver = {},
      DirectorySyncOverride syncParentDirectoryOverride = nullptr);

  // Adds the archive candidates that are not present yet, staging, committing and
  // finishing a compacted log when any is new; returns with the lock released. Errors:
  // archive_too_many_records, archive_identity_collision (an id present with other
  // content), the lock's, the log's, the staging's and the plan's errors.
  KnowledgeResult<ArchiveMemoryImportResult> importArchiveEntries(
      const std::vector<MemoryEntry>& candidates);

  // What decides between two versions of one entry with the same update time: the SHA-256
  // of the NFC forms of kind, project, title, body, status, creation and update time, each
  // followed by one 0x00 byte (the id is left out: each device files the entry under its
  // own id).
  static std::string tieDigest(const MemoryEntry& entry);

  // "sync-" and the SHA-256 of device id, one 0x00 byte and the source id.
  static std::string syncIdentity(const std::string& sourceDevice, const std::string& sourceID);

  // --- the log and its lock ----------------------------------------------------------------

  // Creates the directory with missing parents (mode 0700) and sets its mode to 0700 when
  // it has another. memory_permissions_failed "could not secure the local memory
  // directory: PATH: " and the system's text.
  KnowledgeStatus prepareDirectory() const;

  // Opens the lock file (created 0600, never through a link or a FIFO) and takes a shared
  // or exclusive flock, waiting as long as needed. On a read-only file system a shared
  // lock is taken through a descriptor for reading. memory_lock_failed "could not open the
  // local memory lock" (followed by ": PATH: Read-only file system" when that is why) /
  // "could not secure the local memory lock". Release it with
  // releaseLock.
  KnowledgeResult<UniqueFd> acquireLock(bool exclusive) const;
  static void releaseLock(UniqueFd lock);

  // The current version of every entry, read under the shared lock; nothing (and no file
  // touched) without a log.
  KnowledgeResult<std::vector<MemoryEntry>> entries() const;

  // Reads the log; the caller holds the lock. Errors: memory_read_failed,
  // memory_log_invalid, memory_log_too_large, memory_record_too_large, memory_log_corrupt.
  // A last piece without a line feed that does not decode is the remnant of an append that
  // never returned and is skipped; any other undecodable line fails the read.
  KnowledgeResult<std::vector<MemoryEntry>> entriesLocked() const;

  // The entry's record and its line feed; memory_record_too_large when the record is longer
  // than maximumRecordBytes.
  KnowledgeResult<std::string> encodedLine(const MemoryEntry& entry) const;

  // Appends one record durably; the caller holds the exclusive lock. A remnant of an
  // interrupted append is cut off first; a last record without its line feed gets one. A
  // failed write is undone (the log truncated back) and reported as memory_write_failed
  // "local memory write was incomplete". Other errors: memory_write_failed "could not open
  // the local memory log" / "local memory log is not a private regular file",
  // memory_log_too_large, memory_record_too_large.
  KnowledgeStatus appendLocked(const MemoryEntry& entry) const;

 private:
  // prepareDirectory and the exclusive lock, refused while a sync import journal lies in
  // the directory: sync_import_busy "Another sync import requires recovery".
  KnowledgeResult<UniqueFd> lockForWriting() const;

  // Writes the merged set as a staged log and hands the lock to the plan. Each version in
  // `superseded` is written just before the entry of its id, as an earlier version of it.
  // Releases nothing on failure: the caller does.
  KnowledgeResult<std::unique_ptr<MemoryImportPlan>> stageLog(
      std::vector<MemoryEntry> entries, UniqueFd& lock, std::int64_t imported,
      DirectorySyncOverride syncParentDirectoryOverride,
      const std::vector<MemoryEntry>& superseded = {});

  std::string directory_;
  std::string logURL_;
  std::string lockURL_;
  std::int64_t maximumLogBytes_;
  std::int64_t maximumRecordBytes_;
  const Clock* clock_;  // never null
};

}  // namespace orvanel::knowledge
