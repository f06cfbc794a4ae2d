// Session ingest: the writers of parsed transcript sessions and their shared row writers.
#include <initializer_list>
#include <string_view>

#include "knowledge/store/change_log.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {
namespace {

// Stores parsed transcript sessions as SQLite rows. A whole session comes in through replace,
// which clears what was stored for its path and key before insertSession writes it anew, while
// append adds messages to a session that already exists. Both paths meet in insertParsedMessages,
// and both do their writes in one writeTransaction together with the source file's record, the
// index time and the change log. Full-text rows are tracked per session in message_fts_rows, which
// deleteFTS relies on to find them again.
constexpr std::string_view kInsertMessage =
    "INSERT INTO messages(session_key,message_id,parent_message_id,ordinal,timestamp,role,model,"
    "blocks_json,text) VALUES(?,?,?,?,?,?,?,?,?)";
constexpr std::string_view kInsertBlock =
    "INSERT INTO blocks(\n"
    "  session_key,message_ordinal,block_ordinal,kind,text,name,call_id,payload_json\n"
    ") VALUES(?,?,?,?,?,?,?,?)";
constexpr std::string_view kInsertFTS =
    "INSERT INTO messages_fts(session_key,role,timestamp,text) VALUES(?,?,?,?)";
constexpr std::string_view kInsertFTSRow =
    "INSERT INTO message_fts_rows(fts_rowid,session_key) VALUES(?,?)";

// Gives the block_count that insertSession stores and append adds, counted from the same vectors
// whose blocks insertParsedMessages writes. Messages with 2, 0 and 3 blocks give 5; an empty list
// gives 0.
std::int64_t blockTotal(const std::vector<TranscriptMessage>& messages) {
  std::int64_t total = 0;
  for (const TranscriptMessage& message : messages) {
    total += static_cast<std::int64_t>(message.blocks.size());
  }
  return total;
}

SQLiteValue text(const std::string& value) { return SQLiteValue::text(value); }
SQLiteValue intValue(std::int64_t value) { return SQLiteValue::integer(value); }

// One parameter of a row insert, bound without a copy: the text must outlive the step.
struct Cell {
  // Both constructors are implicit so that one brace list can mix strings and integers. An empty
  // std::string still has a non-null data pointer, so it is bound as empty text and not as NULL.
  Cell(const std::string& value) : text(value), isText(true) {}
  Cell(std::int64_t value) : number(value), isText(false) {}
  std::string_view text;
  std::int64_t number = 0;
  bool isText;
};

// Binds the cells in order, runs the cached statement to completion, then resets it and
// clears its bindings, as executeCached does, so that it holds no text and no open read.
KnowledgeStatus insertRow(sqlite3_stmt* statement, std::initializer_list<Cell> cells) {
  int result = SQLITE_OK;
  int index = 0;
  for (const Cell& cell : cells) {
    // SQLite numbers parameters from 1, so the index moves on before the bind.
    ++index;
    // Byte lengths, never -1: text may hold NUL characters.
    result = cell.isText ? sqlite3_bind_text64(statement, index, cell.text.data(), cell.text.size(),
                                               SQLITE_STATIC, SQLITE_UTF8)
                         : sqlite3_bind_int64(statement, index, cell.number);
    if (result != SQLITE_OK) break;
  }
  if (result == SQLITE_OK) {
    do {
      result = sqlite3_step(statement);
    } while (result == SQLITE_ROW);
  }
  KnowledgeStatus outcome;
  if (result != SQLITE_OK && result != SQLITE_DONE) {
    // sqlite3_errmsg describes the connection's latest call, so the message is taken before the
    // reset and clear below. A failed bind arrives here too, without the statement having been
    // stepped.
    outcome = KnowledgeError{"database_error", sqlite3_errmsg(sqlite3_db_handle(statement))};
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return outcome;
}

}  // namespace

// Overwrites the single 'indexed_at' entry. replace and append call it inside their transactions,
// so the time changes only together with the data it describes.
KnowledgeStatus SQLiteDatabase::writeIndexedAt(const std::string& recordedAt) {
  return execute("INSERT OR REPLACE INTO metadata(key,value) VALUES('indexed_at',?)",
                 {text(recordedAt)});
}

// Removes a session's full-text rows by rowid, looked up through message_fts_rows. The rowids are
// all read into memory before the first delete, and the lookup rows go last because they are what
// leads to the full-text rows. A session without any is not an error.
KnowledgeStatus SQLiteDatabase::deleteFTS(const std::string& sessionKey) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      query("SELECT fts_rowid FROM message_fts_rows WHERE session_key=?", {text(sessionKey)});
  if (!rows) return rows.error();
  for (const SQLiteRow& row : rows.value()) {
    if (KnowledgeStatus deleted = executeCached("DELETE FROM messages_fts WHERE rowid=?",
                                                {intValue(row.int64("fts_rowid"))});
        !deleted) {
      return deleted;
    }
  }
  return execute("DELETE FROM message_fts_rows WHERE session_key=?", {text(sessionKey)});
}

// Writes each message as one messages row, its blocks, one full-text row and one lookup row. It
// opens no transaction and stops at the first failure, so the caller's transaction has to undo the
// rows already written.
KnowledgeStatus SQLiteDatabase::insertParsedMessages(const std::vector<TranscriptMessage>& messages,
                                                     const std::string& sessionKey) {
  sqlite3_stmt* statements[4] = {};
  std::size_t next = 0;
  // The order here must match the names unpacked below, since the statements are told apart by
  // position alone. Fetching all four first means a statement that cannot be prepared fails before
  // any row is written.
  for (const std::string_view sql : {kInsertMessage, kInsertBlock, kInsertFTS, kInsertFTSRow}) {
    KnowledgeResult<sqlite3_stmt*> cached = cachedStatement(sql);
    if (!cached) return cached.error();
    statements[next++] = cached.value();
  }
  const auto [insertMessage, insertBlock, insertFTS, insertFTSRow] = statements;
  // The blocks_json column gets an empty array because the blocks go to their own table. It is a
  // named string since a Cell cannot be built from a literal and keeps only a view of the text.
  const std::string emptyBlocks = "[]";
  for (const TranscriptMessage& message : messages) {
    // Kept in a local because it is bound without a copy, once for the messages row and once for
    // the full-text row, which therefore hold the same text.
    const std::string searchable = message.text();
    if (KnowledgeStatus done =
            insertRow(insertMessage,
                      {sessionKey, message.id, message.parentID, message.ordinal, message.timestamp,
                       message.role, message.model, emptyBlocks, searchable});
        !done) {
      return done;
    }
    // Blocks carry the message's ordinal, which together with the session key is what readers join
    // them on.
    for (const CanonicalBlock& block : message.blocks) {
      if (KnowledgeStatus done =
              insertRow(insertBlock, {sessionKey, message.ordinal, block.ordinal, block.kind,
                                      block.text, block.name, block.callID, block.payloadJSON});
          !done) {
        return done;
      }
    }
    if (KnowledgeStatus done =
            insertRow(insertFTS, {sessionKey, message.role, message.timestamp, searchable});
        !done) {
      return done;
    }
    // Must be read right after the full-text insert, as SQLite reports the connection's most
    // recent insert.
    const std::int64_t rowid = sqlite3_last_insert_rowid(handle_.get());
    if (KnowledgeStatus done = insertRow(insertFTSRow, {rowid, sessionKey}); !done) return done;
  }
  return {};
}

// Uses plain inserts, so rows under the same key have to be gone beforehand, as replace sees to.
// It relies on the caller's transaction to keep the session, lineage and message rows together.
KnowledgeStatus SQLiteDatabase::insertSession(const ParsedSession& session) {
  if (KnowledgeStatus done = execute(
          "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,updated_at,"
          "title,message_count,block_count) VALUES(?,?,?,?,?,?,?,?,?,?)",
          {text(session.key), text(std::string(rawValue(session.provider))), text(session.id),
           text(session.path), text(session.cwd), text(session.startedAt), text(session.updatedAt),
           text(session.title), intValue(static_cast<std::int64_t>(session.messages.size())),
           intValue(blockTotal(session.messages))});
      !done) {
    return done;
  }
  // A lineage row is written even for a session without a parent. The fork point is tested for
  // presence and not for value, so a fork at 0 is stored as 0 and only a missing one becomes NULL.
  if (KnowledgeStatus done = execute(
          "INSERT INTO session_lineage(session_key,parent_session_id,fork_point_ordinal,"
          "metadata_json) VALUES(?,?,?,?)",
          {text(session.key), text(session.parentSessionID),
           session.forkPointOrdinal ? intValue(*session.forkPointOrdinal) : SQLiteValue::null(),
           text(session.lineageJSON)});
      !done) {
    return done;
  }
  return insertParsedMessages(session.messages, session.key);
}

KnowledgeStatus SQLiteDatabase::replace(const ParsedSession& session, std::int64_t size,
                                        double modified) {
  // Taken once so that the index time and every change-log entry of this call carry the same time.
  const std::string recordedAt = now();
  return writeTransaction([&]() -> KnowledgeStatus {
    // The left join keeps a source_files row whose session row is gone, with '' as its id. The ids
    // are fetched now because the deletes below remove the rows they come from.
    KnowledgeResult<std::vector<SQLiteRow>> previous = query(
        "SELECT sf.session_key,COALESCE(s.session_id,'') AS session_id\n"
        "FROM source_files sf LEFT JOIN sessions s ON s.session_key=sf.session_key\n"
        "WHERE sf.path=?",
        {text(session.path)});
    if (!previous) return previous.error();
    for (const SQLiteRow& row : previous.value()) {
      const std::string oldKey = row.string("session_key");
      if (KnowledgeStatus done = deleteFTS(oldKey); !done) return done;
      if (KnowledgeStatus done =
              execute("DELETE FROM sessions WHERE session_key = ?", {text(oldKey)});
          !done) {
        return done;
      }
      // If the path held key A and now yields B, A is logged with true here and B with false at
      // the end. If it yields A again, only the final entry is written.
      if (oldKey != session.key) {
        if (KnowledgeStatus done =
                logChange(*this, oldKey, row.string("session_id"), true, recordedAt);
            !done) {
          return done;
        }
      }
    }
    // The loop above finds sessions by path only. The same key may be stored without a
    // source_files row for this path, so it is cleared here as well; if the loop already removed
    // it, this does nothing.
    if (KnowledgeStatus done = deleteFTS(session.key); !done) return done;
    if (KnowledgeStatus done =
            execute("DELETE FROM sessions WHERE session_key = ?", {text(session.key)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = insertSession(session); !done) return done;
    // Ties the path to its key, which is how the next replace of this path finds the session to
    // clear.
    if (KnowledgeStatus done = execute(
            "INSERT OR REPLACE INTO source_files(path,provider,session_key,size,modified,"
            "parser_version) VALUES(?,?,?,?,?,?)",
            {text(session.path), text(std::string(rawValue(session.provider))), text(session.key),
             intValue(size), SQLiteValue::real(modified), intValue(kParserVersion)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = writeIndexedAt(recordedAt); !done) return done;
    return logChange(*this, session.key, session.id, false, recordedAt);
  });
}

// Adds messages to a stored session without touching its earlier ones. Ordinals are stored as
// given, so they must continue after the existing ones: readers group rows and join blocks by
// ordinal. An unknown key fails before the transaction starts.
KnowledgeStatus SQLiteDatabase::append(const std::string& sessionKey,
                                       const std::vector<TranscriptMessage>& messages,
                                       const std::string& updatedAt, const std::string& path,
                                       std::int64_t size, double modified) {
  KnowledgeResult<std::vector<SQLiteRow>> existing =
      query("SELECT session_id FROM sessions WHERE session_key=?", {text(sessionKey)});
  if (!existing) return existing.error();
  if (existing.value().empty()) {
    return KnowledgeError{"session_not_found", "Append target session is missing"};
  }
  const std::string sessionID = existing.value().front().string("session_id");
  const std::string recordedAt = now();
  return writeTransaction([&]() -> KnowledgeStatus {
    if (KnowledgeStatus done = insertParsedMessages(messages, sessionKey); !done) return done;
    // Counts grow by what was just inserted: 10 stored messages and 3 new ones give 13. The update
    // time is compared as text and only moves forward, so 09:00 leaves a stored 10:00 in place,
    // and an empty time changes nothing.
    if (KnowledgeStatus done = execute(
            "UPDATE sessions SET message_count=message_count+?, block_count=block_count+?,\n"
            "  updated_at=CASE WHEN ?>updated_at THEN ? ELSE updated_at END\n"
            "WHERE session_key=?",
            {intValue(static_cast<std::int64_t>(messages.size())), intValue(blockTotal(messages)),
             text(updatedAt), text(updatedAt), text(sessionKey)});
        !done) {
      return done;
    }
    // Both path and key must match, so a path recorded for another session is left alone.
    if (KnowledgeStatus done =
            execute("UPDATE source_files SET size=?,modified=?,parser_version=? WHERE path=? AND "
                    "session_key=?",
                    {intValue(size), SQLiteValue::real(modified), intValue(kParserVersion),
                     text(path), text(sessionKey)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = writeIndexedAt(recordedAt); !done) return done;
    return logChange(*this, sessionKey, sessionID, false, recordedAt);
  });
}

}  // namespace orvanel::knowledge
