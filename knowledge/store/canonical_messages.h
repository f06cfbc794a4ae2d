// CanonicalMessages: stored messages as canonical message dictionaries, read back page by
// page or streamed, and dictionaries that arrive from elsewhere written into the same rows.
// Borrows the connection, which must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

class CanonicalMessages final {
 public:
  explicit CanonicalMessages(SQLiteDatabase& database) : database_(database) {}

  // One canonical message dictionary from a row of the page query.
  KnowledgeResult<Json> canonicalMessage(const std::string& key, const SQLiteRow& row);
  // The session's messages with ordinal > afterOrdinal, ascending, at most `limit` (1 to
  // 1000, else invalid_message_page "Message page size is invalid").
  KnowledgeResult<std::vector<Json>> canonicalMessagePage(const std::string& key,
                                                          std::int64_t afterOrdinal,
                                                          std::int64_t limit);
  // Streams every message of the session to `body` in ascending ordinal, `batchSize` (1 to
  // 1000, else invalid_verification_batch) at a time; the number visited. session_not_found
  // "The indexed session no longer exists" without a session row.
  KnowledgeResult<std::int64_t> forEachCanonicalMessage(
      const std::string& key, std::int64_t batchSize,
      const std::function<KnowledgeStatus(const Json&)>& body);
  // Writes canonical message dictionaries as messages, blocks and full-text rows, missing
  // or mistyped fields taking their defaults; inside the caller's transaction.
  KnowledgeStatus insertCanonicalMessages(const std::vector<Json>& messages,
                                          const std::string& sessionKey);
  // The compact sorted-key text of an object or array; "" for anything else.
  static std::string jsonString(const Json* value);

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
