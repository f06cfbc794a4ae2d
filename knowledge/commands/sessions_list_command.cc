// The "sessions list" command (also "sessions timeline"): one page of session summaries,
// newest first, with what it takes to ask for the next one.
#include <set>

#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

KnowledgeResult<Json> sessionsListCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  const SessionPage& request = input.page;
  SQLiteDatabase& database = runtime.database();
  // Counted with the same provider filter as the page, so the two figures can be compared. Count
  // and page are separate queries.
  KnowledgeResult<std::int64_t> total = SessionQueries(database).sessionCount(request.providers);
  if (!total) return total.error();
  KnowledgeResult<std::vector<Json>> page =
      SessionQueries(database).listSessions(request.offset, request.limit, request.providers);
  if (!page) return page.error();
  // The position after the last row returned, not offset + limit. With offset 40, limit 20 and 55
  // sessions, 15 rows come back, `end` is 55, has_more is false and next_offset is null. With 70
  // sessions, 20 rows come back and next_offset is 60.
  const std::int64_t end = request.offset + static_cast<std::int64_t>(page.value().size());
  // Distinct providers found on this page, in sorted order, not those of the whole store; sessions
  // without a text provider are passed over.
  std::set<std::string> pageProviders;
  for (const Json& session : page.value()) {
    auto provider = session.find("provider");
    if (provider != session.end() && provider->is_string()) {
      pageProviders.insert(provider->get<std::string>());
    }
  }
  Json supported = Json::array();
  for (Provider provider : kAllProviders) supported.push_back(std::string(rawValue(provider)));
  const bool hasMore = end < total.value();
  // The braces are evaluated from left to right, so "count" is read before "sessions" moves the
  // page away; keep that order.
  return KnowledgeRuntime::basePayload(Json{{"operation", "sessions.list"},
                                            {"count", page.value().size()},
                                            {"total_count", total.value()},
                                            {"offset", request.offset},
                                            {"limit", request.limit},
                                            {"has_more", hasMore},
                                            {"next_offset", hasMore ? Json(end) : Json(nullptr)},
                                            {"providers", pageProviders},
                                            {"provider_filter", request.providers},
                                            {"supported_providers", std::move(supported)},
                                            {"sessions", std::move(page).value()}});
}

}  // namespace orvanel::knowledge
