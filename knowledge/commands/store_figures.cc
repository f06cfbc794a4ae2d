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
  // One pass over the sessions for the three figures, each read as the store has it.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT count(*) AS sessions, COALESCE(SUM(message_count),0) AS messages, "
      "COALESCE(SUM(block_count),0) AS blocks FROM sessions");
  if (!rows) return rows.error();
  if (rows.value().empty()) return SessionTotals{};
  const SQLiteRow& row = rows.value().front();
  return SessionTotals{row.int64("sessions"), row.int64("messages"), row.int64("blocks")};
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
