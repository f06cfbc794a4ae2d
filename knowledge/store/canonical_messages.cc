// Canonical message dictionaries: reading stored sessions back page by page, and writing
// dictionaries that arrive from elsewhere into the same rows.
#include "knowledge/store/canonical_messages.h"

#include <limits>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

// Turns stored message rows into JSON dictionaries, and dictionaries back into rows. Both paging
// methods run the same query, which resumes after a given ordinal, and hand each row to
// canonicalMessage, which fetches that message's blocks with a second query. Writing goes the
// other way: a messages row, its blocks, then two full-text rows under the message's rowid.
// Optional members are stored as empty text when missing and left out again when read. The first
// failing statement ends the call with its error.
constexpr std::string_view kPageQuery =
    "SELECT message_id,parent_message_id,ordinal,timestamp,role,model,text FROM messages "
    "WHERE session_key=? AND ordinal>? ORDER BY ordinal LIMIT ?";


// Gives nothing when the member is absent or not a number, so that the caller can fall back on the
// element's position in its list.
std::optional<std::int64_t> ordinalOf(const Json& object) {
  const Json* value = jsonMember(object, "ordinal");
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return jsonTruncatedInteger(value);
}

}  // namespace

KnowledgeResult<Json> CanonicalMessages::canonicalMessage(const std::string& key,
                                                          const SQLiteRow& row) {
  const std::int64_t ordinal = row.int64("ordinal");
  // Compiled once per connection: an export or a verification reads every message.
  KnowledgeResult<std::vector<SQLiteRow>> blocks = database_.queryCached(
      "SELECT block_ordinal,kind,text,name,call_id,payload_json FROM blocks "
      "WHERE session_key=? AND message_ordinal=? ORDER BY block_ordinal",
      {SQLiteValue::text(key), SQLiteValue::integer(ordinal)});
  if (!blocks) return blocks.error();
  Json blockList = Json::array();
  for (const SQLiteRow& blockRow : blocks.value()) {
    Json block{{"ordinal", blockRow.int64("block_ordinal")}, {"kind", blockRow.string("kind")}};
    // These columns hold "" when the block had no such member, because the writer stores "" for a
    // missing one. Skipping empty text keeps the member absent instead of turning it into an empty
    // string.
    for (const auto& [column, name] :
         {std::pair{"text", "text"}, std::pair{"name", "name"}, std::pair{"call_id", "call_id"}}) {
      std::string value = blockRow.string(column);
      if (!value.empty()) block[name] = std::move(value);
    }
    // A block without a payload has "" here, which is not a JSON document. Text that does not
    // parse leaves the member out and does not fail the message.
    if (Result<Json> payload = parseJsonDocument(blockRow.string("payload_json"))) {
      block["payload"] = std::move(payload).value();
    }
    blockList.push_back(std::move(block));
  }
  Json message{{"id", row.string("message_id")},       {"ordinal", ordinal},
               {"timestamp", row.string("timestamp")}, {"role", row.string("role")},
               {"text", row.string("text")},           {"blocks", std::move(blockList)}};
  if (std::string parent = row.string("parent_message_id"); !parent.empty()) {
    message["parent_id"] = std::move(parent);
  }
  if (std::string model = row.string("model"); !model.empty()) message["model"] = std::move(model);
  return message;
}

KnowledgeResult<std::vector<Json>> CanonicalMessages::canonicalMessagePage(
    const std::string& key, std::int64_t afterOrdinal, std::int64_t limit) {
  if (limit < 1 || limit > 1000) {
    return KnowledgeError{codes::kInvalidMessagePage, "Message page size is invalid"};
  }
  // The lower bound is exclusive, so a caller continues with the ordinal of the last message it
  // received: after ordinals 0, 1 and 2 it passes 2 and is not given 2 again.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.queryCached(
      kPageQuery, {SQLiteValue::text(key), SQLiteValue::integer(afterOrdinal), SQLiteValue::integer(limit)});
  if (!rows) return rows.error();
  std::vector<Json> page;
  for (const SQLiteRow& row : rows.value()) {
    KnowledgeResult<Json> message = canonicalMessage(key, row);
    if (!message) return message.error();
    page.push_back(std::move(message).value());
  }
  return page;
}

KnowledgeResult<std::int64_t> CanonicalMessages::forEachCanonicalMessage(
    const std::string& key, std::int64_t batchSize,
    const std::function<KnowledgeStatus(const Json&)>& body) {
  if (batchSize < 1 || batchSize > 1000) {
    return KnowledgeError{codes::kInvalidVerificationBatch, "Verification batch size is invalid"};
  }
  // An empty page cannot tell a session without messages from a session that is not stored, so
  // this is settled first: the former returns 0, the latter an error.
  KnowledgeResult<std::vector<SQLiteRow>> present =
      database_.query("SELECT 1 AS present FROM sessions WHERE session_key=?", {SQLiteValue::text(key)});
  if (!present) return present.error();
  if (present.value().empty()) {
    return sessionNoLongerExists();
  }
  // The writer stores whatever ordinal a dictionary carries, so the walk begins at the lowest
  // value; beginning at -1 would pass over negative ordinals.
  std::int64_t cursor = std::numeric_limits<std::int64_t>::min();
  std::int64_t count = 0;
  for (;;) {
    KnowledgeResult<std::vector<SQLiteRow>> rows = database_.queryCached(
        kPageQuery, {SQLiteValue::text(key), SQLiteValue::integer(cursor), SQLiteValue::integer(batchSize)});
    if (!rows) return rows.error();
    // Only an empty page ends the walk, not a short one: 250 messages at a batch size of 100 take
    // four queries, returning 100, 100, 50 and 0 rows.
    if (rows.value().empty()) return count;
    for (const SQLiteRow& row : rows.value()) {
      // Rows arrive in ascending order, so after the page the cursor holds its highest ordinal and
      // the next query starts above it.
      cursor = row.int64("ordinal");
      KnowledgeResult<Json> message = canonicalMessage(key, row);
      if (!message) return message.error();
      // An error from the callback stops the walk at that message and is returned unchanged,
      // without the count so far.
      if (KnowledgeStatus handled = body(message.value()); !handled) return handled.error();
    }
    count += static_cast<std::int64_t>(rows.value().size());
  }
}

std::string CanonicalMessages::jsonString(const Json* value) {
  // Scalars give "" as well, so a block whose payload is the number 5 is stored like a block
  // without a payload.
  if (value == nullptr || (!value->is_object() && !value->is_array())) return "";
  return CanonicalJSON::payload(*value);
}

KnowledgeStatus CanonicalMessages::insertCanonicalMessages(const std::vector<Json>& messages,
                                                           const std::string& sessionKey) {
  std::int64_t index = 0;
  for (const Json& message : messages) {
    // The fallback is the position in the list, and the index advances for messages with their own
    // ordinal too: ordinals 5, absent, absent are stored as 5, 1, 2. The result also names a
    // message that has no id, so ordinal 7 gives "sync-7".
    const std::int64_t ordinal = ordinalOf(message).value_or(index);
    ++index;
    const std::string role = jsonStringOr(message, "role", "unknown");
    const std::string timestamp = jsonStringOr(message, "timestamp", "");
    const std::string body = jsonStringOr(message, "text", "");
    // The three statements are prepared once per connection: a carrier installs hundreds
    // of thousands of messages through here.
    if (KnowledgeStatus done = database_.executeCached(
            "INSERT INTO messages(session_key,message_id,parent_message_id,ordinal,timestamp,role,"
            "model,blocks_json,text) VALUES(?,?,?,?,?,?,?,?,?)",
            {SQLiteValue::text(sessionKey), SQLiteValue::text(jsonStringOr(message, "id", "sync-" + std::to_string(ordinal))),
             SQLiteValue::text(jsonStringOr(message, "parent_id", "")), SQLiteValue::integer(ordinal),
             SQLiteValue::text(timestamp), SQLiteValue::text(role), SQLiteValue::text(jsonStringOr(message, "model", "")), SQLiteValue::text("[]"),
             SQLiteValue::text(body)});
        !done) {
      return done;
    }
    // Read before the blocks are inserted, since a later insert can replace the connection's last
    // rowid. Both full-text rows below need the message's own.
    const std::int64_t rowid = database_.lastInsertRowid();
    const Json* blocks = jsonMember(message, "blocks");
    bool blockList = blocks != nullptr && blocks->is_array();
    if (blockList) {
      // One element that is not an object rejects the whole list: the message is then stored
      // without blocks, not with some of them.
      for (const Json& block : *blocks) blockList = blockList && block.is_object();
    }
    if (blockList) {
      std::int64_t blockIndex = 0;
      for (const Json& block : *blocks) {
        // Works like the message ordinal, with the count starting again at 0 for each message.
        const std::int64_t blockOrdinal = ordinalOf(block).value_or(blockIndex);
        ++blockIndex;
        if (KnowledgeStatus done = database_.executeCached(
                "INSERT INTO blocks(session_key,message_ordinal,block_ordinal,kind,text,name,"
                "call_id,payload_json) VALUES(?,?,?,?,?,?,?,?)",
                {SQLiteValue::text(sessionKey), SQLiteValue::integer(ordinal),
                 SQLiteValue::integer(blockOrdinal), SQLiteValue::text(jsonStringOr(block, "kind", "unknown")),
                 SQLiteValue::text(jsonStringOr(block, "text", "")), SQLiteValue::text(jsonStringOr(block, "name", "")),
                 SQLiteValue::text(jsonStringOr(block, "call_id", "")),
                 SQLiteValue::text(jsonString(jsonMember(block, "payload")))});
            !done) {
          return done;
        }
      }
    }
    // Using the message's rowid ties the full-text entry to its row in messages.
    if (KnowledgeStatus done = database_.executeCached(
            "INSERT INTO messages_fts(rowid,session_key,role,timestamp,text) VALUES(?,?,?,?,?)",
            {SQLiteValue::integer(rowid), SQLiteValue::text(sessionKey), SQLiteValue::text(role),
             SQLiteValue::text(timestamp), SQLiteValue::text(body)});
        !done) {
      return done;
    }
    // Records which session each full-text row belongs to, so the key can be changed here when a
    // session moves to another one.
    if (KnowledgeStatus done = database_.executeCached(
            "INSERT INTO message_fts_rows(fts_rowid,session_key) VALUES(?,?)",
            {SQLiteValue::integer(rowid), SQLiteValue::text(sessionKey)});
        !done) {
      return done;
    }
  }
  return {};
}

}  // namespace orvanel::knowledge
