// ReadOnlySQLite: the connection through which the OpenCode database, another program's
// live file, is read. Opened strictly read-only without following a final link, every
// cell read as text, one row and byte budget shared by all queries of the connection, a
// caller's checkpoint (the indexing deadline) between rows, and deferred read transactions
// so that all queries of one read see one snapshot. SQLite's own error texts never leave
// this class.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/opencode_read_limits.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge {

// One result row: each column's text, in column order.
using OpenCodeRow = std::vector<std::string>;

class ReadOnlySQLite final {
 public:
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

  enum class OpenMode {
    kReadOnly,
    // The file as an immutable snapshot ("file:" URI with mode=ro&immutable=1): for a
    // write-ahead-log database whose log and index are absent, which SQLite would otherwise
    // create beside it. Nothing is created or locked.
    kImmutable,
  };

  // Opens `path` with SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW
  // (plus SQLITE_OPEN_URI for kImmutable) and a 3000 ms busy time-out; the budget starts
  // at zero. The connection refuses every write, temporary tables included
  // (query_only), and never maps the file into memory: a file its writer truncates would
  // fault a mapped read. opencode_open_failed "Could not open the OpenCode database
  // read-only" when the open or one of these settings fails.
  static KnowledgeResult<ReadOnlySQLite> open(const std::string& path, OpenCodeReadLimits limits,
                                              Checkpoint checkpoint,
                                              OpenMode mode = OpenMode::kReadOnly);

  ReadOnlySQLite(ReadOnlySQLite&&) noexcept = default;
  ReadOnlySQLite& operator=(ReadOnlySQLite&&) noexcept = default;
  ReadOnlySQLite(const ReadOnlySQLite&) = delete;
  ReadOnlySQLite& operator=(const ReadOnlySQLite&) = delete;

  // All rows of the statement with `bindings` bound as texts to parameters 1, 2, ... The
  // checkpoint runs once before the first step and after every row; its error ends the
  // query unchanged. A NULL cell reads as "", a number as its decimal text, invalid UTF-8
  // is replaced. Errors: opencode_query_failed "Could not prepare an OpenCode read query"
  // or "Could not read the OpenCode database"; opencode_result_too_large (the budget).
  KnowledgeResult<std::vector<OpenCodeRow>> query(std::string_view sql,
                                                  const std::vector<std::string>& bindings = {});

  // One row's cells, read as query reads them.
  using RowView = std::vector<std::string_view>;
  class Cursor;
  // The statement's rows one at a time, none kept: several cursors of one connection may
  // be stepped side by side. Nothing is kept, so nothing is charged to the budget; the
  // checkpoint runs as in query. Errors as query's.
  KnowledgeResult<Cursor> cursor(std::string_view sql, const std::vector<std::string>& bindings = {});

  // Runs `body` (returning a KnowledgeResult) inside "BEGIN DEFERRED" ... "COMMIT". A
  // failed BEGIN or COMMIT is opencode_query_failed "Could not hold an OpenCode read
  // snapshot"; a failing body is rolled back and its own error returned.
  template <typename Body>
  auto readTransaction(Body&& body) -> decltype(body());

  const OpenCodeReadBudget& budget() const { return budget_; }

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
  };
  // The statement prepared with its texts bound, after the checkpoint passed.
  KnowledgeResult<Statement> prepare(std::string_view sql, const std::vector<std::string>& bindings);

  ReadOnlySQLite(OpenCodeReadLimits limits, Checkpoint checkpoint)
      : budget_(limits), checkpoint_(std::move(checkpoint)) {}

  bool run(const char* statement);
  static KnowledgeError snapshotFailed();

  std::unique_ptr<sqlite3, ConnectionCloser> handle_;
  OpenCodeReadBudget budget_;
  Checkpoint checkpoint_;
};

class ReadOnlySQLite::Cursor final {
 public:
  // The next row, or nothing after the last; its views live until the next call.
  KnowledgeResult<const RowView*> next();
  // Whether the last row's cell in `column` was not valid UTF-8 (and so was repaired).
  bool repaired(std::size_t column) const { return repairedCells_[column]; }

 private:
  friend class ReadOnlySQLite;
  Cursor(Statement statement, const Checkpoint* checkpoint);

  Statement statement_;
  const Checkpoint* checkpoint_;  // the connection's, which outlives the cursor
  RowView row_;
  std::vector<std::string> repaired_;  // cells of this row that were not valid UTF-8
  std::vector<bool> repairedCells_;    // which of this row's cells those are
  bool started_ = false;
};

template <typename Body>
auto ReadOnlySQLite::readTransaction(Body&& body) -> decltype(body()) {
  if (!run("BEGIN DEFERRED")) return snapshotFailed();
  auto result = body();
  if (!result) {
    (void)run("ROLLBACK");
    return result;
  }
  if (!run("COMMIT")) {
    (void)run("ROLLBACK");
    return snapshotFailed();
  }
  return result;
}

}  // namespace orvanel::knowledge
