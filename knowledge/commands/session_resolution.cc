// Resolving a session id or prefix to its stored key.
#include "knowledge/commands/session_resolution.h"

#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

namespace {

constexpr std::size_t kListedCandidates = 10;

}  // namespace

KnowledgeResult<std::string> resolveSessionKey(SQLiteDatabase& database, const std::string& id) {
  // A full key names its session even where several share one id (a Claude session and
  // its sub-agents, a resumed session).
  KnowledgeResult<std::vector<SQLiteRow>> exact = database.query(
      "SELECT session_key FROM sessions WHERE session_key=?", {SQLiteValue::text(id)});
  if (!exact) return exact.error();
  if (!exact.value().empty()) return id;
  KnowledgeResult<std::vector<std::string>> keys = SessionQueries(database).resolveSession(id);
  if (!keys) return keys.error();
  if (keys.value().empty()) {
    return KnowledgeError{codes::kSessionNotFound, "No local session matches '" + id + "'"};
  }
  if (keys.value().size() > 1) {
    std::string listed;
    for (std::size_t i = 0; i < keys.value().size() && i < kListedCandidates; ++i) {
      listed += "\n  " + keys.value()[i];
    }
    if (keys.value().size() > kListedCandidates) {
      listed += "\n  (" + std::to_string(keys.value().size() - kListedCandidates) + " more)";
    }
    return KnowledgeError{codes::kAmbiguousSession,
                          "Session ID '" + id + "' matches " + std::to_string(keys.value().size()) +
                              " sessions; use a longer ID or one of these session keys:" + listed};
  }
  return keys.value().front();
}

}  // namespace orvanel::knowledge
