// The row writers that every writer of parsed sessions shares.
#include "knowledge/store/session_rows.h"

#include <initializer_list>
#include <string_view>

namespace orvanel::knowledge {
namespace {

constexpr std::string_view kInsertMessage =
    "INSERT INTO messages(session_key,message_id,parent_message_id,ordinal,timestamp,role,model,"
    "blocks_json,text) VALUES(?,?,?,?,?,?,?,?,?)";
constexpr std::string_view kInsertBlock =
    "INSERT INTO blocks(\n"
    "  session_key,message_ordinal,block_ordinal,kind,text,name,call_id,payload_json\n"
    ") VALUES(?,?,?,?,?,?,?,?)";
// The full-text row of a message takes the message's id as its rowid and the values the
// message row holds, so that the index agrees with the text it reads back.
constexpr std::string_view kInsertFTS =
    "INSERT INTO messages_fts(rowid,session_key,role,timestamp,text) VALUES(?,?,?,?,?)";
constexpr std::string_view kInsertFTSRow =
    "INSERT INTO message_fts_rows(fts_rowid,session_key) VALUES(?,?)";

// One parameter of a row insert, bound without a copy: the text must outlive the step.
struct Cell {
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
    outcome = SQLiteDatabase::errorOf(sqlite3_db_handle(statement));
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return outcome;
}

}  // namespace

std::int64_t SessionRows::blockTotal(const std::vector<TranscriptMessage>& messages) {
  std::int64_t total = 0;
  for (const TranscriptMessage& message : messages) {
    total += static_cast<std::int64_t>(message.blocks.size());
  }
  return total;
}

KnowledgeStatus SessionRows::writeIndexedAt(const std::string& recordedAt) {
  return database_.execute("INSERT OR REPLACE INTO metadata(key,value) VALUES('indexed_at',?)",
                           {SQLiteValue::text(recordedAt)});
}

KnowledgeStatus SessionRows::deleteFTS(const std::string& sessionKey) {
  // The index holds no text of its own: each row is taken out with the values it was made
  // from, which the message rows still hold.
  if (KnowledgeStatus deleted = database_.executeCached(
          "INSERT INTO messages_fts(messages_fts,rowid,session_key,role,timestamp,text) "
          "SELECT 'delete',id,session_key,role,timestamp,text FROM messages WHERE session_key=?",
          {SQLiteValue::text(sessionKey)});
      !deleted) {
    return deleted;
  }
  return database_.execute("DELETE FROM message_fts_rows WHERE session_key=?", {SQLiteValue::text(sessionKey)});
}

KnowledgeStatus SessionRows::insertParsedMessages(const std::vector<TranscriptMessage>& messages,
                                                  const std::string& sessionKey) {
  sqlite3_stmt* statements[4] = {};
  std::size_t next = 0;
  for (const std::string_view sql : {kInsertMessage, kInsertBlock, kInsertFTS, kInsertFTSRow}) {
    KnowledgeResult<sqlite3_stmt*> cached = database_.cachedStatement(sql);
    if (!cached) return cached.error();
    statements[next++] = cached.value();
  }
  const auto [insertMessage, insertBlock, insertFTS, insertFTSRow] = statements;
  const std::string emptyBlocks = "[]";
  for (const TranscriptMessage& message : messages) {
    const std::string searchable = message.text();
    if (KnowledgeStatus done =
            insertRow(insertMessage,
                      {sessionKey, message.id, message.parentID, message.ordinal, message.timestamp,
                       message.role, message.model, emptyBlocks, searchable});
        !done) {
      return done;
    }
    const std::int64_t rowid = database_.lastInsertRowid();
    for (const CanonicalBlock& block : message.blocks) {
      if (KnowledgeStatus done =
              insertRow(insertBlock, {sessionKey, message.ordinal, block.ordinal, block.kind,
                                      block.text, block.name, block.callID, block.payloadJSON});
          !done) {
        return done;
      }
    }
    if (KnowledgeStatus done =
            insertRow(insertFTS, {rowid, sessionKey, message.role, message.timestamp, searchable});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = insertRow(insertFTSRow, {rowid, sessionKey}); !done) return done;
  }
  return {};
}

KnowledgeStatus SessionRows::insertSession(const ParsedSession& session) {
  if (KnowledgeStatus done = database_.execute(
          "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,updated_at,"
          "title,message_count,block_count) VALUES(?,?,?,?,?,?,?,?,?,?)",
          {SQLiteValue::text(session.key), SQLiteValue::text(std::string(rawValue(session.provider))), SQLiteValue::text(session.id),
           SQLiteValue::text(session.path), SQLiteValue::text(session.cwd), SQLiteValue::text(session.startedAt), SQLiteValue::text(session.updatedAt),
           SQLiteValue::text(session.title), SQLiteValue::integer(static_cast<std::int64_t>(session.messages.size())),
           SQLiteValue::integer(SessionRows::blockTotal(session.messages))});
      !done) {
    return done;
  }
  if (KnowledgeStatus done = database_.execute(
          "INSERT INTO session_lineage(session_key,parent_session_id,fork_point_ordinal,"
          "metadata_json) VALUES(?,?,?,?)",
          {SQLiteValue::text(session.key), SQLiteValue::text(session.parentSessionID),
           session.forkPointOrdinal ? SQLiteValue::integer(*session.forkPointOrdinal) : SQLiteValue::null(),
           SQLiteValue::text(session.lineageJSON)});
      !done) {
    return done;
  }
  return insertParsedMessages(session.messages, session.key);
}

}  // namespace orvanel::knowledge
