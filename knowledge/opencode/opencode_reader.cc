// Reading every session of an OpenCode database inside one read snapshot.
#include <optional>
#include <unordered_set>

#include "base/sha256.h"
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

KnowledgeError malformedRecords() {
  return KnowledgeError{"opencode_partial_parse", "OpenCode contains malformed or incomplete message records"};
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

// Each text with its length in front, so that no two row lists digest alike.
void feedField(Sha256Stream& stream, std::string_view text) {
  stream.update(std::to_string(text.size()));
  stream.update(":");
  stream.update(text);
}

struct ChangedRead {
  std::vector<OpenCodeSessionRead> sessions;
  std::int64_t skipped = 0;
};

// The read of a database whose sessions were stored with digests. The messages are walked
// in session order with their parts beside them in the same order, so that one session's
// rows at a time are held: each is digested as it completes and mapped only when its digest
// differs from the known one. Nothing (no error) when the rows cannot be walked in one
// order (values of mixed types): the caller then reads every row at once.
KnowledgeResult<std::optional<ChangedRead>> readChangedSessions(
    ReadOnlySQLite& connection, const std::vector<OpenCodeRow>& sessionRows, const std::string& database,
    std::int64_t consumedBytes, const OpenCodeSessionDigests& known, const Checkpoint& checkpoint) {
  KnowledgeResult<std::vector<OpenCodeRow>> duplicate = connection.query(
      "SELECT 1 FROM message GROUP BY COALESCE(CAST(id AS TEXT),'') HAVING count(*)>1 LIMIT 1");
  if (!duplicate) return duplicate.error();
  if (!duplicate.value().empty()) return orphanedOrDuplicate();
  KnowledgeResult<std::vector<OpenCodeRow>> orphanedParts = connection.query(
      "SELECT count(*) FROM part p LEFT JOIN message m ON m.id=p.message_id WHERE m.id IS NULL");
  if (!orphanedParts) return orphanedParts.error();
  ChangedRead read;
  const std::vector<OpenCodeRow>& count = orphanedParts.value();
  read.skipped = count.empty() || count[0].empty() ? 0 : int64(count[0][0]);

  std::unordered_map<std::string, std::size_t> placeOf;
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (!placeOf.emplace(sessionRows[index][0], index).second) return orphanedOrDuplicate();
  }
  read.sessions.resize(sessionRows.size());
  std::vector<bool> settled(sessionRows.size(), false);
  std::vector<OpenCodeMessageRow> messageRows;
  OpenCodePartGroups partsByMessage;
  // Digests the session's rows and maps them unless they are the ones it was stored from.
  auto settle = [&](std::size_t index) -> KnowledgeStatus {
    settled[index] = true;
    const OpenCodeRow& row = sessionRows[index];
    OpenCodeSessionRead& entry = read.sessions[index];
    entry.key = "opencode:" + row[0] + ":" + database;
    entry.digest = sessionDigest(row, messageRows, partsByMessage);
    if (auto stored = known.find(entry.key); stored != known.end() && stored->second == entry.digest) {
      for (const OpenCodeMessageRow& message : messageRows) {
        if (!partsByMessage.contains(message.id)) ++read.skipped;
      }
    } else {
      std::int64_t partless = 0;
      KnowledgeResult<ParsedSession> session =
          parseSession(row, messageRows, partsByMessage, database, consumedBytes, checkpoint, &partless);
      if (!session) return session.error();
      if (session.value().skippedRecords != partless) return malformedRecords();
      read.skipped += partless;
      entry.session = std::move(session).value();
    }
    messageRows.clear();
    partsByMessage.clear();
    return {};
  };

  KnowledgeResult<ReadOnlySQLite::Cursor> messages = connection.cursor(
      "SELECT session_id,id,time_created,data FROM message ORDER BY session_id,time_created,id");
  if (!messages) return messages.error();
  KnowledgeResult<ReadOnlySQLite::Cursor> parts = connection.cursor(
      "SELECT m.id,p.message_id,p.id,p.data FROM part p CROSS JOIN message m ON m.id=p.message_id\n"
      "ORDER BY m.session_id,m.time_created,m.id,p.id");
  if (!parts) return parts.error();
  KnowledgeResult<const ReadOnlySQLite::RowView*> part = parts.value().next();
  if (!part) return part.error();
  std::string sessionID;
  bool started = false;
  std::optional<std::size_t> current;  // the session being gathered; none for a gone one
  for (;;) {
    KnowledgeResult<const ReadOnlySQLite::RowView*> message = messages.value().next();
    if (!message) return message.error();
    if (message.value() == nullptr) break;
    const ReadOnlySQLite::RowView& row = *message.value();
    if (!started || row[0] != sessionID) {
      if (current) {
        if (KnowledgeStatus done = settle(*current); !done) return done.error();
      }
      started = true;
      sessionID.assign(row[0]);
      const auto found = placeOf.find(sessionID);
      current = found == placeOf.end() ? std::nullopt : std::optional<std::size_t>(found->second);
      // A session whose messages do not lie together cannot be gathered this way.
      if (current && settled[*current]) return std::optional<ChangedRead>();
    }
    // A message whose session is gone is passed over with its parts.
    if (!current) ++read.skipped;
    std::string messageID(row[1]);
    while (part.value() != nullptr && (*part.value())[0] == row[1]) {
      if (current) {
        const ReadOnlySQLite::RowView& cells = *part.value();
        partsByMessage[std::string(cells[1])].push_back(
            OpenCodeRow{std::string(cells[1]), std::string(cells[2]), std::string(cells[3])});
      }
      part = parts.value().next();
      if (!part) return part.error();
    }
    if (current) messageRows.push_back(OpenCodeMessageRow{std::move(messageID), std::string(row[2]), std::string(row[3])});
  }
  if (current) {
    if (KnowledgeStatus done = settle(*current); !done) return done.error();
  }
  // Parts the two orders placed apart: the caller reads every row instead.
  if (part.value() != nullptr) return std::optional<ChangedRead>();
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (settled[index]) continue;
    if (KnowledgeStatus done = settle(index); !done) return done.error();
  }
  return std::optional<ChangedRead>(std::move(read));
}

// The three tables, read inside the caller's read transaction; sessions whose digest is
// not in `known` are mapped.
KnowledgeResult<std::vector<OpenCodeSessionRead>> readSessions(
    ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound, const std::string& database,
    const OpenCodeSessionDigests& known, const Checkpoint& checkpoint,
    std::int64_t* skippedRecords) {
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (KnowledgeStatus schema = checkSchema(connection); !schema) return schema.error();
  KnowledgeResult<std::vector<OpenCodeRow>> sessions = connection.query(
      "SELECT id,COALESCE(parent_id,''),directory,title,time_created,time_updated\n"
      "FROM session ORDER BY id");
  if (!sessions) return sessions.error();
  if (!known.empty()) {
    KnowledgeResult<std::optional<ChangedRead>> changed =
        readChangedSessions(connection, sessions.value(), database, bound.totalBytes(), known, checkpoint);
    if (!changed) return changed.error();
    if (changed.value()) {
      if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
      if (skippedRecords != nullptr) *skippedRecords = changed.value()->skipped;
      return std::move(changed.value()->sessions);
    }
  }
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
  std::vector<OpenCodeSessionRead> read;
  read.reserve(sessions.value().size());
  for (const OpenCodeRow& row : sessions.value()) {
    if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
    auto group = messagesBySession.find(row[0]);
    const std::vector<OpenCodeMessageRow>& messageRows =
        group == messagesBySession.end() ? kNoMessages : group->second;
    OpenCodeSessionRead entry;
    entry.key = "opencode:" + row[0] + ":" + database;
    entry.digest = sessionDigest(row, messageRows, partsByMessage);
    if (auto stored = known.find(entry.key); stored != known.end() && stored->second == entry.digest) {
      // The same rows were accepted when the session was stored; only its aborted turns
      // are counted again.
      for (const OpenCodeMessageRow& message : messageRows) {
        if (!partsByMessage.contains(message.id)) ++skipped;
      }
      read.push_back(std::move(entry));
      continue;
    }
    std::int64_t partless = 0;
    KnowledgeResult<ParsedSession> session = parseSession(
        row, messageRows, partsByMessage, database, bound.totalBytes(), checkpoint, &partless);
    if (!session) return session.error();
    // A message without any part row is an aborted turn; anything else skipped is damage.
    if (session.value().skippedRecords != partless) {
      return malformedRecords();
    }
    skipped += partless;
    entry.session = std::move(session).value();
    read.push_back(std::move(entry));
  }
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (skippedRecords != nullptr) *skippedRecords = skipped;
  return read;
}

}  // namespace

std::string sessionDigest(const std::vector<std::string>& row,
                          const std::vector<OpenCodeMessageRow>& messageRows,
                          const OpenCodePartGroups& partsByMessage) {
  Sha256Stream stream;
  stream.update("session");
  for (const std::string& field : row) feedField(stream, field);
  for (const OpenCodeMessageRow& message : messageRows) {
    stream.update("message");
    feedField(stream, message.id);
    feedField(stream, message.timeCreated);
    feedField(stream, message.data);
    auto parts = partsByMessage.find(message.id);
    if (parts == partsByMessage.end()) continue;
    for (const OpenCodeRow& part : parts->second) {
      stream.update("part");
      for (const std::string& field : part) feedField(stream, field);
    }
  }
  return stream.hexDigest();
}

KnowledgeResult<std::vector<ParsedSession>> parse(const std::string& database,
                                                  const OpenCodeReadLimits& limits,
                                                  const Checkpoint& anchorCheckpoint,
                                                  std::int64_t* skippedRecords) {
  KnowledgeResult<std::vector<OpenCodeSessionRead>> read =
      parseChanged(database, limits, {}, anchorCheckpoint, skippedRecords);
  if (!read) return read.error();
  std::vector<ParsedSession> sessions;
  sessions.reserve(read.value().size());
  for (OpenCodeSessionRead& entry : read.value()) sessions.push_back(std::move(*entry.session));
  return sessions;
}

KnowledgeResult<std::vector<OpenCodeSessionRead>> parseChanged(
    const std::string& database, const OpenCodeReadLimits& limits,
    const OpenCodeSessionDigests& known, const Checkpoint& anchorCheckpoint,
    std::int64_t* skippedRecords) {
  KnowledgeResult<OpenCodeBoundFiles> bound =
      OpenCodeBoundFiles::bind(database, limits.maximumDatabaseBytes);
  if (!bound) return bound.error();
  if (KnowledgeStatus passed = pass(anchorCheckpoint); !passed) return passed.error();
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  const ReadOnlySQLite::OpenMode mode = bound.value().walModeWithoutLog()
                                            ? ReadOnlySQLite::OpenMode::kImmutable
                                            : ReadOnlySQLite::OpenMode::kReadOnly;
  KnowledgeResult<std::vector<OpenCodeSessionRead>> sessions = [&]() {
    // The connection closes before the bound descriptors: closing a descriptor of a file
    // drops every POSIX lock this process holds on it, SQLite's included.
    KnowledgeResult<ReadOnlySQLite> connection =
        ReadOnlySQLite::open(bound.value().path(), limits, anchorCheckpoint, mode);
    if (!connection) return KnowledgeResult<std::vector<OpenCodeSessionRead>>(connection.error());
    return connection.value().readTransaction([&] {
      return readSessions(connection.value(), bound.value(), database, known, anchorCheckpoint,
                          skippedRecords);
    });
  }();
  if (!sessions) return sessions;
  // After the transaction too: a writer that started at its very end is seen here.
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  return sessions;
}

}  // namespace orvanel::knowledge::OpenCodeReader
