// Reading every session of an OpenCode database inside one read snapshot.
#include <unordered_set>

#include "knowledge/opencode/opencode_bound_files.h"
#include "knowledge/opencode/opencode_reader.h"

namespace orvanel::knowledge::OpenCodeReader {
namespace {

KnowledgeStatus pass(const Checkpoint& checkpoint) {
  if (checkpoint) return checkpoint();
  return {};
}

KnowledgeError orphanedOrDuplicate() {
  return KnowledgeError{"opencode_partial_parse", "OpenCode contains orphaned or duplicate records"};
}

KnowledgeError schemaUnsupported(const std::string& what) {
  return KnowledgeError{"opencode_schema_unsupported",
                        "The OpenCode database does not expose the canonical "
                        "session/message/part tables: " +
                            what + " is missing"};
}

// The three tables and every column the reads name; the first one missing is named.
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
      if (!row.empty()) names.insert(row[0]);
    }
    for (const char* column : table.columns) {
      if (!names.contains(column)) {
        return schemaUnsupported(std::string("column ") + table.name + "." + column);
      }
    }
  }
  return {};
}

// The three tables, read and mapped inside the caller's read transaction.
KnowledgeResult<std::vector<ParsedSession>> readSessions(ReadOnlySQLite& connection,
                                                         const OpenCodeBoundFiles& bound,
                                                         const std::string& database,
                                                         const Checkpoint& checkpoint,
                                                         std::int64_t* skippedRecords) {
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (KnowledgeStatus schema = checkSchema(connection); !schema) return schema.error();
  KnowledgeResult<std::vector<OpenCodeRow>> sessions = connection.query(
      "SELECT id,COALESCE(parent_id,''),directory,title,time_created,time_updated\n"
      "FROM session ORDER BY id");
  if (!sessions) return sessions.error();
  KnowledgeResult<std::vector<OpenCodeRow>> messages = connection.query(
      "SELECT session_id,id,time_created,data FROM message\n"
      "ORDER BY session_id,time_created,id");
  if (!messages) return messages.error();
  KnowledgeResult<std::vector<OpenCodeRow>> parts =
      connection.query("SELECT message_id,id,data FROM part\nORDER BY message_id,id");
  if (!parts) return parts.error();
  if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();

  std::unordered_set<std::string> sessionIDs;
  for (const OpenCodeRow& row : sessions.value()) sessionIDs.insert(row[0]);
  if (sessionIDs.size() != sessions.value().size()) return orphanedOrDuplicate();
  std::unordered_set<std::string> messageIDs;
  for (const OpenCodeRow& row : messages.value()) messageIDs.insert(row[1]);
  if (messageIDs.size() != messages.value().size()) return orphanedOrDuplicate();

  // Rows whose owner is gone were left by a deleted session or message: passed over and
  // counted. The parts of a passed-over message go with it.
  std::int64_t skipped = 0;
  std::unordered_map<std::string, std::vector<OpenCodeMessageRow>> messagesBySession;
  for (OpenCodeRow& row : messages.value()) {
    if (!sessionIDs.contains(row[0])) {
      ++skipped;
      continue;
    }
    messagesBySession[row[0]].push_back(
        OpenCodeMessageRow{std::move(row[1]), std::move(row[2]), std::move(row[3])});
  }
  OpenCodePartGroups partsByMessage;
  for (OpenCodeRow& row : parts.value()) {
    if (!messageIDs.contains(row[0])) {
      ++skipped;
      continue;
    }
    const std::string messageID = row[0];
    partsByMessage[messageID].push_back(std::move(row));
  }
  static const std::vector<OpenCodeMessageRow> kNoMessages;
  std::vector<ParsedSession> parsed;
  parsed.reserve(sessions.value().size());
  for (const OpenCodeRow& row : sessions.value()) {
    if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
    auto group = messagesBySession.find(row[0]);
    std::int64_t partless = 0;
    KnowledgeResult<ParsedSession> session =
        parseSession(row, group == messagesBySession.end() ? kNoMessages : group->second,
                     partsByMessage, database, bound.totalBytes(), checkpoint, &partless);
    if (!session) return session.error();
    // A message without any part row is an aborted turn; anything else skipped is damage.
    if (session.value().skippedRecords != partless) {
      return KnowledgeError{"opencode_partial_parse",
                            "OpenCode contains malformed or incomplete message records"};
    }
    skipped += partless;
    parsed.push_back(std::move(session).value());
  }
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (skippedRecords != nullptr) *skippedRecords = skipped;
  return parsed;
}

}  // namespace

KnowledgeResult<std::vector<ParsedSession>> parse(const std::string& database,
                                                  const OpenCodeReadLimits& limits,
                                                  const Checkpoint& anchorCheckpoint,
                                                  std::int64_t* skippedRecords) {
  KnowledgeResult<OpenCodeBoundFiles> bound =
      OpenCodeBoundFiles::bind(database, limits.maximumDatabaseBytes);
  if (!bound) return bound.error();
  if (KnowledgeStatus passed = pass(anchorCheckpoint); !passed) return passed.error();
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  const ReadOnlySQLite::OpenMode mode = bound.value().walModeWithoutLog()
                                            ? ReadOnlySQLite::OpenMode::kImmutable
                                            : ReadOnlySQLite::OpenMode::kReadOnly;
  KnowledgeResult<std::vector<ParsedSession>> sessions = [&]() {
    // The connection closes before the bound descriptors: closing a descriptor of a file
    // drops every POSIX lock this process holds on it, SQLite's included.
    KnowledgeResult<ReadOnlySQLite> connection =
        ReadOnlySQLite::open(bound.value().path(), limits, anchorCheckpoint, mode);
    if (!connection) return KnowledgeResult<std::vector<ParsedSession>>(connection.error());
    return connection.value().readTransaction([&] {
      return readSessions(connection.value(), bound.value(), database, anchorCheckpoint,
                          skippedRecords);
    });
  }();
  if (!sessions) return sessions;
  // After the transaction too: a writer that started at its very end is seen here.
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  return sessions;
}

}  // namespace orvanel::knowledge::OpenCodeReader
