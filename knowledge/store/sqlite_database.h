// SQLiteDatabase: the one read-write handle of the knowledge database
// ("knowledge.sqlite3" in the knowledge home). Each knowledge run opens exactly one and
// uses it from one thread for the whole run. The handle itself (opening with the
// owner-only file rules, statements with bound values, typed rows, the two transaction
// wrappers, the digest) lives in sqlite_database.cc; the schema, the sync status and the
// later table operations are further methods defined in their own files.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_row.h"

namespace orvanel::knowledge {

class SQLiteDatabase final {
 public:
  // Opens, creating if needed, the database at `path`. The path is walked without
  // following links (PrivateStoreFiles errors, nothing opened on failure); an existing
  // file must be a regular file of the effective user and is set to 0600 before and after
  // SQLite opens it (store_file_unsafe); an open failure is database_open_failed. The
  // connection then runs in write-ahead-log mode with synchronous NORMAL, foreign keys on
  // and a 3000 ms busy time-out. `clock` gives "now" to the store's writers. One handle per
  // database file per process: the file checks open and close the file, which drops every
  // POSIX lock the process holds on it, and another open handle's SQLite locks with it.
  static KnowledgeResult<SQLiteDatabase> open(const std::string& path,
                                              KnowledgeClock clock = systemKnowledgeClock());

  SQLiteDatabase(SQLiteDatabase&&) noexcept = default;
  SQLiteDatabase& operator=(SQLiteDatabase&&) noexcept = default;
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
  ~SQLiteDatabase() = default;

  // The normalized database path, and the folder that holds it.
  const std::string& path() const { return path_; }
  const std::string& storeDirectory() const { return storeDirectory_; }

  // Runs the first statement of `sql` to completion with `values` bound to its "?"
  // parameters in order, discarding any rows. Errors: database_error with SQLite's text.
  KnowledgeStatus execute(std::string_view sql, const std::vector<SQLiteValue>& values = {});

  // Runs the first statement of `sql` and returns all its rows. Text cells keep every
  // byte (NUL included; invalid UTF-8 replaced). A blob cell fails the whole query with
  // database_type_unsupported; other failures are database_error.
  KnowledgeResult<std::vector<SQLiteRow>> query(std::string_view sql,
                                                const std::vector<SQLiteValue>& values = {});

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
  // An integer decoded from JSON: an integer as is, a real with its fraction dropped;
  // nothing for nullptr (absent), null, text, booleans, containers and numbers outside
  // the signed 64-bit range.
  static std::optional<std::int64_t> integer(const Json* value);

  // The current time of the injected clock as the store's time text.
  std::string now() const;

  // --- Schema (knowledge_schema.cc) ---

  // Brings the store to index format 8 in one immediate transaction: creates missing
  // tables and indexes, adds missing columns, upgrades formats 3 to 7, sets the device
  // identity and seeds the change log once, repairs placeholder titles. Any other stored
  // format fails with database_format_unsupported and leaves the store untouched.
  KnowledgeStatus migrate();

  // --- Sync state (sync_status.cc) ---

  // {"device_id", "high_watermark", "peers": [{"peer_device_id", "last_revision",
  // "imported_at"}] in ascending peer id order}. Only reads.
  KnowledgeResult<Json> syncStatus();

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
  };
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

  SQLiteDatabase() = default;

  KnowledgeResult<Statement> prepare(std::string_view sql, const std::vector<SQLiteValue>& values);
  KnowledgeStatus bind(const std::vector<SQLiteValue>& values, sqlite3_stmt* statement);
  KnowledgeError connectionError() const;
  void rollbackQuietly();

  KnowledgeResult<bool> columnExists(std::string_view table, std::string_view column);

  std::unique_ptr<sqlite3, ConnectionCloser> handle_;
  std::string path_;
  std::string storeDirectory_;
  KnowledgeClock clock_;
};

template <typename Body>
auto SQLiteDatabase::readTransaction(Body&& body) -> decltype(body()) {
  if (KnowledgeStatus begun = execute("BEGIN DEFERRED"); !begun) return begun.error();
  auto result = body();
  if (!result) {
    rollbackQuietly();
    return result;
  }
  if (KnowledgeStatus committed = execute("COMMIT"); !committed) {
    rollbackQuietly();
    return committed.error();
  }
  return result;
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
