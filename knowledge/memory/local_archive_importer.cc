// The archive import: rows of a snapshot into content-addressed memory entries.
#include "knowledge/memory/local_archive_importer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/sha256.h"
#include "knowledge/memory/legacy_json_tree.h"
#include "knowledge/memory/read_only_archive_database.h"
#include "knowledge/model/canonical_json.h"

namespace orvanel::knowledge {
namespace {

// One row ready for the store. The hash serves as the duplicate key and as the tail of the entry's
// id, so both must come from the same canonical record.
struct ArchiveCandidate {
  std::string hash;
  MemoryEntry entry;
};

using ArchiveColumns = std::map<std::string, std::string>;

// The first of `names` the table has, by its declared spelling.
std::optional<std::string> firstColumn(const ArchiveColumns& columns,
                                       std::initializer_list<const char*> names) {
  // The order of the names is the preference: a table with both created_at and timestamp yields
  // created_at, wherever the columns stand in the table.
  for (const char* name : names) {
    if (const auto found = columns.find(name); found != columns.end()) return found->second;
  }
  return std::nullopt;
}

struct TimeColumns {
  std::string created;
  std::string updated;
};

// Picks the two time columns and lets either stand in for the other, so one recognized column is
// enough. A table with only mtime has no match in the first list, so created borrows it; one with
// only inserted_at has none in the second, so updated borrows that. Nothing is returned only when
// neither list matches.
std::optional<TimeColumns> timestampColumns(const ArchiveColumns& columns) {
  std::optional<std::string> created =
      firstColumn(columns, {"created_at", "created", "inserted_at", "timestamp", "indexed_at"});
  std::optional<std::string> updated = firstColumn(
      columns,
      {"updated_at", "modified_at", "modified", "mtime", "timestamp", "indexed_at", "created_at"});
  if (!created && !updated) return std::nullopt;
  if (!created) created = updated;
  if (!updated) updated = created;
  return TimeColumns{*created, *updated};
}

// Gives "b.txt" for "a/b.txt" and the whole text when there is no slash; a path that ends in a
// slash gives an empty string.
std::string archivePathLastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads one shape's rows into candidates. `required` are the shape's content columns in
// query order; the two time columns follow.
KnowledgeResult<std::vector<ArchiveCandidate>> shapeCandidates(
    ReadOnlyArchiveDatabase& database, const std::string& table, const std::string& shape,
    const ArchiveColumns& columns,
    const std::vector<std::pair<const char*, std::int64_t>>& required, std::int64_t& totalRows,
    std::int64_t& totalBytes) {
  // Both lists grow in step: entry i of each describes cell i of every row. The fixed row indexes
  // further down depend on this order.
  std::vector<std::string> selected;
  std::vector<ArchiveColumnPolicy> policies;
  for (const auto& [name, bytes] : required) {
    const auto found = columns.find(name);
    if (found == columns.end()) {
      return KnowledgeError{codes::kInvalidArchiveSchema,
                            table + " table is missing required column " + name};
    }
    selected.push_back(found->second);
    policies.push_back(ArchiveColumnPolicy::text(bytes));
  }
  std::optional<TimeColumns> times = timestampColumns(columns);
  if (!times) {
    return KnowledgeError{codes::kInvalidArchiveSchema,
                          shape + " table must include a recognized timestamp column"};
  }
  // Both are selected even when they are the same column, so the time cells always sit at
  // required.size() and the place after it: 3 and 4 for documents, 4 and 5 for summary_entries.
  selected.push_back(times->created);
  selected.push_back(times->updated);
  policies.push_back(ArchiveColumnPolicy::scalar(128));
  policies.push_back(ArchiveColumnPolicy::scalar(128));
  // The caller hands in the same two counters for each table, so the row and byte limits count
  // over the whole archive and not per table.
  KnowledgeResult<std::vector<std::vector<std::string>>> rows =
      database.rows(table, selected, policies,
                    {LocalArchiveImporter::kMaximumRows, LocalArchiveImporter::kMaximumRecordBytes,
                     LocalArchiveImporter::kMaximumImportBytes, totalRows, totalBytes, nullptr});
  if (!rows) return rows.error();
  std::vector<ArchiveCandidate> candidates;
  const std::size_t createdAt = required.size();
  for (const std::vector<std::string>& row : rows.value()) {
    // An empty time cell takes the other's value: created "" with updated "2024" gives "2024" for
    // both. If both are empty they stay empty and the row is still accepted. This happens before
    // hashing, so the filled-in values are part of the record's identity.
    const std::string created = !row[createdAt].empty() ? row[createdAt] : row[createdAt + 1];
    const std::string updated = !row[createdAt + 1].empty() ? row[createdAt + 1] : created;
    ArchiveCandidate candidate;
    MemoryEntry& entry = candidate.entry;
    Json record;
    if (shape == "documents") {
      const std::string& path = row[0];
      const std::string& name = row[1];
      const std::string& content = row[2];
      // Either field alone is enough. A row with neither ends the whole import instead of being
      // passed over.
      if (path.empty() && name.empty()) {
        return KnowledgeError{codes::kInvalidArchiveRecord, "documents row has no path or name"};
      }
      // Holds the cells before any fallback for the title: an empty name is hashed as empty even
      // though the entry shows the path's last component. The shape is included so that rows of
      // the two tables cannot share a record. Changing a key or value here changes every id, and
      // an archive imported earlier would then be added again.
      record = Json{{"shape", "documents"}, {"path", path},          {"name", name},
                    {"content", content},   {"created_at", created}, {"updated_at", updated}};
      candidate.hash = sha256(CanonicalJSON::payload(record));
      entry = {"archive-document-" + candidate.hash,
               "research",
               path,
               name.empty() ? archivePathLastComponent(path) : name,
               content,
               "accepted",
               created,
               updated};
    } else {
      // These indexes follow the order of the summary_entries columns listed in importSQLite;
      // reordering that list means changing them too.
      const std::string& title = row[0];
      const std::string& content = row[1];
      const std::string& sourcePath = row[2];
      const std::string& category = row[3];
      if (title.empty()) {
        return KnowledgeError{codes::kInvalidArchiveRecord, "summary_entries row has no title"};
      }
      record = Json{{"shape", "summary_entries"}, {"title", title},       {"content", content},
                    {"source_path", sourcePath},  {"category", category}, {"created_at", created},
                    {"updated_at", updated}};
      candidate.hash = sha256(CanonicalJSON::payload(record));
      // The category is folded into the body only here: "Tools" with content "x" is stored as
      // "Category: Tools", a blank line and "x". The hashed record keeps the two apart, so a row
      // whose content already reads that way and has no category gets a different id.
      entry = {"archive-summary-" + candidate.hash,
               "work",
               sourcePath,
               title,
               category.empty() ? content : "Category: " + category + "\n\n" + content,
               "complete",
               created,
               updated};
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

}  // namespace

// The two mutated flags are constants, because importSQLite returns a receipt only after the
// source was verified as unchanged.
Json ArchiveImportReceipt::json() const {
  return Json{{"path", path},
              {"shapes", shapes},
              {"rows_read", rowsRead},
              {"imported", imported},
              {"skipped", skipped},
              {"duplicate_rows", duplicateRows},
              {"existing_entries", existingEntries},
              {"provenance_hashes", Json{{"archive_sha256", archiveSHA256},
                                         {"records_sha256", recordsSHA256},
                                         {"imported_records_sha256", importedRecordsSHA256},
                                         {"skipped_records_sha256", skippedRecordsSHA256}}},
              {"archive_mutated", false},
              {"source_mutated", false}};
}

LocalArchiveImporter::LocalArchiveImporter(std::string temporaryDirectory,
                                           ArchiveSQLiteSnapshot::MutationHook snapshotHook)
    : temporaryDirectory_(std::move(temporaryDirectory)), snapshotHook_(std::move(snapshotHook)) {}

KnowledgeResult<ArchiveImportReceipt> LocalArchiveImporter::importSQLite(const std::string& path,
                                                                         LocalMemoryStore& memory) {
  if (path.empty() || path[0] != '/') {
    return KnowledgeError{codes::kInvalidArchivePath, "archive SQLite path must be absolute"};
  }
  KnowledgeResult<std::unique_ptr<ArchiveSQLiteSnapshot>> snapshot = ArchiveSQLiteSnapshot::create(
      path, kMaximumDatabaseBytes, temporaryDirectory_, snapshotHook_);
  if (!snapshot) return snapshot.error();
  // Only a reference: the snapshot must live to the end of the method, since the receipt still
  // takes the source path and digest from it.
  ArchiveSQLiteSnapshot& bound = *snapshot.value();
  if (KnowledgeStatus staged = ArchiveSQLiteSnapshot::verifyPrivateStaging(
          bound.stagingDirectory(), bound.stagingDirectoryDescriptor());
      !staged) {
    return staged.error();
  }
  ArchiveImportReceipt receipt;
  std::vector<ArchiveCandidate> candidates;
  std::int64_t totalRows = 0;
  std::int64_t totalBytes = 0;
  {
    // The database lives only inside this block, so the reader is closed before the source is
    // verified and the store is written. The candidates own their text and outlast it.
    KnowledgeResult<std::unique_ptr<ReadOnlyArchiveDatabase>> database =
        ReadOnlyArchiveDatabase::open(bound.stagedDatabasePath());
    if (!database) return database.error();
    struct Shape {
      const char* table;
      std::vector<std::pair<const char*, std::int64_t>> required;
    };
    // The column order is a contract with shapeCandidates, which reads cells by position. Content
    // may take up to 64 MiB, each other column 64 KiB.
    const Shape shapes[] = {{"documents",
                             {{"path", kMaximumMetadataBytes},
                              {"name", kMaximumMetadataBytes},
                              {"content", kMaximumRecordBytes}}},
                            {"summary_entries",
                             {{"title", kMaximumMetadataBytes},
                              {"content", kMaximumRecordBytes},
                              {"source_path", kMaximumMetadataBytes},
                              {"category", kMaximumMetadataBytes}}}};
    for (const Shape& shape : shapes) {
      KnowledgeResult<std::optional<ArchiveColumns>> columns =
          database.value()->columnsIfTable(shape.table);
      if (!columns) return columns.error();
      // A missing table is no error by itself. One that exists counts as a shape even with no
      // rows, so the schema error below concerns absent tables, not empty ones.
      if (!columns.value()) continue;
      receipt.shapes.push_back(shape.table);
      KnowledgeResult<std::vector<ArchiveCandidate>> read =
          shapeCandidates(*database.value(), shape.table, shape.table, *columns.value(),
                          shape.required, totalRows, totalBytes);
      if (!read) return read.error();
      for (ArchiveCandidate& candidate : read.value()) candidates.push_back(std::move(candidate));
    }
  }
  if (receipt.shapes.empty()) {
    return KnowledgeError{codes::kUnsupportedArchiveSchema,
                          "archive must contain a documents or summary_entries table"};
  }
  std::set<std::string> seen;
  std::vector<std::string> duplicates;
  std::vector<ArchiveCandidate> kept;
  for (ArchiveCandidate& candidate : candidates) {
    // The first row with a hash is kept and each later one leaves its hash in the list: three
    // equal rows give one kept entry and two duplicates.
    if (seen.insert(candidate.hash).second) {
      kept.push_back(std::move(candidate));
    } else {
      duplicates.push_back(candidate.hash);
    }
  }
  // With duplicates gone the hashes are distinct, so this order is fully determined and the store
  // receives the same sequence whatever order the rows were read in.
  std::sort(kept.begin(), kept.end(),
            [](const ArchiveCandidate& a, const ArchiveCandidate& b) { return a.hash < b.hash; });
  // Must stay after the last read and before the store call; any later, a changed source would be
  // reported with entries already added.
  if (KnowledgeStatus unchanged = bound.verifySourceUnchanged(); !unchanged) {
    return unchanged.error();
  }
  std::vector<MemoryEntry> entries;
  // The store answers with ids, which carry a prefix, while the digests need bare hashes. The
  // lookups below expect only ids that were passed in; an unknown one would yield an empty hash.
  std::map<std::string, std::string> hashOfID;
  std::vector<std::string> keptHashes;
  for (const ArchiveCandidate& candidate : kept) {
    entries.push_back(candidate.entry);
    hashOfID[candidate.entry.id] = candidate.hash;
    keptHashes.push_back(candidate.hash);
  }
  KnowledgeResult<ArchiveMemoryImportResult> added = memory.importArchiveEntries(entries);
  if (!added) return added.error();
  std::vector<std::string> importedHashes;
  for (const std::string& id : added.value().importedIDs) importedHashes.push_back(hashOfID[id]);
  // Skipped covers repeats within the archive and entries the store already had. Five rows, two of
  // them equal, with one of the four distinct records already stored, give imported 3, duplicate
  // rows 1, existing 1 and skipped 2.
  std::vector<std::string> skippedHashes = duplicates;
  for (const std::string& id : added.value().skippedIDs) skippedHashes.push_back(hashOfID[id]);
  receipt.path = bound.sourcePath();
  receipt.rowsRead = totalRows;
  receipt.imported = static_cast<std::int64_t>(importedHashes.size());
  receipt.skipped = static_cast<std::int64_t>(skippedHashes.size());
  receipt.duplicateRows = static_cast<std::int64_t>(duplicates.size());
  receipt.existingEntries = static_cast<std::int64_t>(added.value().skippedIDs.size());
  receipt.archiveSHA256 = bound.sourceDigest();
  // The lists are moved away from here on, so the counts above have to be taken first. This digest
  // covers each distinct record once, whereas the skipped list can hold a hash several times.
  receipt.recordsSHA256 = legacyAggregateDigest(std::move(keptHashes));
  receipt.importedRecordsSHA256 = legacyAggregateDigest(std::move(importedHashes));
  receipt.skippedRecordsSHA256 = legacyAggregateDigest(std::move(skippedHashes));
  return receipt;
}

}  // namespace orvanel::knowledge
