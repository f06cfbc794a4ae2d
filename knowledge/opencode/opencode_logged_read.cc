// The read that brings a stored OpenCode collection up to date from the rows its log names.
#include "knowledge/opencode/opencode_logged_read.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/opencode/opencode_read_checks.h"
#include "knowledge/opencode/opencode_row_digests.h"
#include "knowledge/opencode/opencode_session_remap.h"
#include "knowledge/opencode/opencode_snapshot_read.h"
#include "knowledge/store/json_each_list.h"

namespace orvanel::knowledge::OpenCodeReader {
namespace {

using opencode_read::orphanedOrDuplicate;
using RowsByRowid = std::unordered_map<std::int64_t, SourceRow>;

std::vector<std::int64_t> distinct(std::vector<std::int64_t> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

RowsByRowid byRowid(std::vector<SourceRow> rows) {
  RowsByRowid map;
  map.reserve(rows.size());
  for (SourceRow& row : rows) map.emplace(row.rowid, std::move(row));
  return map;
}

// The named messages as they are now, digested as a read of every row digests them;
// nothing when one cannot be ordered as that read orders it (a time that is not an
// integer, an id that is not text).
KnowledgeResult<std::optional<RowsByRowid>> currentMessages(
    ReadOnlySQLite& connection, OpenCodeRowHasher& hasher,
    const std::vector<std::int64_t>& rowids) {
  RowsByRowid rows;
  if (rowids.empty()) return std::optional<RowsByRowid>(std::move(rows));
  KnowledgeResult<std::vector<OpenCodeRow>> found = connection.query(
      "SELECT rowid,session_id,id,time_created,data,"
      "typeof(time_created)='integer' AND typeof(id)='text' FROM message\n"
      "WHERE rowid IN (SELECT value FROM json_each(?))",
      {jsonEachList(rowids)});
  if (!found) return found.error();
  for (const OpenCodeRow& row : found.value()) {
    SourceRow entry;
    if (row[5] != "1") return std::optional<RowsByRowid>();
    if (std::from_chars(row[3].data(), row[3].data() + row[3].size(), entry.time).ptr !=
        row[3].data() + row[3].size()) {
      return std::optional<RowsByRowid>();
    }
    entry.rowid = int64(row[0]);
    entry.owner = row[1];
    entry.id = row[2];
    entry.digest = hasher.hash({row[2], row[3], row[4]});
    rows.emplace(entry.rowid, std::move(entry));
  }
  return std::optional<RowsByRowid>(std::move(rows));
}

// The named parts as they are now, digested as a read of every row digests them.
KnowledgeResult<RowsByRowid> currentParts(ReadOnlySQLite& connection, OpenCodeRowHasher& hasher,
                                          const std::vector<std::int64_t>& rowids) {
  RowsByRowid rows;
  if (rowids.empty()) return rows;
  KnowledgeResult<std::vector<OpenCodeRow>> found = connection.query(
      "SELECT rowid,message_id,id,data FROM part WHERE rowid IN (SELECT value FROM json_each(?))",
      {jsonEachList(rowids)});
  if (!found) return found.error();
  for (const OpenCodeRow& row : found.value()) {
    SourceRow entry{int64(row[0]), row[1], row[2], 0, hasher.hash({row[1], row[2], row[3]})};
    rows.emplace(entry.rowid, std::move(entry));
  }
  return rows;
}

// The named rows of one kind compared with their stored copies: those that differ (new
// ones included) are written, those gone are removed; `touched` gets the owners of both
// versions of every row that changed, and `changed` their row ids.
void compareRows(const std::vector<std::int64_t>& named, const RowsByRowid& stored,
                 const RowsByRowid& now, std::vector<SourceRow>& written,
                 std::vector<std::int64_t>& removed, std::set<std::string>& touched,
                 std::unordered_set<std::int64_t>& changed) {
  for (std::int64_t rowid : named) {
    const auto before = stored.find(rowid);
    const auto after = now.find(rowid);
    const bool had = before != stored.end();
    const bool has = after != now.end();
    if (!had && !has) continue;
    if (had && has && before->second == after->second) continue;
    changed.insert(rowid);
    if (had) touched.insert(before->second.owner);
    if (has) {
      touched.insert(after->second.owner);
      written.push_back(after->second);
    } else {
      removed.push_back(rowid);
    }
  }
}

// The stored rows of `owners` as they are now: stored copies, less the changed row ids,
// plus the changed rows that belong to one of them now.
KnowledgeResult<RowsByRowid> rowsNow(CollectionSourceRows& stored, const std::string& path,
                                     SourceRowKind kind, const std::vector<std::string>& owners,
                                     const std::unordered_set<std::int64_t>& changed,
                                     const RowsByRowid& now) {
  KnowledgeResult<std::vector<SourceRow>> found = stored.byOwners(path, kind, owners);
  if (!found) return found.error();
  RowsByRowid rows = byRowid(std::move(found).value());
  const std::unordered_set<std::string> wanted(owners.begin(), owners.end());
  for (std::int64_t rowid : changed) {
    rows.erase(rowid);
    const auto current = now.find(rowid);
    if (current != now.end() && wanted.contains(current->second.owner))
      rows.emplace(rowid, current->second);
  }
  return rows;
}

using SessionOfMessage = std::unordered_map<std::string, std::string>;

// The named session rows compared with their stored copies: the sessions of those that
// changed are affected, under their old id and their new one; `leaving` gets the old ids.
KnowledgeStatus compareSessions(ReadOnlySQLite& connection, OpenCodeRowHasher& hasher,
                                const std::string& database, const OpenCodeNamedRows& named,
                                CollectionSourceRows& stored, OpenCodeLoggedRead& read,
                                std::set<std::string>& affected, std::set<std::string>& leaving) {
  const std::vector<std::int64_t> sessionRowids = distinct(named.sessions);
  RowsByRowid now;
  if (!sessionRowids.empty()) {
    KnowledgeResult<std::vector<OpenCodeRow>> rows = connection.query(
        "SELECT rowid,id,COALESCE(parent_id,''),directory,title,time_created,time_updated "
        "FROM session WHERE rowid IN (SELECT value FROM json_each(?))",
        {jsonEachList(sessionRowids)});
    if (!rows) return rows.error();
    for (OpenCodeRow& row : rows.value()) {
      const std::int64_t rowid = int64(row[0]);
      row.erase(row.begin());
      now.emplace(rowid, sessionRowDigest(hasher, rowid, row));
    }
  }
  KnowledgeResult<std::vector<SourceRow>> before =
      stored.byRowids(database, SourceRowKind::kSession, sessionRowids);
  if (!before) return before.error();
  const RowsByRowid then = byRowid(std::move(before).value());
  std::set<std::string> owners;  // "" for every session row
  std::unordered_set<std::int64_t> changed;
  compareRows(sessionRowids, then, now, read.written.sessions, read.removed.sessions, owners,
              changed);
  for (std::int64_t rowid : changed) {
    if (auto old = then.find(rowid); old != then.end()) leaving.insert(old->second.id);
    if (auto row = now.find(rowid); row != now.end()) affected.insert(row->second.id);
  }
  affected.insert(leaving.begin(), leaving.end());
  return {};
}

// A message id must stay unique: a changed message may not take the id of a stored one
// that stays. False when one does; the read of every row reports such a database.
KnowledgeResult<bool> messageIdsStayUnique(CollectionSourceRows& stored,
                                           const std::string& database,
                                           const OpenCodeLoggedRead& read,
                                           const std::unordered_set<std::int64_t>& changed) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const SourceRow& row : read.written.messages) {
    if (!seen.insert(row.id).second) return false;
    ids.push_back(row.id);
  }
  KnowledgeResult<std::vector<SourceRow>> holders =
      stored.byIds(database, SourceRowKind::kMessage, ids);
  if (!holders) return holders.error();
  for (const SourceRow& holder : holders.value()) {
    if (!changed.contains(holder.rowid)) return false;
  }
  return true;
}

// The sessions of the messages whose parts changed, as those messages are now; each
// of those sessions is affected.
KnowledgeResult<SessionOfMessage> sessionsOfParts(
    CollectionSourceRows& stored, const std::string& database,
    const std::set<std::string>& partOwners, const RowsByRowid& nowMessages,
    const std::unordered_set<std::int64_t>& changedMessages, std::set<std::string>& affected) {
  SessionOfMessage sessionOf;
  if (partOwners.empty()) return sessionOf;
  for (const auto& [rowid, row] : nowMessages) sessionOf.emplace(row.id, row.owner);
  std::vector<std::string> unresolved;
  for (const std::string& id : partOwners) {
    if (!sessionOf.contains(id)) unresolved.push_back(id);
  }
  KnowledgeResult<std::vector<SourceRow>> holders =
      stored.byIds(database, SourceRowKind::kMessage, unresolved);
  if (!holders) return holders.error();
  for (const SourceRow& holder : holders.value()) {
    if (!changedMessages.contains(holder.rowid)) sessionOf.emplace(holder.id, holder.owner);
  }
  for (const std::string& id : partOwners) {
    if (auto session = sessionOf.find(id); session != sessionOf.end())
      affected.insert(session->second);
  }
  return sessionOf;
}

// The changed rows whose owner is gone now; they are passed over.
std::int64_t countOrphans(const std::unordered_set<std::int64_t>& changedMessages,
                          const RowsByRowid& nowMessages,
                          const std::unordered_set<std::int64_t>& changedParts,
                          const RowsByRowid& nowParts, const SessionOfMessage& sessionOf,
                          const std::unordered_map<std::string, std::size_t>& placeOf) {
  std::int64_t orphans = 0;
  for (std::int64_t rowid : changedMessages) {
    const auto message = nowMessages.find(rowid);
    if (message != nowMessages.end() && !placeOf.contains(message->second.owner)) ++orphans;
  }
  for (std::int64_t rowid : changedParts) {
    const auto part = nowParts.find(rowid);
    if (part == nowParts.end()) continue;
    const auto owner = sessionOf.find(part->second.owner);
    if (owner == sessionOf.end() || !placeOf.contains(owner->second)) ++orphans;
  }
  return orphans;
}

// The named message and part rows as they are now, compared with their stored copies.
struct ChangedRows {
  RowsByRowid nowMessages;
  RowsByRowid nowParts;
  std::unordered_set<std::int64_t> changedMessages;
  std::unordered_set<std::int64_t> changedParts;
  std::set<std::string> partOwners;  // message ids of the changed parts, before and after
};

// Reads the named messages and parts as they are now and compares them with their stored
// copies: the changes go to `read`, the sessions of changed messages to `affected`. False
// when a message cannot be ordered as a read of every row orders it.
KnowledgeResult<bool> compareMessagesAndParts(ReadOnlySQLite& connection,
                                              OpenCodeRowHasher& hasher,
                                              const std::string& database,
                                              const OpenCodeNamedRows& named,
                                              CollectionSourceRows& stored,
                                              OpenCodeLoggedRead& read,
                                              std::set<std::string>& affected,
                                              ChangedRows& changes) {
  const std::vector<std::int64_t> messageRowids = distinct(named.messages);
  const std::vector<std::int64_t> partRowids = distinct(named.parts);
  KnowledgeResult<std::optional<RowsByRowid>> messagesNow =
      currentMessages(connection, hasher, messageRowids);
  if (!messagesNow) return messagesNow.error();
  if (!messagesNow.value()) return false;
  changes.nowMessages = std::move(*messagesNow.value());
  KnowledgeResult<RowsByRowid> partsNow = currentParts(connection, hasher, partRowids);
  if (!partsNow) return partsNow.error();
  changes.nowParts = std::move(partsNow).value();
  KnowledgeResult<std::vector<SourceRow>> storedMessages =
      stored.byRowids(database, SourceRowKind::kMessage, messageRowids);
  if (!storedMessages) return storedMessages.error();
  KnowledgeResult<std::vector<SourceRow>> storedParts =
      stored.byRowids(database, SourceRowKind::kPart, partRowids);
  if (!storedParts) return storedParts.error();

  compareRows(messageRowids, byRowid(std::move(storedMessages).value()), changes.nowMessages,
              read.written.messages, read.removed.messages, affected, changes.changedMessages);
  compareRows(partRowids, byRowid(std::move(storedParts).value()), changes.nowParts,
              read.written.parts, read.removed.parts, changes.partOwners, changes.changedParts);
  return true;
}

// The rows of the affected sessions that exist now, in id order, with the place and the
// store key of each.
struct AffectedSessions {
  std::vector<OpenCodeRow> rows;
  std::unordered_map<std::string, std::size_t> placeOf;  // session id -> index in rows
  std::vector<std::string> ids;
  std::vector<std::string> keys;
};

// Reads the affected sessions that exist now; a session that left and exists no more
// has its key put into `read.removedKeys`. Fails as a duplicate when an id repeats.
KnowledgeResult<AffectedSessions> affectedSessions(ReadOnlySQLite& connection,
                                                   const std::string& database,
                                                   const std::set<std::string>& affected,
                                                   const std::set<std::string>& leaving,
                                                   OpenCodeLoggedRead& read) {
  KnowledgeResult<std::vector<OpenCodeRow>> rows = connection.query(
      "SELECT id,COALESCE(parent_id,''),directory,title,time_created,time_updated\n"
      "FROM session WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id",
      {jsonEachList(affected)});
  if (!rows) return rows.error();
  AffectedSessions sessions;
  sessions.rows = std::move(rows).value();
  for (std::size_t index = 0; index < sessions.rows.size(); ++index) {
    if (!sessions.placeOf.emplace(sessions.rows[index][0], index).second)
      return orphanedOrDuplicate();
  }
  for (const std::string& id : leaving) {
    if (!sessions.placeOf.contains(id))
      read.removedKeys.push_back("opencode:" + id + ":" + database);
  }
  for (const OpenCodeRow& row : sessions.rows) {
    sessions.ids.push_back(row[0]);
    sessions.keys.push_back("opencode:" + row[0] + ":" + database);
  }
  return sessions;
}

// The rows of the present sessions as they are now: their messages (which `messagesOf`
// points into, so they live together), and per message its parts' digest sum and row ids.
struct PresentRows {
  RowsByRowid messages;
  std::unordered_map<std::string, std::vector<const SourceRow*>> messagesOf;  // by session id
  std::unordered_map<std::string, OpenCodePartSum> partsOf;                   // by message id
  std::unordered_map<std::string, std::vector<std::int64_t>> partRowidsOf;    // by message id
};

// Gathers the rows of `sessions` into `present`: the stored copies with the changed rows as
// they are now. False when a message id repeats among them.
KnowledgeResult<bool> gatherPresentRows(CollectionSourceRows& stored, const std::string& database,
                                        const AffectedSessions& sessions,
                                        const ChangedRows& changes, PresentRows& present) {
  KnowledgeResult<RowsByRowid> messages =
      rowsNow(stored, database, SourceRowKind::kMessage, sessions.ids, changes.changedMessages,
              changes.nowMessages);
  if (!messages) return messages.error();
  present.messages = std::move(messages).value();
  std::vector<std::string> messageIds;
  std::unordered_set<std::string> seen;
  for (const auto& [rowid, row] : present.messages) {
    if (!seen.insert(row.id).second) return false;
    present.messagesOf[row.owner].push_back(&row);
    messageIds.push_back(row.id);
  }
  KnowledgeResult<RowsByRowid> parts = rowsNow(stored, database, SourceRowKind::kPart, messageIds,
                                               changes.changedParts, changes.nowParts);
  if (!parts) return parts.error();
  for (const auto& [rowid, row] : parts.value()) {
    present.partsOf[row.owner].add(row.digest);
    present.partRowidsOf[row.owner].push_back(rowid);
  }
  return true;
}

// The sessions to map again, by index, with the row ids of their messages and parts.
struct SessionsToRemap {
  std::vector<std::size_t> sessions;
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> parts;
};

// Digests every present session into `read.sessions`; a session whose digest is the stored
// one was stored from these rows, and only its aborted turns are counted as skipped again;
// every other one is to be mapped again.
KnowledgeResult<SessionsToRemap> digestSessions(const AffectedSessions& sessions,
                                                PresentRows& present,
                                                const OpenCodeSessionDigests& digests,
                                                const Checkpoint& checkpoint,
                                                OpenCodeLoggedRead& read) {
  static const OpenCodePartSum kNoParts;
  SessionsToRemap remap;
  read.sessions.resize(sessions.rows.size());
  for (std::size_t index = 0; index < sessions.rows.size(); ++index) {
    if (KnowledgeStatus passed = opencode_read::pass(checkpoint); !passed) return passed.error();
    const OpenCodeRow& row = sessions.rows[index];
    OpenCodeSessionRead& entry = read.sessions[index];
    entry.key = sessions.keys[index];
    std::vector<const SourceRow*>& own = present.messagesOf[row[0]];
    std::sort(own.begin(), own.end(), [](const SourceRow* a, const SourceRow* b) {
      if (a->time != b->time) return a->time < b->time;
      return a->id < b->id;
    });
    OpenCodeSessionDigester digester(row);
    for (const SourceRow* message : own) {
      const auto sum = present.partsOf.find(message->id);
      digester.message(message->digest, sum == present.partsOf.end() ? kNoParts : sum->second);
    }
    entry.digest = digester.hexDigest();
    if (auto storedDigest = digests.find(entry.key);
        storedDigest != digests.end() && storedDigest->second == entry.digest) {
      for (const SourceRow* message : own) {
        if (!present.partsOf.contains(message->id)) ++read.skippedRecords;
      }
      continue;
    }
    remap.sessions.push_back(index);
    for (const SourceRow* message : own) {
      remap.messages.push_back(message->rowid);
      if (auto rowids = present.partRowidsOf.find(message->id);
          rowids != present.partRowidsOf.end()) {
        remap.parts.insert(remap.parts.end(), rowids->second.begin(), rowids->second.end());
      }
    }
  }
  return remap;
}

// The logged read, step by step: compare the named session, message and part rows with
// their stored copies; find the sessions they affect; gather those sessions' rows as they
// are now; digest each session, and map again those whose digest changed. Nothing (a read
// of every row is needed) when a row cannot be placed as that read would place it.
KnowledgeResult<std::optional<OpenCodeLoggedRead>> readLogged(
    ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound, const std::string& database,
    const OpenCodeDigestLookup& known, const OpenCodeNamedRows& named, CollectionSourceRows& stored,
    const Checkpoint& checkpoint) {
  using Result = std::optional<OpenCodeLoggedRead>;
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  // The schema is the one the stored rows were read under, which checked it.

  OpenCodeRowHasher hasher;
  OpenCodeLoggedRead read;
  std::set<std::string> affected;  // session ids whose rows may differ
  std::set<std::string> leaving;   // session ids a changed session row held before

  if (KnowledgeStatus compared = compareSessions(connection, hasher, database, named, stored, read,
                                                 affected, leaving);
      !compared) {
    return compared.error();
  }
  ChangedRows changes;
  KnowledgeResult<bool> readable = compareMessagesAndParts(connection, hasher, database, named,
                                                           stored, read, affected, changes);
  if (!readable) return readable.error();
  if (!readable.value()) return Result();

  KnowledgeResult<bool> unique =
      messageIdsStayUnique(stored, database, read, changes.changedMessages);
  if (!unique) return unique.error();
  if (!unique.value()) return Result();

  KnowledgeResult<SessionOfMessage> partSessions =
      sessionsOfParts(stored, database, changes.partOwners, changes.nowMessages,
                      changes.changedMessages, affected);
  if (!partSessions) return partSessions.error();

  KnowledgeResult<AffectedSessions> sessions =
      affectedSessions(connection, database, affected, leaving, read);
  if (!sessions) return sessions.error();
  const std::int64_t orphans =
      countOrphans(changes.changedMessages, changes.nowMessages, changes.changedParts,
                   changes.nowParts, partSessions.value(), sessions.value().placeOf);

  PresentRows present;
  KnowledgeResult<bool> gathered =
      gatherPresentRows(stored, database, sessions.value(), changes, present);
  if (!gathered) return gathered.error();
  if (!gathered.value()) return Result();
  KnowledgeResult<OpenCodeSessionDigests> digests = known(sessions.value().keys);
  if (!digests) return digests.error();

  KnowledgeResult<SessionsToRemap> remap =
      digestSessions(sessions.value(), present, digests.value(), checkpoint, read);
  if (!remap) return remap.error();
  read.skippedRecords += orphans;
  if (!remap.value().sessions.empty()) {
    KnowledgeResult<bool> mapped = opencode_read::remapSessions(
        connection, sessions.value().rows, remap.value().sessions, remap.value().messages,
        remap.value().parts, read.sessions, database, bound.totalBytes(), checkpoint,
        &read.skippedRecords);
    if (!mapped) return mapped.error();
    if (!mapped.value()) return Result();
  }
  if (KnowledgeStatus same = bound.validateIdentity(); !same) return same.error();
  return Result(std::move(read));
}

}  // namespace

KnowledgeResult<std::optional<OpenCodeLoggedRead>> parseLogged(const std::string& database,
                                                               const OpenCodeReadLimits& limits,
                                                               const OpenCodeDigestLookup& known,
                                                               const OpenCodeNamedRows& named,
                                                               CollectionSourceRows& stored,
                                                               const Checkpoint& anchorCheckpoint) {
  return opencode_read::withSnapshot(
      database, limits, anchorCheckpoint,
      [&](ReadOnlySQLite& connection, const OpenCodeBoundFiles& bound) {
        return readLogged(connection, bound, database, known, named, stored, anchorCheckpoint);
      });
}

}  // namespace orvanel::knowledge::OpenCodeReader
