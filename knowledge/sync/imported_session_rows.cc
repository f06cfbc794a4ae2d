// Writing and removing the rows of a peer's session copy.
#include "knowledge/sync/imported_session_rows.h"

#include <optional>
#include <vector>

#include "base/json_members.h"
#include "base/utf8_prefix.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/session_rows.h"

namespace orvanel::knowledge {

// Writes and removes the local copy of a peer's session. Insertion puts the same local key into
// three tables in turn: sessions, session_lineage and session_origins. It stops at the first
// failure and undoes nothing itself, so the rows already written go only when the caller's
// transaction rolls back. Removal starts from the peer's device and key, finds the local key
// through the origin row, and then deletes by that local key.
KnowledgeStatus insertImportedSessionRows(SQLiteDatabase& database, const std::string& key,
                                          const std::string& sourceDevice,
                                          const std::string& sourceKey, const Json& session,
                                          const Json& lineage, ImportedSessionCounts counts) {
  // Used three times below: tagged with the device as the local session_id, as the title when the
  // payload has none, and untagged as origin_session_id.
  const std::string originID = jsonStringOr(session, "id", "session");
  // Session "abc" from device "0123456789ab" is stored with session_id "abc@01234567".
  if (KnowledgeStatus inserted = database.execute(
          "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,updated_at,"
          "title,message_count,block_count) VALUES(?,?,?,?,?,?,?,?,?,?)",
          {SQLiteValue::text(key),
           SQLiteValue::text(jsonStringOr(session, "provider", "canonical")),
           SQLiteValue::text(originID + "@" + firstCodePoints(sourceDevice, 8)),
           SQLiteValue::text(""), SQLiteValue::text(jsonStringOr(session, "cwd", "")),
           SQLiteValue::text(jsonStringOr(session, "started_at", "")),
           SQLiteValue::text(jsonStringOr(session, "updated_at", "")),
           SQLiteValue::text(jsonStringOr(session, "title", originID)),
           SQLiteValue::integer(counts.messages), SQLiteValue::integer(counts.blocks)});
      !inserted) {
    return inserted;
  }
  // Members are looked up only when the lineage is an object. Without a usable fork point the
  // column gets NULL, which keeps "unknown" apart from ordinal 0.
  const Json* fork = lineage.is_object() ? jsonMember(lineage, "fork_point_ordinal") : nullptr;
  const std::optional<std::int64_t> forkPoint = jsonTruncatedInteger(fork);
  if (KnowledgeStatus inserted = database.execute(
          "INSERT INTO session_lineage(session_key,parent_session_id,fork_point_ordinal,"
          "metadata_json) VALUES(?,?,?,?)",
          {SQLiteValue::text(key),
           SQLiteValue::text(jsonStringOr(lineage, "parent_session_id", "")),
           forkPoint ? SQLiteValue::integer(*forkPoint) : SQLiteValue::null(),
           SQLiteValue::text(CanonicalMessages::jsonString(
               lineage.is_object() ? jsonMember(lineage, "metadata") : nullptr))});
      !inserted) {
    return inserted;
  }
  // deleteImportedSession finds a copy only by the device and key stored here; a session without
  // this row could not be removed through it.
  return database.execute(
      "INSERT INTO session_origins(session_key,origin_device_id,origin_session_key,"
      "origin_session_id) VALUES(?,?,?,?)",
      {SQLiteValue::text(key), SQLiteValue::text(sourceDevice), SQLiteValue::text(sourceKey),
       SQLiteValue::text(originID)});
}

KnowledgeResult<std::int64_t> deleteImportedSession(SQLiteDatabase& database,
                                                    const std::string& sourceDevice,
                                                    const std::string& sourceKey) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT session_key FROM session_origins WHERE origin_device_id=? AND origin_session_key=?",
      {SQLiteValue::text(sourceDevice), SQLiteValue::text(sourceKey)});
  if (!rows) return rows.error();
  // No origin row for this device and key is an ordinary outcome, reported as 0 with nothing
  // deleted.
  if (rows.value().empty()) return std::int64_t{0};
  const std::string local = rows.value().front().string("session_key");
  // The full-text rows go first, by local key; if that fails, the session row has not been touched
  // yet.
  if (KnowledgeStatus fts = SessionRows(database).deleteFTS(local); !fts) return fts.error();
  if (KnowledgeStatus removed =
          database.execute("DELETE FROM sessions WHERE session_key=?", {SQLiteValue::text(local)});
      !removed) {
    return removed.error();
  }
  return std::int64_t{1};
}

}  // namespace orvanel::knowledge
