// IngestStore: writing parsed transcript sessions and the state of their files.
#include "knowledge/store/ingest_store.h"

#include "knowledge/store/change_log.h"

namespace orvanel::knowledge {
namespace {

// Both checked writers, replaceChecked and append, answer with this when the stored extent is not
// the one their caller read. They return it from inside the transaction before their first write,
// so the store stays as the other writer left it.
KnowledgeError storeChanged() {
  return {codes::kIndexConflict,
          "The store changed while the transcript was read; it is read again on the next run"};
}

}  // namespace

// Tells apart two cases that both lack messages: no file row gives nothing, while a file row whose
// session is gone gives a count of 0 through the LEFT JOIN, for example {2048, 0}. The path is the
// table's primary key, so at most one row comes back. replaceChecked calls this again under its
// own transaction.
KnowledgeResult<std::optional<StoredExtent>> IngestStore::storedExtent(const std::string& path) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT sf.size,COALESCE(s.message_count,0) AS message_count\n"
      "FROM source_files sf LEFT JOIN sessions s ON s.session_key=sf.session_key\n"
      "WHERE sf.path=?",
      {SQLiteValue::text(path)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<StoredExtent>();
  const SQLiteRow& row = rows.value().front();
  return std::optional<StoredExtent>(StoredExtent{row.int64("size"), row.int64("message_count")});
}

// The null pointer turns the extent check off, so whatever is stored for the path is overwritten.
KnowledgeStatus IngestStore::replace(const ParsedSession& session, std::int64_t size,
                                     double modified) {
  return replaceChecked(session, size, modified, nullptr);
}

// Passing the address keeps an empty `expected` meaningful: it demands that the file is still not
// stored, which is not the same as asking for no check.
KnowledgeStatus IngestStore::replace(const ParsedSession& session, std::int64_t size,
                                     double modified, const std::optional<StoredExtent>& expected) {
  return replaceChecked(session, size, modified, &expected);
}

// `expected` has three states: null skips the check, a pointer to an empty optional requires that
// the path has no file row, and a pointer to a value requires that very size and count. The time
// is taken once, before the transaction, so the indexed-at mark and each change-log row of this
// write carry the same one.
KnowledgeStatus IngestStore::replaceChecked(const ParsedSession& session, std::int64_t size,
                                            double modified,
                                            const std::optional<StoredExtent>* expected) {
  const std::string recordedAt = database_.now();
  return database_.writeTransaction([&]() -> KnowledgeStatus {
    if (expected != nullptr) {
      // Read again inside the transaction: another writer may have stored the file since
      // the caller read it, and writing over that would lose or repeat its messages.
      KnowledgeResult<std::optional<StoredExtent>> stored = storedExtent(session.path);
      if (!stored) return stored.error();
      // Compares optionals, so two absences agree and an absence never equals an extent. With
      // {2048, 12} stored and {2048, 10} expected, the sizes match but the counts do not, and the
      // write is refused.
      if (stored.value() != *expected) return storeChanged();
    }
    // The key this file was indexed under has to be read before the file row is overwritten below,
    // since that row is the only link from the path to the earlier session.
    KnowledgeResult<std::vector<SQLiteRow>> previous = database_.query(
        "SELECT sf.session_key,COALESCE(s.session_id,'') AS session_id\n"
        "FROM source_files sf LEFT JOIN sessions s ON s.session_key=sf.session_key\n"
        "WHERE sf.path=?",
        {SQLiteValue::text(session.path)});
    if (!previous) return previous.error();
    for (const SQLiteRow& row : previous.value()) {
      const std::string oldKey = row.string("session_key");
      // The full-text index keeps no copy of the text and reads it from the messages rows, so its
      // entries must go before the session's deletion cascades to those rows.
      if (KnowledgeStatus done = rows_.deleteFTS(oldKey); !done) return done;
      if (KnowledgeStatus done =
              database_.execute("DELETE FROM sessions WHERE session_key = ?", {SQLiteValue::text(oldKey)});
          !done) {
        return done;
      }
      // A file that moves from key A to key B logs a delete for A and then an upsert for B. When
      // the key stays the same, the upsert alone is logged, as the session still exists for
      // readers of the log.
      if (oldKey != session.key) {
        if (KnowledgeStatus done =
                logChange(database_, oldKey, row.string("session_id"), true, recordedAt);
            !done) {
          return done;
        }
      }
    }
    // The new key may already have a session that this path's file row did not point to, such as
    // one indexed from another path. When the loop above has removed the same key, these deletions
    // find nothing.
    if (KnowledgeStatus done = rows_.deleteFTS(session.key); !done) return done;
    if (KnowledgeStatus done =
            database_.execute("DELETE FROM sessions WHERE session_key = ?", {SQLiteValue::text(session.key)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = rows_.insertSession(session); !done) return done;
    // The path is the primary key, so this overwrites the file's earlier row, old session key
    // included. No foreign key ties file rows to sessions, so the deletions above leave that row
    // in place until here.
    if (KnowledgeStatus done = database_.execute(
            "INSERT OR REPLACE INTO source_files(path,provider,session_key,size,modified,"
            "parser_version) VALUES(?,?,?,?,?,?)",
            {SQLiteValue::text(session.path), SQLiteValue::text(std::string(rawValue(session.provider))), SQLiteValue::text(session.key),
             SQLiteValue::integer(size), SQLiteValue::real(modified), SQLiteValue::integer(kParserVersion)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = rows_.writeIndexedAt(recordedAt); !done) return done;
    return logChange(database_, session.key, session.id, false, recordedAt);
  });
}

KnowledgeStatus IngestStore::append(const std::string& sessionKey,
                                    const std::vector<TranscriptMessage>& messages,
                                    const RecordTimes& times, const std::string& path,
                                    std::int64_t size, double modified,
                                    const StoredExtent& expected) {
  const std::string recordedAt = database_.now();
  return database_.writeTransaction([&]() -> KnowledgeStatus {
    // The path is tested in the join and not in WHERE, so a session without a file row for this
    // path still yields a row, with a null size. In WHERE the test would drop it, and the session
    // would be reported missing.
    KnowledgeResult<std::vector<SQLiteRow>> existing = database_.query(
        "SELECT s.session_id,s.message_count,sf.size\n"
        "FROM sessions s LEFT JOIN source_files sf ON sf.session_key=s.session_key AND sf.path=?\n"
        "WHERE s.session_key=?",
        {SQLiteValue::text(path), SQLiteValue::text(sessionKey)});
    if (!existing) return existing.error();
    if (existing.value().empty()) {
      return KnowledgeError{codes::kSessionNotFound, "Append target session is missing"};
    }
    const SQLiteRow& current = existing.value().front();
    // Read inside the transaction: the messages continue exactly where the caller read the
    // store, or another writer got there first and nothing is written.
    const bool fileRow = !current.isNull("size");
    // The message count must match in every case, the size only when there is a file row to
    // compare. Ordinals are unique within a session, so a batch prepared for 40 messages must not
    // be added once 43 are stored.
    if (current.int64("message_count") != expected.messageCount ||
        (fileRow && current.int64("size") != expected.size)) {
      return storeChanged();
    }
    const std::string sessionID = current.string("session_id");
    if (KnowledgeStatus done = rows_.insertParsedMessages(messages, sessionKey); !done) return done;
    // A full index gives the earliest and the latest time of all records, and the time of
    // a session whose records had none until now is no time at all.
    if (KnowledgeStatus done = database_.execute(
            "UPDATE sessions SET message_count=message_count+?, block_count=block_count+?,\n"
            "  started_at=CASE WHEN ?='' THEN started_at\n"
            "    WHEN started_at=? OR ?<started_at THEN ? ELSE started_at END,\n"
            "  updated_at=CASE WHEN ?>updated_at THEN ? ELSE updated_at END\n"
            "WHERE session_key=?",
            {SQLiteValue::integer(static_cast<std::int64_t>(messages.size())),
             SQLiteValue::integer(SessionRows::blockTotal(messages)), SQLiteValue::text(times.earliest), SQLiteValue::text(kNoRecordTime),
             SQLiteValue::text(times.earliest), SQLiteValue::text(times.earliest), SQLiteValue::text(times.latest), SQLiteValue::text(times.latest),
             SQLiteValue::text(sessionKey)});
        !done) {
      return done;
    }
    // Matches no row when the session has no file row for this path, which is not an error; unlike
    // replace, an append never creates one.
    if (KnowledgeStatus done = database_.execute(
            "UPDATE source_files SET size=?,modified=?,parser_version=? WHERE path=? AND "
            "session_key=?",
            {SQLiteValue::integer(size), SQLiteValue::real(modified), SQLiteValue::integer(kParserVersion), SQLiteValue::text(path),
             SQLiteValue::text(sessionKey)});
        !done) {
      return done;
    }
    if (KnowledgeStatus done = rows_.writeIndexedAt(recordedAt); !done) return done;
    return logChange(database_, sessionKey, sessionID, false, recordedAt);
  });
}

KnowledgeResult<std::map<std::string, SourceFileState>> IngestStore::allFileStates() {
  // Stepped by hand: a row object per file, with its column names, cost more than the
  // statement. A cell of another type reads as a row object would give it: no text as "",
  // no integer as 0, and an integer time as a real.
  KnowledgeResult<sqlite3_stmt*> cached = database_.cachedStatement(
      "SELECT path,session_key,size,modified,parser_version,provider FROM source_files");
  if (!cached) return cached.error();
  sqlite3_stmt* statement = cached.value();
  // Resets the statement on each way out, errors included. A cached statement left in mid-step
  // would keep its read open on the connection.
  const CachedStatementReset resetOnExit(statement);
  // The text is fetched before its byte count, the order SQLite asks for, since fetching may
  // convert the value and change its length. Building from the count also keeps embedded zero
  // bytes.
  const auto text = [statement](int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::string();
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
  };
  const auto integer = [statement](int column) -> std::int64_t {
    return sqlite3_column_type(statement, column) == SQLITE_INTEGER ? sqlite3_column_int64(statement, column) : 0;
  };
  std::map<std::string, SourceFileState> states;
  for (;;) {
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) break;
    // The error is taken from the connection while the return value is built, before the
    // destructor resets the statement.
    if (stepped != SQLITE_ROW) return SQLiteDatabase::errorOf(sqlite3_db_handle(statement));
    const int modifiedType = sqlite3_column_type(statement, 3);
    // Column numbers follow the order of the SELECT list, so the two must change together.
    states.insert_or_assign(
        text(0), SourceFileState{text(1), integer(2),
                                 modifiedType == SQLITE_FLOAT || modifiedType == SQLITE_INTEGER
                                     ? sqlite3_column_double(statement, 3)
                                     : 0.0,
                                 integer(4), text(5)});
  }
  return states;
}

// The list is read in full before the first deletion, so the writes do not disturb a running
// query. An empty `seen` counts every listed file as missing.
KnowledgeResult<std::int64_t> IngestStore::removeMissingFiles(const std::set<std::string>& seen) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database_.query(
      "SELECT sf.path,sf.session_key,s.session_id\n"
      "FROM source_files sf JOIN sessions s ON s.session_key=sf.session_key");
  if (!rows) return rows.error();
  std::int64_t removed = 0;
  for (const SQLiteRow& row : rows.value()) {
    const std::string path = row.string("path");
    if (seen.contains(path)) continue;
    const std::string key = row.string("session_key");
    // One transaction per file keeps the lock short and lets finished removals stand. If the third
    // of five fails, two stay removed and the caller gets the error instead of a count.
    KnowledgeStatus done = database_.writeTransaction([&]() -> KnowledgeStatus {
      const std::string recordedAt = database_.now();
      if (KnowledgeStatus step = rows_.deleteFTS(key); !step) return step;
      if (KnowledgeStatus step =
              database_.execute("DELETE FROM sessions WHERE session_key = ?", {SQLiteValue::text(key)});
          !step) {
        return step;
      }
      // Deleting the session does not cascade to the file row, so it is deleted by its path here.
      // Otherwise allFileStates would go on reporting the file as indexed.
      if (KnowledgeStatus step =
              database_.execute("DELETE FROM source_files WHERE path = ?", {SQLiteValue::text(path)});
          !step) {
        return step;
      }
      return logChange(database_, key, row.string("session_id"), true, recordedAt);
    });
    if (!done) return done.error();
    ++removed;
  }
  return removed;
}

// A missing session and an empty one both answer 0; a caller that must tell whether a file is
// stored needs storedExtent.
KnowledgeResult<std::int64_t> IngestStore::messageCount(const std::string& key) {
  KnowledgeResult<std::vector<SQLiteRow>> rows =
      database_.query("SELECT message_count FROM sessions WHERE session_key=?", {SQLiteValue::text(key)});
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::int64_t{0};
  return rows.value().front().int64("message_count");
}

}  // namespace orvanel::knowledge
