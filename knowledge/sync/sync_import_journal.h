// SyncImportJournal: the small file that makes a sync import's three changes (knowledge
// database, memory log, blob store) recoverable as one, and the start-up recovery that
// completes or rolls back an import a crash interrupted. Every knowledge run calls
// recoverPending right after the store is migrated.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/memory/memory_import_plan.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge::SyncImportJournal {

inline constexpr std::string_view kJournalName = ".sync-import-journal.json";
inline constexpr std::string_view kJournalSchema = "orvanel.sync.import-journal.v1";
inline constexpr std::int64_t kMaximumJournalBytes = 1048576;

// Under the exclusive memory lock (the memory folder made owner-only first): without a
// journal, nothing more. With one, it is validated, then the commit marker of its import
// decides: present, the memory log must be the import's new log and the staged and backup
// files go; absent, the prior log is put back (or the import's log removed when there was
// none), and a live log is only ever removed when it is exactly the import's own new log.
// The folder is flushed, the journal removed, and a present marker deleted. Errors:
// sync_journal_* and sync_recovery_failed with the failing check's message, the reader's
// error for a journal that is no JSON, the memory lock's and the database's errors. A
// failure before the journal's removal leaves it, so the next run tries again. On a
// read-only file system it looks under a reader's lock: no journal passes, one that is
// there fails with the memory lock's "Read-only file system".
KnowledgeStatus recoverPending(LocalMemoryStore& memory, SQLiteDatabase& database);

// The journal object in the folder, or nothing when there is none. Errors:
// sync_journal_unsafe (folder or file), sync_journal_read_failed, sync_journal_corrupt,
// knowledge_failed with the JSON reader's message.
KnowledgeResult<std::optional<Json>> read(const std::string& directory);

// Publishes the journal of one import beside the plan's memory log: the plan's journal
// record with the schema, the import identity (1 to 256 bytes), the blob plan's record
// (`blobPlanRecord`, null without staged records) and `createdAt`, written under a temporary
// name, flushed, renamed into place only while nothing has that name, then the folder is
// flushed with `syncDirectory` (fsync by default). Runs while the plan holds the exclusive
// memory lock. Errors: invalid_import_id, sync_journal_too_large, sync_journal_unsafe,
// sync_import_busy (a journal, or anything else, already has the name),
// sync_journal_write_failed (nothing left behind) and sync_journal_commit_unknown (the
// journal is in place, its folder not flushed).
KnowledgeStatus begin(const std::string& importID, const MemoryImportPlan& plan,
                      const Json& blobPlanRecord, WallTime createdAt,
                      const PrivateStoreFiles::DirectorySync& syncDirectory = {});

// Unlinks the journal and flushes the folder with `syncDirectory` (fsync by default); a
// journal already gone is success and nothing is flushed. Errors: sync_journal_unsafe,
// sync_journal_remove_failed, sync_journal_remove_commit_unknown.
KnowledgeStatus remove(const std::string& directory,
                       const PrivateStoreFiles::DirectorySync& syncDirectory = {});

}  // namespace orvanel::knowledge::SyncImportJournal
