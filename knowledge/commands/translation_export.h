// TranslationExporter: writes one session, translated, into a new private directory that
// never replaces anything. The session is read page by page in one read transaction; each
// page is translated, read back with the target format's own reader and checked against
// the stored messages and metadata, and streamed into the records file; referenced source
// records are copied; a manifest of sizes and digests is written; the staged directory is
// published under its final name by one exclusive rename. A failure leaves no directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

struct TranslationExportResult {
  std::string outputPath;   // the published directory
  std::string recordsPath;  // its records file
  std::int64_t messageCount = 0;
  std::int64_t recordCount = 0;
  std::int64_t externalRecordCount = 0;
  std::int64_t externalRecordBytes = 0;
  std::string canonicalSHA256;  // canonical digest of the exported messages
  std::string metadataSHA256;   // digest of the session's metadata envelope
  bool roundTripVerified = true;
};

namespace TranslationExporter {

// Called after every page with the number of pages done; its error ends the export.
using PageCheckpoint = std::function<KnowledgeStatus(std::int64_t pages)>;
// Translates a session dictionary (header with one page of messages) and the lineage.
using Encode = std::function<KnowledgeResult<Json>(const Json& session, const Json& lineage)>;

// Exports the session `key` as `format` into the directory `outputPath`, `pageSize` (1 to
// 256) messages at a time. The output's parent is created when missing (mode 0700) and an
// existing one is only checked, never re-moded. Line fixtures of the round trip go to
// `temporaryDirectory`. Errors before staging: invalid_path "Translation output must be an
// absolute directory", invalid_translation_page "Translation page size is invalid", the
// parent's path errors, translation_output_exists "Refusing to overwrite translation
// output", translation_write_failed "Could not stage translation output". Afterwards
// (staging removed): private_write_failed, translation_write_failed, translation_invalid,
// translation_round_trip_failed, source_record_collision, the store's, the source records',
// the callbacks' and the readers' errors; publication_commit_unknown once renamed.
KnowledgeResult<TranslationExportResult> exportSession(
    SQLiteDatabase& database, const std::string& key, const std::string& format,
    const std::string& outputPath, std::int64_t pageSize, const PageCheckpoint& pageCheckpoint,
    const Encode& encode, const std::string& temporaryDirectory,
    const PrivateStoreFiles::DirectorySync& syncDirectory = {});

}  // namespace TranslationExporter
}  // namespace orvanel::knowledge
