// Reading a session's lineage back: its parent, fork point and lineage details, with or
// without the chain of its message ids.
#include "base/json_reader.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {

// Builds a JSON view of where a session came from, using one query for the session row and one for
// its lineage row. lineageHeader supplies the head of the view, and lineage extends that same
// object with the message links. A missing session row is an error, whereas a missing lineage row
// only means that no parent is known.
KnowledgeResult<Json> SessionQueries::lineageHeader(const std::string& key) {
  KnowledgeResult<std::vector<SQLiteRow>> session = database_.query(
      "SELECT session_id,provider FROM sessions WHERE session_key=?", {SQLiteValue::text(key)});
  if (!session) return session.error();
  if (session.value().empty()) {
    return sessionNoLongerExists();
  }
  KnowledgeResult<std::vector<SQLiteRow>> lineage = database_.query(
      "SELECT parent_session_id,fork_point_ordinal,metadata_json FROM session_lineage "
      "WHERE session_key=?",
      {SQLiteValue::text(key)});
  if (!lineage) return lineage.error();
  const SQLiteRow& head = session.value().front();
  Json view{{"session_id", head.string("session_id")}, {"provider", head.string("provider")}};
  // The parent key is present even here, as empty text, while the fork point and metadata are
  // simply absent.
  if (lineage.value().empty()) {
    view["parent_session_id"] = "";
    return view;
  }
  const SQLiteRow& row = lineage.value().front();
  view["parent_session_id"] = row.string("parent_session_id");
  // The NULL check keeps a missing fork point distinct from a fork at ordinal 0.
  if (!row.isNull("fork_point_ordinal")) {
    view["fork_point_ordinal"] = row.int64("fork_point_ordinal");
  }
  // Only an object or an array becomes the metadata; anything else is left out.
  if (Result<Json> metadata = parseJsonDocument(row.string("metadata_json"))) {
    view["metadata"] = std::move(metadata).value();
  }
  return view;
}

// Starts from lineageHeader and passes its error on, so the messages are queried only for an
// existing session. A session without messages gets an empty array.
KnowledgeResult<Json> SessionQueries::lineage(const std::string& key) {
  KnowledgeResult<Json> view = lineageHeader(key);
  if (!view) return view;
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT message_id,parent_message_id,ordinal FROM messages WHERE session_key=? ORDER BY "
      "ordinal",
      {SQLiteValue::text(key)});
  if (!rows) return rows.error();
  Json links = Json::array();
  for (const SQLiteRow& row : rows.value()) {
    Json link{{"id", row.string("message_id")}, {"ordinal", row.int64("ordinal")}};
    if (std::string parent = row.string("parent_message_id"); !parent.empty()) {
      link["parent_id"] = std::move(parent);
    }
    links.push_back(std::move(link));
  }
  view.value()["messages"] = std::move(links);
  return view;
}

}  // namespace orvanel::knowledge
