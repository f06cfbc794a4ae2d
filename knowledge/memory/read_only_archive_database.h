// ReadOnlyArchiveDatabase: a query-only reader of a foreign SQLite database (as a rule the
// staged copy of an ArchiveSQLiteSnapshot) under strict budgets. It holds one read
// transaction for its whole life, checks that a table is an ordinary table before its
// columns are read, and returns only values each column's policy admits, within per-value,
// per-row and per-import byte limits, a row limit and an optional deadline.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_row.h"
#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

// What one result column may hold.
struct ArchiveColumnPolicy {
  enum class Kind { kText, kScalar };
  Kind kind = Kind::kText;
  std::int64_t maximumBytes = 0;
  // TEXT of at most `bytes` bytes; anything else is refused.
  static ArchiveColumnPolicy text(std::int64_t bytes) { return {Kind::kText, bytes}; }
  // INTEGER, REAL or TEXT whose text form has at most `bytes` bytes, or NULL; no BLOB.
  static ArchiveColumnPolicy scalar(std::int64_t bytes) { return {Kind::kScalar, bytes}; }
};

// One row with its values as stored: null, a 64-bit integer, a double or text.
struct ArchiveTypedRow {
  std::vector<SQLiteColumn> values;
  // The value at `position` as text: "" for null, text itself, an integer in decimal, a
  // double as the JSON writer spells it.
  std::string operator[](std::size_t position) const;
};

// A point on the clock's monotonic time after which reading fails; the clock must outlive it.
struct ArchiveDeadline {
  const Clock* clock = nullptr;  // required
  MonotonicTime at{};
  bool passed() const { return clock->monotonicNow() > at; }
};

// The limits and counters one read shares with others of the same import.
struct ArchiveReadBudget {
  std::int64_t maximumRows = 0;
  std::int64_t maximumRecordBytes = 0;
  std::int64_t maximumImportBytes = 0;
  std::int64_t& totalRows;
  std::int64_t& totalBytes;
  const ArchiveDeadline* deadline = nullptr;
};

class ReadOnlyArchiveDatabase final {
 public:
  // Opens the existing file (no create, no link) so that no statement can write, then
  // begins the read transaction. archive_open_failed with SQLite's text (or "archive is not
  // a readable SQLite database"); archive_query_failed for a failing pragma or BEGIN.
  static KnowledgeResult<std::unique_ptr<ReadOnlyArchiveDatabase>> open(const std::string& path);

  ~ReadOnlyArchiveDatabase();
  ReadOnlyArchiveDatabase(const ReadOnlyArchiveDatabase&) = delete;
  ReadOnlyArchiveDatabase& operator=(const ReadOnlyArchiveDatabase&) = delete;

  // The columns of the ordinary table `table` (its name compared ASCII case-insensitively),
  // each lower-cased name mapped to the declared one; nothing when no schema object has
  // that name. invalid_archive_schema "archive table name is invalid" (NUL or over 256
  // bytes) or NAME + " must be an ordinary SQLite table" (a view, index or trigger); more
  // than 256 columns fail with archive_too_many_records.
  KnowledgeResult<std::optional<std::map<std::string, std::string>>> columnsIfTable(
      const std::string& table);

  // The names of the ordinary tables, in name order (at most 256).
  KnowledgeResult<std::vector<std::string>> tableNames();

  // SELECT of `columns` (each quoted as an identifier) FROM `table`, each value checked
  // against its policy and the budget. String rows give null as "" and numbers as text.
  KnowledgeResult<std::vector<std::vector<std::string>>> rows(
      const std::string& table, const std::vector<std::string>& columns,
      const std::vector<ArchiveColumnPolicy>& policies, ArchiveReadBudget budget);
  KnowledgeResult<std::vector<ArchiveTypedRow>> typedRows(
      const std::string& table, const std::vector<std::string>& columns,
      const std::vector<ArchiveColumnPolicy>& policies, ArchiveReadBudget budget);

 private:
  explicit ReadOnlyArchiveDatabase(sqlite3* handle) : handle_(handle) {}
  KnowledgeResult<std::vector<ArchiveTypedRow>> rowLoop(
      const std::string& sql, const std::vector<std::string>& bound,
      const std::vector<ArchiveColumnPolicy>& policies, ArchiveReadBudget budget);
  sqlite3* handle_ = nullptr;
};

}  // namespace orvanel::knowledge
