// The checks and errors shared by the reads of an OpenCode database.
#include "knowledge/opencode/opencode_read_checks.h"

#include <unordered_set>

namespace orvanel::knowledge::opencode_read {
namespace {

// Holds the checks a read makes on an OpenCode database before it relies on the rows, and the
// errors it reports. Each query goes through the caller's connection, and a failed one returns its
// own error unchanged, so a schema error means the query ran and something was absent. Nothing is
// kept between calls except a constant table of required names.
KnowledgeError schemaUnsupported(const std::string& what) {
  return KnowledgeError{codes::kOpencodeSchemaUnsupported,
                        "The OpenCode database does not expose the canonical "
                        "session/message/part tables: " +
                            what + " is missing"};
}

}  // namespace

KnowledgeError orphanedOrDuplicate() {
  return KnowledgeError{codes::kOpencodePartialParse,
                        "OpenCode contains orphaned or duplicate records"};
}

KnowledgeError malformedRecords() {
  return KnowledgeError{codes::kOpencodePartialParse,
                        "OpenCode contains malformed or incomplete message records"};
}

KnowledgeStatus checkSchema(ReadOnlySQLite& connection) {
  struct Table {
    const char* name;
    std::vector<const char*> columns;
  };
  static const Table kTables[] = {
      {"session", {"id", "parent_id", "directory", "title", "time_created", "time_updated"}},
      {"message", {"session_id", "id", "time_created", "data"}},
      {"part", {"message_id", "id", "data"}},
  };
  // All tables are looked for before any column, so with part absent and session lacking title,
  // the error names "table part".
  for (const Table& table : kTables) {
    KnowledgeResult<std::vector<OpenCodeRow>> found = connection.query(
        "SELECT name FROM sqlite_master WHERE type='table' AND name=?", {table.name});
    if (!found) return found.error();
    if (found.value().empty()) return schemaUnsupported(std::string("table ") + table.name);
  }
  for (const Table& table : kTables) {
    KnowledgeResult<std::vector<OpenCodeRow>> columns =
        connection.query("SELECT name FROM pragma_table_info(?)", {table.name});
    if (!columns) return columns.error();
    std::unordered_set<std::string> names;
    for (const OpenCodeRow& row : columns.value()) {
      // The guard keeps row[0] from being read on a row without cells.
      if (!row.empty()) names.insert(row[0]);
    }
    for (const char* column : table.columns) {
      // The comparison is exact, case included: a column declared "Title" does not satisfy
      // "title".
      if (!names.contains(column)) {
        return schemaUnsupported(std::string("column ") + table.name + "." + column);
      }
    }
  }
  return {};
}

KnowledgeResult<bool> rowidsAddressRows(ReadOnlySQLite& connection) {
  // A row comes back for each obstacle: a view or virtual table, a WITHOUT ROWID table (wr is 1),
  // or a column called rowid in any case, which would hide the real row id.
  KnowledgeResult<std::vector<OpenCodeRow>> blocking = connection.query(
      "SELECT 1 FROM pragma_table_list WHERE schema='main' AND name IN "
      "('session','message','part') "
      "AND (type<>'table' OR wr<>0)\n"
      "UNION ALL SELECT 1 FROM pragma_table_info('session') WHERE lower(name)='rowid'\n"
      "UNION ALL SELECT 1 FROM pragma_table_info('message') WHERE lower(name)='rowid'\n"
      "UNION ALL SELECT 1 FROM pragma_table_info('part') WHERE lower(name)='rowid'");
  if (!blocking) return blocking.error();
  // A table that does not exist also yields no row, so true says nothing about existence;
  // checkSchema settles that.
  return blocking.value().empty();
}

KnowledgeStatus pass(const Checkpoint& checkpoint) {
  if (checkpoint) return checkpoint();
  return {};
}

KnowledgeResult<std::vector<OpenCodeRow>> sessionRows(ReadOnlySQLite& connection) {
  // A NULL parent and an empty one both come back as "". Rows sharing an id are not merged but
  // arrive next to each other.
  return connection.query(
      "SELECT id,COALESCE(parent_id,''),directory,title,time_created,time_updated\n"
      "FROM session ORDER BY id");
}

}  // namespace orvanel::knowledge::opencode_read
