// SyncImportJournal: completes or rolls back a sync import that a crash interrupted.
// Every knowledge run calls recoverPending right after the store is migrated.
#pragma once

#include "knowledge/memory/local_memory_store.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge::SyncImportJournal {

// With an import journal beside the memory log, completes the recorded import when its
// commit marker row exists and rolls it back otherwise; without a journal it does nothing.
// No import can write a journal yet, so today there is never anything to recover.
KnowledgeStatus recoverPending(LocalMemoryStore& memory, SQLiteDatabase& database);

}  // namespace orvanel::knowledge::SyncImportJournal
