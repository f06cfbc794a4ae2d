// Resolving a session id or prefix to its stored key.
#include "knowledge/commands/session_resolution.h"

#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

KnowledgeResult<std::string> resolveSessionKey(SQLiteDatabase& database, const std::string& id) {
  KnowledgeResult<std::vector<std::string>> keys = SessionQueries(database).resolveSession(id);
  if (!keys) return keys.error();
  if (keys.value().empty()) {
    return KnowledgeError{"session_not_found", "No local session matches '" + id + "'"};
  }
  if (keys.value().size() > 1) {
    return KnowledgeError{"ambiguous_session", "Session ID '" + id + "' matches " +
                                                   std::to_string(keys.value().size()) +
                                                   " sessions; use a longer ID"};
  }
  return keys.value().front();
}

}  // namespace orvanel::knowledge
