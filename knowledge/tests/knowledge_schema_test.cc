// The stored format and its migrations, from stores crafted the way older programs left
// them.
#include "knowledge/store/knowledge_schema.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>

#include "base/simulated_clock.h"
#include "knowledge/store/sqlite_database.h"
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
  if (text.size() != 36 || text[14] != '4' ||
      std::string("89ab").find(text[19]) == std::string::npos) {
    return false;
  }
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

class KnowledgeSchemaTest : public ::testing::Test {
 protected:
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
    ASSERT_TRUE(openAndMigrate().ok());
    addSession(key, title, messages);
  }

  void addSession(const std::string& key, const std::string& title,
                  const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string sql =
        "INSERT INTO sessions(session_key, provider, session_id, path, cwd, started_at, "
        "updated_at, "
        "title, message_count) VALUES('" +
        key + "', 'codex', 'id-" + key + "', '/t', '/', 't', 't', '" + title + "', " +
        std::to_string(messages.size()) + ");";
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

  TempFolder folder_;
  std::string path_ = folder_ / "knowledge.sqlite3";
};

TEST_F(KnowledgeSchemaTest, NewStoreGetsTheWholeFormat) {
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("index_format"), "8");
  EXPECT_EQ(metadata("sync_log_initialized"), "1");
  EXPECT_TRUE(isLowercaseUuid4(metadata("device_id"))) << metadata("device_id");
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM change_log"), "0");
  EXPECT_EQ(sqlText(path_,
                    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                    "'messages_fts_%' AND name <> 'sqlite_sequence'"),
            "22");
  EXPECT_EQ(
      sqlText(path_, "SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
      "14");
  EXPECT_EQ(sqlText(path_,
                    "SELECT group_concat(name || ':' || dflt_value, ',') FROM "
                    "pragma_table_info('messages') WHERE dflt_value IS NOT NULL"),
            "message_id:'',parent_message_id:'',model:'',blocks_json:'[]'");
}

TEST_F(KnowledgeSchemaTest, Format3GainsIdsBlocksColumnsAndAFeed) {
  runSql(path_,
         std::string(kFormat3Schema) +
             "INSERT INTO metadata VALUES('index_format', '3');"
             "INSERT INTO sessions VALUES('k3', 'codex', 's3', '/t', '/', 't', 't', 'text foo', 2);"
             "INSERT INTO messages(session_key, ordinal, timestamp, role, text) "
             "VALUES('k3', 0, 't', 'user', 'hello'), ('k3', 1, 't', 'assistant', 'hi');"
             "INSERT INTO messages_fts(session_key, role, timestamp, text) VALUES('k3', 'user', "
             "'t', 'hello');");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(message_id, ',') FROM messages"), "k3:0,k3:1");
  EXPECT_EQ(
      sqlText(
          path_,
          "SELECT group_concat(message_ordinal || '|' || block_ordinal || '|' || kind || '|' || "
          "text, ',') FROM blocks"),
      "0|0|text|hello,1|0|text|hi");
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions"), "hello");
  EXPECT_EQ(metadata("index_format"), "8");
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM message_fts_rows WHERE session_key='k3'"), "1");
  EXPECT_EQ(
      sqlText(path_, "SELECT count(*) FROM pragma_table_info('sessions') WHERE name='block_count'"),
      "1");
  EXPECT_EQ(
      sqlText(
          path_,
          "SELECT count(*) FROM pragma_table_info('provider_sources') WHERE name='fingerprint'"),
      "1");
  EXPECT_EQ(
      sqlText(path_,
              "SELECT session_key || '|' || session_id || '|' || operation || '|' || recorded_at "
              "FROM change_log"),
      "k3|s3|upsert|2026-03-04T05:06:07Z");
}

TEST_F(KnowledgeSchemaTest, Format5KeepsBlocksAndMapsItsFullTextRows) {
  currentStoreWithSession("k5", "kept title", {{"user", "question"}});
  runSql(path_,
         "UPDATE metadata SET value='5' WHERE key='index_format';"
         "UPDATE blocks SET kind='thinking';"
         "INSERT INTO messages_fts(session_key, role, timestamp, text) VALUES('k5', 'user', 't', "
         "'question');");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("index_format"), "8");
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(kind || '|' || text) FROM blocks"),
            "thinking|question");
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM message_fts_rows WHERE session_key='k5'"), "1");
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions"), "kept title");
}

TEST_F(KnowledgeSchemaTest, RefusesUnknownFormatsAndLeavesTheStoreUntouched) {
  for (const char* format : {"9", "2", "", "08"}) {
    SCOPED_TRACE(std::string("format '") + format + "'");
    TempFolder scratch;
    const std::string path = scratch / "knowledge.sqlite3";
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
    EXPECT_EQ(sqlText(path, "SELECT count(*) FROM metadata"), "1");
    // The failed migration left no transaction open.
    EXPECT_TRUE(database.value().execute("BEGIN IMMEDIATE").ok());
  }
}

TEST_F(KnowledgeSchemaTest, SecondRunChangesNothing) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  runSql(path_, "DELETE FROM metadata WHERE key='sync_log_initialized'");
  ASSERT_TRUE(openAndMigrate().ok());
  const std::string device = metadata("device_id");
  const std::string feed =
      sqlText(path_, "SELECT group_concat(revision || session_key) FROM change_log");
  ASSERT_EQ(feed, "1k");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(metadata("device_id"), device);
  EXPECT_EQ(sqlText(path_, "SELECT group_concat(revision || session_key) FROM change_log"), feed);
}

TEST_F(KnowledgeSchemaTest, ACurrentStoreOpensWhileAnotherRunHoldsTheWriteLock) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const KnowledgeResult<SQLiteDatabase> reopened = openAndMigrate();
  EXPECT_TRUE(reopened.ok()) << (reopened.ok() ? "" : reopened.error().message);
  // A store that still needs a change waits for the lock and reports it busy.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  runSql(path_, "UPDATE sessions SET title = ''");
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const KnowledgeResult<SQLiteDatabase> blocked = openAndMigrate();
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().message.find("locked"), std::string::npos) << blocked.error().message;
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions"), "hello");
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
  ASSERT_TRUE(openAndMigrate().ok());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    addSession("s" + std::to_string(i), cases[i].title, cases[i].messages);
  }
  ASSERT_TRUE(openAndMigrate().ok());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string key = "s" + std::to_string(i);
    const std::string expected = cases[i].expected == "<id>" ? "id-" + key : cases[i].expected;
    EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions WHERE session_key='" + key + "'"),
              expected);
  }
}

TEST_F(KnowledgeSchemaTest, ACurrentStoreWithoutSessionDigestsGainsTheirTableAndKeepsItsRows) {
  currentStoreWithSession("k", "title", {{"user", "hello"}});
  runSql(path_, "DROP TABLE provider_session_digests");
  ASSERT_TRUE(openAndMigrate().ok());
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM provider_session_digests"), "0");
  EXPECT_EQ(sqlText(path_, "SELECT title FROM sessions WHERE session_key='k'"), "title");
  EXPECT_EQ(metadata("index_format"), "8");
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
  EXPECT_EQ(sqlText(path_, "SELECT count(*) FROM change_log"), "1");
}

}  // namespace
}  // namespace orvanel::knowledge
