// SQLiteConnection: one read-write SQLite connection the way every store of this project
// uses it: opened without following a link at the database name, statements with values
// bound by byte length, typed rows, a per-connection cache of compiled statements and the
// transaction wrappers. Failures are SQLiteError values; each store turns them into its
// own error type through the function it passes to the transaction wrappers.
//
// A connection is used by one thread at a time. It is move-only and closes with its last
// owner, finalizing every cached statement first.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/sqlite/sqlite_row.h"

namespace orvanel {

// The failure of one SQLite call: SQLite's primary result code (SQLITE_FULL, SQLITE_BUSY,
// ...) and its text, or kUnsupportedColumn for a cell type the rows cannot hold (a blob).
struct SQLiteError {
  static constexpr int kUnsupportedColumn = -1;
  int code = SQLITE_ERROR;
  std::string message;
  // For a failure of the operating system under SQLite (SQLITE_CANTOPEN, SQLITE_IOERR), the
  // errno of the call that failed (sqlite3_system_errno); EROFS, with ": Read-only file
  // system" after SQLite's text, for a database whose file system is mounted read-only
  // when it could not be written; 0 otherwise.
  int systemError = 0;
};

template <typename T>
using SQLiteResult = Result<T, SQLiteError>;
using SQLiteStatus = Status<SQLiteError>;

// Read-write, created when missing, serialized, and never through a link at the name.
inline constexpr int kSQLiteOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;

class SQLiteConnection final {
 public:
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

  // A closed connection: every call fails with "SQLite error".
  SQLiteConnection() = default;
  SQLiteConnection(SQLiteConnection&&) noexcept = default;
  SQLiteConnection& operator=(SQLiteConnection&&) noexcept = default;
  SQLiteConnection(const SQLiteConnection&) = delete;
  SQLiteConnection& operator=(const SQLiteConnection&) = delete;
  ~SQLiteConnection() = default;

  // Opens the database at `path` with kSQLiteOpenFlags. Nothing is locked or read yet:
  // SQLite touches the file at the first statement. An existing database on a read-only
  // file system, with no write-ahead log holding anything beside it, is opened read-only
  // and immutable instead (nothing can change it there, and a database in WAL mode could
  // not be read otherwise); a write to it fails with SQLITE_READONLY. On failure the error
  // carries SQLite's text for the failed open and nothing stays open.
  static SQLiteResult<SQLiteConnection> open(const std::string& path);

  bool isOpen() const { return handle_ != nullptr; }
  // The raw connection, for what this wrapper does not cover; owned by this object.
  sqlite3* handle() const { return handle_.get(); }

  // The error of `connection`'s last failed call; "SQLite error" for no connection.
  static SQLiteError errorOf(sqlite3* connection);
  SQLiteError lastError() const { return errorOf(handle_.get()); }

  // Compiles the first statement of `sql` (the rest is ignored) and binds `values` to its
  // "?" parameters in order. Text with no statement fails with "not an SQL statement".
  SQLiteResult<Statement> prepare(std::string_view sql,
                                  const std::vector<SQLiteValue>& values = {});
  // Binds `values` to the parameters of `statement` in order, texts by byte length.
  SQLiteStatus bind(sqlite3_stmt* statement, const std::vector<SQLiteValue>& values);

  // Runs the first statement of `sql` to completion with `values` bound, discarding rows.
  SQLiteStatus execute(std::string_view sql, const std::vector<SQLiteValue>& values = {});

  // Runs the first statement of `sql` and returns all its rows. Text cells keep every byte
  // as stored (NUL and bytes that are not UTF-8 included); a blob cell fails the whole query with
  // kUnsupportedColumn.
  SQLiteResult<std::vector<SQLiteRow>> query(std::string_view sql,
                                             const std::vector<SQLiteValue>& values = {});
  // query() one row at a time: each row, read as query() reads it, is handed to `visit`
  // and dropped, so the rows are never held together. `visit` answers false to stop
  // there (success). The rows come from one statement, so from one state of the database.
  SQLiteStatus eachRow(std::string_view sql, const std::vector<SQLiteValue>& values,
                       const std::function<bool(const SQLiteRow&)>& visit);

  // The statement of `sql` from the per-connection cache, compiled on first use and owned
  // by the connection. The caller binds and steps it, then resets it and clears its
  // bindings (CachedStatementReset) before the next use.
  SQLiteResult<sqlite3_stmt*> cachedStatement(std::string_view sql);
  // execute() through the cache; the statement is reset and its bindings cleared after
  // every use, success or failure.
  SQLiteStatus executeCached(std::string_view sql, const std::vector<SQLiteValue>& values);
  // query() through the cache, reset the same way.
  SQLiteResult<std::vector<SQLiteRow>> queryCached(std::string_view sql,
                                                   const std::vector<SQLiteValue>& values);

  // True while a transaction is open on the connection.
  bool inTransaction() const {
    return handle_ != nullptr && sqlite3_get_autocommit(handle_.get()) == 0;
  }
  // "ROLLBACK", its own failure ignored: the first error is the one that counts, and there
  // may be no open transaction.
  void rollbackQuietly();
  // The rowid of the most recent successful INSERT; 0 when closed.
  std::int64_t lastInsertRowid() const {
    return handle_ ? sqlite3_last_insert_rowid(handle_.get()) : 0;
  }
  // How many rows this connection has inserted, changed or deleted since it opened.
  std::int64_t totalChanges() const { return handle_ ? sqlite3_total_changes64(handle_.get()) : 0; }

  // Runs `body` (returning a Result or Status of some error type) between `begin` and
  // "COMMIT". A failed begin runs no body. A failed body or commit rolls back, then calls
  // `afterRollback`. `errorOf` turns an SQLiteError into the body's error type; the body's
  // own error is returned as it is.
  template <typename Body, typename ErrorOf, typename AfterRollback>
  auto transaction(const char* begin, Body&& body, ErrorOf&& errorOf, AfterRollback&& afterRollback)
      -> decltype(body());
  // transaction() with "BEGIN IMMEDIATE": the write lock is taken before the body reads.
  template <typename Body, typename ErrorOf>
  auto writeTransaction(Body&& body, ErrorOf&& errorOf) -> decltype(body()) {
    return transaction("BEGIN IMMEDIATE", std::forward<Body>(body), std::forward<ErrorOf>(errorOf),
                       [] {});
  }

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
  };

  // Every row of a bound statement, stepped to its end.
  SQLiteResult<std::vector<SQLiteRow>> rowsOf(sqlite3_stmt* statement);
  // Steps the bound statement, handing each row to `visit` (which may take it) until it
  // answers false.
  SQLiteStatus visitRows(sqlite3_stmt* statement, const std::function<bool(SQLiteRow&)>& visit);

  std::unique_ptr<sqlite3, ConnectionCloser> handle_;
  // Declared after the handle so that the statements are finalized before it closes.
  std::map<std::string, Statement, std::less<>> statementCache_;
};

// Resets a cached statement and clears its bindings when the scope ends, whatever
// happened in it, so that no cached statement keeps a read open or a text alive.
class CachedStatementReset {
 public:
  explicit CachedStatementReset(sqlite3_stmt* statement) : statement_(statement) {}
  ~CachedStatementReset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  CachedStatementReset(const CachedStatementReset&) = delete;
  CachedStatementReset& operator=(const CachedStatementReset&) = delete;

 private:
  sqlite3_stmt* statement_;
};

template <typename Body, typename ErrorOf, typename AfterRollback>
auto SQLiteConnection::transaction(const char* begin, Body&& body, ErrorOf&& errorOf,
                                   AfterRollback&& afterRollback) -> decltype(body()) {
  if (SQLiteStatus begun = execute(begin); !begun) return errorOf(begun.error());
  auto result = body();
  if (!result) {
    rollbackQuietly();
    afterRollback();
    return result;
  }
  if (SQLiteStatus committed = execute("COMMIT"); !committed) {
    rollbackQuietly();
    afterRollback();
    return errorOf(committed.error());
  }
  return result;
}

}  // namespace orvanel
