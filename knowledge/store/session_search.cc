// The store's ways of finding sessions: full-text search with one hit per session, and
// the paged listing of indexed sessions with its count.
#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "knowledge/store/full_text_query.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Every matching message and its rank (bm25 with the default weights), in the index's
// own order: the one pass over the matches that ranking needs, with no sort of them all.
constexpr std::string_view kMatches =
    "SELECT rowid, rank FROM messages_fts WHERE messages_fts MATCH ?";
// The matching messages best first, ranked by the full-text index alone. It sorts every
// match, so it is read only when the best rows kept from kMatches do not reach the answer.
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
  KnowledgeResult<BestRows> best = bestRows(expression, cap);
  if (!best) return best.error();
  std::size_t next = 0;
  KnowledgeResult<Winners> kept =
      pickWinners(limit, cap, [&]() -> KnowledgeResult<std::optional<RowRank>> {
        if (next == best.value().rows.size()) return std::optional<RowRank>();
        return std::optional<RowRank>(best.value().rows[next++]);
      });
  if (!kept) return kept.error();
  // The kept rows end short of the answer only when some of them have no session row
  // (an index entry whose message is gone), which counts toward no cap; the rows left
  // out are then read in order from the sorted index.
  if (!kept.value().ranOut || best.value().complete) return std::move(kept.value().matches);

  KnowledgeResult<sqlite3_stmt*> bound = boundToExpression(kRankedMatches, expression);
  if (!bound) return bound.error();
  sqlite3_stmt* ranked = bound.value();
  const CachedStatementReset resetOnExit(ranked);
  KnowledgeResult<Winners> sorted =
      pickWinners(limit, cap, [&]() -> KnowledgeResult<std::optional<RowRank>> {
        const int stepped = sqlite3_step(ranked);
        if (stepped == SQLITE_DONE) return std::optional<RowRank>();
        if (stepped != SQLITE_ROW) return SQLiteDatabase::errorOf(sqlite3_db_handle(ranked));
        return std::optional<RowRank>(
            RowRank{sqlite3_column_int64(ranked, 0), sqlite3_column_double(ranked, 1)});
      });
  if (!sorted) return sorted.error();
  return std::move(sorted.value().matches);
}

KnowledgeResult<sqlite3_stmt*> SessionQueries::boundToExpression(std::string_view sql,
                                                                 const std::string& expression) {
  KnowledgeResult<sqlite3_stmt*> cached = database_.cachedStatement(sql);
  if (!cached) return cached.error();
  sqlite3_stmt* statement = cached.value();
  if (sqlite3_bind_text64(statement, 1, expression.data(), expression.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    KnowledgeError failed = SQLiteDatabase::errorOf(sqlite3_db_handle(statement));
    sqlite3_clear_bindings(statement);
    return failed;
  }
  return statement;
}

KnowledgeResult<SessionQueries::BestRows> SessionQueries::bestRows(const std::string& expression,
                                                                   std::int64_t cap) {
  KnowledgeResult<sqlite3_stmt*> bound = boundToExpression(kMatches, expression);
  if (!bound) return bound.error();
  sqlite3_stmt* matches = bound.value();
  const CachedStatementReset resetOnExit(matches);
  const auto byRank = [](const RowRank& a, const RowRank& b) { return a.second < b.second; };
  const std::size_t wanted = static_cast<std::size_t>(std::max<std::int64_t>(cap, 1));
  BestRows best;
  // No row ranked worse than `worst` can be among the first `cap`: at least `cap` kept
  // rows rank at or above it.
  std::optional<double> worst;
  std::size_t pruneAt = 2 * wanted;
  // Keeps the `wanted` best rows and every row tied with the last of them.
  const auto prune = [&]() {
    if (best.rows.size() <= wanted) return;
    const auto last = best.rows.begin() + static_cast<std::ptrdiff_t>(wanted - 1);
    std::nth_element(best.rows.begin(), last, best.rows.end(), byRank);
    const double bound = last->second;
    const auto kept = std::partition(last + 1, best.rows.end(),
                                     [bound](const RowRank& row) { return row.second <= bound; });
    if (kept != best.rows.end()) best.complete = false;
    best.rows.erase(kept, best.rows.end());
    worst = bound;
    pruneAt = std::max(2 * wanted, 2 * best.rows.size());
  };
  for (;;) {
    const int stepped = sqlite3_step(matches);
    if (stepped == SQLITE_DONE) break;
    if (stepped != SQLITE_ROW) return SQLiteDatabase::errorOf(sqlite3_db_handle(matches));
    const double rank = sqlite3_column_double(matches, 1);
    if (worst && rank > *worst) {
      best.complete = false;
      continue;
    }
    best.rows.emplace_back(sqlite3_column_int64(matches, 0), rank);
    if (best.rows.size() >= pruneAt) prune();
  }
  prune();
  std::sort(best.rows.begin(), best.rows.end(), byRank);
  return best;
}

KnowledgeResult<SessionQueries::Winners> SessionQueries::pickWinners(
    std::int64_t limit, std::int64_t cap,
    const std::function<KnowledgeResult<std::optional<RowRank>>()>& source) {
  Winners picked;
  std::unordered_set<std::string> seen;
  std::int64_t position = 0;
  std::optional<RowRank> pending;
  bool exhausted = false;
  const auto next = [&]() -> KnowledgeResult<std::optional<RowRank>> {
    if (pending) return std::exchange(pending, std::nullopt);
    if (exhausted) return std::optional<RowRank>();
    KnowledgeResult<std::optional<RowRank>> row = source();
    if (row && !row.value()) exhausted = true;
    return row;
  };
  // The order is rank, then the session's update time (newest first), then the message's
  // id, and only its first `cap` rows count. Rows are taken one run of equal ranks at a
  // time; only a run's own rows are looked up and ordered, and reading stops at the run
  // that reaches the cap or completes the hits.
  while (position < cap && static_cast<std::int64_t>(picked.matches.size()) < limit) {
    KnowledgeResult<std::optional<RowRank>> first = next();
    if (!first) return first.error();
    if (!first.value()) {
      picked.ranOut = true;
      break;
    }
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
      if (position >= cap || static_cast<std::int64_t>(picked.matches.size()) >= limit) break;
      ++position;
      // A session's first row in this order is its best-scored message.
      if (!seen.insert(member.sessionKey).second) continue;
      picked.matches.push_back(std::move(member));
    }
  }
  return picked;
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
