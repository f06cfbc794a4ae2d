// Writing change-log rows, and reading the ones after a revision with their sessions'
// presence settled.
#include "knowledge/store/change_log.h"

namespace orvanel::knowledge {

// Appends rows to the change log and reads back a window of them. logChange inserts one row
// without naming a revision, which the database assigns. ChangeLog::since compares the requested
// revision with the highest one, reads the rows above it in order, and then checks logged upserts
// against the sessions table, so a window reflects what is stored now and not only what was
// logged.
KnowledgeStatus logChange(SQLiteDatabase& database, const std::string& key,
                          const std::string& sessionID, bool deletion,
                          const std::string& recordedAt) {
  return database.execute(
      deletion ? "INSERT INTO change_log(session_key,session_id,operation,recorded_at) "
                 "VALUES(?,?,'delete',?)"
               : "INSERT INTO change_log(session_key,session_id,operation,recorded_at) "
                 "VALUES(?,?,'upsert',?)",
      {SQLiteValue::text(key), SQLiteValue::text(sessionID), SQLiteValue::text(recordedAt)});
}

KnowledgeResult<ChangeLogWindow> ChangeLog::since(std::int64_t since, std::int64_t limit) {
  KnowledgeResult<std::int64_t> localHigh =
      database_.integer("SELECT COALESCE(MAX(revision),0) FROM change_log");
  if (!localHigh) return localHigh.error();
  // With a highest revision of 10, a request for 8 reads the rows above 8, a request for 10 passes
  // this test, and 11 is refused. An empty log counts as 0, so 0 is accepted there.
  if (localHigh.value() < since) {
    return KnowledgeError{codes::kRevisionAhead,
                          "The requested sync revision is ahead of the local high watermark"};
  }
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT revision,session_key,session_id,operation FROM change_log\n"
      "WHERE revision>? ORDER BY revision LIMIT ?",
      {SQLiteValue::integer(since), SQLiteValue::integer(limit)});
  if (!rows) return rows.error();
  ChangeLogWindow window;
  window.localHigh = localHigh.value();
  window.changes.reserve(rows.value().size());
  for (const SQLiteRow& row : rows.value()) {
    LoggedChange logged;
    logged.revision = row.int64("revision");
    logged.sessionKey = row.string("session_key");
    logged.change = Json{{"revision", logged.revision},
                         {"operation", row.string("operation")},
                         {"session_id", row.string("session_id")},
                         {"source_key", SQLiteDatabase::digest(logged.sessionKey)}};
    // Only upserts need the lookup. If a session was upserted at revision 4 and removed at
    // revision 9, both rows are reported as "delete", so no reader is told to fetch a session that
    // is gone.
    if (logged.change["operation"] == "upsert") {
      KnowledgeResult<std::vector<SQLiteRow>> present = database_.query(
          "SELECT 1 AS present FROM sessions WHERE session_key=?", {logged.sessionKey});
      if (!present) return present.error();
      if (present.value().empty()) logged.change["operation"] = "delete";
    }
    window.changes.push_back(std::move(logged));
  }
  return window;
}

}  // namespace orvanel::knowledge
