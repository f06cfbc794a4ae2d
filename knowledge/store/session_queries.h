// SessionQueries: the read side of the indexed sessions: full-text search, the paged
// listing, reading one session back and its lineage. Sessions are described by the
// session summary: {"provider", "id" (the public session id), "cwd", "started_at",
// "updated_at", "title", "message_count"}; never the key. Only reads; borrows the
// connection, which must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/native_source_descriptor.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class SessionQueries final {
 public:
  explicit SessionQueries(SQLiteDatabase& database) : database_(database) {}

  // --- Full-text search and session listing (session_search.cc) ---

  // At most `limit` hits, one per session, best first: {"provider", "id", "cwd",
  // "updated_at", "title", "message_count"} of the session and {"role", "timestamp",
  // "snippet", "rank"} of its best-scored message (bm25, lower is better; the snippet is at
  // most 24 tokens with " … " where it cuts). Every white-space separated term of the
  // query must occur, each taken as a quoted phrase, so operator words are searched as
  // words. Only the best limit × 50 rows (at most 5000) are looked at, so fewer hits may
  // come back than sessions match. No term, or a limit below 1: an empty list, and no
  // statement runs. Errors: database_error, database_type_unsupported.
  KnowledgeResult<std::vector<Json>> search(const std::string& query, std::int64_t limit);
  // The number of sessions of the given provider texts (compared exactly); all sessions
  // for an empty list.
  KnowledgeResult<std::int64_t> sessionCount(const std::vector<std::string>& providers);
  // Provider raw text to its number of sessions; providers without sessions are absent.
  KnowledgeResult<std::map<std::string, std::int64_t>> providerCounts();
  // One page of session summaries, newest updated_at first, then by session key; an
  // empty provider list means every provider.
  KnowledgeResult<std::vector<Json>> listSessions(std::int64_t offset, std::int64_t limit,
                                                  const std::vector<std::string>& providers);

  // --- Session reading (session_reading.cc) ---

  // The session summary with "messages": every message in ascending ordinal as {"id",
  // "ordinal", "timestamp", "role", "text", "blocks", and "parent_id" and "model" only when
  // not empty}, each block as {"ordinal", "kind", and "text", "name", "call_id" only when
  // not empty, "payload" only when the stored payload is a JSON object or array}.
  // session_not_found "The indexed session no longer exists" without a session row.
  KnowledgeResult<Json> readSession(const std::string& key);
  // The messages readSession lists, each handed to `visit` as soon as its rows are read
  // and then dropped, so a session is never held whole. They come from one statement, so
  // from one state of the store. The first failure of `visit` ends the read and is
  // returned; a session without messages (or without a session row) visits nothing.
  KnowledgeStatus forEachMessage(const std::string& key,
                                 const std::function<KnowledgeStatus(Json message)>& visit);
  // forEachMessage for the last `last` messages only, in the same order (every message
  // when the session has fewer, none when `last` is below 1); nothing means every message.
  KnowledgeStatus forEachMessage(const std::string& key, std::optional<std::int64_t> last,
                                 const std::function<KnowledgeStatus(Json message)>& visit);
  // The session summary alone; the same error.
  KnowledgeResult<Json> sessionHeader(const std::string& key);
  // Where the session's native transcript lies; nothing for an unknown key, an empty
  // path or a provider text that is not one of the five providers. Only query errors.
  KnowledgeResult<std::optional<NativeSourceDescriptor>> sourceDescriptor(const std::string& key);
  // The keys of the sessions whose id equals `id` exactly; when there are none, of those
  // whose id begins with it (ASCII letters compared without case; "%", "_" and "\" match
  // only themselves). Newest updated_at first, at most 20.
  KnowledgeResult<std::vector<std::string>> resolveSession(const std::string& id);

  // --- Session lineage (session_lineage.cc) ---

  // {"session_id", "provider", "parent_session_id" ("" without a lineage row),
  // "fork_point_ordinal" when stored, "metadata" when the stored text is a JSON object or
  // array, "messages": [{"id", "ordinal", "parent_id" when not empty}] in ordinal order}.
  // session_not_found "The indexed session no longer exists" without a session row.
  KnowledgeResult<Json> lineage(const std::string& key);
  // The same without "messages".
  KnowledgeResult<Json> lineageHeader(const std::string& key);

 private:
  // One matching message of a search: its id (the full-text rowid), its bm25 rank, its
  // session and that session's update time.
  struct RankedMatch {
    std::int64_t rowid = 0;
    double rank = 0;
    std::string sessionKey;
    std::string updatedAt;
  };
  // The best message of each session among the first `cap` matches of `expression` in
  // the search order (rank, the session's updated_at newest first, then message id), at
  // most `limit` of them, best first. Reads the rows of those matches only.
  KnowledgeResult<std::vector<RankedMatch>> bestMatchPerSession(const std::string& expression,
                                                               std::int64_t limit,
                                                               std::int64_t cap);
  // A full-text rowid and its rank.
  using RowRank = std::pair<std::int64_t, double>;
  // The matches of `expression` that rank at or above the `cap`-th best, ordered by rank
  // (equal ranks in no set order), from one pass over every match without sorting them
  // all; `complete` when no match was left out.
  struct BestRows {
    std::vector<RowRank> rows;
    bool complete = true;
  };
  // The cached statement of `sql` with `expression` bound as its one parameter; the caller
  // resets it (CachedStatementReset) when done.
  KnowledgeResult<sqlite3_stmt*> boundToExpression(std::string_view sql,
                                                   const std::string& expression);
  KnowledgeResult<BestRows> bestRows(const std::string& expression, std::int64_t cap);
  // The hits bestMatchPerSession answers, taken from `source`, which yields rows in rank
  // order and nullopt at its end; `ranOut` when the source ended before the cap or the
  // limit was reached.
  struct Winners {
    std::vector<RankedMatch> matches;
    bool ranOut = false;
  };
  KnowledgeResult<Winners> pickWinners(
      std::int64_t limit, std::int64_t cap,
      const std::function<KnowledgeResult<std::optional<RowRank>>()>& source);
  // The session summary of a row with the sessions columns.
  static Json sessionJSON(const SQLiteRow& row);

  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
