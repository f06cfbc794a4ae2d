// ReconciledSessions: the store's side of reconciling two related sessions: a comparable
// fingerprint of every message of a session, and writing a derived session made of two
// sessions' messages in one transaction. A derived session has the provider "orvanel", an
// empty path (so no native source) and the key "derived:" + SHA-256 of its id. Borrows the
// connection, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// One message as reconciliation compares it.
struct ReconciliationMessage {
  std::string id;  // the message id of the provider's transcript
  std::int64_t ordinal = 0;
  std::string timestamp;  // as stored
  // SHA-256 of the canonical text of {"role", "blocks": [{"ordinal", "kind", "text",
  // "name", "call_id", "payload_json"}]}: content only, so ids, ordinals, timestamps, the
  // model and the message text do not change it.
  std::string digest;
};

// The only merge order: by timestamp text, then source, then the ordinal's decimal text.
inline constexpr const char* kReconciliationMergePolicy = "timestamp_source_ordinal_stable";

class ReconciledSessions final {
 public:
  explicit ReconciledSessions(SQLiteDatabase& database) : database_(database) {}

  // The session's messages in ascending ordinal; empty for an unknown key. Errors: the
  // query's; knowledge_failed when a content record has no canonical text.
  KnowledgeResult<std::vector<ReconciliationMessage>> reconciliationMessages(
      const std::string& key);

  // Writes the derived session `id`: the first `commonCount` messages of the left session
  // (all when it has fewer), then each plan entry's message ({"source": "left" for the left
  // session, any other text for the right; "ordinal"}), renumbered from 0, a repeated id
  // suffixed "@merge-" + position, a missing one "message-" + position. Its lineage names
  // the left session as parent at `commonCount` with {"parents", "relationship",
  // "merge_policy", "common_prefix_messages"}; one change-log entry. Everything in one
  // transaction; returns the session as readSession reads it. Errors, all before anything
  // is written: invalid_session_id "The derived session ID is too long" (over 200
  // grapheme clusters); session_exists "A session with the derived ID already exists" (a
  // session id equals it or begins with it); session_not_found; invalid_merge_plan "The
  // reconciliation plan is malformed" / "A reconciliation message is missing"; then the
  // transaction's errors (rolled back).
  KnowledgeResult<Json> createReconciledSession(const std::string& id, const std::string& leftKey,
                                                const std::string& rightKey,
                                                std::int64_t commonCount, const Json& mergePlan,
                                                const std::string& relationship);

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
