// Reading one indexed session back: whole with its messages and blocks, as its head, as
// the place of its native transcript, and resolving a typed session id to session keys.
#include "base/json_reader.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

constexpr std::string_view kSessionRow =
    "SELECT session_key,provider,session_id,cwd,started_at,updated_at,title,message_count "
    "FROM sessions WHERE session_key = ?";

// Every message with its blocks in one ordered statement, so the read sees one state of
// the session. A message's text comes with its first row only: the join repeats the
// message columns once per block.
constexpr std::string_view kMessagesWithBlocks =
    "SELECT m.message_id,m.parent_message_id,m.ordinal,m.timestamp,m.role,m.model,"
    "CASE WHEN row_number() OVER (PARTITION BY m.ordinal ORDER BY b.block_ordinal) = 1 "
    "THEN m.text END AS message_text,"
    "b.block_ordinal,b.kind,b.text AS block_text,b.name,b.call_id,b.payload_json "
    "FROM messages m LEFT JOIN blocks b "
    "ON b.session_key=m.session_key AND b.message_ordinal=m.ordinal "
    "WHERE m.session_key = ? ORDER BY m.ordinal,b.block_ordinal";

// The same for the last ?2 messages only (all of them when the session has fewer): the
// messages from the ?2-th last ordinal on, found in the same statement.
constexpr std::string_view kLastMessagesWithBlocks =
    "SELECT m.message_id,m.parent_message_id,m.ordinal,m.timestamp,m.role,m.model,"
    "CASE WHEN row_number() OVER (PARTITION BY m.ordinal ORDER BY b.block_ordinal) = 1 "
    "THEN m.text END AS message_text,"
    "b.block_ordinal,b.kind,b.text AS block_text,b.name,b.call_id,b.payload_json "
    "FROM messages m LEFT JOIN blocks b "
    "ON b.session_key=m.session_key AND b.message_ordinal=m.ordinal "
    "WHERE m.session_key = ?1 AND m.ordinal >= COALESCE("
    "(SELECT ordinal FROM messages WHERE session_key = ?1 ORDER BY ordinal DESC "
    "LIMIT 1 OFFSET ?2 - 1), m.ordinal) "
    "ORDER BY m.ordinal,b.block_ordinal";

Json blockJSON(const SQLiteRow& row) {
  Json block{{"ordinal", row.int64("block_ordinal")}, {"kind", row.string("kind")}};
  for (const auto& [column, key] : {std::pair{"block_text", "text"}, std::pair{"name", "name"},
                                    std::pair{"call_id", "call_id"}}) {
    std::string value = row.string(column);
    if (!value.empty()) block[key] = std::move(value);
  }
  // Only an object or an array becomes the payload; anything else is left out.
  if (Result<Json> payload = parseJsonDocument(row.string("payload_json"))) {
    block["payload"] = std::move(payload).value();
  }
  return block;
}

Json messageJSON(const SQLiteRow& row) {
  Json message{{"id", row.string("message_id")},       {"ordinal", row.int64("ordinal")},
               {"timestamp", row.string("timestamp")}, {"role", row.string("role")},
               {"text", row.string("message_text")},   {"blocks", Json::array()}};
  if (std::string parent = row.string("parent_message_id"); !parent.empty()) {
    message["parent_id"] = std::move(parent);
  }
  if (std::string model = row.string("model"); !model.empty()) message["model"] = std::move(model);
  return message;
}

}  // namespace

KnowledgeResult<Json> SessionQueries::sessionHeader(const std::string& key) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database_.query(kSessionRow, {SQLiteValue::text(key)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return sessionNoLongerExists();
  return sessionJSON(rows.value().front());
}

KnowledgeResult<Json> SessionQueries::readSession(const std::string& key) {
  KnowledgeResult<Json> session = sessionHeader(key);
  if (!session) return session;
  Json messages = Json::array();
  if (KnowledgeStatus read = forEachMessage(key,
                                            [&messages](Json message) -> KnowledgeStatus {
                                              messages.push_back(std::move(message));
                                              return {};
                                            });
      !read) {
    return read.error();
  }
  session.value()["messages"] = std::move(messages);
  return session;
}

KnowledgeStatus SessionQueries::forEachMessage(
    const std::string& key, const std::function<KnowledgeStatus(Json message)>& visit) {
  return forEachMessage(key, std::nullopt, visit);
}

KnowledgeStatus SessionQueries::forEachMessage(
    const std::string& key, std::optional<std::int64_t> last,
    const std::function<KnowledgeStatus(Json message)>& visit) {
  if (last && *last < 1) return {};
  std::optional<Json> message;
  std::optional<std::int64_t> current;
  KnowledgeStatus read = database_.eachRow(
      last ? kLastMessagesWithBlocks : kMessagesWithBlocks,
      last ? std::vector<SQLiteValue>{SQLiteValue::text(key), SQLiteValue::integer(*last)}
           : std::vector<SQLiteValue>{SQLiteValue::text(key)},
      [&](const SQLiteRow& row) -> KnowledgeStatus {
        const std::int64_t ordinal = row.int64("ordinal");
        if (current != ordinal) {
          if (message) {
            if (KnowledgeStatus visited = visit(std::move(*message)); !visited) return visited;
          }
          message = messageJSON(row);
          current = ordinal;
        }
        // A message without blocks has one row whose block columns are all null.
        if (!row.isNull("block_ordinal")) (*message)["blocks"].push_back(blockJSON(row));
        return {};
      });
  if (!read) return read;
  if (message) return visit(std::move(*message));
  return {};
}

KnowledgeResult<std::optional<NativeSourceDescriptor>> SessionQueries::sourceDescriptor(
    const std::string& key) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT s.path,s.provider,s.session_id\nFROM sessions s WHERE s.session_key=? AND "
      "s.path!=''",
      {SQLiteValue::text(key)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<NativeSourceDescriptor>();
  const SQLiteRow& row = rows.value().front();
  const std::optional<Provider> provider = providerFromRawValue(row.string("provider"));
  if (!provider) return std::optional<NativeSourceDescriptor>();
  return std::optional<NativeSourceDescriptor>(
      NativeSourceDescriptor{row.string("path"), *provider, row.string("session_id")});
}

KnowledgeResult<std::vector<std::string>> SessionQueries::resolveSession(const std::string& id) {
  // An id typed whole names its sessions, even where it also begins another session's id.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT session_key FROM sessions WHERE session_id = ? ORDER BY updated_at DESC LIMIT 20",
      {SQLiteValue::text(id)});
  if (!rows) return rows.error();
  if (rows.value().empty()) {
    // A prefix, ASCII letters compared without case; "%", "_" and "\" typed by the user
    // are escaped, so each matches only itself. The pattern is a bound value, never SQL.
    std::string pattern;
    pattern.reserve(id.size() + 1);
    for (const char c : id) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    rows = database_.query(
        "SELECT session_key FROM sessions WHERE session_id LIKE ? ESCAPE '\\' "
        "ORDER BY updated_at DESC LIMIT 20",
        {SQLiteValue::text(pattern)});
    if (!rows) return rows.error();
  }
  std::vector<std::string> keys;
  keys.reserve(rows.value().size());
  for (const SQLiteRow& row : rows.value()) keys.push_back(row.string("session_key"));
  return keys;
}

}  // namespace orvanel::knowledge
