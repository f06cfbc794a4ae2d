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

  const std::vector<std::int64_t> messageRowids = distinct(named.messages);
  const std::vector<std::int64_t> partRowids = distinct(named.parts);
  KnowledgeResult<std::optional<RowsByRowid>> messagesNow =
      currentMessages(connection, hasher, messageRowids);
  if (!messagesNow) return messagesNow.error();
  if (!messagesNow.value()) return Result();
  const RowsByRowid& nowMessages = *messagesNow.value();
  KnowledgeResult<RowsByRowid> partsNow = currentParts(connection, hasher, partRowids);
  if (!partsNow) return partsNow.error();
  const RowsByRowid& nowParts = partsNow.value();
  KnowledgeResult<std::vector<SourceRow>> storedMessages =
      stored.byRowids(database, SourceRowKind::kMessage, messageRowids);
  if (!storedMessages) return storedMessages.error();
  KnowledgeResult<std::vector<SourceRow>> storedParts =
      stored.byRowids(database, SourceRowKind::kPart, partRowids);
  if (!storedParts) return storedParts.error();

  std::unordered_set<std::int64_t> changedMessages;
  compareRows(messageRowids, byRowid(std::move(storedMessages).value()), nowMessages,
              read.written.messages, read.removed.messages, affected, changedMessages);
  std::set<std::string> partOwners;  // message ids
  std::unordered_set<std::int64_t> changedParts;
  compareRows(partRowids, byRowid(std::move(storedParts).value()), nowParts, read.written.parts,
              read.removed.parts, partOwners, changedParts);

  KnowledgeResult<bool> unique = messageIdsStayUnique(stored, database, read, changedMessages);
  if (!unique) return unique.error();
  if (!unique.value()) return Result();

  KnowledgeResult<SessionOfMessage> partSessions =
      sessionsOfParts(stored, database, partOwners, nowMessages, changedMessages, affected);
  if (!partSessions) return partSessions.error();
  const SessionOfMessage& sessionOf = partSessions.value();

  // The rows of the affected sessions that exist now, in id order.
  KnowledgeResult<std::vector<OpenCodeRow>> sessions = connection.query(
      "SELECT id,COALESCE(parent_id,''),directory,title,time_created,time_updated\n"
      "FROM session WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id",
      {jsonEachList(affected)});
  if (!sessions) return sessions.error();
  const std::vector<OpenCodeRow>& sessionRows = sessions.value();
  std::unordered_map<std::string, std::size_t> placeOf;
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (!placeOf.emplace(sessionRows[index][0], index).second) return orphanedOrDuplicate();
  }
  for (const std::string& id : leaving) {
    if (!placeOf.contains(id)) read.removedKeys.push_back("opencode:" + id + ":" + database);
  }
  const std::int64_t orphans =
      countOrphans(changedMessages, nowMessages, changedParts, nowParts, sessionOf, placeOf);

  std::vector<std::string> present;
  std::vector<std::string> presentKeys;
  for (const OpenCodeRow& row : sessionRows) {
    present.push_back(row[0]);
    presentKeys.push_back("opencode:" + row[0] + ":" + database);
  }
  KnowledgeResult<RowsByRowid> messages =
      rowsNow(stored, database, SourceRowKind::kMessage, present, changedMessages, nowMessages);
  if (!messages) return messages.error();
  std::unordered_map<std::string, std::vector<const SourceRow*>> messagesOf;
  std::vector<std::string> messageIds;
  {
    std::unordered_set<std::string> seen;
    for (const auto& [rowid, row] : messages.value()) {
      if (!seen.insert(row.id).second) return Result();
      messagesOf[row.owner].push_back(&row);
      messageIds.push_back(row.id);
    }
  }
  KnowledgeResult<RowsByRowid> parts =
      rowsNow(stored, database, SourceRowKind::kPart, messageIds, changedParts, nowParts);
  if (!parts) return parts.error();
  std::unordered_map<std::string, OpenCodePartSum> partsOf;
  std::unordered_map<std::string, std::vector<std::int64_t>> partRowidsOf;
  for (const auto& [rowid, row] : parts.value()) {
    partsOf[row.owner].add(row.digest);
    partRowidsOf[row.owner].push_back(rowid);
  }
  KnowledgeResult<OpenCodeSessionDigests> digests = known(presentKeys);
  if (!digests) return digests.error();

  read.sessions.resize(sessionRows.size());
  std::vector<std::size_t> remap;
  std::vector<std::int64_t> remapMessages;
  std::vector<std::int64_t> remapParts;
  for (std::size_t index = 0; index < sessionRows.size(); ++index) {
    if (KnowledgeStatus passed = opencode_read::pass(checkpoint); !passed) return passed.error();
    const OpenCodeRow& row = sessionRows[index];
    OpenCodeSessionRead& entry = read.sessions[index];
    entry.key = presentKeys[index];
    std::vector<const SourceRow*>& own = messagesOf[row[0]];
    std::sort(own.begin(), own.end(), [](const SourceRow* a, const SourceRow* b) {
      if (a->time != b->time) return a->time < b->time;
      return a->id < b->id;
    });
    OpenCodeSessionDigester digester(row);
    static const OpenCodePartSum kNoParts;
    for (const SourceRow* message : own) {
      const auto sum = partsOf.find(message->id);
      digester.message(message->digest, sum == partsOf.end() ? kNoParts : sum->second);
    }
    entry.digest = digester.hexDigest();
    if (auto storedDigest = digests.value().find(entry.key);
        storedDigest != digests.value().end() && storedDigest->second == entry.digest) {
      // Stored from these rows; only its aborted turns are counted again.
      for (const SourceRow* message : own) {
        if (!partsOf.contains(message->id)) ++read.skippedRecords;
      }
      continue;
    }
    remap.push_back(index);
    for (const SourceRow* message : own) {
      remapMessages.push_back(message->rowid);
      if (auto rowids = partRowidsOf.find(message->id); rowids != partRowidsOf.end()) {
        remapParts.insert(remapParts.end(), rowids->second.begin(), rowids->second.end());
      }
    }
  }
  read.skippedRecords += orphans;
  if (!remap.empty()) {
    KnowledgeResult<bool> mapped = opencode_read::remapSessions(
        connection, sessionRows, remap, remapMessages, remapParts, read.sessions, database,
        bound.totalBytes(), checkpoint, &read.skippedRecords);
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
