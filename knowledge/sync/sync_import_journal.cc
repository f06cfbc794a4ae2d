// The recovery hook of interrupted sync imports.
#include "knowledge/sync/sync_import_journal.h"

namespace orvanel::knowledge::SyncImportJournal {

KnowledgeStatus recoverPending(LocalMemoryStore& /*memory*/, SQLiteDatabase& /*database*/) {
  return {};
}

}  // namespace orvanel::knowledge::SyncImportJournal
