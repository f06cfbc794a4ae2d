// SQLiteDatabase: the one read-write handle of the knowledge database
// ("knowledge.sqlite3" in the knowledge home). Each knowledge run opens exactly one, or
// takes the one a long-lived process kept from its last run (KeptStore), and uses it from
// one thread for the whole run. It is the shared SQLiteConnection with the
// knowledge module's own rules around it: opening with the owner-only file rules and the
// store's pragmas, SQLite failures as KnowledgeErrors, the transaction wrappers, the
// digest. The stores of each concern (IngestStore,
// ProviderCollections, CanonicalMessages, SessionQueries, KnowledgeSchema, ...) borrow it.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/sqlite/sqlite_connection.h"
#include "base/sqlite/sqlite_row.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/store/native_source_descriptor.h"

namespace orvanel::knowledge {

class SQLiteDatabase final {
 public:
  // Opens, creating if needed, the database at `path`. The path is walked without
  // following links (PrivateStoreFiles errors, nothing opened on failure); an existing
  // file must be a regular file of the effective user and is set to 0600 before and after
  // SQLite opens it (store_file_unsafe); an open failure is database_open_failed. The
  // connection then runs in write-ahead-log mode with synchronous NORMAL, foreign keys on
  // and a busy time-out of kBusyTimeoutMilliseconds. `clock`, which must outlive the
  // handle, gives "now" to the store's writers. One handle per
  // database file per process: the file checks open and close the file, which drops every
  // POSIX lock the process holds on it, and another open handle's SQLite locks with it.
  static KnowledgeResult<SQLiteDatabase> open(const std::string& path, const Clock& clock);

  SQLiteDatabase(SQLiteDatabase&&) noexcept = default;
  SQLiteDatabase& operator=(SQLiteDatabase&&) noexcept = default;
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
  ~SQLiteDatabase() = default;

  // The normalized database path, and the folder that holds it.
  const std::string& path() const { return path_; }
  // Whether the path still names the file this handle opened (same device and inode,
  // looked up without following a link): false once the store was removed or replaced.
  bool pathStillNamesOpenedFile() const;
  const std::string& storeDirectory() const { return storeDirectory_; }

  // Runs the first statement of `sql` to completion with `values` bound to its "?"
  // parameters in order, discarding any rows. Errors: database_error with SQLite's text.
  KnowledgeStatus execute(std::string_view sql, const std::vector<SQLiteValue>& values = {});

  // Runs the first statement of `sql` and returns all its rows. Text cells keep every
  // byte (NUL included; invalid UTF-8 replaced). A blob cell fails the whole query with
  // database_type_unsupported; other failures are database_error.
  KnowledgeResult<std::vector<SQLiteRow>> query(std::string_view sql,
                                                const std::vector<SQLiteValue>& values = {});
  // query() one row at a time: each row goes to `visit` and is dropped, so the rows are
  // never held together; they come from one statement, so from one state of the store.
  // The first failure of `visit` ends the rows and is returned; the others are query()'s.
  KnowledgeStatus eachRow(std::string_view sql, const std::vector<SQLiteValue>& values,
                          const std::function<KnowledgeStatus(const SQLiteRow&)>& visit);

  // Runs `body` (returning a KnowledgeResult) inside "BEGIN DEFERRED" ... "COMMIT". When the
  // body or the commit fails, rolls back (its own error ignored) and returns the first
  // error.
  template <typename Body>
  auto readTransaction(Body&& body) -> decltype(body());

  // Runs `body` inside "BEGIN IMMEDIATE" ... "COMMIT" with synchronous raised to FULL and
  // restored afterwards. A failure of the body or the commit rolls back and restores the
  // level. A failed restore after a successful COMMIT is still reported as the error
  // although the changes are committed: callers that must know whether the commit
  // happened look at what the body wrote (such as a commit marker row).
  template <typename Body>
  auto durableTransaction(Body&& body) -> decltype(body());

  // SHA-256 of the bytes as 64 lowercase hexadecimal digits.
  static std::string digest(std::string_view bytes);

  // The value of a metadata row; nothing when there is no row ("" when the cell is not
  // text).
  KnowledgeResult<std::optional<std::string>> metadata(std::string_view key);
  // The first column of the first row when it is text; nothing otherwise.
  KnowledgeResult<std::optional<std::string>> scalar(std::string_view sql);
  // The first column of the first row when it is an integer; 0 otherwise (no conversion).
  KnowledgeResult<std::int64_t> integer(std::string_view sql);

  // The current time of the injected clock as the store's time text.
  std::string now() const;
  // The current time of the injected clock.
  std::chrono::system_clock::time_point currentTime() const { return clock_->wallNow(); }
  // The injected clock.
  const Clock& clock() const { return *clock_; }
  // Gives "now" from `clock` (which must outlive the handle) from here on.
  void useClock(const Clock& clock) { clock_ = &clock; }

  // Runs `body` inside "BEGIN IMMEDIATE" ... "COMMIT"; a failure of the body or the commit
  // rolls back (its own error ignored) and returns the first error.
  template <typename Body>
  auto writeTransaction(Body&& body) -> decltype(body());

  // writeTransaction() that does not wait for another connection's write lock: when the
  // lock is held, fails at once with SQLite's "database is locked" as database_error.
  template <typename Body>
  auto writeTransactionWithoutWaiting(Body&& body) -> decltype(body());

  // How long a statement of this handle waits for another connection's lock before it
  // fails with database_error "database is locked". A writer waits for every other
  // writer's transaction, however many queue before it, so the wait is as long as the
  // longest write transaction of the store may hold the lock (an index run's, bounded by
  // its deadline), and bounded all the same.
  static constexpr int kBusyTimeoutMilliseconds = 60000;
  // Waits at most `milliseconds` (at least 0) for a lock from here on, instead of
  // kBusyTimeoutMilliseconds: for a caller that must give up sooner.
  void setBusyTimeout(int milliseconds);

  // execute() through a per-connection cache of compiled statements: the statement is
  // reset and its bindings cleared after each use and finalized with the handle.
  KnowledgeStatus executeCached(std::string_view sql, const std::vector<SQLiteValue>& values);
  // query() through the same cache.
  KnowledgeResult<std::vector<SQLiteRow>> queryCached(std::string_view sql,
                                                      const std::vector<SQLiteValue>& values);

  // The statement of `sql` from the per-connection cache, compiled on first use and owned
  // by the connection. The caller binds and steps it, then resets it and clears its
  // bindings before the next use.
  KnowledgeResult<sqlite3_stmt*> cachedStatement(std::string_view sql);

  // The error of the connection's last failed call: store_write_failed "Could not write
  // the knowledge database: <SQLite's text>" when the store cannot be written (full,
  // read-only, an I/O error, a file it cannot open), database_error with SQLite's text
  // otherwise.
  static KnowledgeError errorOf(sqlite3* connection);

  // The rowid of the most recent successful INSERT on this connection.
  std::int64_t lastInsertRowid() const { return connection_.lastInsertRowid(); }
  // How many rows this connection has inserted, changed or deleted since it opened.
  std::int64_t totalChanges() const { return connection_.totalChanges(); }
  // A number that names this connection among all that this process opens, a moved handle
  // keeping its connection's.
  std::uint64_t serial() const { return serial_; }

  // True while an explicit transaction is open on this connection.
  bool inTransaction() const { return sqlite3_get_autocommit(connection_.handle()) == 0; }

  // Rows changed by the most recent INSERT, UPDATE or DELETE of this connection.
  std::int64_t changes() const { return sqlite3_changes(connection_.handle()); }

 private:
  SQLiteDatabase() = default;

  // The knowledge error of a failed SQLite call: store_write_failed "Could not write the
  // knowledge database: <SQLite's text>" for a full, read-only or unreadable store,
  // database_type_unsupported for a blob cell, database_error with SQLite's text otherwise.
  static KnowledgeError knowledgeError(const SQLiteError& error);
  void rollbackQuietly() { connection_.rollbackQuietly(); }
  // Runs `body` between `begin` and COMMIT; rolls back when the body or the commit fails.
  template <typename Body>
  auto transaction(const char* begin, Body&& body) -> decltype(body());

  SQLiteConnection connection_;
  std::string path_;
  std::string storeDirectory_;
  const Clock* clock_ = nullptr;  // never null once open() returns
  int busyTimeoutMilliseconds_ = kBusyTimeoutMilliseconds;
  dev_t openedDevice_ = 0;        // the opened file's identity, checked after SQLite opened it
  ino_t openedInode_ = 0;
  std::uint64_t serial_ = 0;
};

template <typename Body>
auto SQLiteDatabase::writeTransaction(Body&& body) -> decltype(body()) {
  return transaction("BEGIN IMMEDIATE", std::forward<Body>(body));
}

template <typename Body>
auto SQLiteDatabase::writeTransactionWithoutWaiting(Body&& body) -> decltype(body()) {
  sqlite3_busy_timeout(connection_.handle(), 0);
  auto result = writeTransaction(std::forward<Body>(body));
  sqlite3_busy_timeout(connection_.handle(), busyTimeoutMilliseconds_);
  return result;
}

template <typename Body>
auto SQLiteDatabase::transaction(const char* begin, Body&& body) -> decltype(body()) {
  return connection_.transaction(begin, std::forward<Body>(body), &SQLiteDatabase::knowledgeError,
                                 [] {});
}

template <typename Body>
auto SQLiteDatabase::readTransaction(Body&& body) -> decltype(body()) {
  return transaction("BEGIN DEFERRED", std::forward<Body>(body));
}

template <typename Body>
auto SQLiteDatabase::durableTransaction(Body&& body) -> decltype(body()) {
  KnowledgeResult<std::int64_t> level = integer("PRAGMA synchronous");
  if (!level) return level.error();
  const std::string restore = "PRAGMA synchronous=" + std::to_string(level.value());
  if (KnowledgeStatus raised = execute("PRAGMA synchronous=FULL"); !raised) return raised.error();
  if (KnowledgeStatus begun = execute("BEGIN IMMEDIATE"); !begun) {
    (void)execute(restore);
    return begun.error();
  }
  auto result = body();
  KnowledgeStatus tail;
  if (result) tail = execute("COMMIT");
  if (result && tail) tail = execute(restore);
  if (!result || !tail) {
    rollbackQuietly();
    (void)execute(restore);
    if (!result) return result;
    return tail.error();
  }
  return result;
}

}  // namespace orvanel::knowledge
