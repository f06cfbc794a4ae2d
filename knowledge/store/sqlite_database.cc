// Opening the knowledge database under the owner-only rules, and running statements.
#include "knowledge/store/sqlite_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/folder_refusal.h"
#include "base/sha256.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {
namespace {

// The refusals name the file, the rule it breaks and what to do after the fixed words
// callers know them by: "...: " + why.
KnowledgeError unsafeFiles(const std::string& file) {
  // Passes 0 because a rule check said no and no system call failed, so the error carries no
  // system error number, unlike `unsecured`.
  return {codes::kStoreFileUnsafe,
          "Knowledge database files must be private owner-owned regular files: " + privateFileRefusal(file, 0)};
}

KnowledgeError unsecured(const char* what, const std::string& file, int error) {
  return {codes::kStoreFileUnsafe, std::string(what) + ": " + privateFileRefusal(file, error), error};
}

// "/a/b.db" gives "/a". A file directly under the root ("/b.db", slash at 0) and a name with no
// slash both give "/", so the result is never empty.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The order matters: the path is walked, the file secured and checked, then opened, then secured
// and checked again, and only then do statements run. The database keeps a pointer to `clock`,
// which must outlive it.
KnowledgeResult<SQLiteDatabase> SQLiteDatabase::open(const std::string& path, const Clock& clock) {
  KnowledgeResult<std::string> walked = PrivateStoreFiles::componentSafePath(path, true);
  if (!walked) return walked.error();
  SQLiteDatabase database;
  database.path_ = walked.value();
  database.storeDirectory_ = folderOf(database.path_);
  database.clock_ = &clock;
  const std::string& file = database.path_;

  if (int error = 0; !PrivateStoreFiles::secureExistingRegularFile(file, &error)) {
    return unsecured("Could not secure the existing Orvanel knowledge database", file, error);
  }
  // A missing file passes, since a new store has none yet; that is why the same checks are made
  // again once the connection is open.
  if (!PrivateStoreFiles::missingOrPrivateRegularFile(file)) return unsafeFiles(file);

  SQLiteResult<SQLiteConnection> opened = SQLiteConnection::open(file);
  if (!opened) {
    return KnowledgeError{codes::kDatabaseOpenFailed,
                          "Could not open the Orvanel knowledge database",
                          opened.error().systemError};
  }
  database.connection_ = std::move(opened).value();
  // SQLite holds no lock yet (it locks at the first statement), so opening and closing the
  // file here cannot drop one of its locks.
  if (int error = 0; !PrivateStoreFiles::secureExistingRegularFile(file, &error)) {
    database.connection_ = SQLiteConnection();
    return unsecured("Could not secure the Orvanel knowledge database", file, error);
  }
  // Uses lstat, so a symbolic link at the path is judged as a link and not as its target. The
  // device and inode kept below come from the same reading that passed the check.
  const std::optional<struct stat> openedFile = PrivateStoreFiles::lstatValue(file);
  if (!openedFile || !PrivateStoreFiles::privateRegularFile(*openedFile)) {
    database.connection_ = SQLiteConnection();
    return unsafeFiles(file);
  }
  database.openedDevice_ = openedFile->st_dev;
  database.openedInode_ = openedFile->st_ino;
  static std::atomic<std::uint64_t> connectionsOpened{0};
  database.serial_ = ++connectionsOpened;
  // The busy timeout comes first: switching a new file to WAL takes a write lock that
  // another run opening the same store at once may hold for a moment.
  const std::string busyTimeout = "PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMilliseconds);
  // Another run creating the same store may hold its lock for a while; a new file's switch
  // to WAL answers "locked" at once instead of waiting (SQLite calls no busy handler when
  // a read turns into a write), so it is tried again, as long as a statement would wait.
  const auto giveUpAt =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
  // WAL mode stays with the file, but the timeout, `synchronous` and `foreign_keys` belong to the
  // connection and must be set at every open. `foreign_keys` has no effect inside a transaction,
  // so it is set before any begins.
  for (const char* pragma : {busyTimeout.c_str(), "PRAGMA journal_mode=WAL",
                             "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
    for (;;) {
      KnowledgeStatus done = database.execute(pragma);
      if (done) break;
      if ((sqlite3_errcode(database.connection_.handle()) & 0xff) != SQLITE_BUSY ||
          std::chrono::steady_clock::now() >= giveUpAt) {
        return done.error();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return database;
}

// A negative value is stored as 0, with which SQLite doesn't wait for a lock at all.
void SQLiteDatabase::setBusyTimeout(int milliseconds) {
  busyTimeoutMilliseconds_ = milliseconds < 0 ? 0 : milliseconds;
  sqlite3_busy_timeout(connection_.handle(), busyTimeoutMilliseconds_);
}

// False when the path is gone or names another file. If a new file is renamed over the path, its
// inode differs, while the open connection still works on the old one.
bool SQLiteDatabase::pathStillNamesOpenedFile() const {
  const std::optional<struct stat> info = PrivateStoreFiles::lstatValue(path_);
  return info && info->st_dev == openedDevice_ && info->st_ino == openedInode_;
}

// Only the first group carries the system error number. A code not listed, such as SQLITE_BUSY,
// becomes `kDatabaseError` with SQLite's own text.
KnowledgeError SQLiteDatabase::knowledgeError(const SQLiteError& error) {
  switch (error.code) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return {codes::kStoreWriteFailed, "Could not write the knowledge database: " + error.message,
              error.systemError};
    case SQLiteError::kUnsupportedColumn:
      return {codes::kDatabaseTypeUnsupported, error.message};
    default:
      return {codes::kDatabaseError, error.message};
  }
}

// Reads the connection's latest error, so call it before anything else touches that connection;
// `insertRow` does so before its reset.
KnowledgeError SQLiteDatabase::errorOf(sqlite3* connection) {
  return knowledgeError(SQLiteConnection::errorOf(connection));
}

KnowledgeStatus SQLiteDatabase::execute(std::string_view sql, const std::vector<SQLiteValue>& values) {
  if (SQLiteStatus done = connection_.execute(sql, values); !done) return knowledgeError(done.error());
  return {};
}

// The cache keeps the statement and may hand it out again for the same SQL. Callers bind, step and
// reset it but must not finalize it; left in mid-step, it would hold its read open.
KnowledgeResult<sqlite3_stmt*> SQLiteDatabase::cachedStatement(std::string_view sql) {
  SQLiteResult<sqlite3_stmt*> cached = connection_.cachedStatement(sql);
  if (!cached) return knowledgeError(cached.error());
  return cached.value();
}

KnowledgeStatus SQLiteDatabase::executeCached(std::string_view sql, const std::vector<SQLiteValue>& values) {
  if (SQLiteStatus done = connection_.executeCached(sql, values); !done) return knowledgeError(done.error());
  return {};
}

KnowledgeResult<std::vector<SQLiteRow>> SQLiteDatabase::queryCached(
    std::string_view sql, const std::vector<SQLiteValue>& values) {
  SQLiteResult<std::vector<SQLiteRow>> rows = connection_.queryCached(sql, values);
  if (!rows) return knowledgeError(rows.error());
  return std::move(rows).value();
}

KnowledgeResult<std::vector<SQLiteRow>> SQLiteDatabase::query(std::string_view sql,
                                                              const std::vector<SQLiteValue>& values) {
  SQLiteResult<std::vector<SQLiteRow>> rows = connection_.query(sql, values);
  if (!rows) return knowledgeError(rows.error());
  return std::move(rows).value();
}

// A failing `visit` returns false to the walk, which ends it, and its own error is kept in
// `visited`. A SQLite failure is answered first. With no rows `visit` never runs and the result is
// success.
KnowledgeStatus SQLiteDatabase::eachRow(std::string_view sql, const std::vector<SQLiteValue>& values,
                                        const std::function<KnowledgeStatus(const SQLiteRow&)>& visit) {
  KnowledgeStatus visited;
  SQLiteStatus stepped = connection_.eachRow(sql, values, [&](const SQLiteRow& row) {
    visited = visit(row);
    return visited.ok();
  });
  if (!stepped) return knowledgeError(stepped.error());
  return visited;
}

std::string SQLiteDatabase::digest(std::string_view bytes) { return sha256(bytes); }

// Has three outcomes: an error when the query fails, an empty optional when the key has no row,
// and otherwise the value.
KnowledgeResult<std::optional<std::string>> SQLiteDatabase::metadata(std::string_view key) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT value FROM metadata WHERE key = ?", {SQLiteValue::text(std::string(key))});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<std::string>();
  return std::optional<std::string>(rows.value().front().string("value"));
}

// Looks at the first column of the first row only and converts nothing: no row, NULL or a number
// all give an empty optional. A `count(*)` therefore needs `integer`.
KnowledgeResult<std::optional<std::string>> SQLiteDatabase::scalar(std::string_view sql) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = query(sql);
  if (!rows) return rows.error();
  if (rows.value().empty() || rows.value().front().columns.empty()) {
    return std::optional<std::string>();
  }
  const SQLiteColumn& cell = rows.value().front().columns.front().second;
  if (const std::string* text = std::get_if<std::string>(&cell.value)) {
    return std::optional<std::string>(*text);
  }
  return std::optional<std::string>();
}

// No row, NULL and text all give 0, so a `sum()` over an empty table reads as 0 and can't be told
// from a real zero. A failed query is still an error.
KnowledgeResult<std::int64_t> SQLiteDatabase::integer(std::string_view sql) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = query(sql);
  if (!rows) return rows.error();
  if (rows.value().empty() || rows.value().front().columns.empty()) return std::int64_t{0};
  const SQLiteColumn& cell = rows.value().front().columns.front().second;
  if (const std::int64_t* number = std::get_if<std::int64_t>(&cell.value)) return *number;
  return std::int64_t{0};
}

std::string SQLiteDatabase::now() const { return isoTimestamp(clock_->wallNow()); }

}  // namespace orvanel::knowledge
