// Writing change-log rows.
#include "knowledge/store/change_log.h"

namespace orvanel::knowledge {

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

}  // namespace orvanel::knowledge
