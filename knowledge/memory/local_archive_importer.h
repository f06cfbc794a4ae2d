// LocalArchiveImporter: brings the notes of another program's SQLite archive (a
// "documents" or "summary_entries" table) into the memory log. Every row becomes a memory
// entry whose id comes from the row's content, so importing the same archive twice adds
// nothing. The archive is read only from a private, verified snapshot through the
// query-only reader, and the import fails if the source changes while it works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/memory/archive_sqlite_snapshot.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct ArchiveImportReceipt {
  std::string path;
  std::vector<std::string> shapes;
  std::int64_t rowsRead = 0;
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
  std::int64_t duplicateRows = 0;
  std::int64_t existingEntries = 0;
  std::string archiveSHA256;
  std::string recordsSHA256;
  std::string importedRecordsSHA256;
  std::string skippedRecordsSHA256;

  // {"path", "shapes", "rows_read", "imported", "skipped", "duplicate_rows",
  // "existing_entries", "provenance_hashes", "archive_mutated": false, "source_mutated":
  // false}.
  Json json() const;
};

class LocalArchiveImporter final {
 public:
  static constexpr std::int64_t kMaximumDatabaseBytes = 1073741824;
  static constexpr std::int64_t kMaximumRows = 100000;
  static constexpr std::int64_t kMaximumRecordBytes = 67108864;
  static constexpr std::int64_t kMaximumImportBytes = 83886080;
  static constexpr std::int64_t kMaximumMetadataBytes = 65536;

  // Snapshots are staged inside `temporaryDirectory`, the user's private temporary
  // directory. `snapshotHook` runs inside every snapshot between its copy and its
  // verification (tests change the source there).
  explicit LocalArchiveImporter(std::string temporaryDirectory,
                                ArchiveSQLiteSnapshot::MutationHook snapshotHook = nullptr);

  // Imports the archive at the absolute `path` into `memory`. Errors: invalid_archive_path,
  // unsupported_archive_schema "archive must contain a documents or summary_entries table",
  // invalid_archive_schema, invalid_archive_record, and those of the snapshot, the reader
  // and importArchiveEntries, unchanged. Nothing is written before the source is verified.
  KnowledgeResult<ArchiveImportReceipt> importSQLite(const std::string& path,
                                                     LocalMemoryStore& memory);

 private:
  std::string temporaryDirectory_;
  ArchiveSQLiteSnapshot::MutationHook snapshotHook_;
};

}  // namespace orvanel::knowledge
