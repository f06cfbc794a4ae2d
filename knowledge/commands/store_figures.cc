// Shared readings of the command reports.
#include "knowledge/commands/store_figures.h"

#include <sys/stat.h>

#include "knowledge/store/session_queries.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

KnowledgeResult<SessionTotals> sessionTotals(SQLiteDatabase& database) {
  KnowledgeResult<std::int64_t> sessions = database.integer("SELECT count(*) FROM sessions");
  if (!sessions) return sessions.error();
  KnowledgeResult<std::int64_t> messages =
      database.integer("SELECT COALESCE(SUM(message_count),0) FROM sessions");
  if (!messages) return messages.error();
  KnowledgeResult<std::int64_t> blocks =
      database.integer("SELECT COALESCE(SUM(block_count),0) FROM sessions");
  if (!blocks) return blocks.error();
  return SessionTotals{sessions.value(), messages.value(), blocks.value()};
}

KnowledgeResult<Json> providerSessionCounts(SQLiteDatabase& database) {
  KnowledgeResult<std::map<std::string, std::int64_t>> counts =
      SessionQueries(database).providerCounts();
  if (!counts) return counts.error();
  Json object = Json::object();
  for (const auto& [name, count] : counts.value()) object[name] = count;
  return object;
}

}  // namespace orvanel::knowledge
