// An indexed Codex transcript of an older parser takes the identity its metadata record
// declares, without its messages being read again.
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/store/codex_metadata_migration.h"

namespace orvanel::knowledge {

KnowledgeResult<std::string> IncrementalIndexer::rekeyCodexSession(
    const std::string& file, const std::string& storedKey, const KnowledgeIndexDeadline& deadline) {
  KnowledgeResult<std::optional<CodexSessionMetadata>> metadata =
      TranscriptParser::authoritativeCodexMetadata(file, checkpointOf(&deadline));
  if (!metadata) return metadata.error();
  if (!metadata.value()) return storedKey;
  return CodexMetadataMigration(database_).migrateCodexMetadata(file, storedKey, *metadata.value());
}

}  // namespace orvanel::knowledge
