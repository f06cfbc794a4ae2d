// Opening the knowledge database under the owner-only rules, and running statements.
#include "knowledge/store/sqlite_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "base/sha256.h"
#include "base/utf8.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;

KnowledgeError unsafeFiles() {
  return {"store_file_unsafe",
          "Knowledge database files must be private owner-owned regular files"};
}

// A missing file passes; an existing one must be a private regular file of this user.
bool missingOrPrivateRegularFile(const std::string& path) {
  const std::optional<struct stat> info = PrivateStoreFiles::lstatValue(path);
  if (!info) return true;
  return S_ISREG(info->st_mode) && info->st_uid == ::geteuid() && (info->st_mode & 077) == 0;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

KnowledgeResult<SQLiteDatabase> SQLiteDatabase::open(const std::string& path,
                                                     KnowledgeClock clock) {
  KnowledgeResult<std::string> walked = PrivateStoreFiles::componentSafePath(path, true);
  if (!walked) return walked.error();
  SQLiteDatabase database;
  database.path_ = walked.value();
  database.storeDirectory_ = folderOf(database.path_);
  database.clock_ = std::move(clock);
  const std::string& file = database.path_;

  if (!PrivateStoreFiles::secureExistingRegularFile(file)) {
    return KnowledgeError{"store_file_unsafe",
                          "Could not secure the existing Orvanel knowledge database"};
  }
  if (!missingOrPrivateRegularFile(file)) return unsafeFiles();

  sqlite3* connection = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &connection, kOpenFlags, nullptr);
  database.handle_.reset(connection);
  if (opened != SQLITE_OK) {
    return KnowledgeError{"database_open_failed", "Could not open the Orvanel knowledge database"};
  }
  // SQLite holds no lock yet (it locks at the first statement), so opening and closing the
  // file here cannot drop one of its locks.
  if (!PrivateStoreFiles::secureExistingRegularFile(file)) {
    database.handle_.reset();
    return KnowledgeError{"store_file_unsafe", "Could not secure the Orvanel knowledge database"};
  }
  if (!missingOrPrivateRegularFile(file)) {
    database.handle_.reset();
    return unsafeFiles();
  }
  // The busy timeout comes first: switching a new file to WAL takes a write lock that
  // another run opening the same store at once may hold for a moment.
  for (const char* pragma :
       {"PRAGMA busy_timeout=3000", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
        "PRAGMA foreign_keys=ON"}) {
    // Another run creating the same store may hold its lock for a moment; a new file's
    // switch to WAL answers "locked" at once instead of waiting, so it is tried again.
    for (int attempt = 0;; ++attempt) {
      KnowledgeStatus done = database.execute(pragma);
      if (done) break;
      if ((sqlite3_errcode(database.handle_.get()) & 0xff) != SQLITE_BUSY || attempt >= 300) {
        return done.error();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return database;
}

KnowledgeError SQLiteDatabase::errorOf(sqlite3* connection) {
  if (connection == nullptr) return {"database_error", "SQLite error"};
  const std::string text = sqlite3_errmsg(connection);
  switch (sqlite3_errcode(connection) & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return {kStoreWriteFailed, "Could not write the knowledge database: " + text};
    default:
      return {"database_error", text};
  }
}

KnowledgeError SQLiteDatabase::connectionError() const { return errorOf(handle_.get()); }

KnowledgeResult<SQLiteDatabase::Statement> SQLiteDatabase::prepare(
    std::string_view sql, const std::vector<SQLiteValue>& values) {
  if (!handle_) return connectionError();
  sqlite3_stmt* raw = nullptr;
  // Only the first statement of the text is compiled; the tail is ignored on purpose.
  const int compiled =
      sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (compiled != SQLITE_OK) return connectionError();
  if (statement == nullptr) return KnowledgeError{"database_error", "not an SQL statement"};
  if (KnowledgeStatus bound = bind(values, statement.get()); !bound) return bound.error();
  return statement;
}

KnowledgeStatus SQLiteDatabase::bind(const std::vector<SQLiteValue>& values,
                                     sqlite3_stmt* statement) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const SQLiteValue::Variant& value = values[i].value();
    int result = SQLITE_OK;
    if (const std::string* text = std::get_if<std::string>(&value)) {
      // The byte length, never -1: text may hold NUL characters.
      result = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    } else if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) {
      result = sqlite3_bind_int64(statement, index, *number);
    } else if (const double* real = std::get_if<double>(&value)) {
      result = sqlite3_bind_double(statement, index, *real);
    } else {
      result = sqlite3_bind_null(statement, index);
    }
    if (result != SQLITE_OK) return connectionError();
  }
  return {};
}

KnowledgeStatus SQLiteDatabase::execute(std::string_view sql,
                                        const std::vector<SQLiteValue>& values) {
  KnowledgeResult<Statement> statement = prepare(sql, values);
  if (!statement) return statement.error();
  int stepped;
  do {
    stepped = sqlite3_step(statement.value().get());
  } while (stepped == SQLITE_ROW);
  if (stepped != SQLITE_DONE) return connectionError();
  return {};
}

KnowledgeResult<sqlite3_stmt*> SQLiteDatabase::cachedStatement(std::string_view sql) {
  if (!handle_) return connectionError();
  auto found = statementCache_.find(sql);
  if (found == statementCache_.end()) {
    KnowledgeResult<Statement> compiled = prepare(sql, {});
    if (!compiled) return compiled.error();
    found = statementCache_.emplace(std::string(sql), std::move(compiled).value()).first;
  }
  return found->second.get();
}

KnowledgeStatus SQLiteDatabase::executeCached(std::string_view sql,
                                              const std::vector<SQLiteValue>& values) {
  KnowledgeResult<sqlite3_stmt*> cached = cachedStatement(sql);
  if (!cached) return cached.error();
  sqlite3_stmt* statement = cached.value();
  KnowledgeStatus outcome = bind(values, statement);
  if (outcome) {
    int stepped;
    do {
      stepped = sqlite3_step(statement);
    } while (stepped == SQLITE_ROW);
    if (stepped != SQLITE_DONE) outcome = connectionError();
  }
  // Reset after every use, so no cached statement keeps a read or write open.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return outcome;
}

KnowledgeResult<std::vector<SQLiteRow>> SQLiteDatabase::query(
    std::string_view sql, const std::vector<SQLiteValue>& values) {
  KnowledgeResult<Statement> prepared = prepare(sql, values);
  if (!prepared) return prepared.error();
  sqlite3_stmt* statement = prepared.value().get();
  std::vector<SQLiteRow> rows;
  for (;;) {
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW) return connectionError();
    SQLiteRow row;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(statement, i);
      SQLiteColumn cell;
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
          cell.value = static_cast<std::int64_t>(sqlite3_column_int64(statement, i));
          break;
        case SQLITE_FLOAT:
          cell.value = sqlite3_column_double(statement, i);
          break;
        case SQLITE_TEXT: {
          const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          const int length = sqlite3_column_bytes(statement, i);
          cell.value = validUtf8(std::string_view(bytes ? bytes : "", bytes ? length : 0));
          break;
        }
        case SQLITE_NULL:
          cell.value = nullptr;
          break;
        default:
          return KnowledgeError{"database_type_unsupported",
                                "SQLite returned an unsupported column type"};
      }
      row.columns.emplace_back(name ? name : "", std::move(cell));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void SQLiteDatabase::rollbackQuietly() {
  // Ignoring the result on purpose: the first error is the one reported, and a rollback
  // may find no open transaction.
  (void)execute("ROLLBACK");
}

std::string SQLiteDatabase::digest(std::string_view bytes) { return sha256(bytes); }

KnowledgeResult<std::optional<std::string>> SQLiteDatabase::metadata(std::string_view key) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT value FROM metadata WHERE key = ?", {SQLiteValue::text(std::string(key))});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<std::string>();
  return std::optional<std::string>(rows.value().front().string("value"));
}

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

KnowledgeResult<std::int64_t> SQLiteDatabase::integer(std::string_view sql) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = query(sql);
  if (!rows) return rows.error();
  if (rows.value().empty() || rows.value().front().columns.empty()) return std::int64_t{0};
  const SQLiteColumn& cell = rows.value().front().columns.front().second;
  if (const std::int64_t* number = std::get_if<std::int64_t>(&cell.value)) return *number;
  return std::int64_t{0};
}

std::optional<std::int64_t> SQLiteDatabase::integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const std::uint64_t number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_float()) {
    const double truncated = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 ||
        truncated < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
  }
  return std::nullopt;
}

std::int64_t SQLiteDatabase::lastInsertRowid() const {
  return handle_ ? sqlite3_last_insert_rowid(handle_.get()) : 0;
}

std::string SQLiteDatabase::now() const { return isoTimestamp(clock_()); }

}  // namespace orvanel::knowledge
