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

// The three tables, read and mapped inside the caller's read transaction.
KnowledgeResult<std::vector<ParsedSession>> readSessions(ReadOnlySQLite& connection,
                                                         const OpenCodeBoundFiles& bound,
                                                         const std::string& database,
                                                         const Checkpoint& checkpoint) {
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  for (const char* table : {"session", "message", "part"}) {
    KnowledgeResult<std::vector<OpenCodeRow>> found =
        connection.query("SELECT name FROM sqlite_master WHERE type='table' AND name=?", {table});
    if (!found) return found.error();
    if (found.value().empty()) {
      return KnowledgeError{"opencode_schema_unsupported",
                            "The OpenCode database does not expose the canonical "
                            "session/message/part tables"};
    }
  }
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
  for (const OpenCodeRow& row : messages.value()) {
    if (!sessionIDs.contains(row[0])) return orphanedOrDuplicate();
  }
  for (const OpenCodeRow& row : parts.value()) {
    if (!messageIDs.contains(row[0])) return orphanedOrDuplicate();
  }

  std::unordered_map<std::string, std::vector<OpenCodeMessageRow>> messagesBySession;
  for (OpenCodeRow& row : messages.value()) {
    messagesBySession[row[0]].push_back(
        OpenCodeMessageRow{std::move(row[1]), std::move(row[2]), std::move(row[3])});
  }
  OpenCodePartGroups partsByMessage;
  for (OpenCodeRow& row : parts.value()) {
    const std::string messageID = row[0];
    partsByMessage[messageID].push_back(std::move(row));
  }
  static const std::vector<OpenCodeMessageRow> kNoMessages;
  std::vector<ParsedSession> parsed;
  parsed.reserve(sessions.value().size());
  for (const OpenCodeRow& row : sessions.value()) {
    if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
    auto group = messagesBySession.find(row[0]);
    KnowledgeResult<ParsedSession> session =
        parseSession(row, group == messagesBySession.end() ? kNoMessages : group->second,
                     partsByMessage, database, bound.totalBytes(), checkpoint);
    if (!session) return session.error();
    parsed.push_back(std::move(session).value());
  }
  for (const ParsedSession& session : parsed) {
    if (session.skippedRecords != 0) {
      return KnowledgeError{"opencode_partial_parse",
                            "OpenCode contains malformed or incomplete message records"};
    }
  }
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  return parsed;
}

}  // namespace

KnowledgeResult<std::vector<ParsedSession>> parse(const std::string& database,
                                                  const OpenCodeReadLimits& limits,
                                                  const Checkpoint& anchorCheckpoint) {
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
      return readSessions(connection.value(), bound.value(), database, anchorCheckpoint);
    });
  }();
  if (!sessions) return sessions;
  // After the transaction too: a writer that started at its very end is seen here.
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  return sessions;
}

}  // namespace orvanel::knowledge::OpenCodeReader
