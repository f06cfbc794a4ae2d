// The store's ways of finding sessions: full-text search with one hit per session, and
// the paged listing of indexed sessions with its count.
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "knowledge/store/full_text_query.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// The matching messages best first, ranked by the full-text index alone (its rank is
// bm25 with the default weights): no message or session row is read to order them.
constexpr std::string_view kRankedMatches =
    "SELECT rowid, rank FROM messages_fts WHERE messages_fts MATCH ? ORDER BY rank";
// A ranked message's session and that session's update time, for the tie-break and the
// one-hit-per-session rule; a message whose session is gone is no hit.
constexpr std::string_view kMatchSession =
    "SELECT m.session_key AS session_key, s.updated_at AS updated_at "
    "FROM messages m JOIN sessions s ON s.session_key=m.session_key WHERE m.id=?";
constexpr std::string_view kHitSession =
    "SELECT provider,session_id,cwd,updated_at,title,message_count FROM sessions "
    "WHERE session_key=?";
constexpr std::string_view kHitMessage =
    "SELECT role,timestamp,snippet(messages_fts,3,'','',' \u2026 ',24) AS snippet "
    "FROM messages_fts WHERE messages_fts MATCH ? AND rowid=?";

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
  const auto run = [&]() -> KnowledgeResult<std::vector<Json>> {
    KnowledgeResult<std::vector<RankedMatch>> winners = bestMatchPerSession(*expression, limit, cap);
    if (!winners) return winners.error();
    std::vector<Json> hits;
    hits.reserve(winners.value().size());
    for (const RankedMatch& winner : winners.value()) {
      KnowledgeResult<std::vector<SQLiteRow>> session =
          database_.queryCached(kHitSession, {SQLiteValue::text(winner.sessionKey)});
      if (!session) return session.error();
      KnowledgeResult<std::vector<SQLiteRow>> message = database_.queryCached(
          kHitMessage, {SQLiteValue::text(*expression), SQLiteValue::integer(winner.rowid)});
      if (!message) return message.error();
      // Both rows were read in this same transaction a moment ago.
      if (session.value().empty() || message.value().empty()) continue;
      const SQLiteRow& s = session.value().front();
      const SQLiteRow& m = message.value().front();
      hits.push_back(Json{{"provider", s.string("provider")},
                          {"id", s.string("session_id")},
                          {"cwd", s.string("cwd")},
                          {"updated_at", s.string("updated_at")},
                          {"title", s.string("title")},
                          {"message_count", s.int64("message_count")},
                          {"role", m.string("role")},
                          {"timestamp", m.string("timestamp")},
                          {"snippet", m.string("snippet")},
                          {"rank", winner.rank}});
    }
    return hits;
  };
  // The ranking and the winners' rows are read from one state of the store.
  if (database_.inTransaction()) return run();
  return database_.readTransaction(run);
}

KnowledgeResult<std::vector<SessionQueries::RankedMatch>> SessionQueries::bestMatchPerSession(
    const std::string& expression, std::int64_t limit, std::int64_t cap) {
  KnowledgeResult<sqlite3_stmt*> cached = database_.cachedStatement(kRankedMatches);
  if (!cached) return cached.error();
  sqlite3_stmt* ranked = cached.value();
  // The statement goes back to the cache reset, whichever way this returns.
  const std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)> resetOnExit(
      ranked, [](sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
      });
  if (sqlite3_bind_text64(ranked, 1, expression.data(), expression.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return SQLiteDatabase::errorOf(sqlite3_db_handle(ranked));
  }

  // A full-text rowid and its rank, as the index yields them.
  using RowRank = std::pair<std::int64_t, double>;
  std::vector<RankedMatch> winners;
  std::unordered_set<std::string> seen;
  std::int64_t position = 0;
  std::optional<RowRank> pending;
  bool exhausted = false;
  const auto next = [&]() -> KnowledgeResult<std::optional<RowRank>> {
    if (pending) return std::exchange(pending, std::nullopt);
    if (exhausted) return std::optional<RowRank>();
    const int stepped = sqlite3_step(ranked);
    if (stepped == SQLITE_DONE) {
      exhausted = true;
      return std::optional<RowRank>();
    }
    if (stepped != SQLITE_ROW) return SQLiteDatabase::errorOf(sqlite3_db_handle(ranked));
    return std::optional<RowRank>(RowRank{sqlite3_column_int64(ranked, 0),
                                          sqlite3_column_double(ranked, 1)});
  };
  // The order is rank, then the session's update time (newest first), then the message's
  // id, and only its first `cap` rows count. Rows are read from the index one run of
  // equal ranks at a time; only a run's own rows are looked up and ordered, and reading
  // stops at the run that reaches the cap or completes the hits.
  while (position < cap && static_cast<std::int64_t>(winners.size()) < limit) {
    KnowledgeResult<std::optional<RowRank>> first = next();
    if (!first) return first.error();
    if (!first.value()) break;
    std::vector<RowRank> run = {*first.value()};
    for (;;) {
      KnowledgeResult<std::optional<RowRank>> row = next();
      if (!row) return row.error();
      if (!row.value()) break;
      if (row.value()->second != run.front().second) {
        pending = row.value();
        break;
      }
      run.push_back(*row.value());
    }
    std::vector<RankedMatch> members;
    members.reserve(run.size());
    for (const auto& [rowid, rank] : run) {
      KnowledgeResult<std::vector<SQLiteRow>> session =
          database_.queryCached(kMatchSession, {SQLiteValue::integer(rowid)});
      if (!session) return session.error();
      if (session.value().empty()) continue;
      members.push_back(RankedMatch{rowid, rank, session.value().front().string("session_key"),
                                    session.value().front().string("updated_at")});
    }
    std::sort(members.begin(), members.end(), [](const RankedMatch& a, const RankedMatch& b) {
      if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
      return a.rowid < b.rowid;
    });
    for (RankedMatch& member : members) {
      if (position >= cap || static_cast<std::int64_t>(winners.size()) >= limit) break;
      ++position;
      // A session's first row in this order is its best-scored message.
      if (!seen.insert(member.sessionKey).second) continue;
      winners.push_back(std::move(member));
    }
  }
  return winners;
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
