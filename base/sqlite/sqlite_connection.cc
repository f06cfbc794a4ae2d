// Opening a connection and running statements on it.
#include "base/sqlite/sqlite_connection.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace orvanel {

namespace {

// "/data/app.db" gives "/data", "/app.db" gives "/", and a bare "app.db" gives ".", the current
// folder.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A statvfs failure counts as not read-only, so open() then takes the ordinary path and errorOf()
// adds nothing to the message.
bool onReadOnlyFileSystem(const std::string& path) {
  struct statvfs info {};
  return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// A database file that exists on a read-only file system with no write-ahead log beside it
// holding anything: nothing can change it there, and SQLite cannot make the shared-memory
// file a database in WAL mode needs even for reading.
bool frozenDatabase(const std::string& path) {
  struct stat database {};
  struct stat log {};
  if (::stat(path.c_str(), &database) != 0 || !S_ISREG(database.st_mode)) return false;
  // A log with content may hold committed changes not yet in the main file, and an immutable open
  // would ignore them. A missing or empty log does not matter.
  if (::stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0) return false;
  return onReadOnlyFileSystem(folderOf(path));
}

// The URI of `path` for sqlite3_open_v2: the characters a URI gives a meaning escaped.
std::string immutableUri(const std::string& path) {
  // For example "/a?b#c%.db" becomes "file:/a%3Fb%23c%25.db?immutable=1". Left unescaped, the "?"
  // would end the file name and start the query part.
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

SQLiteResult<SQLiteConnection> SQLiteConnection::open(const std::string& path) {
  sqlite3* raw = nullptr;
  // Only an absolute path is examined; relative names, ":memory:" and the empty name always take
  // the ordinary open.
  const bool frozen = !path.empty() && path.front() == '/' && frozenDatabase(path);
  // SQLITE_OPEN_URI is what makes SQLite parse the "file:" name and honour immutable=1. The frozen
  // case asks for neither writing nor creation, and both cases refuse links.
  const int opened =
      frozen ? sqlite3_open_v2(immutableUri(path).c_str(), &raw,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                               nullptr)
             : sqlite3_open_v2(path.c_str(), &raw, kSQLiteOpenFlags, nullptr);
  SQLiteConnection connection;
  // Taken over before the result is checked, because SQLite usually hands back a handle even when
  // the open fails. lastError() needs it for the text, and the connection's destructor then closes
  // it.
  connection.handle_.reset(raw);
  if (opened != SQLITE_OK) return connection.lastError();
  return connection;
}

SQLiteError SQLiteConnection::errorOf(sqlite3* connection) {
  if (connection == nullptr) return {SQLITE_ERROR, "SQLite error"};
  // The low byte is the primary code: an extended code such as SQLITE_IOERR_READ, 266, becomes 10,
  // SQLITE_IOERR.
  const int code = sqlite3_errcode(connection) & 0xff;
  const bool system = code == SQLITE_CANTOPEN || code == SQLITE_IOERR;
  // The message is copied into the error at once, since SQLite may overwrite its own buffer at the
  // next call on the connection.
  SQLiteError error{code, sqlite3_errmsg(connection), system ? sqlite3_system_errno(connection) : 0};
  // A database that could not be written because its file system is mounted read-only says
  // so, rather than only that it is read-only.
  if (const char* file = sqlite3_db_filename(connection, "main");
      (code == SQLITE_READONLY || error.systemError == EROFS) && file != nullptr && *file != '\0' &&
      onReadOnlyFileSystem(folderOf(file))) {
    // With SQLITE_READONLY the field was still 0 up to here. Setting it lets a caller recognise a
    // read-only mount by systemError alone, whichever code SQLite reported.
    error.systemError = EROFS;
    error.message += std::string(": ") + std::strerror(EROFS);
  }
  return error;
}

SQLiteResult<SQLiteConnection::Statement> SQLiteConnection::prepare(std::string_view sql,
                                                                    const std::vector<SQLiteValue>& values) {
  if (!handle_) return lastError();
  sqlite3_stmt* raw = nullptr;
  // Only the first statement of the text is compiled; the tail is ignored on purpose.
  const int compiled = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (compiled != SQLITE_OK) return lastError();
  // Empty text or a lone comment compiles without error but yields no statement, so this needs a
  // check of its own.
  if (statement == nullptr) return SQLiteError{SQLITE_ERROR, "not an SQL statement"};
  if (SQLiteStatus bound = bind(statement.get(), values); !bound) return bound.error();
  return statement;
}

SQLiteStatus SQLiteConnection::bind(sqlite3_stmt* statement, const std::vector<SQLiteValue>& values) {
  // SQLite numbers parameters from 1, so values[0] goes to index 1. Parameters beyond the last
  // value stay unbound and read as NULL; a value too many fails with SQLITE_RANGE.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const SQLiteValue::Variant& value = values[i].value();
    int result = SQLITE_OK;
    if (const std::string* text = std::get_if<std::string>(&value)) {
      // The byte length, never -1: text may hold NUL characters.
      result = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) {
      result = sqlite3_bind_int64(statement, index, *number);
    } else if (const double* real = std::get_if<double>(&value)) {
      result = sqlite3_bind_double(statement, index, *real);
    } else {
      result = sqlite3_bind_null(statement, index);
    }
    if (result != SQLITE_OK) return lastError();
  }
  return {};
}

SQLiteStatus SQLiteConnection::execute(std::string_view sql, const std::vector<SQLiteValue>& values) {
  SQLiteResult<Statement> statement = prepare(sql, values);
  if (!statement) return statement.error();
  int stepped;
  // A statement that yields rows is finished only at SQLITE_DONE, so the rows are stepped past
  // rather than stopping at the first.
  do {
    stepped = sqlite3_step(statement.value().get());
  } while (stepped == SQLITE_ROW);
  if (stepped != SQLITE_DONE) return lastError();
  return {};
}

SQLiteResult<sqlite3_stmt*> SQLiteConnection::cachedStatement(std::string_view sql) {
  if (!handle_) return lastError();
  // The key is the exact text, so a difference in case or spacing makes a separate entry. The
  // map's transparent comparison finds it without building a string.
  auto found = statementCache_.find(sql);
  if (found == statementCache_.end()) {
    SQLiteResult<Statement> compiled = prepare(sql, {});
    if (!compiled) return compiled.error();
    // The entry lives as long as the connection's cache, so changing data belongs in bound values,
    // not in the text. Later insertions leave the returned raw pointer valid, as the map only owns
    // the statement through a pointer.
    found = statementCache_.emplace(std::string(sql), std::move(compiled).value()).first;
  }
  return found->second.get();
}

SQLiteStatus SQLiteConnection::executeCached(std::string_view sql, const std::vector<SQLiteValue>& values) {
  SQLiteResult<sqlite3_stmt*> cached = cachedStatement(sql);
  if (!cached) return cached.error();
  sqlite3_stmt* statement = cached.value();
  // Set up before binding, so a bind that fails halfway is cleared too. The error to return is
  // built before this destructor runs, so the reset cannot replace it.
  CachedStatementReset reset(statement);
  if (SQLiteStatus bound = bind(statement, values); !bound) return bound;
  int stepped;
  do {
    stepped = sqlite3_step(statement);
  } while (stepped == SQLITE_ROW);
  if (stepped != SQLITE_DONE) return lastError();
  return {};
}

SQLiteResult<std::vector<SQLiteRow>> SQLiteConnection::query(std::string_view sql,
                                                             const std::vector<SQLiteValue>& values) {
  SQLiteResult<Statement> prepared = prepare(sql, values);
  if (!prepared) return prepared.error();
  // The rows own copies of their cells, so they outlive the statement, which is finalized on
  // return.
  return rowsOf(prepared.value().get());
}

SQLiteResult<std::vector<SQLiteRow>> SQLiteConnection::queryCached(
    std::string_view sql, const std::vector<SQLiteValue>& values) {
  SQLiteResult<sqlite3_stmt*> cached = cachedStatement(sql);
  if (!cached) return cached.error();
  sqlite3_stmt* statement = cached.value();
  CachedStatementReset reset(statement);
  if (SQLiteStatus bound = bind(statement, values); !bound) return bound.error();
  return rowsOf(statement);
}

SQLiteResult<std::vector<SQLiteRow>> SQLiteConnection::rowsOf(sqlite3_stmt* statement) {
  std::vector<SQLiteRow> rows;
  // Each row is moved out rather than copied; visitRows() clears its row object before filling it
  // again.
  SQLiteStatus stepped = visitRows(statement, [&rows](SQLiteRow& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (!stepped) return stepped.error();
  return rows;
}

SQLiteStatus SQLiteConnection::eachRow(std::string_view sql, const std::vector<SQLiteValue>& values,
                                       const std::function<bool(const SQLiteRow&)>& visit) {
  SQLiteResult<Statement> prepared = prepare(sql, values);
  if (!prepared) return prepared.error();
  // The wrapper passes the row on as const, so a visitor given to eachRow() can read or copy it
  // but not take its contents.
  return visitRows(prepared.value().get(), [&visit](SQLiteRow& row) { return visit(row); });
}

// Stopping early returns success with the statement still mid-way. Ending the read is left to the
// caller's statement owner, which finalizes or resets it.
SQLiteStatus SQLiteConnection::visitRows(sqlite3_stmt* statement,
                                         const std::function<bool(SQLiteRow&)>& visit) {
  SQLiteRow row;
  for (;;) {
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW) return lastError();
    // One row object serves the whole loop, and the visitor may have moved its columns away, so it
    // is brought back to a known empty state.
    row.columns.clear();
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
          // The text is fetched before its length: fetching may convert the cell to UTF-8, and the
          // byte count must be that of the converted text.
          const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          const int length = sqlite3_column_bytes(statement, i);
          cell.value = std::string(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
          break;
        }
        case SQLITE_NULL:
          cell.value = nullptr;
          break;
        default:
          // A blob ends the walk here. Rows before it have already reached the visitor, so
          // eachRow() can fail after some visits, while rowsOf() drops what it collected.
          return SQLiteError{SQLiteError::kUnsupportedColumn, "SQLite returned an unsupported column type"};
      }
      row.columns.emplace_back(name ? name : "", std::move(cell));
    }
    if (!visit(row)) break;
  }
  return {};
}

// The cast is needed because the status type is nodiscard. SQLite may already have rolled back by
// itself after an error such as SQLITE_FULL, and then this ROLLBACK fails harmlessly.
void SQLiteConnection::rollbackQuietly() { (void)execute("ROLLBACK"); }

}  // namespace orvanel
