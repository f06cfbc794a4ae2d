// The errors that more than one file builds, in their one wording.
#include "knowledge/model/shared_errors.h"

#include <utility>

namespace orvanel::knowledge {

// systemError keeps its default 0, so lackedDescriptors answers false for the result and
// endsIndexRun judges it by its code alone.
KnowledgeError fromCallerNamedFile(const CallerNamedFileError& error) {
  return {error.code, error.message};
}

KnowledgeError limitOutOfRange() {
  return {codes::kInvalidLimit, "--limit must be between 1 and 1000"};
}

KnowledgeError legacyImportWithoutSource() {
  return {codes::kUsage, "import-legacy-metadata requires at least one explicit source path"};
}

KnowledgeError randomSourceFailed() {
  return {codes::kKnowledgeFailed, "The random source failed"};
}

KnowledgeError databaseLocked() { return {codes::kDatabaseError, "database is locked"}; }

KnowledgeError sessionNoLongerExists() {
  return {codes::kSessionNotFound, "The indexed session no longer exists"};
}

// The 64 MiB is only wording here. Nothing in this function measures a record, so the text has to
// change together with the limit its callers apply.
KnowledgeError transcriptRecordTooLarge() {
  return {codes::kSourceRecordTooLarge,
          "A transcript JSONL record exceeds the 64 MiB safety limit"};
}

KnowledgeError sourceRecordCollision() {
  return {codes::kSourceRecordCollision, "Two source records share a conflicting digest"};
}

KnowledgeError memoryLogTooLarge() {
  return {codes::kMemoryLogTooLarge, "local memory log exceeds its safety limit"};
}

// The code lacks the "_commit_unknown" ending, so payload() prints this error without
// "commit_dispatched" or "retry_safe".
KnowledgeError memoryWriteIncomplete() {
  return {codes::kMemoryWriteFailed, "local memory write was incomplete"};
}

// The errno goes in as the third member. With EMFILE, lackedDescriptors and therefore endsIndexRun
// answer true, although neither looks for this code; with the default 0 both answer false.
KnowledgeError memoryLogUnopened(int systemError) {
  return {codes::kMemoryReadFailed, "could not open the local memory log", systemError};
}

KnowledgeError memorySyncTooManyEntries() {
  return {codes::kMemorySyncTooLarge, "memory sync contains too many entries"};
}

KnowledgeError legacyMetadataDeadline() {
  return {codes::kLegacyMetadataDeadline, "legacy metadata import exceeded 30 seconds"};
}

// The message is taken by value and moved into the error, so a temporary string is handed over
// without a copy of its characters.
KnowledgeError invalidSyncCarrier(std::string message) {
  return {codes::kInvalidSyncCarrier, std::move(message)};
}

KnowledgeError malformedSyncChange() {
  return {codes::kInvalidSyncChange, "A sync change is malformed"};
}

KnowledgeError syncImportBusy() {
  return {codes::kSyncImportBusy, "Another sync import requires recovery"};
}

KnowledgeError syncBlobMissing() {
  return {codes::kSyncBlobMissing, "A synced message references an unavailable external record"};
}

KnowledgeError syncBlobsNotPersisted() {
  return {codes::kSyncBlobWriteFailed, "Could not persist imported sync blobs"};
}

}  // namespace orvanel::knowledge
