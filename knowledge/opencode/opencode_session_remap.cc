// Mapping the changed sessions from their rows read again by row id.
#include "knowledge/opencode/opencode_session_remap.h"

#include <unordered_map>

#include "knowledge/opencode/opencode_read_checks.h"
#include "knowledge/opencode/opencode_session_digest.h"
#include "knowledge/store/json_each_list.h"

namespace orvanel::knowledge::opencode_read {

// Two queries fetch the rows of all changed sessions together, and grouping in memory hands each
// session its own. Entries are filled and `*skipped` is raised session by session, so a later
// mismatch or error can leave earlier ones already done; that is why a false result voids them
// all.
KnowledgeResult<bool> remapSessions(ReadOnlySQLite& connection,
                                    const std::vector<OpenCodeRow>& sessionRows,
                                    const std::vector<std::size_t>& changed,
                                    const std::vector<std::int64_t>& messageRowids,
                                    const std::vector<std::int64_t>& partRowids,
                                    std::vector<OpenCodeSessionRead>& entries,
                                    const std::string& database, std::int64_t consumedBytes,
                                    const Checkpoint& checkpoint, std::int64_t* skipped) {
  // In the order and grouping a read of every row gives them.
  KnowledgeResult<std::vector<OpenCodeRow>> messageRows = connection.query(
      "SELECT session_id,id,time_created,data FROM message\n"
      "WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY session_id,time_created,id",
      {jsonEachList(messageRowids)});
  if (!messageRows) return messageRows.error();
  KnowledgeResult<std::vector<OpenCodeRow>> partRows = connection.query(
      "SELECT message_id,id,data FROM part\n"
      "WHERE rowid IN (SELECT value FROM json_each(?)) ORDER BY message_id,id",
      {jsonEachList(partRowids)});
  if (!partRows) return partRows.error();
  if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
  std::unordered_map<std::string, std::vector<OpenCodeMessageRow>> messagesBySession;
  for (OpenCodeRow& row : messageRows.value()) {
    // Appending keeps the query's order by time and id within each session, from which
    // parseSession takes the message ordinals.
    messagesBySession[row[0]].push_back(
        OpenCodeMessageRow{std::move(row[1]), std::move(row[2]), std::move(row[3])});
  }
  OpenCodePartGroups partsByMessage;
  for (OpenCodeRow& row : partRows.value()) {
    // Copied before the row is moved, because the group keeps the whole row: the digest and the
    // mapping read its columns by position.
    const std::string messageID = row[0];
    partsByMessage[messageID].push_back(std::move(row));
  }
  static const std::vector<OpenCodeMessageRow> kNoMessages;
  for (std::size_t index : changed) {
    const OpenCodeRow& row = sessionRows[index];
    OpenCodeSessionRead& entry = entries[index];
    // A session without message rows is still digested, over an empty list, so the comparison
    // below decides about it too.
    auto group = messagesBySession.find(row[0]);
    const std::vector<OpenCodeMessageRow>& rows =
        group == messagesBySession.end() ? kNoMessages : group->second;
    // Comes before the mapping and uses the same rows, so an entry never gets a session mapped
    // from rows other than those its digest stands for.
    if (OpenCodeReader::sessionDigest(row, rows, partsByMessage) != entry.digest) return false;
    // Starts at zero for each session, as it is compared with that session's own count. One
    // message without parts and one unreadable part elsewhere give 1 against 2, which ends the
    // read as malformed.
    std::int64_t partless = 0;
    KnowledgeResult<ParsedSession> session = OpenCodeReader::parseSession(
        row, rows, partsByMessage, database, consumedBytes, checkpoint, &partless);
    if (!session) return session.error();
    // A message without any part row is an aborted turn; anything else skipped is damage.
    if (session.value().skippedRecords != partless) return malformedRecords();
    *skipped += partless;
    entry.session = std::move(session).value();
  }
  return true;
}

}  // namespace orvanel::knowledge::opencode_read
