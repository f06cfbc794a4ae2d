// Reconciliation fingerprints and derived sessions.
#include "knowledge/store/reconciled_sessions.h"

#include <set>

#include "base/json_members.h"
#include "base/unicode_text.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Derived session ids are bounded in user-perceived characters.
constexpr std::int64_t kMaximumDerivedIDLength = 200;

// An absent member and one that is not a string both come back as empty text, which lets callers
// use empty() as the single test for falling back to another value.
std::string memberText(const Json& object, const char* name) {
  const Json* value = jsonMember(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The session's "messages" when it is a list of dictionaries; an empty list otherwise.
std::vector<Json> messageList(const Json& session) {
  const Json* messages = jsonMember(session, "messages");
  if (messages == nullptr || !messages->is_array()) return {};
  for (const Json& message : *messages) {
    // createReconciledSession later assigns members on these messages, so the list is taken only
    // if all of them are objects.
    if (!message.is_object()) return {};
  }
  return messages->get<std::vector<Json>>();
}

}  // namespace

KnowledgeResult<std::vector<ReconciliationMessage>> ReconciledSessions::reconciliationMessages(
    const std::string& key) {
  // One ordered join instead of a block query per message; a message without blocks
  // still comes back once, with null block columns.
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT m.message_id,m.ordinal,m.timestamp,m.role,b.block_ordinal,b.kind,b.text,b.name,"
      "b.call_id,b.payload_json FROM messages m LEFT JOIN blocks b ON b.session_key=m.session_key "
      "AND b.message_ordinal=m.ordinal WHERE m.session_key=? ORDER BY m.ordinal,b.block_ordinal",
      {SQLiteValue::text(key)});
  if (!rows) return rows.error();
  // Rows are folded into messages as they arrive. With message ordinals 0, 0, 1 the first two rows
  // fill one block list, the third closes message 0 and opens message 1, and the end of the rows
  // closes message 1.
  std::vector<ReconciliationMessage> messages;
  Json blocks = Json::array();
  std::string role;
  // Seals the message at the back of the list. The digest covers the role and the blocks but not
  // the message id, ordinal or timestamp, so the same content gives the same digest in two
  // sessions that number it differently.
  const auto finish = [&]() -> KnowledgeStatus {
    const std::string content =
        CanonicalJSON::payload(Json{{"role", role}, {"blocks", std::move(blocks)}});
    // The list was moved from and must become an array again; otherwise a following message
    // without blocks would not be hashed with an empty array.
    blocks = Json::array();
    if (content.empty()) {
      return KnowledgeError{codes::kKnowledgeFailed,
                            "A reconciliation message has no canonical form"};
    }
    messages.back().digest = SQLiteDatabase::digest(content);
    return {};
  };
  for (const SQLiteRow& row : rows.value()) {
    const std::int64_t ordinal = row.int64("ordinal");
    // A changed ordinal is the only sign of a new message, which works because the query sorts by
    // message ordinal first.
    if (messages.empty() || messages.back().ordinal != ordinal) {
      if (!messages.empty()) {
        if (KnowledgeStatus done = finish(); !done) return done.error();
      }
      messages.push_back({row.string("message_id"), ordinal, row.string("timestamp"), ""});
      role = row.string("role");
    }
    // This is the single row the left join gives a message without blocks. The message was already
    // added above, and its block list stays empty.
    if (row.isNull("block_ordinal")) continue;
    blocks.push_back(Json{{"ordinal", row.int64("block_ordinal")},
                          {"kind", row.string("kind")},
                          {"text", row.string("text")},
                          {"name", row.string("name")},
                          {"call_id", row.string("call_id")},
                          {"payload_json", row.string("payload_json")}});
  }
  // The loop closes a message only when the next one starts, so the last one is still open here. A
  // session without messages skips this and yields an empty list.
  if (!messages.empty()) {
    if (KnowledgeStatus done = finish(); !done) return done.error();
  }
  return messages;
}

KnowledgeResult<Json> ReconciledSessions::createReconciledSession(
    const std::string& id, const std::string& leftKey, const std::string& rightKey,
    std::int64_t commonCount, const Json& mergePlan, const std::string& relationship) {
  // A prefix shorter than the id in bytes means characters were left over beyond the limit. An id
  // of 200 accented letters passes although it takes more than 200 bytes.
  if (graphemePrefixLength(id, kMaximumDerivedIDLength) < id.size()) {
    return KnowledgeError{codes::kInvalidSessionId, "The derived session ID is too long"};
  }
  SessionQueries queries(database_);
  // This and the other checks on the id, the parents and the plan come before the transaction, so
  // a rejected request writes nothing.
  KnowledgeResult<std::vector<std::string>> existing = queries.resolveSession(id);
  if (!existing) return existing.error();
  if (!existing.value().empty()) {
    return KnowledgeError{codes::kSessionExists, "A session with the derived ID already exists"};
  }
  KnowledgeResult<Json> left = queries.readSession(leftKey);
  if (!left) return left;
  KnowledgeResult<Json> right = queries.readSession(rightKey);
  if (!right) return right;
  const std::vector<Json> leftMessages = messageList(left.value());
  const std::vector<Json> rightMessages = messageList(right.value());

  // Starts with the shared messages, taken from the left session. For 5 left messages, a count of
  // 3 copies the first three, 9 copies all five and -1 copies none; the negative case is clamped
  // before the cast, which would turn it into a huge size.
  std::vector<Json> merged(
      leftMessages.begin(),
      leftMessages.begin() +
          static_cast<std::ptrdiff_t>(std::min<std::size_t>(
              leftMessages.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, commonCount)))));
  const KnowledgeError malformed{codes::kInvalidMergePlan, "The reconciliation plan is malformed"};
  if (!mergePlan.is_array()) return malformed;
  for (const Json& entry : mergePlan) {
    const Json* source = jsonMember(entry, "source");
    const std::optional<std::int64_t> ordinal = jsonTruncatedInteger(jsonMember(entry, "ordinal"));
    if (!entry.is_object() || entry.empty() || source == nullptr || !source->is_string() ||
        !ordinal) {
      return malformed;
    }
    const std::vector<Json>& from = *source == "left" ? leftMessages : rightMessages;
    const Json* found = nullptr;
    for (const Json& message : from) {
      // Matches the message's own ordinal, not its place in the list. The plan's ordinal is known
      // to be set here, so a message without a usable one never matches.
      if (jsonTruncatedInteger(jsonMember(message, "ordinal")) == ordinal) {
        found = &message;
        break;
      }
    }
    if (found == nullptr) {
      return KnowledgeError{codes::kInvalidMergePlan, "A reconciliation message is missing"};
    }
    // Copied, so the plan may pick the same message again; the loop below then gives the repeat
    // its own id.
    merged.push_back(*found);
  }

  std::set<std::string> seen;
  std::int64_t blockCount = 0;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    Json& message = merged[i];
    const Json* storedID = jsonMember(message, "id");
    std::string messageID = storedID != nullptr && storedID->is_string()
                                ? storedID->get<std::string>()
                                : "message-" + std::to_string(i);
    // Both parents can bring the same message id. If a, b and a are merged, the last becomes
    // a@merge-2, after its index.
    if (!seen.insert(messageID).second) messageID += "@merge-" + std::to_string(i);
    message["id"] = messageID;
    // Ordinals from the two parents can overlap, so they are replaced by the position in the
    // merged list, from 0 without gaps.
    message["ordinal"] = static_cast<std::int64_t>(i);
    if (const Json* blocks = jsonMember(message, "blocks"); blocks != nullptr && blocks->is_array()) {
      blockCount += static_cast<std::int64_t>(blocks->size());
    }
  }

  // Computed from the id alone, so the same derived id always leads to the same key.
  const std::string key = "derived:" + SQLiteDatabase::digest(id);
  const std::string now = database_.now();
  const std::string leftID = memberText(left.value(), "id");
  const std::string rightID = memberText(right.value(), "id");
  // The left session wins and the right one only fills a gap in cwd. The start time has no such
  // second source: without one on the left it is the current time.
  std::string cwd = memberText(left.value(), "cwd");
  if (cwd.empty()) cwd = memberText(right.value(), "cwd");
  std::string startedAt = memberText(left.value(), "started_at");
  if (startedAt.empty()) startedAt = now;
  // The lineage row has a single parent column, which gets the left id, so this record is where
  // the right parent is kept.
  const Json record{{"parents", Json::array({leftID, rightID})},
                    {"relationship", relationship},
                    {"merge_policy", kReconciliationMergePolicy},
                    {"common_prefix_messages", commonCount}};
  const std::string recordText = CanonicalMessages::jsonString(&record);
  if (recordText.empty()) {
    return KnowledgeError{codes::kKnowledgeFailed,
                          "The reconciliation record has no canonical form"};
  }

  // Session, lineage, messages and change row commit together, so an error in one of them leaves
  // no half-built derived session behind.
  KnowledgeStatus written = database_.writeTransaction([&]() -> KnowledgeStatus {
    if (KnowledgeStatus done = database_.execute(
            "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,updated_at,"
            "title,message_count,block_count) VALUES(?,?,?,?,?,?,?,?,?,?)",
            {SQLiteValue::text(key), "orvanel", SQLiteValue::text(id), "", SQLiteValue::text(cwd),
             SQLiteValue::text(startedAt), SQLiteValue::text(now),
             SQLiteValue::text("Reconciled " + leftID + " + " + rightID),
             SQLiteValue::integer(static_cast<std::int64_t>(merged.size())),
             SQLiteValue::integer(blockCount)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = database_.execute(
            "INSERT INTO session_lineage(session_key,parent_session_id,fork_point_ordinal,"
            "metadata_json) VALUES(?,?,?,?)",
            {SQLiteValue::text(key), SQLiteValue::text(leftID), SQLiteValue::integer(commonCount),
             SQLiteValue::text(recordText)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = CanonicalMessages(database_).insertCanonicalMessages(merged, key);
        !done) {
      return done;
    }
    return database_.execute(
        "INSERT INTO change_log(session_key,session_id,operation,recorded_at) "
        "VALUES(?,?,'upsert',?)",
        {SQLiteValue::text(key), SQLiteValue::text(id), SQLiteValue::text(now)});
  });
  if (!written) return written.error();
  // Reads the stored session back, so the caller gets it in the same form as any other readSession
  // result rather than the merge held in memory.
  return queries.readSession(key);
}

}  // namespace orvanel::knowledge
