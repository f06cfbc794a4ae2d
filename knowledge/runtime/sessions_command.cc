// The "sessions" namespace: paging, searching, reading and tracing the lineage of the
// indexed sessions, and the per-provider counts. Words are checked before the index is
// refreshed, and the refresh runs before any session id is resolved, so a session that
// appeared since the last run can be named at once.
#include <set>

#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/runtime/knowledge_usage.h"

namespace orvanel::knowledge {
namespace {

// `word` is the one the user typed, so an alias such as "show" is named in the message as it was
// given.
KnowledgeError exactlyOneID(const std::string& word) {
  return {"usage", "sessions " + word + " requires exactly one session ID"};
}

}  // namespace

// Each branch checks its words, refreshes the index where needed and hands over to the method that
// builds the payload. Errors are returned unchanged from whichever step fails first.
KnowledgeResult<Json> KnowledgeRuntime::sessions(const Words& arguments) {
  if (arguments.empty()) return helpDocument();
  const std::string& word = arguments.front();
  if (word == "help" || word == "--help" || word == "-h") return helpDocument();
  const Words rest(arguments.begin() + 1, arguments.end());

  // "timeline" is a plain alias: its payload and its usage error both still say list.
  if (word == "list" || word == "timeline") {
    KnowledgeResult<SessionPage> page = parseSessionPage(rest);
    if (!page) return page.error();
    if (KnowledgeStatus indexed = ensureIndexed(); !indexed) return indexed.error();
    return list(page.value().offset, page.value().limit, page.value().providers);
  }
  // No refresh is run here because searchCommand does its own after parsing the query. The second
  // argument only labels the payload's operation.
  if (word == "search") return searchCommand(rest, "sessions.search");
  if (word == "read" || word == "show") {
    // Only the number of words is checked, so a single word beginning with "-" goes on to be
    // looked up as an ID.
    if (rest.size() != 1) return exactlyOneID(word);
    if (KnowledgeStatus indexed = ensureIndexed(); !indexed) return indexed.error();
    return read(rest.front());
  }
  if (word == "lineage") {
    if (rest.size() != 1) return exactlyOneID(word);
    if (KnowledgeStatus indexed = ensureIndexed(); !indexed) return indexed.error();
    // The database's lineage is asked for by stored key, so the ID the user typed has to be
    // resolved to exactly one key first.
    KnowledgeResult<std::string> key = resolveOne(rest.front());
    if (!key) return key.error();
    KnowledgeResult<Json> lineage = database_.lineage(key.value());
    if (!lineage) return lineage;
    return basePayload(
        Json{{"operation", "sessions.lineage"}, {"lineage", std::move(lineage).value()}});
  }
  if (word == "stats" || word == "providers") {
    if (KnowledgeStatus checked = rejectUnexpectedOptions(rest, {}); !checked) {
      return checked.error();
    }
    // This return stands before the refresh, so providers is answered even when indexing would
    // fail; stats is not.
    if (word == "providers") return providers();
    if (KnowledgeStatus indexed = ensureIndexed(); !indexed) return indexed.error();
    return stats();
  }
  return KnowledgeError{"unknown_sessions_command",
                        "Orvanel Sessions does not provide '" + word + "'"};
}

// Turns a typed ID into the one session key it matches. No match and several matches are separate
// errors, so a caller never acts on a session picked by chance; read and lineage both depend on
// this.
KnowledgeResult<std::string> KnowledgeRuntime::resolveOne(const std::string& id) {
  KnowledgeResult<std::vector<std::string>> keys = database_.resolveSession(id);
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

KnowledgeResult<Json> KnowledgeRuntime::list(std::int64_t offset, std::int64_t limit,
                                             const std::vector<std::string>& providers) {
  // The total is counted under the same provider filter as the page, otherwise has_more would
  // compare unlike numbers.
  KnowledgeResult<std::int64_t> total = database_.sessionCount(providers);
  if (!total) return total.error();
  KnowledgeResult<std::vector<Json>> page = database_.listSessions(offset, limit, providers);
  if (!page) return page.error();
  // The end is computed from the rows received, not from the limit. With offset 200, limit 100 and
  // a total of 250, 50 rows arrive, end is 250 and there is no next page. An offset of 500 gives
  // an empty page and end 500, which also reports no more.
  const std::int64_t end = offset + static_cast<std::int64_t>(page.value().size());
  // Holds the providers seen on this page alone, without duplicates and in sorted order; the
  // requested filter is reported separately.
  std::set<std::string> pageProviders;
  for (const Json& session : page.value()) {
    auto provider = session.find("provider");
    // A row without a text provider is still listed but adds nothing to the set.
    if (provider != session.end() && provider->is_string()) {
      pageProviders.insert(provider->get<std::string>());
    }
  }
  Json supported = Json::array();
  for (Provider provider : kAllProviders) supported.push_back(std::string(rawValue(provider)));
  const bool hasMore = end < total.value();
  // Elements of a braced list are evaluated in order, so "count" reads the page's size before
  // "sessions" moves the rows out. Keep "sessions" after it.
  return basePayload(Json{{"operation", "sessions.list"},
                          {"count", page.value().size()},
                          {"total_count", total.value()},
                          {"offset", offset},
                          {"limit", limit},
                          {"has_more", hasMore},
                          {"next_offset", hasMore ? Json(end) : Json(nullptr)},
                          {"providers", pageProviders},
                          {"provider_filter", providers},
                          {"supported_providers", std::move(supported)},
                          {"sessions", std::move(page).value()}});
}

KnowledgeResult<Json> KnowledgeRuntime::read(const std::string& id) {
  KnowledgeResult<std::string> key = resolveOne(id);
  if (!key) return key.error();
  KnowledgeResult<Json> session = database_.readSession(key.value());
  // On failure the database's result already carries the error in the right type, so it is passed
  // on as it is.
  if (!session) return session;
  return basePayload(Json{{"operation", "sessions.read"}, {"session", std::move(session).value()}});
}

}  // namespace orvanel::knowledge
