// The errors that more than one file builds with the same code and message, each built here
// once so that every place that answers one answers it in the same words.
#pragma once

#include <string>

#include "base/caller_named_file.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// The refusal of a caller-named path or file, passed on with its code (invalid_path or the
// write code the caller gave) and message.
KnowledgeError fromCallerNamedFile(const CallerNamedFileError& error);

// Command words: invalid_limit "--limit must be between 1 and 1000".
KnowledgeError limitOutOfRange();
// usage "import-legacy-metadata requires at least one explicit source path".
KnowledgeError legacyImportWithoutSource();

// Any step: knowledge_failed "The random source failed".
KnowledgeError randomSourceFailed();

// The store: database_error "database is locked", for a write lock another connection holds.
KnowledgeError databaseLocked();
// session_not_found "The indexed session no longer exists", for a session that went away
// between its lookup and its read.
KnowledgeError sessionNoLongerExists();

// Sources: source_record_too_large "A transcript JSONL record exceeds the 64 MiB safety limit".
KnowledgeError transcriptRecordTooLarge();
// source_record_collision "Two source records share a conflicting digest".
KnowledgeError sourceRecordCollision();

// Memory: memory_log_too_large "local memory log exceeds its safety limit".
KnowledgeError memoryLogTooLarge();
// memory_write_failed "local memory write was incomplete".
KnowledgeError memoryWriteIncomplete();
// memory_read_failed "could not open the local memory log", with the errno of the failed
// open when there is one.
KnowledgeError memoryLogUnopened(int systemError = 0);
// memory_sync_too_large "memory sync contains too many entries".
KnowledgeError memorySyncTooManyEntries();

// Legacy metadata: legacy_metadata_deadline "legacy metadata import exceeded 30 seconds".
KnowledgeError legacyMetadataDeadline();

// Sync: invalid_sync_carrier with `message` naming what of the carrier is invalid.
KnowledgeError invalidSyncCarrier(std::string message);
// invalid_sync_change "A sync change is malformed".
KnowledgeError malformedSyncChange();
// sync_import_busy "Another sync import requires recovery".
KnowledgeError syncImportBusy();
// sync_blob_missing "A synced message references an unavailable external record".
KnowledgeError syncBlobMissing();
// sync_blob_write_failed "Could not persist imported sync blobs".
KnowledgeError syncBlobsNotPersisted();

}  // namespace orvanel::knowledge
