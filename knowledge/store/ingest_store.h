// IngestStore: what the store keeps of each indexed transcript file: its session, written
// whole or appended to, and the file's recorded state (size, modification time, parser
// version), which tells the indexer what it still has to read. Borrows the connection,
// which must outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/store/session_rows.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// The indexed state of one transcript file.
struct SourceFileState {
  std::string sessionKey;
  std::int64_t size = 0;
  double modified = 0;  // seconds since 1970
  std::int64_t parserVersion = 0;
};

// The earliest and the latest time of a run of records; "" when no record had a time.
struct RecordTimes {
  std::string earliest;
  std::string latest;
};

class IngestStore final {
 public:
  explicit IngestStore(SQLiteDatabase& database) : database_(database), rows_(database) {}

  // Replaces everything indexed from the session's file by the session, in one write
  // transaction: one 'upsert' change-log row for its key and a 'delete' for an earlier key
  // of the same file that differs. The file row records `size`, `modified` and
  // kParserVersion.
  KnowledgeStatus replace(const ParsedSession& session, std::int64_t size, double modified);

  // Adds messages (ordinals continuing the session's) to an indexed session in one write
  // transaction, moves started_at back and updated_at forward to the records' times
  // (started_at also leaves kNoRecordTime for any time), updates the file row of (path,
  // key) when there is one and records an 'upsert'. session_not_found "Append target
  // session is missing" when the key has no session (nothing written).
  KnowledgeStatus append(const std::string& sessionKey,
                         const std::vector<TranscriptMessage>& messages, const RecordTimes& times,
                         const std::string& path, std::int64_t size, double modified);

  // Every indexed transcript file by path.
  KnowledgeResult<std::map<std::string, SourceFileState>> allFileStates();
  // Forgets every indexed file (and its session) whose path is not in `seen`, one write
  // transaction and one 'delete' per file; the number removed. An error keeps the
  // removals committed before it.
  KnowledgeResult<std::int64_t> removeMissingFiles(const std::set<std::string>& seen);
  // The session's message_count; 0 without a session.
  KnowledgeResult<std::int64_t> messageCount(const std::string& key);

 private:
  SQLiteDatabase& database_;
  SessionRows rows_;
};

}  // namespace orvanel::knowledge
