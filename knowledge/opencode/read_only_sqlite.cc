// The read-only SQLite connection of the OpenCode reader.
#include "knowledge/opencode/read_only_sqlite.h"

#include "base/percent_encoding.h"
#include "base/utf8.h"

namespace orvanel::knowledge {
namespace {

// One fixed text for every failed step, whatever SQLite reported.
KnowledgeError readFailed() {
  return KnowledgeError{codes::kOpencodeQueryFailed, "Could not read the OpenCode database"};
}

}  // namespace

KnowledgeResult<ReadOnlySQLite> ReadOnlySQLite::open(const std::string& path,
                                                     OpenCodeReadLimits limits,
                                                     Checkpoint checkpoint, OpenMode mode) {
  ReadOnlySQLite connection(limits, std::move(checkpoint));
  int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
  std::string name = path;
  if (mode == OpenMode::kImmutable) {
    flags |= SQLITE_OPEN_URI;
    // Query parameters such as immutable are honoured only in a URI file name. The path is
    // percent-encoded because a bare ? or # in it would end the path part of the URI.
    name = "file:" + percentEncodePath(path) + "?mode=ro&immutable=1";
  }
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
  // Ownership is taken before the result is checked: SQLite usually hands back a handle even when
  // the open fails, and it must still be closed.
  connection.handle_.reset(handle);
  if (opened != SQLITE_OK) {
    return KnowledgeError{codes::kOpencodeOpenFailed,
                          "Could not open the OpenCode database read-only"};
  }
  sqlite3_busy_timeout(handle, 3000);
  // These settings belong to the connection, not the file, so they are made on each open before
  // any query can run.
  if (!connection.run("PRAGMA query_only=1") || !connection.run("PRAGMA mmap_size=0")) {
    return KnowledgeError{codes::kOpencodeOpenFailed,
                          "Could not open the OpenCode database read-only"};
  }
  return connection;
}

KnowledgeResult<ReadOnlySQLite::Statement> ReadOnlySQLite::prepare(std::string_view sql,
                                                                 const std::vector<std::string>& bindings) {
  sqlite3_stmt* prepared = nullptr;
  // The length is passed because a string_view need not end in a NUL. SQL that is empty or only a
  // comment compiles successfully to a null statement, hence the extra test.
  if (sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &prepared,
                         nullptr) != SQLITE_OK ||
      prepared == nullptr) {
    sqlite3_finalize(prepared);
    return KnowledgeError{codes::kOpencodeQueryFailed, "Could not prepare an OpenCode read query"};
  }
  Statement statement(prepared);
  // SQLite numbers parameters from 1, so bindings[0] goes to parameter 1. SQLITE_TRANSIENT makes
  // SQLite copy each text, which lets a cursor be stepped after the caller's bindings are gone.
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    // The binding's result is not examined: a parameter the statement lacks reads as NULL.
    (void)sqlite3_bind_text64(prepared, static_cast<int>(index + 1), bindings[index].data(),
                              bindings[index].size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (checkpoint_) {
    if (KnowledgeStatus passed = checkpoint_(); !passed) return passed.error();
  }
  return statement;
}

KnowledgeResult<std::vector<OpenCodeRow>> ReadOnlySQLite::query(
    std::string_view sql, const std::vector<std::string>& bindings) {
  KnowledgeResult<Statement> statement = prepare(sql, bindings);
  if (!statement) return statement.error();
  sqlite3_stmt* prepared = statement.value().get();
  std::vector<OpenCodeRow> rows;
  const int columns = sqlite3_column_count(prepared);
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
    // The budget is charged before anything is copied, so a row or cell over the limit is never
    // stored.
    if (KnowledgeStatus counted = budget_.countRow(); !counted) return counted.error();
    OpenCodeRow row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      // The text form first, so that the size is that of the text SQLite converts to.
      const unsigned char* text = sqlite3_column_text(prepared, column);
      const int size = sqlite3_column_bytes(prepared, column);
      if (KnowledgeStatus counted = budget_.countCell(size); !counted) return counted.error();
      // NULL and empty text both end up as an empty string; a query that must tell them apart has
      // to select typeof as well.
      if (size < 1 || text == nullptr) {
        row.emplace_back();
      } else {
        // The text is copied because SQLite's pointer is good only until the next step.
        row.push_back(validUtf8(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))));
      }
    }
    rows.push_back(std::move(row));
    if (checkpoint_) {
      if (KnowledgeStatus passed = checkpoint_(); !passed) return passed.error();
    }
  }
  // The loop also ends on an error, and then the rows gathered so far are dropped rather than
  // returned as a short result.
  if (step != SQLITE_DONE) return readFailed();
  return rows;
}

KnowledgeResult<ReadOnlySQLite::Cursor> ReadOnlySQLite::cursor(std::string_view sql,
                                                               const std::vector<std::string>& bindings) {
  KnowledgeResult<Statement> statement = prepare(sql, bindings);
  if (!statement) return statement.error();
  // The cursor points at this connection's own checkpoint, so the connection must neither move nor
  // be destroyed while the cursor is in use.
  return Cursor(std::move(statement).value(), &checkpoint_);
}

ReadOnlySQLite::Cursor::Cursor(Statement statement, const Checkpoint* checkpoint)
    : statement_(std::move(statement)), checkpoint_(checkpoint) {
  const auto columns = static_cast<std::size_t>(sqlite3_column_count(statement_.get()));
  row_.resize(columns);
  repaired_.resize(columns);
  repairedCells_.resize(columns);
}

// For three rows the checkpoint runs four times: once in prepare, then before the second, third
// and fourth step, the last of which finds the end.
KnowledgeResult<const ReadOnlySQLite::RowView*> ReadOnlySQLite::Cursor::next() {
  // The checkpoint runs after every row, as in query (the one before the first step ran
  // when the statement was prepared).
  if (started_ && *checkpoint_) {
    if (KnowledgeStatus passed = (*checkpoint_)(); !passed) return passed.error();
  }
  started_ = true;
  sqlite3_stmt* prepared = statement_.get();
  const int step = sqlite3_step(prepared);
  // The end is not remembered here. A caller must stop at the null pointer, since stepping a
  // finished statement again restarts it.
  if (step == SQLITE_DONE) return static_cast<const RowView*>(nullptr);
  if (step != SQLITE_ROW) return readFailed();
  for (std::size_t column = 0; column < row_.size(); ++column) {
    const int index = static_cast<int>(column);
    const unsigned char* text = sqlite3_column_text(prepared, index);
    const int size = sqlite3_column_bytes(prepared, index);
    repairedCells_[column] = false;
    if (size < 1 || text == nullptr) {
      row_[column] = {};
      continue;
    }
    const std::string_view cell(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    if (isValidUtf8(cell)) {
      // Valid text is not copied: the view points into SQLite's memory, which the next step may
      // overwrite.
      row_[column] = cell;
    } else {
      // Repaired text needs storage of its own, and the view is taken only after the string is in
      // place. The flag lets a caller such as the streamed read refuse ids whose text no longer
      // equals what SQLite compared.
      repaired_[column] = validUtf8(cell);
      row_[column] = repaired_[column];
      repairedCells_[column] = true;
    }
  }
  return static_cast<const RowView*>(&row_);
}

bool ReadOnlySQLite::run(const char* statement) {
  return sqlite3_exec(handle_.get(), statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

KnowledgeError ReadOnlySQLite::snapshotFailed() {
  return KnowledgeError{codes::kOpencodeQueryFailed, "Could not hold an OpenCode read snapshot"};
}

}  // namespace orvanel::knowledge
