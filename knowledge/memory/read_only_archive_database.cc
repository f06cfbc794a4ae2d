// The budgeted, query-only archive reader.
#include "knowledge/memory/read_only_archive_database.h"

#include <cmath>

#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

// Funnels the fixed schema queries and the table reads through one loop, rowLoop, which prepares,
// binds, steps and checks each value before it is kept. open hands out an object only once the
// connection is query-only and its transaction has begun; the destructor ends that transaction and
// closes the connection. columnsIfTable and tableNames run under small budgets of their own, while
// rows and typedRows charge the caller's counters, and rows then turns typed values into text. An
// error drops the rows gathered so far, so a caller gets a whole result or none.
KnowledgeError queryFailed(sqlite3* handle) {
  const char* text = handle ? sqlite3_errmsg(handle) : nullptr;
  return {codes::kArchiveQueryFailed,
          text && *text ? std::string(text) : std::string("archive SQLite query failed")};
}

// Doubling an inner quote keeps the name one identifier: a"b becomes "a""b". SQLite can read a
// double-quoted name that matches no column as a string literal instead of failing, so a column's
// existence has to be settled first, as with columnsIfTable.
std::string quotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Identifiers cannot be bound as parameters, so they are quoted into the text. An empty column
// list gives a statement that SQLite refuses to prepare.
std::string selectStatement(const std::string& table, const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ',';
    sql += quotedIdentifier(columns[i]);
  }
  return sql + " FROM " + quotedIdentifier(table);
}

}  // namespace

// A position past the end throws std::out_of_range, because at() checks it. A double the JSON
// writer refuses gives "", the same text as null, so a caller that must tell them apart has to
// look at values.
std::string ArchiveTypedRow::operator[](std::size_t position) const {
  const SQLiteColumn& cell = values.at(position);
  if (const auto* text = std::get_if<std::string>(&cell.value)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&cell.value)) return std::to_string(*integer);
  if (const auto* real = std::get_if<double>(&cell.value)) {
    std::string out;
    if (appendJsonNumber(out, *real)) return out;
    return "";
  }
  return "";
}

KnowledgeResult<std::unique_ptr<ReadOnlyArchiveDatabase>> ReadOnlyArchiveDatabase::open(
    const std::string& path) {
  // SQLite usually sets the handle even when opening fails, which is why the message is read from
  // it and it is still closed. The text is copied into the error first, since it belongs to the
  // connection.
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(
      path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
      nullptr);
  if (opened != SQLITE_OK) {
    const char* text = handle ? sqlite3_errmsg(handle) : nullptr;
    KnowledgeError error{codes::kArchiveOpenFailed,
                         text && *text ? std::string(text)
                                       : std::string("archive is not a readable SQLite database")};
    sqlite3_close_v2(handle);
    return error;
  }
  // The staged copy is opened read-write only so SQLite can replay its staged log;
  // query_only keeps every statement from writing.
  std::unique_ptr<ReadOnlyArchiveDatabase> database(new ReadOnlyArchiveDatabase(handle));
  // The order matters: query_only is on before the transaction starts. BEGIN DEFERRED takes no
  // snapshot yet; the first read does, and later reads then see that same state.
  for (const char* pragma : {"PRAGMA query_only=ON", "PRAGMA temp_store=MEMORY",
                             "PRAGMA trusted_schema=OFF", "BEGIN DEFERRED"}) {
    if (sqlite3_exec(handle, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
      // The error is built before the unique_ptr goes out of scope, so the message is copied while
      // the connection is still open.
      return queryFailed(handle);
    }
  }
  return database;
}

// Nothing has been written, so ROLLBACK only ends the read transaction. If BEGIN never succeeded
// it fails, and that result is ignored.
ReadOnlyArchiveDatabase::~ReadOnlyArchiveDatabase() {
  if (handle_ == nullptr) return;
  sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(handle_);
}

KnowledgeResult<std::optional<std::map<std::string, std::string>>>
ReadOnlyArchiveDatabase::columnsIfTable(const std::string& table) {
  // A name of 256 bytes passes and one of 257 is refused.
  if (table.find('\0') != std::string::npos || table.size() > 256) {
    return KnowledgeError{codes::kInvalidArchiveSchema, "archive table name is invalid"};
  }
  // The name is bound, never spliced into the statement text.
  std::int64_t typeRows = 0, typeBytes = 0;
  // The budget allows 2 rows of 64 bytes, so 128 in all. The counters are local, so this lookup
  // costs the caller's import budget nothing.
  KnowledgeResult<std::vector<ArchiveTypedRow>> types =
      rowLoop("SELECT type FROM sqlite_schema WHERE lower(name)=lower(?)", {table},
              {ArchiveColumnPolicy::text(32)}, {2, 64, 128, typeRows, typeBytes, nullptr});
  if (!types) return types.error();
  // An absent table is a success holding an empty optional, not an error, so callers must check
  // both levels.
  if (types.value().empty()) return std::optional<std::map<std::string, std::string>>();
  if (types.value()[0][0] != "table") {
    return KnowledgeError{codes::kInvalidArchiveSchema,
                          table + " must be an ordinary SQLite table"};
  }
  std::int64_t infoRows = 0, infoBytes = 0;
  KnowledgeResult<std::vector<ArchiveTypedRow>> info =
      rowLoop("SELECT * FROM pragma_table_info(?)", {table},
              {ArchiveColumnPolicy::scalar(32), ArchiveColumnPolicy::text(256),
               ArchiveColumnPolicy::text(128), ArchiveColumnPolicy::scalar(32),
               ArchiveColumnPolicy::scalar(1024), ArchiveColumnPolicy::scalar(32)},
              {256, 2048, 524288, infoRows, infoBytes, nullptr});
  if (!info) return info.error();
  std::map<std::string, std::string> columns;
  // Position 1 is the column name. emplace keeps the first entry should two names fold to the same
  // key.
  for (const ArchiveTypedRow& row : info.value()) columns.emplace(lowercased(row[1]), row[1]);
  return std::optional<std::map<std::string, std::string>>(std::move(columns));
}

KnowledgeResult<std::vector<std::string>> ReadOnlyArchiveDatabase::tableNames() {
  std::int64_t rowsRead = 0, bytesRead = 0;
  KnowledgeResult<std::vector<ArchiveTypedRow>> names =
      rowLoop("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name", {},
              {ArchiveColumnPolicy::text(256)}, {256, 512, 131072, rowsRead, bytesRead, nullptr});
  if (!names) return names.error();
  std::vector<std::string> tables;
  for (const ArchiveTypedRow& row : names.value()) tables.push_back(row[0]);
  return tables;
}

KnowledgeResult<std::vector<std::vector<std::string>>> ReadOnlyArchiveDatabase::rows(
    const std::string& table, const std::vector<std::string>& columns,
    const std::vector<ArchiveColumnPolicy>& policies, ArchiveReadBudget budget) {
  KnowledgeResult<std::vector<ArchiveTypedRow>> typed =
      rowLoop(selectStatement(table, columns), {}, policies, budget);
  if (!typed) return typed.error();
  std::vector<std::vector<std::string>> result;
  result.reserve(typed.value().size());
  for (const ArchiveTypedRow& row : typed.value()) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < row.values.size(); ++i) texts.push_back(row[i]);
    result.push_back(std::move(texts));
  }
  return result;
}

KnowledgeResult<std::vector<ArchiveTypedRow>> ReadOnlyArchiveDatabase::typedRows(
    const std::string& table, const std::vector<std::string>& columns,
    const std::vector<ArchiveColumnPolicy>& policies, ArchiveReadBudget budget) {
  return rowLoop(selectStatement(table, columns), {}, policies, budget);
}

// The budget is passed by value, but its two totals are references, so what is counted here
// reaches the caller and carries over to the next read. Totals stay advanced after a failure.
KnowledgeResult<std::vector<ArchiveTypedRow>> ReadOnlyArchiveDatabase::rowLoop(
    const std::string& sql, const std::vector<std::string>& bound,
    const std::vector<ArchiveColumnPolicy>& policies, ArchiveReadBudget budget) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return queryFailed(handle_);
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(raw);
  // SQLite numbers parameters from 1, hence i + 1.
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (sqlite3_bind_text64(raw, static_cast<int>(i + 1), bound[i].data(), bound[i].size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
      return queryFailed(handle_);
    }
  }
  // The loop below indexes columns by policy, so the counts must agree before the first step.
  if (sqlite3_column_count(raw) != static_cast<int>(policies.size())) {
    return KnowledgeError{codes::kInvalidArchiveSchema,
                          "archive query returned unexpected columns"};
  }
  std::vector<ArchiveTypedRow> rows;
  for (;;) {
    // Checked before each step, so a step already running is not interrupted.
    if (budget.deadline != nullptr && budget.deadline->passed()) {
      return legacyMetadataDeadline();
    }
    const int stepped = sqlite3_step(raw);
    if (stepped == SQLITE_DONE) return rows;
    if (stepped != SQLITE_ROW) return queryFailed(handle_);
    budget.totalRows += 1;
    // The row is counted before the test: with a maximum of 256, row 256 is kept and row 257
    // fails.
    if (budget.totalRows > budget.maximumRows) {
      return KnowledgeError{codes::kArchiveTooManyRecords, "archive contains too many records"};
    }
    ArchiveTypedRow row;
    std::int64_t rowBytes = 0;
    for (std::size_t column = 0; column < policies.size(); ++column) {
      const int index = static_cast<int>(column);
      const int type = sqlite3_column_type(raw, index);
      const ArchiveColumnPolicy& policy = policies[column];
      const bool admitted = policy.kind == ArchiveColumnPolicy::Kind::kText
                                ? type == SQLITE_TEXT
                                : (type == SQLITE_INTEGER || type == SQLITE_FLOAT ||
                                   type == SQLITE_TEXT || type == SQLITE_NULL);
      if (!admitted) {
        return KnowledgeError{codes::kInvalidArchiveRecord,
                              "archive record contains an invalid value"};
      }
      // A null is charged no bytes, though its row still counts.
      if (type == SQLITE_NULL) {
        row.values.push_back({nullptr});
        continue;
      }
      SQLiteColumn cell;
      // The number is read before sqlite3_column_bytes below, which converts the value to text to
      // measure it. An integer is thus charged its decimal length: -15 costs 3 bytes.
      if (type == SQLITE_INTEGER)
        cell.value = static_cast<std::int64_t>(sqlite3_column_int64(raw, index));
      if (type == SQLITE_FLOAT) cell.value = sqlite3_column_double(raw, index);
      const unsigned char* text = type == SQLITE_TEXT ? sqlite3_column_text(raw, index) : nullptr;
      const std::int64_t n = sqlite3_column_bytes(raw, index);
      // The cell's own limit and the row's limit share one error; the import total has its own
      // below.
      if (n < 0 || n > policy.maximumBytes || rowBytes + n > budget.maximumRecordBytes) {
        return KnowledgeError{codes::kArchiveRecordTooLarge,
                              "archive contains an oversized record"};
      }
      if (budget.totalBytes + n > budget.maximumImportBytes) {
        return KnowledgeError{codes::kArchiveImportTooLarge,
                              "archive exceeds the aggregate import safety limit"};
      }
      if (type == SQLITE_TEXT) {
        if (text == nullptr) {
          return KnowledgeError{codes::kInvalidArchiveRecord,
                                "archive record contains invalid text"};
        }
        // Built from the byte count, so text with an embedded NUL is kept whole. SQLite does not
        // check that TEXT is valid UTF-8, so that is tested next.
        std::string value(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
        if (!isValidUtf8(value)) {
          return KnowledgeError{codes::kInvalidArchiveRecord,
                                "archive record contains invalid UTF-8"};
        }
        cell.value = std::move(value);
      }
      rowBytes += n;
      budget.totalBytes += n;
      row.values.push_back(std::move(cell));
    }
    rows.push_back(std::move(row));
  }
}

}  // namespace orvanel::knowledge
