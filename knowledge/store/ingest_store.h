// IngestStore: what the store keeps of each indexed transcript file: its session, written
// whole or appended to, and the file's recorded state (size, modification time, parser
// version), which tells the indexer what it still has to read. Borrows the connection,
// which must outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
  std::string provider;  // raw name of the provider that indexed the file
};

// What a writer read of a file's stored state before it parsed the file: the size the
// store records for the file and its session's message count.
struct StoredExtent {
  std::int64_t size = 0;
  std::int64_t messageCount = 0;
  bool operator==(const StoredExtent&) const = default;
};

// The earliest and the latest time of a run of records; "" when no record had a time.
struct RecordTimes {
  std::string earliest;
  std::string latest;
};

class IngestStore final {
 public:
  explicit IngestStore(SQLiteDatabase& database) : database_(database), rows_(database) {}

  // The stored extent of the file at `path`; nothing when the store holds no such file.
  KnowledgeResult<std::optional<StoredExtent>> storedExtent(const std::string& path);

  // Replaces everything indexed from the session's file by the session, in one write
  // transaction: one 'upsert' change-log row for its key and a 'delete' for an earlier key
  // of the same file that differs. The file row records `size`, `modified` and
  // kParserVersion. With `expected`, the file's stored extent (or its absence) is read
  // again inside the transaction, and when it differs nothing is written and the answer
  // is index_conflict.
  KnowledgeStatus replace(const ParsedSession& session, std::int64_t size, double modified);
  KnowledgeStatus replace(const ParsedSession& session, std::int64_t size, double modified,
                          const std::optional<StoredExtent>& expected);

  // Adds messages (ordinals continuing the session's) to an indexed session in one write
  // transaction, moves started_at back and updated_at forward to the records' times
  // (started_at also leaves kNoRecordTime for any time), updates the file row of (path,
  // key) when there is one and records an 'upsert'. Before writing, inside the
  // transaction: session_not_found "Append target session is missing" when the key has no
  // session, index_conflict when the session's message count or the file row's size is
  // not `expected` (another writer was first); nothing is written then.
  KnowledgeStatus append(const std::string& sessionKey,
                         const std::vector<TranscriptMessage>& messages, const RecordTimes& times,
                         const std::string& path, std::int64_t size, double modified,
                         const StoredExtent& expected);

  // Every indexed transcript file by path.
  KnowledgeResult<std::map<std::string, SourceFileState>> allFileStates();
  // Forgets every indexed file (and its session) whose path is not in `seen`, one write
  // transaction and one 'delete' per file; the number removed. An error keeps the
  // removals committed before it.
  KnowledgeResult<std::int64_t> removeMissingFiles(const std::set<std::string>& seen);
  // The session's message_count; 0 without a session.
  KnowledgeResult<std::int64_t> messageCount(const std::string& key);

 private:
  KnowledgeStatus replaceChecked(const ParsedSession& session, std::int64_t size, double modified,
                                 const std::optional<StoredExtent>* expected);

  SQLiteDatabase& database_;
  SessionRows rows_;
};

}  // namespace orvanel::knowledge
