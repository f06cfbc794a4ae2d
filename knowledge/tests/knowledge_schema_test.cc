// The stored format and its migrations, from stores crafted the way older programs left
// them.
#include "knowledge/store/knowledge_schema.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <map>

#include "base/simulated_clock.h"
#include "knowledge/store/session_queries.h"
#include "knowledge/store/session_rows.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/joined_search_reference.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::runSql;
using testing::sqlText;
using testing::TempFolder;

// 2026-03-04T05:06:07Z
const SimulatedClock kFixedClock(std::chrono::seconds(1),
                                 WallTime(std::chrono::seconds(1772600767)));

// A version-4 UUID written 8-4-4-4-12 in lowercase hexadecimal digits.
bool isLowercaseUuid4(const std::string& text) {
  // The length test comes first so that the two indexed reads stay inside the string. Index 14 is
  // the first digit of the third group, the version; index 19 is the first digit of the fourth
  // group, whose two top bits are 10 in a standard UUID, which leaves only 8, 9, a and b.
  if (text.size() != 36 || text[14] != '4' ||
      std::string("89ab").find(text[19]) == std::string::npos) {
    return false;
  }
  // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23. A dash is required
  // there and refused elsewhere, and capital A to F fail, so a store that wrote its device id in
  // capitals would be caught.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The schema of an index-format-3 store: no message ids, models, block JSON, block counts,
// parser versions or fingerprints, and no full-text row map.
constexpr const char* kFormat3Schema =
    "CREATE TABLE source_files(path TEXT PRIMARY KEY, provider TEXT NOT NULL, "
    "session_key TEXT NOT NULL, size INTEGER NOT NULL, modified REAL NOT NULL);"
    "CREATE TABLE provider_sources(path TEXT PRIMARY KEY, provider TEXT NOT NULL, "
    "size INTEGER NOT NULL, modified REAL NOT NULL, parser_version INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE sessions(session_key TEXT PRIMARY KEY, provider TEXT NOT NULL, "
    "session_id TEXT NOT NULL, path TEXT NOT NULL, cwd TEXT NOT NULL, started_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, title TEXT NOT NULL, message_count INTEGER NOT NULL);"
    "CREATE TABLE messages(id INTEGER PRIMARY KEY, session_key TEXT NOT NULL "
    "REFERENCES sessions(session_key) ON DELETE CASCADE, ordinal INTEGER NOT NULL, "
    "timestamp TEXT NOT NULL, role TEXT NOT NULL, text TEXT NOT NULL, UNIQUE(session_key, "
    "ordinal));"
    "CREATE VIRTUAL TABLE messages_fts USING fts5(session_key UNINDEXED, role UNINDEXED, "
    "timestamp UNINDEXED, text, tokenize='unicode61 remove_diacritics 2');"
    "CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// The creation statements of an index-format-8 store, as that format's migration ran
// them: the full-text table keeps its own copy of every message's text under rowids of its
// own, and blocks carries a second index equal to its unique key's.
constexpr const char* kFormat8Schema =
    "CREATE TABLE IF NOT EXISTS source_files (path TEXT PRIMARY KEY, provider TEXT NOT NULL, "
    "session_key TEXT NOT NULL, size INTEGER NOT NULL, modified REAL NOT NULL, parser_version "
    "INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS provider_sources (path TEXT PRIMARY KEY, provider TEXT NOT NULL, "
    "size INTEGER NOT NULL, modified REAL NOT NULL, fingerprint TEXT NOT NULL DEFAULT '', "
    "parser_version INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS sessions (session_key TEXT PRIMARY KEY, provider TEXT NOT NULL, "
    "session_id TEXT NOT NULL, path TEXT NOT NULL, cwd TEXT NOT NULL, started_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, title TEXT NOT NULL, message_count INTEGER NOT NULL, block_count "
    "INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS sessions_updated ON sessions(updated_at DESC);"
    "CREATE INDEX IF NOT EXISTS sessions_public_id ON sessions(session_id);"
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, session_key TEXT NOT NULL "
    "REFERENCES sessions(session_key) ON DELETE CASCADE, message_id TEXT NOT NULL DEFAULT '', "
    "parent_message_id TEXT NOT NULL DEFAULT '', ordinal INTEGER NOT NULL, timestamp TEXT NOT "
    "NULL, role TEXT NOT NULL, model TEXT NOT NULL DEFAULT '', blocks_json TEXT NOT NULL DEFAULT "
    "'[]', text TEXT NOT NULL, UNIQUE(session_key, ordinal));"
    "CREATE TABLE IF NOT EXISTS blocks (id INTEGER PRIMARY KEY, session_key TEXT NOT NULL "
    "REFERENCES sessions(session_key) ON DELETE CASCADE, message_ordinal INTEGER NOT NULL, "
    "block_ordinal INTEGER NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL, name TEXT NOT NULL, "
    "call_id TEXT NOT NULL, payload_json TEXT NOT NULL, UNIQUE(session_key, message_ordinal, "
    "block_ordinal));"
    "CREATE INDEX IF NOT EXISTS blocks_session ON blocks(session_key, message_ordinal, "
    "block_ordinal);"
    "CREATE TABLE IF NOT EXISTS session_lineage (session_key TEXT PRIMARY KEY REFERENCES "
    "sessions(session_key) ON DELETE CASCADE, parent_session_id TEXT NOT NULL, fork_point_ordinal "
    "INTEGER, metadata_json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS lineage_parent ON session_lineage(parent_session_id);"
    "CREATE TABLE IF NOT EXISTS session_origins (session_key TEXT PRIMARY KEY REFERENCES "
    "sessions(session_key) ON DELETE CASCADE, origin_device_id TEXT NOT NULL, origin_session_key "
    "TEXT NOT NULL, origin_session_id TEXT NOT NULL, UNIQUE(origin_device_id, origin_session_key));"
    "CREATE TABLE IF NOT EXISTS change_log (revision INTEGER PRIMARY KEY AUTOINCREMENT, "
    "session_key TEXT NOT NULL, session_id TEXT NOT NULL, operation TEXT NOT NULL CHECK(operation "
    "IN ('upsert','delete')), recorded_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS change_log_session ON change_log(session_key, revision);"
    "CREATE TABLE IF NOT EXISTS sync_cursors (peer_device_id TEXT PRIMARY KEY, last_revision "
    "INTEGER NOT NULL, imported_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sync_import_commits (import_id TEXT PRIMARY KEY, committed_at TEXT "
    "NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(session_key UNINDEXED, role "
    "UNINDEXED, timestamp UNINDEXED, text, tokenize='unicode61 remove_diacritics 2');"
    "CREATE TABLE IF NOT EXISTS message_fts_rows (fts_rowid INTEGER PRIMARY KEY, session_key TEXT "
    "NOT NULL);"
    "CREATE INDEX IF NOT EXISTS message_fts_rows_session ON message_fts_rows(session_key);"
    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS imported_session_metadata (record_hash TEXT PRIMARY KEY, provider "
    "TEXT NOT NULL, session_id TEXT NOT NULL, record_kind TEXT NOT NULL, parent_provider TEXT NOT "
    "NULL, parent_session_id TEXT NOT NULL, title TEXT NOT NULL, value TEXT NOT NULL, payload_json "
    "TEXT NOT NULL, recorded_at TEXT NOT NULL, source_digest TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS imported_session_metadata_identity ON "
    "imported_session_metadata(provider, session_id, record_kind);"
    "CREATE TABLE IF NOT EXISTS imported_session_order (record_hash TEXT PRIMARY KEY, session_id "
    "TEXT NOT NULL, record_kind TEXT NOT NULL, recorded_at TEXT NOT NULL, payload_json TEXT NOT "
    "NULL, source_digest TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS imported_session_order_session ON "
    "imported_session_order(session_id, recorded_at);"
    "CREATE TABLE IF NOT EXISTS imported_projects (record_hash TEXT PRIMARY KEY, project_id TEXT "
    "NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, status TEXT NOT NULL, payload_json TEXT NOT "
    "NULL, recorded_at TEXT NOT NULL, source_digest TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS imported_projects_path ON imported_projects(path);"
    "CREATE TABLE IF NOT EXISTS imported_work_records (record_hash TEXT PRIMARY KEY, work_id TEXT "
    "NOT NULL, project_path TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL, status TEXT "
    "NOT NULL, payload_json TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "source_digest TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS imported_work_project ON imported_work_records(project_path, "
    "updated_at DESC);"
    "CREATE TABLE IF NOT EXISTS imported_work_diffs (record_hash TEXT PRIMARY KEY, diff_id TEXT "
    "NOT NULL, repository_path TEXT NOT NULL, absolute_path TEXT NOT NULL, relative_path TEXT NOT "
    "NULL, session_id TEXT NOT NULL, diff_content TEXT NOT NULL, payload_json TEXT NOT NULL, "
    "recorded_at TEXT NOT NULL, source_digest TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS imported_work_diffs_repo ON imported_work_diffs(repository_path, "
    "relative_path, recorded_at DESC);"
    "CREATE INDEX IF NOT EXISTS imported_work_diffs_session ON imported_work_diffs(session_id, "
    "recorded_at DESC);"
    "CREATE TABLE IF NOT EXISTS legacy_metadata_imports (source_digest TEXT PRIMARY KEY, "
    "records_digest TEXT NOT NULL, source_kind TEXT NOT NULL, record_count INTEGER NOT NULL, "
    "imported_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS provider_session_digests (session_key TEXT PRIMARY KEY REFERENCES "
    "sessions(session_key) ON DELETE CASCADE, digest TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS collection_source_rows (path TEXT NOT NULL, kind INTEGER NOT NULL, "
    "row_id INTEGER NOT NULL, owner TEXT NOT NULL, id TEXT NOT NULL, time INTEGER NOT NULL, d0 "
    "INTEGER NOT NULL, d1 INTEGER NOT NULL, d2 INTEGER NOT NULL, d3 INTEGER NOT NULL, PRIMARY KEY "
    "(path, kind, row_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS collection_source_rows_owner ON collection_source_rows(path, kind, "
    "owner);"
    "CREATE INDEX IF NOT EXISTS collection_source_rows_id ON collection_source_rows(path, kind, "
    "id);"
    "CREATE TABLE IF NOT EXISTS collection_source_positions (path TEXT PRIMARY KEY, position TEXT "
    "NOT NULL);";

// Each test gets a folder of its own and one store path in it. The helpers reach the store by that
// path, not through a shared handle, so a test can change the file between two opens the way
// another program would.
class KnowledgeSchemaTest : public ::testing::Test {
 protected:
  // Opens the store at path_ and runs the migration on that handle. A failure of either step comes
  // back as the result's error, so callers check one value; on success they get the migrated
  // handle itself and can go on querying through it.
  KnowledgeResult<SQLiteDatabase> openAndMigrate() {
    KnowledgeResult<SQLiteDatabase> database = SQLiteDatabase::open(path_, kFixedClock);
    if (!database) return database;
    if (KnowledgeStatus migrated = KnowledgeSchema(database.value()).migrate(); !migrated)
      return migrated.error();
    return database;
  }

  // A current store holding one session with one message per (role, text) pair.
  void currentStoreWithSession(const std::string& key, const std::string& title,
                               const std::vector<std::pair<std::string, std::string>>& messages) {
    // An ASSERT in a helper returns from the helper alone. If this open fails, no session is
    // added, but the calling test still runs on and will report failures that follow from this
    // one.
    ASSERT_TRUE(openAndMigrate().ok());
    addSession(key, title, messages);
  }

  // Writes rows for a session straight into the tables, past the program's own writers. The
  // statements name sessions, messages and blocks only, so a test that needs full-text or
  // change-log rows must insert them itself. Key, title and texts are pasted between single quotes
  // and must not contain one. The public id is derived from the key: "k" becomes "id-k".
  void addSession(const std::string& key, const std::string& title,
                  const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string sql =
        "INSERT INTO sessions(session_key, provider, session_id, path, cwd, started_at, "
        "updated_at, "
        "title, message_count) VALUES('" +
        key + "', 'codex', 'id-" + key + "', '/t', '/', 't', 't', '" + title + "', " +
        std::to_string(messages.size()) + ");";
    // Ordinals count from 0, and each message gets exactly one text block, at block ordinal 0,
    // with the same text as the message. The second message of a session is thus "m1", ordinal 1,
    // with its block at (1, 0). Message ids repeat between sessions; the key and ordinal together
    // tell the rows apart.
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::string ordinal = std::to_string(i);
      sql +=
          "INSERT INTO messages(session_key, message_id, ordinal, timestamp, role, text) VALUES('" +
          key + "', 'm" + ordinal + "', " + ordinal + ", 't', '" + messages[i].first + "', '" +
          messages[i].second + "');";
      sql +=
          "INSERT INTO blocks(session_key, message_ordinal, block_ordinal, kind, text, name, "
          "call_id, payload_json) VALUES('" +
          key + "', " + ordinal + ", 0, 'text', '" + messages[i].second + "', '', '', '');";
    }
    runSql(path_, sql);
  }

  std::string metadata(const std::string& key) {
    return sqlText(path_, "SELECT value FROM metadata WHERE key='" + key + "'");
  }

  // folder_ has to stay declared above path_: members are initialised in declaration order, and
  // path_ is built from the folder.
  TempFolder folder_;
  std::string path_ = folder_ / "knowledge.sqlite3";
};

// Migrating a path with no file yet must create everything in one run. The counts below are
// totals, so adding or removing a table or index in the format means changing them here as well.
TEST_F(KnowledgeSchemaTest, NewStoreGetsTheWholeFormat) {
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("index_format"), "9");
  EXPECT_EQ(metadata("sync_log_initialized"), "1");
  EXPECT_TRUE(isLowercaseUuid4(metadata("device_id"))) << metadata("device_id");
  // The feed counts as initialised even though it is empty: there was no session to announce, and
  // the flag keeps later opens from seeding it again.
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM change_log"), "0");
  // The filter leaves out the shadow tables FTS5 makes for messages_fts and the sqlite_sequence
  // table SQLite adds for AUTOINCREMENT. messages_fts itself is counted, since the pattern wants
  // at least one more character. kFormat8Schema gives 22 tables by the same count, and
  // collection_source_leaves is new since then.
  EXPECT_EQ(sqlText(path_,
                    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                    "'messages_fts_%' AND name <> 'sqlite_sequence'"),
            "23");
  // The indexes SQLite makes itself for PRIMARY KEY and UNIQUE have no SQL text and are not
  // counted. kFormat8Schema also creates 14: blocks_session has gone since and
  // sessions_placeholder_title has come.
  EXPECT_EQ(
      sqlText(path_, "SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
      "14");
  // dflt_value is the default as SQL source, so the quotes are part of the expected text. The
  // defaults matter twice: SQLite refuses to add a NOT NULL column to an existing table without a
  // non-null default, and addSession leaves out three of these four columns.
  EXPECT_EQ(sqlText(path_,
                    "SELECT group_concat(name || ':' || dflt_value, ',') FROM "
                    "pragma_table_info('messages') WHERE dflt_value IS NOT NULL"),
            "message_id:'',parent_message_id:'',model:'',blocks_json:'[]'");
}

// Takes a store of the oldest format these tests migrate and checks each thing it lacked: message
// ids, blocks, new columns, the full-text map and the change feed.
TEST_F(KnowledgeSchemaTest, Format3GainsIdsBlocksColumnsAndAFeed) {
  // Two details of these rows are deliberate. The title "text foo" has the form of a placeholder,
  // and only the first of the two messages is in the full-text table, so a migration that merely
  // kept the old index would not find "hi".
  runSql(path_,
         std::string(kFormat3Schema) +
             "INSERT INTO metadata VALUES('index_format', '3');"
             "INSERT INTO sessions VALUES('k3', 'codex', 's3', '/t', '/', 't', 't', 'text foo', 2);"
             "INSERT INTO messages(session_key, ordinal, timestamp, role, text) "
             "VALUES('k3', 0, 't', 'user', 'hello'), ('k3', 1, 't', 'assistant', 'hi');"
             "INSERT INTO messages_fts(session_key, role, timestamp, text) VALUES('k3', 'user', "
             "'t', 'hello');");
  ASSERT_TRUE(openAndMigrate().ok());
  // A message that had no id gets one made of its session key and ordinal, so the ids come out the
  // same whenever the migration runs.
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(message_id, ',') FROM messages"), "k3:0,k3:1");
  // Format 3 kept no blocks, so each message yields a single text block at block ordinal 0 that
  // carries the message's whole text.
  EXPECT_EQ(
      sqlText(
          path_,
          "SELECT group_concat(message_ordinal || '|' || block_ordinal || '|' || kind || '|' || "
          "text, ',') FROM blocks"),
      "0|0|text|hello,1|0|text|hi");
  // The placeholder title was replaced by the text of the first user message, in the same run that
  // raised the format.
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions"), "hello");
  EXPECT_EQ(metadata("index_format"), "9");
  // The full-text index is rebuilt from the messages, so the message the old index missed
  // is searchable and mapped too.
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM message_fts_rows WHERE session_key='k3'"), "2");
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'hi'"), "1");
  EXPECT_EQ(
      sqlText(path_, "SELECT count(*) FROM pragma_table_info('sessions') WHERE name='block_count'"),
      "1");
  EXPECT_EQ(
      sqlText(
          path_,
          "SELECT count(*) FROM pragma_table_info('provider_sources') WHERE name='fingerprint'"),
      "1");
  // A session that was there before the feed existed is announced once, as an upsert. The time is
  // that of kFixedClock, not a time from the session, which is why it can be compared exactly.
  EXPECT_EQ(
      sqlText(path_,
              "SELECT session_key || '|' || session_id || '|' || operation || '|' || recorded_at "
              "FROM change_log"),
      "k3|s3|upsert|2026-03-04T05:06:07Z");
}

TEST_F(KnowledgeSchemaTest, Format5KeepsBlocksAndMapsItsFullTextRows) {
  // The store is built in the current format and then only relabelled as format 5, so the tables
  // already have their present shape. What is under test is which steps the migration chooses for
  // that number.
  currentStoreWithSession("k5", "kept title", {{"user", "question"}});
  // The kind is changed to "thinking" as a marker. Blocks made again from the messages, as happens
  // for format 3, would be of kind "text" and give themselves away.
  runSql(path_,
         "UPDATE metadata SET value='5' WHERE key='index_format';"
         "UPDATE blocks SET kind='thinking';"
         "INSERT INTO messages_fts(session_key, role, timestamp, text) VALUES('k5', 'user', 't', "
         "'question');");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("index_format"), "9");
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(kind || '|' || text) FROM blocks"),
            "thinking|question");
  // Exactly one mapping row is expected for the one message, although a full-text row was inserted
  // by hand without one. A second row would mean that the message had been mapped twice.
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM message_fts_rows WHERE session_key='k5'"), "1");
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions"), "kept title");
}

// Every table's rows, in rowid order (key order for a table without rowids), as text.
std::string tableRows(const std::string& path, const std::string& table) {
  // Builds the column expression from the table's own definition. For columns path and position it
  // is quote(path)||'|'||quote(position). quote() keeps NULL apart from an empty string and the
  // number 1 apart from the text '1', and it stops a single NULL from turning the whole
  // concatenated row into NULL.
  const std::string columns = sqlText(
      path, "SELECT group_concat('quote(' || name || ')', '||''|''||') FROM pragma_table_info('" +
                table + "')");
  // The rows are sorted by the first column in the inner query, so two snapshots of equal tables
  // compare equal however the rows are stored. As the columns are read afresh on each call, a
  // column that was added or lost also shows up as a difference.
  return sqlText(path, "SELECT group_concat(" + columns + ", char(10)) FROM (SELECT * FROM " +
                           table + " ORDER BY 1)");
}

// Compares a store before and after the migration: the record tables row by row, and the answers
// to a set of searches. It then goes on with the migrated handle to check that later writes keep
// the full-text index right.
TEST_F(KnowledgeSchemaTest, Format8KeepsEveryRecordAndSearchWithoutTheSecondTextCopy) {
  // The device id and the feed flag are already set, so the migration has no reason to make a new
  // id or seed the feed. Either would show below, in the metadata check or in the change_log
  // comparison.
  std::string data = std::string(kFormat8Schema) +
                     "INSERT INTO metadata VALUES('index_format', '8'), ('device_id', "
                     "'0a1b2c3d-0000-4000-8000-000000000000'), ('sync_log_initialized', '1'),"
                     "('indexed_at', '2026-01-05T00:00:00Z');"
                     "INSERT INTO source_files VALUES('/t/a.jsonl', 'codex', 'ka', 10, 1.5, 3);";
  const struct {
    const char* key;
    const char* provider;
    const char* updatedAt;
    std::vector<std::string> texts;
  } sessions[] = {
      {"ka",
       "codex",
       "2026-01-03T00:00:00Z",
       {"the parser fails on résumé", "retry the parser with a longer input text", "done"}},
      {"kb", "claude", "2026-01-02T00:00:00Z", {"parser works", "nothing to see"}},
      {"kc", "opencode", "2026-01-04T00:00:00Z", {"a résumé of the parser change and more"}},
  };
  // The full-text rows of a format-8 store were numbered apart from the messages.
  int message = 0;
  for (const auto& session : sessions) {
    const std::string key = session.key;
    // The INSERT names no columns, so the values must stay in the order of kFormat8Schema. The
    // last two are message_count and block_count, which are equal because each message gets one
    // block.
    data += "INSERT INTO sessions VALUES('" + key + "', '" + session.provider + "', 'id-" + key +
            "', '/t/" + key + "', '/w', '2026-01-01T00:00:00Z', '" + session.updatedAt +
            "', 'Title " + key + "', " + std::to_string(session.texts.size()) + ", " +
            std::to_string(session.texts.size()) + ");";
    data += "INSERT INTO change_log(session_key, session_id, operation, recorded_at) VALUES('" +
            key + "', 'id-" + key + "', 'upsert', 't');";
    for (std::size_t i = 0; i < session.texts.size(); ++i) {
      // Message ids run on across sessions: 1 to 3 for ka, 4 and 5 for kb, and 6 for kc.
      const std::string id = std::to_string(++message);
      const std::string ordinal = std::to_string(i);
      const std::string& text = session.texts[i];
      // Message 1 gets full-text rowid 93 and message 6 gets 58. The rowids run downwards and
      // never equal a message id, so a migration that took the two numberings for the same, or
      // kept the old one, would fail the mapping check below.
      const std::string ftsRowid = std::to_string(100 - message * 7);
      data += "INSERT INTO messages VALUES(" + id + ", '" + key + "', 'm" + id + "', '', " +
              ordinal + ", 'T" + id + "', 'user', '', '[]', '" + text + "');";
      data +=
          "INSERT INTO blocks(session_key, message_ordinal, block_ordinal, kind, text, name, "
          "call_id, payload_json) VALUES('" +
          key + "', " + ordinal + ", 0, 'text', '" + text + "', '', '', '');";
      // The full-text row and its entry in message_fts_rows must carry the same rowid, since that
      // entry is what ties the row to its session in this format.
      data += "INSERT INTO messages_fts(rowid, session_key, role, timestamp, text) VALUES(" +
              ftsRowid + ", '" + key + "', 'user', 'T" + id + "', '" + text + "');";
      data += "INSERT INTO message_fts_rows VALUES(" + ftsRowid + ", '" + key + "');";
    }
  }
  data += "INSERT INTO session_lineage VALUES('kb', 'id-ka', 1, '{}');";
  runSql(path_, data);

  // The tables whose rows must come through unchanged. metadata is not among them because its
  // format number has to change; the keys that must survive there are checked one by one.
  const char* kRecordTables[] = {
      "source_files",    "provider_sources", "sessions",   "messages",     "blocks",
      "session_lineage", "session_origins",  "change_log", "sync_cursors", "sync_import_commits"};
  std::map<std::string, std::string> before;
  for (const char* table : kRecordTables) before[table] = tableRows(path_, table);
  // The searches cover a plain word, an accented one, two terms found in different sessions, a
  // common word, terms found in a single message and a word that occurs nowhere.
  const char* kQueries[] = {"parser", "résumé", "parser résumé", "the", "longer input", "absent"};
  std::map<std::string, std::vector<Json>> answers;
  {
    // The answers must be taken before the migration, from the format-8 tables. The handle lives
    // in its own block so that it is gone before the store is opened again to be migrated.
    KnowledgeResult<SQLiteDatabase> old = SQLiteDatabase::open(path_, kFixedClock);
    ASSERT_TRUE(old.ok());
    for (const char* query : kQueries) {
      answers[query] = testing::joinedSearchReference(old.value(), query, 20);
    }
  }
  // Four messages contain "parser", two of them in ka, so three hits mean one per session. The
  // check also guards the comparison below, which would pass without proving anything if both
  // sides were empty.
  ASSERT_EQ(answers["parser"].size(), 3u);

  KnowledgeResult<SQLiteDatabase> database = openAndMigrate();
  ASSERT_TRUE(database.ok()) << database.error().message;
  EXPECT_EQ(metadata("index_format"), "9");
  EXPECT_EQ(metadata("device_id"), "0a1b2c3d-0000-4000-8000-000000000000");
  EXPECT_EQ(metadata("indexed_at"), "2026-01-05T00:00:00Z");
  for (const char* table : kRecordTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(tableRows(path_, table), before[table]);
  }
  for (const char* query : kQueries) {
    SCOPED_TRACE(query);
    // The current search must give the same hits in the same order, with the same content, as the
    // reference gave on the old tables.
    EXPECT_EQ(SessionQueries(database.value()).search(query, 20).value(), answers[query]);
  }
  // One text copy and one index per access path remain; the mapping follows the messages.
  EXPECT_EQ(sqlText(path_,
                    "SELECT count(*) FROM sqlite_master WHERE name IN "
                    "('messages_fts_content', 'blocks_session')"),
            "0");
  // The full-text rowids are now the message ids: what was 93 is 1, and what was 58 is 6. That
  // lets the index refer to the text in messages in place of a copy of its own.
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(fts_rowid || session_key) FROM message_fts_rows"),
            "1ka,2ka,3ka,4kb,5kb,6kc");
  // FTS5 runs its self-check through this special insert, and the statement fails if the index is
  // found inconsistent.
  EXPECT_TRUE(
      database.value().execute("INSERT INTO messages_fts(messages_fts) VALUES('integrity-check')"));

  // The writers keep the migrated index in step: a removed session leaves no match behind.
  ASSERT_TRUE(database.value().writeTransaction([&]() -> KnowledgeStatus {
    // The full-text entries have to be removed by this call, because a virtual table has no
    // foreign keys and the cascade from sessions cannot reach it. Both steps share one
    // transaction, so readers never see the session half removed.
    if (KnowledgeStatus done = SessionRows(database.value()).deleteFTS("ka"); !done) return done;
    return database.value().execute("DELETE FROM sessions WHERE session_key='ka'");
  }));
  EXPECT_TRUE(
      database.value().execute("INSERT INTO messages_fts(messages_fts) VALUES('integrity-check')"));
  const KnowledgeResult<std::vector<Json>> remaining =
      SessionQueries(database.value()).search("parser", 20);
  ASSERT_TRUE(remaining.ok());
  std::vector<std::string> found;
  for (const Json& hit : remaining.value()) found.push_back(hit["id"]);
  // The order counts too: kb comes before kc, although kc has the later updated_at.
  EXPECT_EQ(found, (std::vector<std::string>{"id-kb", "id-kc"}));

  // A second run finds the store current.
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("index_format"), "9");
}

TEST_F(KnowledgeSchemaTest, RefusesUnknownFormatsAndLeavesTheStoreUntouched) {
  // "10" is above the current format and "2" below the oldest one migrated here. "08" and "09"
  // would pass if the value were read as a number, so they pin down that the stored text itself
  // must be a known format.
  for (const char* format : {"10", "2", "", "08", "09"}) {
    SCOPED_TRACE(std::string("format '") + format + "'");
    // A fresh folder for each format keeps one refused store from influencing the next.
    TempFolder scratch;
    const std::string path = scratch / "knowledge.sqlite3";
    // The tables are those of format 3, which lacks much of the current schema. If the migration
    // created anything before it refused, the list of names taken below would change.
    runSql(path, std::string(kFormat3Schema) + "INSERT INTO metadata VALUES('index_format', '" +
                     format + "');");
    const std::string schemaBefore = sqlText(path, "SELECT group_concat(name) FROM sqlite_master");
    KnowledgeResult<SQLiteDatabase> database = SQLiteDatabase::open(path, testing::machineClock());
    ASSERT_TRUE(database.ok());
    KnowledgeStatus migrated = KnowledgeSchema(database.value()).migrate();
    ASSERT_FALSE(migrated.ok());
    EXPECT_EQ(migrated.error().code, "database_format_unsupported");
    EXPECT_EQ(migrated.error().message,
              std::string("Knowledge index format ") + format + " cannot be migrated safely");
    EXPECT_EQ(sqlText(path, "SELECT group_concat(name) FROM sqlite_master"), schemaBefore);
    EXPECT_EQ(sqlText(path, "SELECT value FROM metadata WHERE key='index_format'"), format);
    // The format is still the only metadata row, so no device id or feed flag was written before
    // the refusal.
    EXPECT_EQ(sqlText(path, "SELECT count(*) FROM metadata"), "1");
    // The failed migration left no transaction open.
    EXPECT_TRUE(database.value().execute("BEGIN IMMEDIATE").ok());
  }
}

TEST_F(KnowledgeSchemaTest, SecondRunChangesNothing) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  // Without the flag the next open treats the feed as never seeded and announces the session that
  // is already there. This gives the feed a row, so that the run after it has something it could
  // wrongly repeat.
  runSql(path_, "DELETE FROM metadata WHERE key='sync_log_initialized'");
  ASSERT_TRUE(openAndMigrate().ok());
  const std::string device = metadata("device_id");
  const std::string feed =
      sqlText(path_, "SELECT group_concat(revision || session_key) FROM change_log");
  // Revision 1, session k. A feed seeded twice would read "1k,2k" at the last check.
  ASSERT_EQ(feed, "1k");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("device_id"), device);
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(revision || session_key) FROM change_log"), feed);
}

TEST_F(KnowledgeSchemaTest, ACurrentStoreOpensWhileAnotherRunHoldsTheWriteLock) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once but still lets others read. The open that follows
  // can therefore succeed only if it finds the store current without writing to it.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const KnowledgeResult<SQLiteDatabase> reopened = openAndMigrate();
  EXPECT_TRUE(reopened.ok()) << (reopened.ok() ? "" : reopened.error().message);
  // A store that still needs a change waits for the lock, as long as its handle waits, and
  // then reports it busy.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  // An empty title gives the migration something to repair, so the next run needs the write lock.
  runSql(path_, "UPDATE sessions SET title = ''");
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  KnowledgeResult<SQLiteDatabase> blocked = SQLiteDatabase::open(path_, kFixedClock);
  ASSERT_TRUE(blocked.ok());
  // A short wait keeps the test quick; with the handle's default it would sit out the full busy
  // time-out before the error came.
  blocked.value().setBusyTimeout(100);
  const KnowledgeStatus migrated = KnowledgeSchema(blocked.value()).migrate();
  // The lock is released and the connection closed before the checks below, because a failing
  // ASSERT leaves the test at once and would skip the clean-up.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  ASSERT_FALSE(migrated.ok());
  EXPECT_EQ(migrated.error().message, "database is locked");
  // The blocked run did no harm: with the lock gone, the same store opens and the title is
  // repaired from the user message.
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions"), "hello");
}

TEST_F(KnowledgeSchemaTest, AStoreMissingAnyPartOfTheFormatIsBroughtBackToIt) {
  struct Case {
    std::string removal;  // what an older or damaged store lacks
    std::string check;    // answers "1" once the store is whole again
  };
  // Each case takes one part away from a whole store that is already marked as the current format,
  // apart from the one that sets the format back to 8. The block_count case asks for the value and
  // not just for the column: the session has one block, so a column that came back with nothing
  // but a default of 0 would fail.
  const std::vector<Case> cases = {
      {"DROP TABLE collection_source_leaves",
       "SELECT count(*) FROM sqlite_master WHERE name='collection_source_leaves'"},
      {"DROP INDEX sessions_public_id",
       "SELECT count(*) FROM sqlite_master WHERE name='sessions_public_id'"},
      {"ALTER TABLE source_files DROP COLUMN parser_version",
       "SELECT count(*) FROM pragma_table_info('source_files') WHERE name='parser_version'"},
      {"ALTER TABLE provider_sources DROP COLUMN fingerprint",
       "SELECT count(*) FROM pragma_table_info('provider_sources') WHERE name='fingerprint'"},
      {"ALTER TABLE messages DROP COLUMN model",
       "SELECT count(*) FROM pragma_table_info('messages') WHERE name='model'"},
      {"ALTER TABLE messages DROP COLUMN blocks_json",
       "SELECT count(*) FROM pragma_table_info('messages') WHERE name='blocks_json'"},
      {"ALTER TABLE sessions DROP COLUMN block_count",
       "SELECT block_count FROM sessions WHERE session_key='k'"},
      {"DELETE FROM metadata WHERE key='device_id'",
       "SELECT count(*) FROM metadata WHERE key='device_id'"},
      {"DELETE FROM metadata WHERE key='sync_log_initialized'",
       "SELECT value FROM metadata WHERE key='sync_log_initialized'"},
      {"UPDATE metadata SET value='8' WHERE key='index_format'",
       "SELECT value='9' FROM metadata WHERE key='index_format'"},
      {"UPDATE sessions SET title=''", "SELECT title='hello' FROM sessions"},
      // A store from before the index of placeholder titles, with a title to repair.
      {"DROP INDEX sessions_placeholder_title; UPDATE sessions SET title='text 1'",
       "SELECT title='hello' AND (SELECT count(*) FROM sqlite_master "
       "WHERE name='sessions_placeholder_title') FROM sessions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removal);
    // Each case starts from a new store so that the damage does not add up. In the first round
    // there is no file yet, which std::filesystem::remove does not treat as an error.
    std::filesystem::remove(path_);
    currentStoreWithSession("k", "title", {{"user", "hello"}});
    runSql(path_, c.removal);
    ASSERT_TRUE(openAndMigrate().ok());
    EXPECT_EQ(sqlText(path_, c.check), "1");
  }
}

// The record of the last full check lets an open skip reading the names and columns only
// while it names SQLite's current schema version and this program's format.
TEST_F(KnowledgeSchemaTest, ReadsTheWholeFormatUnlessTheRecordMatchesTheSchema) {
  // Rewrites the record's schema version to the one the change has left.
  const std::string recordNow =
      "UPDATE metadata SET value = (SELECT schema_version FROM pragma_schema_version) || "
      "substr(value, instr(value, ' ')) WHERE key = 'format_verified_at';";
  struct Case {
    std::string name;
    std::string change;  // what another program does to a current store
    bool hasIndex;       // whether sessions_public_id exists after the next open
  };
  // The record reads "<schema version> <fingerprint>". SQLite raises the schema version on each
  // DROP, ALTER or CREATE, so a change by another program makes the record stale. recordNow swaps
  // the first part for the new version and keeps the rest from the space on, as "41 abc" would
  // become "42 abc". An UPDATE of metadata leaves the version alone, so the rewritten record still
  // matches.
  const std::vector<Case> cases = {
      {"another program drops an index", "DROP INDEX sessions_public_id", true},
      {"another program drops a column", "ALTER TABLE messages DROP COLUMN model", true},
      {"another program adds a trigger of its own",
       "CREATE TRIGGER other AFTER INSERT ON sessions BEGIN SELECT 1; END", true},
      {"a store of the previous version, which kept no record",
       "DROP INDEX sessions_public_id; DELETE FROM metadata WHERE key = 'format_verified_at'",
       true},
      {"a record naming another format at the current schema version",
       "DROP INDEX sessions_public_id; " + recordNow +
           "UPDATE metadata SET value = substr(value, 1, instr(value, ' ')) || "
           "'0000000000000000' WHERE key = 'format_verified_at'",
       true},
      // The record is what an open trusts: one forged to match is not checked behind.
      {"a record forged to name the changed schema", "DROP INDEX sessions_public_id; " + recordNow,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    currentStoreWithSession("k", "title", {{"user", "hello"}});
    const std::string record = metadata("format_verified_at");
    // The substring begins at the space, not after it, so the version can simply be put in front
    // of it further down.
    const std::string fingerprint = record.substr(record.find(' '));
    runSql(path_, c.change);
    ASSERT_TRUE(openAndMigrate().ok());
    // For the forged record the index stays missing, which shows that a matching record really
    // does skip the check. In the other cases the check runs and the index is there afterwards.
    EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM sqlite_master WHERE name='sessions_public_id'"),
              c.hasIndex ? "1" : "0");
    EXPECT_EQ(
        sqlText(path_, "SELECT count(*) FROM pragma_table_info('messages') WHERE name='model'"),
        "1");
    // After the open the record names the schema version as it now stands, including changes the
    // repair itself made, while the fingerprint of the format is the same as before.
    EXPECT_EQ(metadata("format_verified_at"),
              sqlText(path_, "SELECT schema_version FROM pragma_schema_version") + fingerprint);
  }
}

TEST_F(KnowledgeSchemaTest, ANewStoreRecordsItsWholeFormat) {
  ASSERT_TRUE(openAndMigrate().ok());
  const std::string record = metadata("format_verified_at");
  const std::size_t space = record.find(' ');
  ASSERT_NE(space, std::string::npos) << record;
  // The recorded version must be the one left by the last schema change of the migration. A number
  // taken earlier would be out of date at once, and the next open would have to read the whole
  // format again.
  EXPECT_EQ(record.substr(0, space),
            sqlText(path_, "SELECT schema_version FROM pragma_schema_version"));
  // What follows the single space is the fingerprint, 16 characters long.
  EXPECT_EQ(record.size() - space - 1, 16U) << record;
}

TEST_F(KnowledgeSchemaTest, AFailedMigrationLeavesTheRecordSoTheNextOpenChecksAgain) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  const std::string record = metadata("format_verified_at");
  // The leaf digests must move out of the positions table, whose column cannot be dropped
  // while an index uses it: the migration fails after creating the leaves table.
  runSql(path_,
         "DROP TABLE collection_source_leaves; DROP TABLE collection_source_positions;"
         "CREATE TABLE collection_source_positions (path TEXT PRIMARY KEY, position TEXT NOT "
         "NULL, leaves TEXT NOT NULL DEFAULT '');"
         "CREATE INDEX positions_leaves ON collection_source_positions(leaves)");
  // Taken after the damage and before the first attempt, so that both attempts can be held against
  // it.
  const std::string changedSchema =
      sqlText(path_, "SELECT schema_version FROM pragma_schema_version");
  // The second attempt shows that the first left nothing behind that could hide the problem. Had
  // the record been renewed on failure, the next open would skip the check and report success on a
  // store that is not whole.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    KnowledgeResult<SQLiteDatabase> database = openAndMigrate();
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(metadata("format_verified_at"), record);
    // SQLite keeps the schema version in the database file, so a rollback restores it together
    // with the tables. An unchanged number and the absent leaves table show that the whole
    // migration was undone, not just its failing step.
    EXPECT_EQ(sqlText(path_, "SELECT schema_version FROM pragma_schema_version"), changedSchema);
    EXPECT_EQ(
        sqlText(path_, "SELECT count(*) FROM sqlite_master WHERE name='collection_source_leaves'"),
        "0");
  }
  // The index was the only obstacle. Once it is gone the same store migrates, and the positions
  // table is left with path and position.
  runSql(path_, "DROP INDEX positions_leaves");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM pragma_table_info('collection_source_positions')"),
            "2");
}

TEST_F(KnowledgeSchemaTest, AWholeStoreWithoutARecordGetsOneWhenTheWriteLockIsFree) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  runSql(path_, "DELETE FROM metadata WHERE key = 'format_verified_at'");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Another run holds the write lock: the open records nothing and does not sit out the
  // 3000 ms busy time-out waiting for the lock.
  const auto started = std::chrono::steady_clock::now();
  // The store is whole and lacks just the record, so the open succeeds without it: the record
  // saves work for later opens and is not needed for this one.
  const KnowledgeResult<SQLiteDatabase> held = openAndMigrate();
  const auto took = std::chrono::steady_clock::now() - started;
  // The lock is given up before anything is asserted, and before the later open that needs it to
  // write the record.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(metadata("format_verified_at"), "");
  // Nothing but the record was missing, and this open writes it now that the lock is free.
  ASSERT_TRUE(openAndMigrate().ok());
  const std::string record = metadata("format_verified_at");
  EXPECT_EQ(record.substr(0, record.find(' ')),
            sqlText(path_, "SELECT schema_version FROM pragma_schema_version"));
}

TEST_F(KnowledgeSchemaTest, RepairsPlaceholderTitles) {
  std::string longLine;
  for (int i = 0; i < 20; ++i)
    longLine += "line " + std::to_string(i % 10) + "\r\n";  // 200 characters
  std::string expectedLong = longLine.substr(0, 120);
  for (char& c : expectedLong) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  struct Case {
    const char* name;
    std::string title;
    std::vector<std::pair<std::string, std::string>> messages;
    std::string expected;  // "<id>" stands for the session id
  };
  // A title counts as a placeholder when it is empty or starts with "text" and a blank, in any
  // case: "Text and more" and "text " are replaced, "text" and "textual" are kept. The replacement
  // is the first user message that is not injected context, or the session id if there is none.
  // The "<environmentXcontext>" case fails if the underscore is used as a LIKE wildcard, which
  // would match the X.
  const std::vector<Case> cases = {
      {"placeholder in other case",
       "Text and more",
       {{"assistant", "ignored"}, {"user", "real question"}},
       "real question"},
      {"empty title", "", {{"user", "first"}, {"user", "second"}}, "first"},
      {"only injected context",
       "text x",
       {{"user", "<environment_context>cwd</environment_context>"},
        {"user", "<ENVIRONMENT_CONTEXT> upper"},
        {"user", "# AGENTS.md instructions for /x"},
        {"user", "<permissions instructions>"},
        {"user", "<recommended_plugins>"},
        {"user", "<apps_instructions>"},
        {"user", ""}},
       "<id>"},
      {"underscore is literal",
       "",
       {{"user", "<environmentXcontext> is a real question"}},
       "<environmentXcontext> is a real question"},
      {"the bare word is no placeholder", "text", {{"user", longLine}}, "text"},
      {"long first block after a blank", "text ", {{"user", longLine}}, expectedLong},
      {"no placeholder", "textual", {{"user", "hello"}}, "textual"},
      {"no user block", "", {{"assistant", "hello"}}, "<id>"},
  };
  // The first open only creates the tables. The sessions have to be added after it, and the second
  // open then meets them all in one store, so a repair that mixed up sessions would show.
  ASSERT_TRUE(openAndMigrate().ok());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    addSession("s" + std::to_string(i), cases[i].title, cases[i].messages);
  }
  ASSERT_TRUE(openAndMigrate().ok());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string key = "s" + std::to_string(i);
    // addSession makes the session id from the key, so for the third case, with key "s2", the
    // expected title is "id-s2".
    const std::string expected = cases[i].expected == "<id>" ? "id-" + key : cases[i].expected;
    EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions WHERE session_key='" + key + "'"),
              expected);
  }
}

TEST_F(KnowledgeSchemaTest, ACurrentStoreWithoutSessionDigestsGainsTheirTableAndKeepsItsRows) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  runSql(path_, "DROP TABLE provider_session_digests");
  ASSERT_TRUE(openAndMigrate().ok());
  // The table comes back empty: the digests are not worked out again from the stored messages, and
  // the session itself stays as it was.
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM provider_session_digests"), "0");
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions WHERE session_key='k'"), "title");
  EXPECT_EQ(metadata("index_format"), "9");
}

TEST_F(KnowledgeSchemaTest, LeafDigestsKeptBesideAPositionMoveToTheirOwnTable) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  struct Case {
    std::string name;
    std::string positions;  // the older store's table and rows
    std::string kept;       // positions after the migration
    std::string leaves;     // leaf digests after the migration
  };
  // In both cases the positions must survive as they were. In the second, the digests of /oc.db
  // move to the leaves table, while /two.db is expected to have no row there.
  const std::vector<Case> cases = {
      {"before leaf digests were kept",
       "CREATE TABLE collection_source_positions (path TEXT PRIMARY KEY, position TEXT NOT NULL);"
       "INSERT INTO collection_source_positions VALUES('/oc.db','{\"log\":1}');",
       "/oc.db|{\"log\":1}", ""},
      {"with leaf digests beside the position",
       "CREATE TABLE collection_source_positions (path TEXT PRIMARY KEY, position TEXT NOT NULL,"
       " leaves TEXT NOT NULL DEFAULT '');"
       "INSERT INTO collection_source_positions VALUES('/oc.db','{\"log\":1}','{\"part\":\"\"}');"
       "INSERT INTO collection_source_positions VALUES('/two.db','{\"log\":2}','');",
       "/oc.db|{\"log\":1}\n/two.db|{\"log\":2}", "/oc.db|{\"part\":\"\"}"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Both cases run on one store, so the tables left by the migration of the previous case are
    // dropped first and the old layout is put in their place.
    runSql(path_, "DROP TABLE IF EXISTS collection_source_leaves; "
                  "DROP TABLE collection_source_positions; " + test.positions);
    ASSERT_TRUE(openAndMigrate().ok());
    EXPECT_EQ(sqlText(path_, "SELECT group_concat(path || '|' || position, char(10)) FROM "
                             "(SELECT * FROM collection_source_positions ORDER BY path)"),
              test.kept);
    EXPECT_EQ(sqlText(path_, "SELECT group_concat(path || '|' || leaves, char(10)) FROM "
                             "collection_source_leaves"),
              test.leaves);
    // Two columns mean that the positions table has only path and position; digests that were
    // copied but also left in place would make it three.
    EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM pragma_table_info('collection_source_positions')"),
              "2");
    EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions WHERE session_key='k'"), "title");
    EXPECT_EQ(metadata("index_format"), "9");
  }
}

TEST_F(KnowledgeSchemaTest, DeletingASessionCascadesButKeepsTheFeed) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  runSql(path_,
         "PRAGMA foreign_keys=ON;"
         "INSERT INTO session_lineage VALUES('k', 'p', NULL, '{}');"
         "INSERT INTO session_origins VALUES('k', 'd', 'ok', 'oid');"
         "INSERT INTO provider_session_digests VALUES('k', 'digest');"
         "INSERT INTO change_log(session_key, session_id, operation, recorded_at) VALUES('k', "
         "'id-k', 'upsert', 't');"
         "DELETE FROM sessions WHERE session_key='k';");
  for (const char* table :
       {"messages", "blocks", "session_lineage", "session_origins", "provider_session_digests"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(sqlText(path_, std::string("SELECT count(*) FROM ") + table), "0");
  }
  // The feed has no foreign key to sessions and must outlive them, or a peer could never learn of
  // a session that is gone. The one row is the upsert inserted above: deleting the session
  // directly adds no entry of its own.
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM change_log"), "1");
}

}  // namespace
}  // namespace orvanel::knowledge
