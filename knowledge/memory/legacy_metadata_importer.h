// LegacyMetadataImporter: one legacy metadata import run. It reads the sources the user
// names (a session-metadata database, a session-order JSON tree, a project database, a
// work-summary database, a file-diff database), accepts each only when it has exactly the
// expected shape, turns every row or file into a record identified by its content hash,
// and stores the distinct records in one durable transaction. Sources are never written:
// databases are read from private snapshots, the tree through a bound walk, and each
// source is proved unchanged after it was read. Bounded by 30 s, 100000 records and
// 256 MiB of retained text over all sources.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/memory/read_only_archive_database.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/legacy_metadata_batch.h"

namespace orvanel::knowledge {

class SQLiteDatabase;

inline constexpr std::int64_t kLegacyMaximumDiffBytes = 25165824;

// The sources of one run, each an absolute path when named.
struct LegacyMetadataImportOptions {
  std::optional<std::string> sessionMetadataSQLite;
  std::optional<std::string> sessionOrderRoot;
  std::optional<std::string> projectSQLite;
  std::optional<std::string> workSQLite;
  std::optional<std::string> workDiffSQLite;
};

struct LegacyMetadataImportReceipt {
  LegacyMetadataBatch batch;
  LegacyMetadataCommitResult commit;
  // {"schema": "orvanel.legacy-metadata-import.v1", "source_mutated": false, "imported",
  // "existing", "counts", "records_sha256", "sources", "excluded"}.
  Json json() const;
};

template <typename Record>
struct LegacySourceRead {
  std::vector<Record> records;
  LegacyMetadataSource source;
};

class LegacyMetadataImporter final {
 public:
  // The run's clock starts now on `clock`, which must outlive the importer; snapshots are
  // staged inside `temporaryDirectory`, the user's private temporary directory.
  LegacyMetadataImporter(std::int64_t maximumDiffBytes, std::string temporaryDirectory,
                         const Clock& clock);

  // Reads every named source in the order session metadata, session order, projects,
  // work, work diffs, charges its records, removes duplicate records and stores the batch.
  // usage "import-legacy-metadata requires at least one explicit source path" without a
  // source; a reader's, the budget's and the store's failures end the run with nothing
  // stored.
  KnowledgeResult<LegacyMetadataImportReceipt> run(const LegacyMetadataImportOptions& options,
                                                   SQLiteDatabase& database);

  KnowledgeResult<LegacySourceRead<ImportedSessionMetadata>> readSessionMetadata(
      const std::string& path);
  KnowledgeResult<LegacySourceRead<ImportedSessionOrder>> readSessionOrder(const std::string& root);
  KnowledgeResult<LegacySourceRead<ImportedProject>> readProjects(const std::string& path);
  KnowledgeResult<LegacySourceRead<ImportedWorkRecord>> readWork(const std::string& path);
  KnowledgeResult<LegacySourceRead<ImportedWorkDiff>> readWorkDiffs(const std::string& path);

  // Charges records against the run: legacy_metadata_deadline "legacy metadata import
  // exceeded 30 seconds" once 30 s have passed; legacy_metadata_too_large "legacy metadata
  // exceeds invocation-wide limits" past 100000 rows or 268435456 bytes (counters kept).
  KnowledgeStatus reserve(std::int64_t rows, std::int64_t bytes);

  // SHA-256 of `kind`, one NUL and the canonical JSON of `payload`.
  static std::string recordHash(const std::string& kind, const Json& payload);
  // Sorted, joined by line feeds, SHA-256.
  static std::string aggregate(std::vector<std::string> hashes);
  // The list without later records of a hash already seen, order kept.
  template <typename Record>
  static std::vector<Record> deduplicate(std::vector<Record> records) {
    std::set<std::string> seen;
    std::vector<Record> kept;
    for (Record& record : records) {
      if (seen.insert(record.hash).second) kept.push_back(std::move(record));
    }
    return kept;
  }

 private:
  bool deadlinePassed() const;
  ArchiveDeadline deadline() const;

  std::int64_t maximumDiffBytes_;
  std::string temporaryDirectory_;
  const Clock& clock_;
  MonotonicTime started_;
  std::int64_t retainedRows_ = 0;
  std::int64_t retainedBytes_ = 0;
};

// The record of one session-order file (`fileName` is "gauge.json", "finish.json" or
// "audit-report.json") from its bytes: invalid_legacy_record for text that is not a JSON
// object, unsupported_legacy_schema FILE + " does not match schema 1" for missing or extra
// keys, a schema other than 1, a bad session or time value or a wrongly typed value,
// legacy_metadata_record_too_large past 4 MiB of canonical JSON.
KnowledgeResult<ImportedSessionOrder> sessionOrderRecord(const std::string& fileName,
                                                         std::string_view data,
                                                         const std::string& sourceDigest);

// True when every typed key of a session-order object of `kind` holds an accepted value.
bool validSessionOrderTypes(const Json& object, const std::string& kind);

}  // namespace orvanel::knowledge
