// Reading every session of an OpenCode database inside one read snapshot.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_set>

#include "knowledge/opencode/opencode_bound_files.h"
#include "knowledge/opencode/opencode_read_checks.h"
#include "knowledge/store/json_each_list.h"
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/opencode/opencode_row_digests.h"
#include "knowledge/opencode/opencode_session_digest.h"
#include "knowledge/opencode/opencode_session_remap.h"
#include "knowledge/opencode/opencode_snapshot_read.h"

namespace orvanel::knowledge::OpenCodeReader {
namespace {

using opencode_read::checkSchema;
using opencode_read::malformedRecords;
using opencode_read::orphanedOrDuplicate;
using opencode_read::pass;
using opencode_read::rowidsAddressRows;

struct ChangedRead {
  std::vector<OpenCodeSessionRead> sessions;
  std::int64_t skipped = 0;
  SourceRows rows;  // every session, message and part row, as kept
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

using MessageIndex = std::unordered_map<std::string, std::size_t, OpenCodeTextHash, std::equal_to<>>;

// Every session row, digested as kept.
KnowledgeStatus keepSessionRows(ReadOnlySQLite& connection, OpenCodeRowHasher& hasher,
                                SourceRows& rows) {
  KnowledgeResult<std::vector<OpenCodeRow>> found = connection.query(
      "SELECT rowid,id,COALESCE(parent_id,''),directory,title,time_created,time_updated "
      "FROM session");
  if (!found) return found.error();
  for (OpenCodeRow& row : found.value()) {
    const std::int64_t rowid = int64(row[0]);
    row.erase(row.begin());
    rows.sessions.push_back(sessionRowDigest(hasher, rowid, row));
  }
  return {};
}

// One pass over the parts in storage order: each part's digest goes to its message and
// its row id to that message's session (the row ids of each session's parts, returned).
// A part whose message is gone is passed over and counted in `read.skipped`.
KnowledgeResult<std::vector<std::vector<std::int64_t>>> scanParts(
    ReadOnlySQLite& connection, OpenCodeRowHasher& hasher, const MessageIndex& messageAt,
    std::vector<OpenCodeScannedMessage>& scanned, std::size_t sessions, bool keepRows,
    ChangedRead& read) {
  std::vector<std::vector<std::int64_t>> partRowidsOf(sessions);
  KnowledgeResult<ReadOnlySQLite::Cursor> parts =
      connection.cursor("SELECT rowid,message_id,id,data FROM part");
  if (!parts) return parts.error();
  for (;;) {
    KnowledgeResult<const ReadOnlySQLite::RowView*> part = parts.value().next();
    if (!part) return part.error();
    if (part.value() == nullptr) break;
    const ReadOnlySQLite::RowView& row = *part.value();
    const OpenCodeRowHasher::Digest digest = hasher.hash({row[1], row[2], row[3]});
    if (keepRows) {
      read.rows.parts.push_back(SourceRow{int64(row[0]), std::string(row[1]), std::string(row[2]), 0, digest});
    }
    const auto owner = messageAt.find(row[1]);
    // A part whose message is gone is passed over and counted.
    if (owner == messageAt.end()) {
      ++read.skipped;
      continue;
    }
    OpenCodeScannedMessage& message = scanned[owner->second];
    if (message.session == kGoneSession) continue;
    message.parts.add(digest);
    partRowidsOf[message.session].push_back(int64(row[0]));
  }
  return partRowidsOf;
}

// The read of a database whose sessions were stored with digests. One pass over the
// messages and one over the parts, both in storage order, digest every session without
// keeping its rows; only the sessions whose digest differs from the known one are then
// read again, by row id, and mapped. Nothing (no error) when rows cannot be found again
// by row id, when a message's time or id cannot be ordered as a read of every row orders
// it, or when the second read does not digest as the first: the caller then reads every
// row at once. With `keepRows` every row is also kept as digested (ChangedRead::rows).
KnowledgeResult<std::optional<ChangedRead>> readChangedSessions(
    ReadOnlySQLite& connection, const std::vector<OpenCodeRow>& sessionRows, const std::string& database,
    std::int64_t consumedBytes, const OpenCodeSessionDigests& known, const Checkpoint& checkpoint,
    bool keepRows) {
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
  MessageIndex messageAt;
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
  if (keepRows) {
    if (KnowledgeStatus kept = keepSessionRows(connection, hasher, read.rows); !kept) {
      return kept.error();
    }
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
      if (keepRows) read.rows.messages.push_back(
          SourceRow{entry.rowid, std::string(row[1]), std::string(row[2]), entry.time, entry.fields});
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
  KnowledgeResult<std::vector<std::vector<std::int64_t>>> partRowids =
      scanParts(connection, hasher, messageAt, scanned, sessionRows.size(), keepRows, read);
  if (!partRowids) return partRowids.error();
  const std::vector<std::vector<std::int64_t>>& partRowidsOf = partRowids.value();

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

  // Rows found again by id that do not digest as they did a moment ago in the same
  // snapshot were not the same rows: every row is read instead.
  KnowledgeResult<bool> mapped =
      opencode_read::remapSessions(connection, sessionRows, changed, changedMessages, changedParts,
                                   read.sessions, database, consumedBytes, checkpoint, &read.skipped);
  if (!mapped) return mapped.error();
  if (!mapped.value()) return std::optional<ChangedRead>();
  return std::optional<ChangedRead>(std::move(read));
}

// The root pages of the three tables.
KnowledgeResult<OpenCodeTableRoots> tableRoots(ReadOnlySQLite& connection) {
  KnowledgeResult<std::vector<OpenCodeRow>> rows = connection.query(
      "SELECT name,rootpage FROM sqlite_master WHERE type='table' AND name IN ('session','message','part')");
  if (!rows) return rows.error();
  OpenCodeTableRoots roots;
  for (const OpenCodeRow& row : rows.value()) {
    const std::int64_t root = int64(row[1]);
    if (row[0] == "session") roots.session = root;
    if (row[0] == "message") roots.message = root;
    if (row[0] == "part") roots.part = root;
  }
  return roots;
}

// The three tables, read inside the caller's read transaction; sessions whose digest is
// not in `known` are mapped.
KnowledgeResult<std::vector<OpenCodeSessionRead>> readSessions(
    ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound, const std::string& database,
    const OpenCodeSessionDigests& known, const Checkpoint& checkpoint,
    std::int64_t* skippedRecords, std::optional<OpenCodeScanRows>* scanRows) {
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (KnowledgeStatus schema = checkSchema(connection); !schema) return schema.error();
  KnowledgeResult<std::vector<OpenCodeRow>> sessions = opencode_read::sessionRows(connection);
  if (!sessions) return sessions.error();
  if (!known.empty()) {
    KnowledgeResult<std::optional<ChangedRead>> changed =
        readChangedSessions(connection, sessions.value(), database, bound.totalBytes(), known, checkpoint,
                            scanRows != nullptr);
    if (!changed) return changed.error();
    if (changed.value()) {
      if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
      if (skippedRecords != nullptr) *skippedRecords = changed.value()->skipped;
      if (scanRows != nullptr) {
        KnowledgeResult<OpenCodeTableRoots> roots = tableRoots(connection);
        if (!roots) return roots.error();
        *scanRows = OpenCodeScanRows{std::move(changed.value()->rows), roots.value()};
      }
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

SourceRow sessionRowDigest(OpenCodeRowHasher& hasher, std::int64_t rowid,
                           const std::vector<std::string>& row) {
  SourceRow entry{rowid, "", row.empty() ? std::string() : row[0], 0, {}};
  std::vector<std::string_view> fields(row.begin(), row.end());
  fields.resize(6);
  entry.digest = hasher.hash({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
  return entry;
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
    std::int64_t* skippedRecords, std::optional<OpenCodeScanRows>* scanRows) {
  return opencode_read::withSnapshot(
      database, limits, anchorCheckpoint,
      [&](ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound) {
        return readSessions(connection, bound, database, known, anchorCheckpoint, skippedRecords,
                            scanRows);
      });
}

}  // namespace orvanel::knowledge::OpenCodeReader
