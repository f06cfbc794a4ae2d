// Reading every session of an OpenCode database one session at a time, so that the read
// holds the rows of one session, never the whole collection.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "knowledge/opencode/opencode_read_checks.h"
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/opencode/opencode_session_digest.h"
#include "knowledge/opencode/opencode_snapshot_read.h"

namespace orvanel::knowledge::OpenCodeReader {
namespace {

using opencode_read::checkSchema;
using opencode_read::pass;

// The rows of a cursor whose first column is a session id and whose last says whether the
// row is regular ("1"), one group of rows with the same session id at a time. Each kept row
// holds the cells between those two. One group holds no more than the read limits allow a
// whole read to hold: a larger one ends the read with opencode_result_too_large.
class SessionGroups {
 public:
  struct Group {
    std::string sessionID;
    std::vector<OpenCodeRow> rows;
    // Every row's guard was "1" and none of `textColumns` needed repair.
    bool regular = true;
  };

  SessionGroups(ReadOnlySQLite::Cursor cursor, std::vector<std::size_t> textColumns,
                const OpenCodeReadLimits& limits)
      : cursor_(std::move(cursor)), textColumns_(std::move(textColumns)), limits_(limits), held_(limits) {}

  // The group at hand without taking it; nothing after the last.
  KnowledgeResult<const Group*> peek() {
    if (!taken_) return static_cast<const Group*>(group_ ? &*group_ : nullptr);
    taken_ = false;
    group_.reset();
    if (!ahead_) {
      KnowledgeResult<bool> read = readAhead();
      if (!read) return read.error();
    }
    if (!ahead_) return static_cast<const Group*>(nullptr);
    group_.emplace(Group{});
    held_ = OpenCodeReadBudget(limits_);
    if (KnowledgeStatus counted = hold(*ahead_); !counted) return counted.error();
    group_->sessionID = std::move(aheadSession_);
    group_->rows.push_back(std::move(*ahead_));
    group_->regular = aheadRegular_;
    ahead_.reset();
    for (;;) {
      KnowledgeResult<bool> read = readAhead();
      if (!read) return read.error();
      if (!ahead_ || aheadSession_ != group_->sessionID) break;
      if (KnowledgeStatus counted = hold(*ahead_); !counted) return counted.error();
      group_->rows.push_back(std::move(*ahead_));
      group_->regular = group_->regular && aheadRegular_;
      ahead_.reset();
    }
    return static_cast<const Group*>(&*group_);
  }

  // The group at hand, taken: the next peek reads the following one.
  Group take() {
    taken_ = true;
    Group group = std::move(*group_);
    group_.reset();
    return group;
  }

  std::int64_t rowsRead() const { return rowsRead_; }

 private:
  // Counts a row about to join the group at hand against what one group may hold.
  KnowledgeStatus hold(const OpenCodeRow& row) {
    if (KnowledgeStatus counted = held_.countRow(); !counted) return counted.error();
    for (const std::string& cell : row) {
      if (KnowledgeStatus counted = held_.countCell(static_cast<std::int64_t>(cell.size())); !counted) {
        return counted.error();
      }
    }
    return {};
  }

  KnowledgeResult<bool> readAhead() {
    // A statement stepped again after its end would start over.
    if (ended_) return false;
    KnowledgeResult<const ReadOnlySQLite::RowView*> row = cursor_.next();
    if (!row) return row.error();
    if (row.value() == nullptr) {
      ended_ = true;
      return false;
    }
    ++rowsRead_;
    const ReadOnlySQLite::RowView& cells = *row.value();
    aheadSession_.assign(cells.front());
    aheadRegular_ = cells.back() == "1";
    for (std::size_t column : textColumns_) aheadRegular_ = aheadRegular_ && !cursor_.repaired(column);
    ahead_.emplace(cells.begin() + 1, cells.end() - 1);
    return true;
  }

  ReadOnlySQLite::Cursor cursor_;
  std::vector<std::size_t> textColumns_;
  OpenCodeReadLimits limits_;
  OpenCodeReadBudget held_;  // what the group at hand holds
  std::optional<OpenCodeRow> ahead_;  // the first row of the next group, read ahead
  std::string aheadSession_;
  bool aheadRegular_ = true;
  std::optional<Group> group_;
  bool taken_ = true;
  bool ended_ = false;
  std::int64_t rowsRead_ = 0;
};

std::uint64_t idHash(std::string_view id) { return std::hash<std::string_view>{}(id); }

// Parts whose message is gone are passed over and counted into `skipped`, unless a read of
// every row would find their message by its text after all: then false. `rowsRead` parts
// had a message; `messageIDs` (sorted) are the hashes of the messages' ids.
KnowledgeResult<bool> countOrphanParts(ReadOnlySQLite& connection, std::int64_t rowsRead,
                                       const std::vector<std::uint64_t>& messageIDs, std::int64_t& skipped) {
  KnowledgeResult<std::vector<OpenCodeRow>> total = connection.query("SELECT count(*) FROM part");
  if (!total) return total.error();
  const std::int64_t orphans = (total.value().empty() ? 0 : int64(total.value()[0][0])) - rowsRead;
  if (orphans < 0) return false;
  if (orphans == 0) return true;
  KnowledgeResult<ReadOnlySQLite::Cursor> left = connection.cursor(
      "SELECT p.message_id,typeof(p.message_id)='text' FROM part p WHERE NOT EXISTS "
      "(SELECT 1 FROM message m WHERE m.id=p.message_id COLLATE BINARY)");
  if (!left) return left.error();
  std::int64_t found = 0;
  for (;;) {
    KnowledgeResult<const ReadOnlySQLite::RowView*> row = left.value().next();
    if (!row) return row.error();
    if (row.value() == nullptr) break;
    const ReadOnlySQLite::RowView& cells = *row.value();
    if (cells[1] != "1" || left.value().repaired(0) ||
        std::binary_search(messageIDs.begin(), messageIDs.end(), idHash(cells[0]))) {
      return false;
    }
    ++found;
  }
  if (found != orphans) return false;
  skipped += orphans;
  return true;
}

// The streamed read inside the caller's read transaction; false when the database cannot
// be read this way exactly as a read of every row reads it.
KnowledgeResult<bool> streamRead(ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound,
                                 const std::string& database, const OpenCodeReadLimits& limits,
                                 const OpenCodeSessionSink& sink,
                                 const Checkpoint& checkpoint, std::int64_t* skippedRecords) {
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (KnowledgeStatus schema = checkSchema(connection); !schema) return schema.error();
  KnowledgeResult<std::vector<OpenCodeRow>> sessions = opencode_read::sessionRows(connection);
  if (!sessions) return sessions.error();
  const std::vector<OpenCodeRow>& sessionRows = sessions.value();
  std::unordered_map<std::string, std::size_t> placeOf;
  std::vector<std::string> keys;
  keys.reserve(sessionRows.size());
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (!placeOf.emplace(sessionRows[index][0], index).second) return false;
    keys.push_back("opencode:" + sessionRows[index][0] + ":" + database);
  }
  if (KnowledgeStatus begun = sink.begin(keys); !begun) return begun.error();

  // The order within a session is the one a read of every row gives; groups of one
  // session id are told apart by its text, which equals SQLite's only for valid UTF-8 text.
  KnowledgeResult<ReadOnlySQLite::Cursor> messageCursor = connection.cursor(
      "SELECT session_id,id,time_created,data,typeof(session_id)='text' AND typeof(id)='text' "
      "FROM message\nORDER BY session_id,time_created,id");
  if (!messageCursor) return messageCursor.error();
  KnowledgeResult<ReadOnlySQLite::Cursor> partCursor = connection.cursor(
      "SELECT m.session_id,p.message_id,p.id,p.data,"
      "typeof(p.message_id)='text' AND typeof(m.id)='text' "
      "FROM part p JOIN message m ON m.id=p.message_id COLLATE BINARY\n"
      "ORDER BY m.session_id,p.message_id,p.id");
  if (!partCursor) return partCursor.error();
  SessionGroups messages(std::move(messageCursor).value(), {0, 1}, limits);
  SessionGroups parts(std::move(partCursor).value(), {1}, limits);

  std::vector<std::uint64_t> messageIDs;
  std::int64_t skipped = 0;
  std::size_t delivered = 0;  // sessions before this one went to the sink
  static const std::vector<OpenCodeMessageRow> kNoMessages;
  static const OpenCodePartGroups kNoParts;
  // Maps and delivers one session; false when a row of it is unreadable.
  auto deliver = [&](std::size_t index, const std::vector<OpenCodeMessageRow>& messageRows,
                     const OpenCodePartGroups& partsByMessage) -> KnowledgeResult<bool> {
    if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
    const OpenCodeRow& row = sessionRows[index];
    OpenCodeSessionRead entry;
    entry.key = keys[index];
    entry.digest = sessionDigest(row, messageRows, partsByMessage);
    std::int64_t partless = 0;
    KnowledgeResult<ParsedSession> session = parseSession(
        row, messageRows, partsByMessage, database, bound.totalBytes(), checkpoint, &partless);
    if (!session) return session.error();
    // Damage fails a read of every row, which tells which fault comes first.
    if (session.value().skippedRecords != partless) return false;
    skipped += partless;
    entry.session = std::move(session).value();
    if (KnowledgeStatus written = sink.session(std::move(entry)); !written) return written.error();
    return true;
  };
  auto deliverEmptyUpTo = [&](std::size_t end) -> KnowledgeResult<bool> {
    for (; delivered < end; ++delivered) {
      KnowledgeResult<bool> done = deliver(delivered, kNoMessages, kNoParts);
      if (!done || !done.value()) return done;
    }
    return true;
  };

  for (;;) {
    KnowledgeResult<const SessionGroups::Group*> next = messages.peek();
    if (!next) return next.error();
    if (next.value() == nullptr) break;
    SessionGroups::Group group = messages.take();
    if (!group.regular) return false;
    for (const OpenCodeRow& row : group.rows) messageIDs.push_back(idHash(row[0]));
    const auto place = placeOf.find(group.sessionID);
    // Messages of a deleted session are passed over and counted; their parts go with them.
    if (place == placeOf.end()) {
      skipped += static_cast<std::int64_t>(group.rows.size());
      continue;
    }
    const std::size_t index = place->second;
    // One group per session, in session order, or the read is not the one of every row.
    if (index < delivered) return false;
    if (KnowledgeResult<bool> done = deliverEmptyUpTo(index); !done || !done.value()) return done;

    OpenCodePartGroups partsByMessage;
    for (;;) {
      KnowledgeResult<const SessionGroups::Group*> partGroup = parts.peek();
      if (!partGroup) return partGroup.error();
      if (partGroup.value() == nullptr) break;
      const auto owner = placeOf.find(partGroup.value()->sessionID);
      if (owner != placeOf.end() && owner->second > index) break;
      SessionGroups::Group taken = parts.take();
      if (owner == placeOf.end()) continue;  // parts of a deleted session's messages
      if (owner->second < index || !taken.regular) return false;
      for (OpenCodeRow& row : taken.rows) {
        std::string messageID = row[0];
        partsByMessage[messageID].push_back(std::move(row));
      }
    }
    std::vector<OpenCodeMessageRow> messageRows;
    messageRows.reserve(group.rows.size());
    for (OpenCodeRow& row : group.rows) {
      messageRows.push_back(
          OpenCodeMessageRow{std::move(row[0]), std::move(row[1]), std::move(row[2])});
    }
    KnowledgeResult<bool> done = deliver(index, messageRows, partsByMessage);
    if (!done || !done.value()) return done;
    ++delivered;
  }
  // Parts of sessions still to come would belong to messages read out of their order.
  for (;;) {
    KnowledgeResult<const SessionGroups::Group*> partGroup = parts.peek();
    if (!partGroup) return partGroup.error();
    if (partGroup.value() == nullptr) break;
    if (placeOf.contains(partGroup.value()->sessionID)) return false;
    (void)parts.take();
  }
  if (KnowledgeResult<bool> done = deliverEmptyUpTo(sessionRows.size()); !done || !done.value()) {
    return done;
  }

  std::sort(messageIDs.begin(), messageIDs.end());
  if (std::adjacent_find(messageIDs.begin(), messageIDs.end()) != messageIDs.end()) return false;
  KnowledgeResult<bool> counted = countOrphanParts(connection, parts.rowsRead(), messageIDs, skipped);
  if (!counted || !counted.value()) return counted;
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  if (skippedRecords != nullptr) *skippedRecords = skipped;
  return true;
}

}  // namespace

KnowledgeResult<bool> streamSessions(const std::string& database, const OpenCodeReadLimits& limits,
                                     const OpenCodeSessionSink& sink,
                                     const Checkpoint& anchorCheckpoint,
                                     std::int64_t* skippedRecords) {
  return opencode_read::withSnapshot(
      database, limits, anchorCheckpoint,
      [&](ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound) {
        return streamRead(connection, bound, database, limits, sink, anchorCheckpoint, skippedRecords);
      });
}

}  // namespace orvanel::knowledge::OpenCodeReader
