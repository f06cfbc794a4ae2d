// Reading every session of an OpenCode database inside one read snapshot.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>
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

// SHA-256 of one row's texts (each with its length in front), as raw bytes: one context
// reused for every row of a read, so that hashing a row costs no allocation.
class OpenCodeRowHasher {
 public:
  using Digest = std::array<unsigned char, 32>;

  // The digest is fetched once: an implicit fetch on every row would cost more than the row.
  OpenCodeRowHasher() : context_(EVP_MD_CTX_new()), method_(EVP_MD_fetch(nullptr, "SHA256", nullptr)) {}
  ~OpenCodeRowHasher() {
    EVP_MD_CTX_free(context_);
    EVP_MD_free(method_);
  }
  OpenCodeRowHasher(const OpenCodeRowHasher&) = delete;
  OpenCodeRowHasher& operator=(const OpenCodeRowHasher&) = delete;

  // OpenSSL fails these calls only when it cannot allocate; no digest is worth returning then.
  Digest hash(std::initializer_list<std::string_view> fields) {
    Digest digest{};
    unsigned int length = 0;
    bool done = context_ != nullptr && method_ != nullptr &&
                EVP_DigestInit_ex(context_, method_, nullptr) == 1;
    char prefix[24];
    for (std::string_view field : fields) {
      char* end = std::to_chars(prefix, prefix + sizeof prefix - 1, field.size()).ptr;
      *end++ = ':';
      done = done && EVP_DigestUpdate(context_, prefix, static_cast<std::size_t>(end - prefix)) == 1 &&
             EVP_DigestUpdate(context_, field.data(), field.size()) == 1;
    }
    done = done && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == digest.size();
    if (!done) std::abort();
    return digest;
  }

 private:
  EVP_MD_CTX* context_;
  EVP_MD* method_;
};

// The part rows of one message, summed so that their order does not count: the digests of
// the rows added as four 64-bit lanes, and their number. Parts are ordered by their own
// ids, which the digests cover, so the same rows always map alike.
struct OpenCodePartSum {
  std::array<std::uint64_t, 4> lanes{};
  std::int64_t count = 0;

  void add(const OpenCodeRowHasher::Digest& digest) {
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      std::uint64_t value = 0;
      for (std::size_t byte = 0; byte < 8; ++byte) value = (value << 8) | digest[lane * 8 + byte];
      lanes[lane] += value;
    }
    ++count;
  }
};

// A session's digest from its row, then per message (in read order) the digest of its
// fields and the sum of its parts.
class OpenCodeSessionDigester {
 public:
  explicit OpenCodeSessionDigester(const std::vector<std::string>& row) {
    stream_.update("session");
    for (const std::string& field : row) feedField(stream_, field);
  }
  void message(const OpenCodeRowHasher::Digest& fields, const OpenCodePartSum& parts) {
    stream_.update("message");
    stream_.update(std::string_view(reinterpret_cast<const char*>(fields.data()), fields.size()));
    feedField(stream_, std::to_string(parts.count));
    for (std::uint64_t lane : parts.lanes) feedField(stream_, std::to_string(lane));
  }
  std::string hexDigest() const { return stream_.hexDigest(); }

 private:
  Sha256Stream stream_;
};

struct ChangedRead {
  std::vector<OpenCodeSessionRead> sessions;
  std::int64_t skipped = 0;
};

// A message row as the scan keeps it: where it lies, whose it is and what it digests to.
struct OpenCodeScannedMessage {
  std::int64_t rowid = 0;
  std::size_t session = 0;  // its session row's index; kGoneSession when that row is gone
  // Its place within its session: the order a read of every row gives (time, then id).
  std::int64_t time = 0;
  const std::string* id = nullptr;
  OpenCodeRowHasher::Digest fields{};
  OpenCodePartSum parts;
};
constexpr std::size_t kGoneSession = static_cast<std::size_t>(-1);

struct OpenCodeTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A JSON array of row ids, bound as the one parameter of an IN (json_each(?)) list.
std::string rowidList(const std::vector<std::int64_t>& rowids) {
  std::string list = "[";
  for (std::int64_t rowid : rowids) {
    if (list.size() > 1) list += ",";
    list += std::to_string(rowid);
  }
  return list + "]";
}

// Whether the rows of message and part can be found again by row id: both are ordinary
// tables and neither names a column "rowid".
KnowledgeResult<bool> rowidsAddressRows(ReadOnlySQLite& connection) {
  KnowledgeResult<std::vector<OpenCodeRow>> blocking = connection.query(
      "SELECT 1 FROM pragma_table_list WHERE schema='main' AND name IN ('message','part') "
      "AND (type<>'table' OR wr<>0)\n"
      "UNION ALL SELECT 1 FROM pragma_table_info('message') WHERE lower(name)='rowid'\n"
      "UNION ALL SELECT 1 FROM pragma_table_info('part') WHERE lower(name)='rowid'");
  if (!blocking) return blocking.error();
  return blocking.value().empty();
}

// The read of a database whose sessions were stored with digests. One pass over the
// messages and one over the parts, both in storage order, digest every session without
// keeping its rows; only the sessions whose digest differs from the known one are then
// read again, by row id, and mapped. Nothing (no error) when rows cannot be found again
// by row id, when a message's time or id cannot be ordered as a read of every row orders
// it, or when the second read does not digest as the first: the caller then reads every
// row at once.
KnowledgeResult<std::optional<ChangedRead>> readChangedSessions(
    ReadOnlySQLite& connection, const std::vector<OpenCodeRow>& sessionRows, const std::string& database,
    std::int64_t consumedBytes, const OpenCodeSessionDigests& known, const Checkpoint& checkpoint) {
  KnowledgeResult<bool> addressable = rowidsAddressRows(connection);
  if (!addressable) return addressable.error();
  if (!addressable.value()) return std::optional<ChangedRead>();

  std::unordered_map<std::string, std::size_t> placeOf;
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (!placeOf.emplace(sessionRows[index][0], index).second) return orphanedOrDuplicate();
  }
  ChangedRead read;
  OpenCodeRowHasher hasher;
  std::vector<OpenCodeScannedMessage> scanned;
  std::unordered_map<std::string, std::size_t, OpenCodeTextHash, std::equal_to<>> messageAt;
  std::vector<std::vector<std::size_t>> messagesOf(sessionRows.size());
  // Room for every message at once (the largest row id bounds their number, and the row
  // limit bounds any read), so that the scan never moves what it has kept.
  KnowledgeResult<std::vector<OpenCodeRow>> largest =
      connection.query("SELECT COALESCE(max(rowid),0) FROM message");
  if (!largest) return largest.error();
  if (!largest.value().empty() && !largest.value()[0].empty()) {
    const std::int64_t room = std::clamp<std::int64_t>(int64(largest.value()[0][0]), 0,
                                                       connection.budget().limits().maximumRows);
    scanned.reserve(static_cast<std::size_t>(room));
    messageAt.reserve(static_cast<std::size_t>(room));
  }
  {
    // Storage order, so that SQLite sorts nothing; each session's messages are put in order
    // by their keys afterwards. That order is the one a read of every row gives only for
    // integer times and text ids: anything else is read whole instead.
    KnowledgeResult<ReadOnlySQLite::Cursor> messages = connection.cursor(
        "SELECT rowid,session_id,id,time_created,data,"
        "typeof(time_created)='integer' AND typeof(id)='text' FROM message");
    if (!messages) return messages.error();
    std::string_view sessionID;
    std::string sessionText;
    std::size_t session = kGoneSession;
    bool started = false;
    for (;;) {
      KnowledgeResult<const ReadOnlySQLite::RowView*> message = messages.value().next();
      if (!message) return message.error();
      if (message.value() == nullptr) break;
      const ReadOnlySQLite::RowView& row = *message.value();
      if (row[5] != "1") return std::optional<ChangedRead>();
      if (!started || row[1] != sessionID) {
        started = true;
        sessionText.assign(row[1]);
        sessionID = sessionText;
        const auto found = placeOf.find(sessionText);
        session = found == placeOf.end() ? kGoneSession : found->second;
      }
      const auto [at, inserted] = messageAt.emplace(std::string(row[2]), scanned.size());
      if (!inserted) return orphanedOrDuplicate();
      OpenCodeScannedMessage entry;
      entry.rowid = int64(row[0]);
      entry.session = session;
      entry.id = &at->first;
      if (std::from_chars(row[3].data(), row[3].data() + row[3].size(), entry.time).ptr !=
          row[3].data() + row[3].size()) {
        return std::optional<ChangedRead>();
      }
      entry.fields = hasher.hash({row[2], row[3], row[4]});
      // A message whose session is gone is passed over; its parts go with it.
      if (session == kGoneSession) {
        ++read.skipped;
      } else {
        messagesOf[session].push_back(scanned.size());
      }
      scanned.push_back(entry);
    }
  }
  for (std::vector<std::size_t>& messages : messagesOf) {
    std::sort(messages.begin(), messages.end(), [&scanned](std::size_t a, std::size_t b) {
      const OpenCodeScannedMessage& first = scanned[a];
      const OpenCodeScannedMessage& second = scanned[b];
      if (first.time != second.time) return first.time < second.time;
      return *first.id < *second.id;
    });
  }
  std::vector<std::vector<std::int64_t>> partRowidsOf(sessionRows.size());
  {
    KnowledgeResult<ReadOnlySQLite::Cursor> parts =
        connection.cursor("SELECT rowid,message_id,id,data FROM part");
    if (!parts) return parts.error();
    for (;;) {
      KnowledgeResult<const ReadOnlySQLite::RowView*> part = parts.value().next();
      if (!part) return part.error();
      if (part.value() == nullptr) break;
      const ReadOnlySQLite::RowView& row = *part.value();
      const auto owner = messageAt.find(row[1]);
      // A part whose message is gone is passed over and counted.
      if (owner == messageAt.end()) {
        ++read.skipped;
        continue;
      }
      OpenCodeScannedMessage& message = scanned[owner->second];
      if (message.session == kGoneSession) continue;
      message.parts.add(hasher.hash({row[1], row[2], row[3]}));
      partRowidsOf[message.session].push_back(int64(row[0]));
    }
  }

  // Every session digested; the changed ones are noted for the second read.
  read.sessions.resize(sessionRows.size());
  std::vector<std::size_t> changed;
  std::vector<std::int64_t> changedMessages;
  std::vector<std::int64_t> changedParts;
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
    const OpenCodeRow& row = sessionRows[index];
    OpenCodeSessionRead& entry = read.sessions[index];
    entry.key = "opencode:" + row[0] + ":" + database;
    OpenCodeSessionDigester digester(row);
    for (std::size_t message : messagesOf[index]) digester.message(scanned[message].fields, scanned[message].parts);
    entry.digest = digester.hexDigest();
    if (auto stored = known.find(entry.key); stored != known.end() && stored->second == entry.digest) {
      // The same rows were accepted when the session was stored; only its aborted turns
      // are counted again.
      for (std::size_t message : messagesOf[index]) {
        if (scanned[message].parts.count == 0) ++read.skipped;
      }
      continue;
    }
    changed.push_back(index);
    for (std::size_t message : messagesOf[index]) changedMessages.push_back(scanned[message].rowid);
    changedParts.insert(changedParts.end(), partRowidsOf[index].begin(), partRowidsOf[index].end());
  }
  if (changed.empty()) return std::optional<ChangedRead>(std::move(read));

  // The changed sessions' rows, in the order and grouping a read of every row gives them.
  KnowledgeResult<std::vector<OpenCodeRow>> messageRows = connection.query(
      "SELECT session_id,id,time_created,data FROM message\n"
      "WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY session_id,time_created,id",
      {rowidList(changedMessages)});
  if (!messageRows) return messageRows.error();
  KnowledgeResult<std::vector<OpenCodeRow>> partRows = connection.query(
      "SELECT message_id,id,data FROM part\n"
      "WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY message_id,id",
      {rowidList(changedParts)});
  if (!partRows) return partRows.error();
  if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
  std::unordered_map<std::string, std::vector<OpenCodeMessageRow>> messagesBySession;
  for (OpenCodeRow& row : messageRows.value()) {
    messagesBySession[row[0]].push_back(
        OpenCodeMessageRow{std::move(row[1]), std::move(row[2]), std::move(row[3])});
  }
  OpenCodePartGroups partsByMessage;
  for (OpenCodeRow& row : partRows.value()) {
    const std::string messageID = row[0];
    partsByMessage[messageID].push_back(std::move(row));
  }
  static const std::vector<OpenCodeMessageRow> kNoMessages;
  for (std::size_t index : changed) {
    const OpenCodeRow& row = sessionRows[index];
    OpenCodeSessionRead& entry = read.sessions[index];
    auto group = messagesBySession.find(row[0]);
    const std::vector<OpenCodeMessageRow>& rows = group == messagesBySession.end() ? kNoMessages : group->second;
    // Rows found again by id that do not digest as they did a moment ago in the same
    // snapshot were not the same rows: every row is read instead.
    if (sessionDigest(row, rows, partsByMessage) != entry.digest) return std::optional<ChangedRead>();
    std::int64_t partless = 0;
    KnowledgeResult<ParsedSession> session =
        parseSession(row, rows, partsByMessage, database, consumedBytes, checkpoint, &partless);
    if (!session) return session.error();
    if (session.value().skippedRecords != partless) return malformedRecords();
    read.skipped += partless;
    entry.session = std::move(session).value();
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
  OpenCodeRowHasher hasher;
  OpenCodeSessionDigester digester(row);
  for (const OpenCodeMessageRow& message : messageRows) {
    OpenCodePartSum sum;
    if (auto parts = partsByMessage.find(message.id); parts != partsByMessage.end()) {
      for (const OpenCodeRow& part : parts->second) {
        sum.add(hasher.hash({part.size() > 0 ? std::string_view(part[0]) : std::string_view(),
                             part.size() > 1 ? std::string_view(part[1]) : std::string_view(),
                             part.size() > 2 ? std::string_view(part[2]) : std::string_view()}));
      }
    }
    digester.message(hasher.hash({message.id, message.timeCreated, message.data}), sum);
  }
  return digester.hexDigest();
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
