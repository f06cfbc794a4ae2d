// Moving an indexed Codex session to the key its transcript's metadata declares, without
// reading the transcript again.
#include "knowledge/store/codex_metadata_migration.h"

#include "knowledge/store/change_log.h"

namespace orvanel::knowledge {
namespace {

// Gives a stored session a new key within one write transaction. The new sessions row and its
// lineage are inserted first, the dependent rows are then pointed at the new key, and the old
// sessions row is deleted after that. Two change-log rows close the work. An error at any step
// leaves the lambda early and becomes the method's result.
SQLiteValue migrationTextValue(const std::string& value) { return SQLiteValue::text(value); }

}  // namespace

KnowledgeResult<std::string> CodexMetadataMigration::migrateCodexMetadata(
    const std::string& path, const std::string& oldKey, const CodexSessionMetadata& metadata) {
  // The path is part of the key, so one id found in two files gives two keys: id "a" at "/x.jsonl"
  // becomes "codex:a:/x.jsonl".
  const std::string newKey = "codex:" + metadata.id + ":" + path;
  if (newKey == oldKey) return oldKey;
  // Taken once, so that both change-log rows carry the same time.
  const std::string recordedAt = database_.now();
  KnowledgeStatus moved = database_.writeTransaction([&]() -> KnowledgeStatus {
    KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
        "SELECT provider,path,cwd,started_at,updated_at,title,message_count,block_count,"
        "session_id\nFROM sessions WHERE session_key=?",
        {migrationTextValue(oldKey)});
    if (!rows) return rows.error();
    if (rows.value().empty()) {
      return KnowledgeError{codes::kSessionNotFound, "Metadata migration target is missing"};
    }
    // Refers into `rows`, which lives until the lambda returns. The values therefore stay readable
    // after the stored row is deleted, and the 'delete' log row relies on that.
    const SQLiteRow& old = rows.value().front();
    const std::string cwd = metadata.cwd.empty() ? old.string("cwd") : metadata.cwd;
    // A plain INSERT, so a new key that is already taken fails here and the other session is not
    // overwritten. The row has to exist before messages and blocks are pointed at it.
    if (KnowledgeStatus done = database_.execute(
            "INSERT INTO sessions(session_key,provider,session_id,path,cwd,started_at,updated_at,"
            "title,message_count,block_count)\n"
            "VALUES(?,?,?,?,?,?,?,?,?,?)",
            {migrationTextValue(newKey), migrationTextValue(old.string("provider")), migrationTextValue(metadata.id),
             migrationTextValue(old.string("path")), migrationTextValue(cwd), migrationTextValue(old.string("started_at")),
             migrationTextValue(old.string("updated_at")), migrationTextValue(old.string("title")),
             SQLiteValue::integer(old.int64("message_count")),
             SQLiteValue::integer(old.int64("block_count"))});
        !done) {
      return done;
    }
    // A missing fork point is stored as NULL, which keeps it distinct from a fork at ordinal 0.
    if (KnowledgeStatus done = database_.execute(
            "INSERT INTO session_lineage(session_key,parent_session_id,fork_point_ordinal,"
            "metadata_json) VALUES(?,?,?,?)",
            {migrationTextValue(newKey), migrationTextValue(metadata.parentSessionID),
             metadata.forkPointOrdinal ? SQLiteValue::integer(*metadata.forkPointOrdinal)
                                       : SQLiteValue::null(),
             migrationTextValue(metadata.lineageJSON)});
        !done) {
      return done;
    }
    // The full-text rows read their session key from the message rows, so they follow the
    // messages without being rewritten.
    for (const char* statement :
         {"UPDATE messages SET session_key=? WHERE session_key=?",
          "UPDATE blocks SET session_key=? WHERE session_key=?",
          "UPDATE message_fts_rows SET session_key=? WHERE session_key=?",
          "UPDATE session_origins SET session_key=? WHERE session_key=?"}) {
      if (KnowledgeStatus done = database_.execute(statement, {migrationTextValue(newKey), migrationTextValue(oldKey)});
          !done) {
        return done;
      }
    }
    // Matched by path and not by the old key, so the file's row names the new key whatever it
    // named before.
    if (KnowledgeStatus done = database_.execute(
            "UPDATE source_files SET session_key=? WHERE path=?", {migrationTextValue(newKey), migrationTextValue(path)});
        !done) {
      return done;
    }
    // Messages, blocks and the origin row have moved: the cascade takes only the lineage.
    if (KnowledgeStatus done =
            database_.execute("DELETE FROM sessions WHERE session_key=?", {migrationTextValue(oldKey)});
        !done) {
      return done;
    }
    // Logs the stored session id, not the metadata's, because this row describes the session under
    // its old key. It goes in ahead of the upsert, so a reader following revision order meets the
    // removal first.
    if (KnowledgeStatus done =
            logChange(database_, oldKey, old.string("session_id"), true, recordedAt);
        !done) {
      return done;
    }
    return logChange(database_, newKey, metadata.id, false, recordedAt);
  });
  if (!moved) return moved.error();
  return newKey;
}

}  // namespace orvanel::knowledge
