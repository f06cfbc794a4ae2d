// SessionRows: the row writers that every writer of parsed sessions shares (a session with
// its lineage, messages, blocks and full-text rows; removal of a session's full-text rows;
// the index time). Each runs inside the caller's write transaction and answers
// database_error with SQLite's text. Borrows the connection, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// The parser version written with every indexed transcript file and provider collection.
inline constexpr std::int64_t kParserVersion = 5;

class SessionRows final {
 public:
  explicit SessionRows(SQLiteDatabase& database) : database_(database) {}

  // Writes the session row (message_count and block_count from its messages), its lineage
  // row and its messages.
  KnowledgeStatus insertSession(const ParsedSession& session);
  // Writes the messages with their blocks and full-text rows under `sessionKey`.
  KnowledgeStatus insertParsedMessages(const std::vector<TranscriptMessage>& messages,
                                       const std::string& sessionKey);
  // Removes the session's full-text rows and their mapping rows.
  KnowledgeStatus deleteFTS(const std::string& sessionKey);
  // Records `recordedAt` as the store's last index time.
  KnowledgeStatus writeIndexedAt(const std::string& recordedAt);

  // The number of blocks of all the messages.
  static std::int64_t blockTotal(const std::vector<TranscriptMessage>& messages);

 private:
  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
