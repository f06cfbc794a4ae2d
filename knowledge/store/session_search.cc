// The store's ways of finding sessions: full-text search with one hit per session, and
// the paged listing of indexed sessions with its count.
#include <algorithm>
#include <unordered_set>

#include "knowledge/store/full_text_query.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

constexpr std::string_view kSearch =
    "SELECT s.session_key,s.provider,s.session_id,s.cwd,s.updated_at,s.title,s.message_count,"
    "f.role,f.timestamp,snippet(messages_fts,3,'','',' \u2026 ',24) AS snippet,"
    "bm25(messages_fts) AS rank "
    "FROM messages_fts f JOIN sessions s ON s.session_key=f.session_key "
    "WHERE messages_fts MATCH ? "
    "ORDER BY rank,s.updated_at DESC LIMIT ?";

constexpr std::int64_t kRowsPerHit = 50;
constexpr std::int64_t kMaximumRows = 5000;

// "(?,?,?)" with one placeholder per value: the values themselves are always bound.
std::string placeholders(std::size_t count) {
  std::string list = "(";
  for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ",?";
  return list + ")";
}

std::vector<SQLiteValue> providerValues(const std::vector<std::string>& providers) {
  std::vector<SQLiteValue> values;
  for (const std::string& provider : providers) values.push_back(SQLiteValue::text(provider));
  return values;
}

}  // namespace

Json SessionQueries::sessionJSON(const SQLiteRow& row) {
  return Json{{"provider", row.string("provider")},
              {"id", row.string("session_id")},
              {"cwd", row.string("cwd")},
              {"started_at", row.string("started_at")},
              {"updated_at", row.string("updated_at")},
              {"title", row.string("title")},
              {"message_count", row.int64("message_count")}};
}

KnowledgeResult<std::vector<Json>> SessionQueries::search(const std::string& query,
                                                          std::int64_t limit) {
  const std::optional<std::string> expression = fullTextMatchExpression(query);
  if (!expression || limit < 1) return std::vector<Json>();
  const std::int64_t cap = std::min(limit, kMaximumRows / kRowsPerHit) * kRowsPerHit;
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database_.query(kSearch, {SQLiteValue::text(*expression), SQLiteValue::integer(cap)});
  if (!rows) return rows.error();
  std::vector<Json> hits;
  std::unordered_set<std::string> seen;
  for (const SQLiteRow& row : rows.value()) {
    // The rows come best first, so a session's first row is its best-scored message.
    if (!seen.insert(row.string("session_key")).second) continue;
    hits.push_back(Json{{"provider", row.string("provider")},
                        {"id", row.string("session_id")},
                        {"cwd", row.string("cwd")},
                        {"updated_at", row.string("updated_at")},
                        {"title", row.string("title")},
                        {"message_count", row.int64("message_count")},
                        {"role", row.string("role")},
                        {"timestamp", row.string("timestamp")},
                        {"snippet", row.string("snippet")},
                        {"rank", row.doubleValue("rank")}});
    if (static_cast<std::int64_t>(hits.size()) >= limit) break;
  }
  return hits;
}

KnowledgeResult<std::int64_t> SessionQueries::sessionCount(
    const std::vector<std::string>& providers) {
  if (providers.empty()) return database_.integer("SELECT count(*) FROM sessions");
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT count(*) FROM sessions WHERE provider IN " + placeholders(providers.size()),
      providerValues(providers));
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::int64_t{0};
  return rows.value().front().int64("count(*)");
}

KnowledgeResult<std::map<std::string, std::int64_t>> SessionQueries::providerCounts() {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT provider, count(*) AS count FROM sessions GROUP BY provider ORDER BY provider");
  if (!rows) return rows.error();
  std::map<std::string, std::int64_t> counts;
  for (const SQLiteRow& row : rows.value()) counts[row.string("provider")] = row.int64("count");
  return counts;
}

KnowledgeResult<std::vector<Json>> SessionQueries::listSessions(
    std::int64_t offset, std::int64_t limit, const std::vector<std::string>& providers) {
  std::string sql =
      "SELECT session_key,provider,session_id,cwd,started_at,updated_at,title,message_count "
      "FROM sessions ";
  if (!providers.empty()) sql += "WHERE provider IN " + placeholders(providers.size());
  sql += " ORDER BY updated_at DESC, session_key LIMIT ? OFFSET ?";
  std::vector<SQLiteValue> values = providerValues(providers);
  values.push_back(SQLiteValue::integer(limit));
  values.push_back(SQLiteValue::integer(offset));
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(sql, values);
  if (!rows) return rows.error();
  std::vector<Json> page;
  page.reserve(rows.value().size());
  for (const SQLiteRow& row : rows.value()) page.push_back(sessionJSON(row));
  return page;
}

}  // namespace orvanel::knowledge
