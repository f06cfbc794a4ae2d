// SQLiteDatabase: the one read-write handle of the knowledge database
// ("knowledge.sqlite3" in the knowledge home). Each knowledge run opens exactly one and
// uses it from one thread for the whole run. The handle itself (opening with the
// owner-only file rules, statements with bound values, typed rows, the two transaction
// wrappers, the digest) lives in sqlite_database.cc; the schema, the sync status and the
// later table operations are further methods defined in their own files.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "knowledge/model/iso_time.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/store/native_source_descriptor.h"
#include "knowledge/store/sqlite_row.h"

namespace orvanel::knowledge {

// The parser version written with every indexed transcript file and provider collection.
inline constexpr std::int64_t kParserVersion = 5;

// The indexed state of one transcript file.
struct SourceFileState {
  std::string sessionKey;
  std::int64_t size = 0;
  double modified = 0;  // seconds since 1970
  std::int64_t parserVersion = 0;
};

class SQLiteDatabase final {
 public:
  // Opens, creating if needed, the database at `path`. The path is walked without
  // following links (PrivateStoreFiles errors, nothing opened on failure); an existing
  // file must be a regular file of the effective user and is set to 0600 before and after
  // SQLite opens it (store_file_unsafe); an open failure is database_open_failed. The
  // connection then runs in write-ahead-log mode with synchronous NORMAL, foreign keys on
  // and a 3000 ms busy time-out. `clock` gives "now" to the store's writers. One handle per
  // database file per process: the file checks open and close the file, which drops every
  // POSIX lock the process holds on it, and another open handle's SQLite locks with it.
  static KnowledgeResult<SQLiteDatabase> open(const std::string& path,
                                              KnowledgeClock clock = systemKnowledgeClock());

  SQLiteDatabase(SQLiteDatabase&&) noexcept = default;
  SQLiteDatabase& operator=(SQLiteDatabase&&) noexcept = default;
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
  ~SQLiteDatabase() = default;

  // The normalized database path, and the folder that holds it.
  const std::string& path() const { return path_; }
  const std::string& storeDirectory() const { return storeDirectory_; }

  // Runs the first statement of `sql` to completion with `values` bound to its "?"
  // parameters in order, discarding any rows. Errors: database_error with SQLite's text.
  KnowledgeStatus execute(std::string_view sql, const std::vector<SQLiteValue>& values = {});

  // Runs the first statement of `sql` and returns all its rows. Text cells keep every
  // byte (NUL included; invalid UTF-8 replaced). A blob cell fails the whole query with
  // database_type_unsupported; other failures are database_error.
  KnowledgeResult<std::vector<SQLiteRow>> query(std::string_view sql,
                                                const std::vector<SQLiteValue>& values = {});

  // Runs `body` (returning a KnowledgeResult) inside "BEGIN DEFERRED" ... "COMMIT". When the
  // body or the commit fails, rolls back (its own error ignored) and returns the first
  // error.
  template <typename Body>
  auto readTransaction(Body&& body) -> decltype(body());

  // Runs `body` inside "BEGIN IMMEDIATE" ... "COMMIT" with synchronous raised to FULL and
  // restored afterwards. A failure of the body or the commit rolls back and restores the
  // level. A failed restore after a successful COMMIT is still reported as the error
  // although the changes are committed: callers that must know whether the commit
  // happened look at what the body wrote (such as a commit marker row).
  template <typename Body>
  auto durableTransaction(Body&& body) -> decltype(body());

  // SHA-256 of the bytes as 64 lowercase hexadecimal digits.
  static std::string digest(std::string_view bytes);

  // The value of a metadata row; nothing when there is no row ("" when the cell is not
  // text).
  KnowledgeResult<std::optional<std::string>> metadata(std::string_view key);
  // The first column of the first row when it is text; nothing otherwise.
  KnowledgeResult<std::optional<std::string>> scalar(std::string_view sql);
  // The first column of the first row when it is an integer; 0 otherwise (no conversion).
  KnowledgeResult<std::int64_t> integer(std::string_view sql);
  // An integer decoded from JSON: an integer as is, a real with its fraction dropped;
  // nothing for nullptr (absent), null, text, booleans, containers and numbers outside
  // the signed 64-bit range.
  static std::optional<std::int64_t> integer(const Json* value);

  // The current time of the injected clock as the store's time text.
  std::string now() const;

  // Runs `body` inside "BEGIN IMMEDIATE" ... "COMMIT"; a failure of the body or the commit
  // rolls back (its own error ignored) and returns the first error.
  template <typename Body>
  auto writeTransaction(Body&& body) -> decltype(body());

  // execute() through a per-connection cache of compiled statements: the statement is
  // reset and its bindings cleared after each use and finalized with the handle.
  KnowledgeStatus executeCached(std::string_view sql, const std::vector<SQLiteValue>& values);

  // --- Session ingest (session_ingest.cc) ---

  // Replaces everything indexed from the session's file by the session, in one write
  // transaction: one 'upsert' change-log row for its key and a 'delete' for an earlier key
  // of the same file that differs. The file row records `size`, `modified` and version 5.
  KnowledgeStatus replace(const ParsedSession& session, std::int64_t size, double modified);

  // Adds messages (ordinals continuing the session's) to an indexed session in one write
  // transaction, moves updated_at forward only, updates the file row of (path, key) when
  // there is one and records an 'upsert'. session_not_found "Append target session is
  // missing" when the key has no session (nothing written).
  KnowledgeStatus append(const std::string& sessionKey,
                         const std::vector<TranscriptMessage>& messages,
                         const std::string& updatedAt, const std::string& path, std::int64_t size,
                         double modified);

  // Removes the session's full-text rows and their mapping rows; inside the caller's
  // transaction.
  KnowledgeStatus deleteFTS(const std::string& sessionKey);

  // --- Provider collections and file states (provider_collections.cc) ---

  // Replaces all sessions of the collection (provider, sourcePath) in one write
  // transaction: 'delete' rows for sessions that left, an 'upsert' per new session, the
  // provider_sources row with version 5 and indexed_at.
  KnowledgeStatus replaceProviderCollection(Provider provider, const std::string& sourcePath,
                                            const std::vector<ParsedSession>& sessions,
                                            std::int64_t size, double modified,
                                            const std::string& fingerprint);
  // Removes the collection's sessions (a 'delete' each) and its source row; the number of
  // sessions removed. Writes nothing when neither exists.
  KnowledgeResult<std::int64_t> removeProviderCollection(Provider provider,
                                                         const std::string& sourcePath);
  KnowledgeResult<bool> hasProviderCollection(Provider provider, const std::string& sourcePath);
  // True only for a stored row of that path with this non-empty fingerprint and version 5.
  KnowledgeResult<bool> providerSourceIsCurrent(const std::string& path,
                                                const std::string& fingerprint);
  KnowledgeResult<std::map<std::string, SourceFileState>> allFileStates();
  // Forgets every indexed file (and its session) whose path is not in `seen`, one write
  // transaction and one 'delete' per file; the number removed. An error keeps the
  // removals committed before it.
  KnowledgeResult<std::int64_t> removeMissingFiles(const std::set<std::string>& seen);
  // Provider raw text to its number of sessions; providers without sessions are absent.
  KnowledgeResult<std::map<std::string, std::int64_t>> providerCounts();
  // The session's message_count; 0 without a session.
  KnowledgeResult<std::int64_t> messageCount(const std::string& key);

  // --- Canonical messages (canonical_messages.cc) ---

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
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
  };
  struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

  SQLiteDatabase() = default;

  KnowledgeResult<Statement> prepare(std::string_view sql, const std::vector<SQLiteValue>& values);
  // The statement of `sql` from the per-connection cache, compiled on first use. The
  // caller binds and steps it, then resets it and clears its bindings.
  KnowledgeResult<sqlite3_stmt*> cachedStatement(std::string_view sql);
  KnowledgeStatus bind(const std::vector<SQLiteValue>& values, sqlite3_stmt* statement);
  KnowledgeError connectionError() const;
  void rollbackQuietly();
  // Runs `body` between `begin` and COMMIT; rolls back when the body or the commit fails.
  template <typename Body>
  auto transaction(const char* begin, Body&& body) -> decltype(body());

  KnowledgeStatus insertSession(const ParsedSession& session);
  KnowledgeStatus insertParsedMessages(const std::vector<TranscriptMessage>& messages,
                                       const std::string& sessionKey);
  KnowledgeStatus writeIndexedAt(const std::string& recordedAt);
  KnowledgeResult<std::vector<SQLiteRow>> collectionSessions(Provider provider,
                                                             const std::string& sourcePath);

  std::unique_ptr<sqlite3, ConnectionCloser> handle_;
  // Declared after the handle so that the statements are finalized before it closes.
  std::map<std::string, Statement, std::less<>> statementCache_;
  std::string path_;
  std::string storeDirectory_;
  KnowledgeClock clock_;
};

template <typename Body>
auto SQLiteDatabase::writeTransaction(Body&& body) -> decltype(body()) {
  return transaction("BEGIN IMMEDIATE", std::forward<Body>(body));
}

template <typename Body>
auto SQLiteDatabase::transaction(const char* begin, Body&& body) -> decltype(body()) {
  if (KnowledgeStatus begun = execute(begin); !begun) return begun.error();
  auto result = body();
  if (!result) {
    rollbackQuietly();
    return result;
  }
  if (KnowledgeStatus committed = execute("COMMIT"); !committed) {
    rollbackQuietly();
    return committed.error();
  }
  return result;
}

template <typename Body>
auto SQLiteDatabase::readTransaction(Body&& body) -> decltype(body()) {
  return transaction("BEGIN DEFERRED", std::forward<Body>(body));
}

template <typename Body>
auto SQLiteDatabase::durableTransaction(Body&& body) -> decltype(body()) {
  KnowledgeResult<std::int64_t> level = integer("PRAGMA synchronous");
  if (!level) return level.error();
  const std::string restore = "PRAGMA synchronous=" + std::to_string(level.value());
  if (KnowledgeStatus raised = execute("PRAGMA synchronous=FULL"); !raised) return raised.error();
  if (KnowledgeStatus begun = execute("BEGIN IMMEDIATE"); !begun) {
    (void)execute(restore);
    return begun.error();
  }
  auto result = body();
  KnowledgeStatus tail;
  if (result) tail = execute("COMMIT");
  if (result && tail) tail = execute(restore);
  if (!result || !tail) {
    rollbackQuietly();
    (void)execute(restore);
    if (!result) return result;
    return tail.error();
  }
  return result;
}

}  // namespace orvanel::knowledge
