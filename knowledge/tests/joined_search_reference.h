// The search answer as one joined statement gives it: every match joined to its session,
// ordered by rank and the session's update time, then cut to the row cap and reduced to
// one hit per session. Tests hold the store's own search to this answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "knowledge/store/full_text_query.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge::testing {

inline std::vector<Json> joinedSearchReference(SQLiteDatabase& database, const std::string& query,
                                               std::int64_t limit) {
  const std::optional<std::string> expression = fullTextMatchExpression(query);
  if (!expression) return {};
  const std::int64_t cap = std::min<std::int64_t>(limit, 100) * 50;
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT s.session_key,s.provider,s.session_id,s.cwd,s.updated_at,s.title,s.message_count,"
      "f.role,f.timestamp,snippet(messages_fts,3,'','',' \u2026 ',24) AS snippet,"
      "bm25(messages_fts) AS rank "
      "FROM messages_fts f JOIN sessions s ON s.session_key=f.session_key "
      "WHERE messages_fts MATCH ? "
      "ORDER BY rank,s.updated_at DESC LIMIT ?",
      {SQLiteValue::text(*expression), SQLiteValue::integer(cap)});
  EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().message);
  if (!rows) return {};
  std::vector<Json> hits;
  std::unordered_set<std::string> seen;
  for (const SQLiteRow& row : rows.value()) {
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

}  // namespace orvanel::knowledge::testing
