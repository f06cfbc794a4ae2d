// Moving an indexed Codex session to the key its metadata declares: everything indexed
// moves with it, identity and lineage come from the metadata, and a failure changes nothing.
#include "knowledge/store/codex_metadata_migration.h"

#include <gtest/gtest.h>

#include "base/simulated_clock.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/store/ingest_store.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

constexpr const char* kPath = "/t/rollout-a.jsonl";
// A key is the provider, the session id and the path joined with colons, so a different id alone
// gives the same file a new key.
constexpr const char* kOldKey = "codex:cx-old:/t/rollout-a.jsonl";
constexpr const char* kNewKey = "codex:cx-new:/t/rollout-a.jsonl";

// Builds a session with three messages and four blocks, the counts that the moved sessions row
// must still show.
ParsedSession codexSession(const std::string& id, const std::string& path) {
  ParsedSession session;
  session.provider = Provider::kCodex;
  session.id = id;
  session.path = path;
  session.key = "codex:" + id + ":" + path;
  session.cwd = "/w/old";
  session.startedAt = "2026-01-01T10:00:00Z";
  session.updatedAt = "2026-01-01T10:00:09Z";
  session.title = "Fix the parser";
  // Parent, fork point and lineage all differ from what metadata() supplies, so a value left over
  // from the old row cannot pass for a replaced one.
  session.parentSessionID = "cx-0";
  session.forkPointOrdinal = 12;
  session.lineageJSON = R"({"forked_from_id":"cx-0"})";
  session.messages = {{"m0", "", 0, "T0", "user", "", {{0, "text", "Fix the parser", "", "", ""}}},
                      {"m1",
                       "m0",
                       1,
                       "T1",
                       "assistant",
                       "gpt",
                       {{0, "text", "Looking", "", "", ""},
                        {1, "tool_call", R"({"cmd":"ls"})", "shell", "c1", R"({"cmd":"ls"})"}}},
                      {"m2", "m1", 2, "T2", "tool", "", {{0, "tool_result", "a b", "", "c1", ""}}}};
  return session;
}

// Declares a new working directory, parent and fork point by default; tests override what they
// need.
CodexSessionMetadata metadata(const std::string& id, const std::string& cwd = "/w/new") {
  CodexSessionMetadata result;
  result.id = id;
  result.cwd = cwd;
  result.parentSessionID = "cx-9";
  result.forkPointOrdinal = 3;
  result.lineageJSON = R"({"forked_from_id":"cx-9","forked_from_ordinal_exclusive":3})";
  return result;
}

// Every test starts with two indexed sessions that have the same messages under different paths,
// so a move that reaches too far shows up in the neighbour's rows.
class CodexMetadataMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KnowledgeResult<SQLiteDatabase> opened = SQLiteDatabase::open(folder_ / "k.sqlite3", clock_);
    ASSERT_TRUE(opened.ok());
    database_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate().ok());
    ASSERT_TRUE(IngestStore(*database_).replace(codexSession("cx-old", kPath), 300, 1.5).ok());
    // A neighbour whose full-text rows must stay where they are.
    ASSERT_TRUE(IngestStore(*database_)
                    .replace(codexSession("cx-other", "/t/rollout-b.jsonl"), 300, 1.5)
                    .ok());
    // The origin row is added by hand under the old key, so that the tests can see it follow the
    // session.
    ASSERT_TRUE(database_
                    ->execute("INSERT INTO session_origins VALUES(?,'peer','peer:key','cx-p')",
                              {SQLiteValue::text(kOldKey)})
                    .ok());
    // Clears the entry so that an indexed_at row found later can only have been written by the
    // migration.
    ASSERT_TRUE(database_->execute("DELETE FROM metadata WHERE key='indexed_at'").ok());
    clock_.advance(std::chrono::hours(1));  // re-keying records its own time
  }

  // The rows of a query, cells joined with "|" and rows with ";".
  std::string rows(const std::string& sql) {
    KnowledgeResult<std::vector<SQLiteRow>> result = database_->query(sql);
    EXPECT_TRUE(result.ok()) << sql;
    std::string joined;
    for (const SQLiteRow& row : result.value()) {
      if (!joined.empty()) joined += ";";
      std::string line;
      // Empty text leaves nothing between two bars and SQL NULL is spelled out, so
      // "/w/new||NULL|{}" shows an empty parent next to a null fork point.
      for (const SQLiteColumn& cell : row.values()) {
        if (!line.empty()) line += "|";
        if (const std::string* s = std::get_if<std::string>(&cell.value)) line += *s;
        if (const std::int64_t* n = std::get_if<std::int64_t>(&cell.value))
          line += std::to_string(*n);
        if (std::holds_alternative<std::nullptr_t>(cell.value)) line += "NULL";
      }
      joined += line;
    }
    return joined;
  }

  // Everything a re-key may touch, with the session keys left out so that rows can be
  // compared across a move.
  std::string content() {
    // Row ids are part of the selection, so deleting rows and inserting equal ones under new ids
    // would count as a change. Each query sorts its rows, which makes two snapshots comparable as
    // plain strings.
    std::string all;
    for (const char* sql :
         {"SELECT id,message_id,parent_message_id,ordinal,timestamp,role,model,blocks_json,text "
          "FROM messages ORDER BY id",
          "SELECT id,message_ordinal,block_ordinal,kind,text,name,call_id,payload_json FROM "
          "blocks ORDER BY id",
          "SELECT rowid,role,timestamp,text FROM messages_fts ORDER BY rowid",
          "SELECT fts_rowid FROM message_fts_rows ORDER BY 1"}) {
      all += rows(sql) + "\n";
    }
    return all;
  }

  // Every row of the store's session tables, keys included.
  std::string everything() {
    // Adds the keys, the change log and the metadata table to content(), so a test that expects no
    // change also notices a stray log entry.
    std::string all = content();
    for (const char* sql :
         {"SELECT * FROM sessions ORDER BY 1", "SELECT * FROM session_lineage ORDER BY 1",
          "SELECT * FROM session_origins ORDER BY 1", "SELECT * FROM source_files ORDER BY 1",
          "SELECT session_key FROM messages ORDER BY id",
          "SELECT session_key FROM blocks ORDER BY id",
          "SELECT session_key FROM messages_fts ORDER BY rowid",
          "SELECT * FROM message_fts_rows ORDER BY 1", "SELECT * FROM change_log ORDER BY 1",
          "SELECT * FROM metadata ORDER BY 1"}) {
      all += rows(sql) + "\n";
    }
    return all;
  }

  TempFolder folder_;
  // Declared before database_, which is opened with this clock, so the clock outlives it. It
  // starts at midnight UTC, and the hour added in SetUp gives the 01:00:00 seen in the change log.
  SimulatedClock clock_{std::chrono::seconds(1), WallTime(std::chrono::seconds(1767225600))};
  std::unique_ptr<SQLiteDatabase> database_;
};

TEST_F(CodexMetadataMigrationTest, MovesTheWholeSessionToTheDeclaredKey) {
  // Taken before the move; content() has no session keys in it, so it must come out identical
  // afterwards.
  const std::string before = content();
  // Indexing has already written to the change log, so the last revision is noted and only entries
  // above it are examined.
  const std::int64_t revision = database_->integer("SELECT max(revision) FROM change_log").value();

  KnowledgeResult<std::string> key =
      CodexMetadataMigration(*database_).migrateCodexMetadata(kPath, kOldKey, metadata("cx-new"));
  ASSERT_TRUE(key.ok()) << key.error().message;
  EXPECT_EQ(key.value(), kNewKey);

  // Messages, blocks and full-text rows are the same rows, rowids included.
  EXPECT_EQ(content(), before);
  struct Case {
    const char* name;
    std::string sql;
    std::string expected;
  };
  // A std::string is needed here, since a character pointer cannot be joined to a literal with +.
  const std::string newKey = kNewKey;
  // The id, the directory and the lineage come from the metadata, while title, times and the
  // counts 3 and 4 are kept. Both sessions contain "Fix the parser", so the full-text search must
  // find the moved one by its new key and the neighbour by its old one. The log must hold the
  // delete of the old key before the upsert of the new one, both with the same time.
  const Case cases[] = {
      {"identity from the metadata, counts, title and times kept",
       "SELECT * FROM sessions WHERE session_key<>'codex:cx-other:/t/rollout-b.jsonl'",
       newKey + "|codex|cx-new|" + kPath +
           "|/w/new|2026-01-01T10:00:00Z|2026-01-01T10:00:09Z|Fix the parser|3|4"},
      {"lineage replaced by the metadata's",
       "SELECT * FROM session_lineage WHERE session_key LIKE 'codex:cx-new:%' OR session_key "
       "LIKE 'codex:cx-old:%'",
       newKey + R"(|cx-9|3|{"forked_from_id":"cx-9","forked_from_ordinal_exclusive":3})"},
      {"messages", "SELECT count(*) FROM messages WHERE session_key='" + newKey + "'", "3"},
      {"blocks", "SELECT count(*) FROM blocks WHERE session_key='" + newKey + "'", "4"},
      {"full-text rows found by the new key",
       "SELECT group_concat(session_key) FROM messages_fts WHERE messages_fts MATCH 'parser'",
       newKey + ",codex:cx-other:/t/rollout-b.jsonl"},
      {"mapping rows", "SELECT session_key,count(*) FROM message_fts_rows GROUP BY 1 ORDER BY 1",
       "codex:cx-new:/t/rollout-a.jsonl|3;codex:cx-other:/t/rollout-b.jsonl|3"},
      {"the neighbour's full-text rows",
       "SELECT count(*) FROM messages_fts WHERE session_key='codex:cx-other:/t/rollout-b.jsonl'",
       "3"},
      {"origin row", "SELECT * FROM session_origins", newKey + "|peer|peer:key|cx-p"},
      {"file row names the new key; its other columns stay",
       "SELECT session_key,size,parser_version FROM source_files WHERE path='" +
           std::string(kPath) + "'",
       newKey + "|300|5"},
      {"nothing is left under the old key",
       "SELECT (SELECT count(*) FROM sessions WHERE session_key='" + std::string(kOldKey) +
           "')+(SELECT count(*) FROM session_lineage WHERE session_key='" + kOldKey +
           "')+(SELECT count(*) FROM messages_fts WHERE session_key='" + kOldKey + "')",
       "0"},
      {"a delete, then an upsert, at one time",
       "SELECT operation,session_key,session_id,recorded_at FROM change_log WHERE revision>" +
           std::to_string(revision) + " ORDER BY revision",
       "delete|" + std::string(kOldKey) + "|cx-old|2026-01-01T01:00:00Z;upsert|" + newKey +
           "|cx-new|2026-01-01T01:00:00Z"},
      {"indexed_at is not written", "SELECT count(*) FROM metadata WHERE key='indexed_at'", "0"},
  };
  for (const Case& c : cases) {
    // The trace names the failing case, and as the check below is not fatal, the remaining queries
    // still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows(c.sql), c.expected);
  }
}

TEST_F(CodexMetadataMigrationTest, TakesTheMetadataAsItIs) {
  struct Case {
    const char* name;
    CodexSessionMetadata metadata;
    std::string expected;  // cwd | parent | fork point | lineage
  };
  // An empty directory is treated as unknown and does not overwrite the stored one.
  CodexSessionMetadata noCwd = metadata("cx-a", "");
  CodexSessionMetadata noFork = metadata("cx-b");
  // Unlike the directory, an empty parent, an absent fork point and an empty lineage object are
  // taken literally and replace what the previous case stored.
  noFork.forkPointOrdinal.reset();
  noFork.parentSessionID = "";
  noFork.lineageJSON = "{}";
  const Case cases[] = {
      {"an empty working directory keeps the old one", noCwd,
       R"(/w/old|cx-9|3|{"forked_from_id":"cx-9","forked_from_ordinal_exclusive":3})"},
      {"no fork point is a null ordinal", noFork, "/w/new||NULL|{}"},
  };
  // Both cases move the same session, from cx-old to cx-a and then to cx-b, so each starts from
  // the key the last one returned. Their order matters: the first expects "/w/old", which the
  // second overwrites.
  std::string oldKey = kOldKey;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<std::string> key =
        CodexMetadataMigration(*database_).migrateCodexMetadata(kPath, oldKey, c.metadata);
    ASSERT_TRUE(key.ok()) << key.error().message;
    EXPECT_EQ(key.value(), "codex:" + c.metadata.id + ":" + kPath);
    // The join yields a row only if the session and its lineage both sit under the new key; if
    // either were left behind, the result would be empty.
    EXPECT_EQ(rows("SELECT s.cwd,l.parent_session_id,l.fork_point_ordinal,l.metadata_json FROM "
                   "sessions s JOIN session_lineage l USING(session_key) WHERE s.session_key='" +
                   key.value() + "'"),
              c.expected);
    oldKey = key.value();
  }
}

TEST_F(CodexMetadataMigrationTest, ChangesNothingWhenTheKeyStaysOrCannotMove) {
  // A neighbour already holds the key the metadata would give the session.
  ASSERT_TRUE(database_
                  ->execute("INSERT INTO sessions(session_key,provider,session_id,path,cwd,"
                            "started_at,updated_at,title,message_count) "
                            "VALUES(?,'codex','cx-taken','/elsewhere','','','','',0)",
                            {SQLiteValue::text("codex:cx-taken:" + std::string(kPath))})
                  .ok());
  // Taken after the conflicting row is added, so that row is part of the state that must not
  // change.
  const std::string before = everything();
  struct Case {
    const char* name;
    std::string oldKey;
    std::string id;
    std::string code;  // "" for success
    std::string message;
  };
  // An empty code stands for success, and an empty message means that the text is not checked, as
  // for the error that comes from the database. In the second case the path is the same and only
  // the id leads to a key already in use.
  const Case cases[] = {
      {"metadata that gives back the old key", kOldKey, "cx-old", "", ""},
      {"a new key that is already indexed", kOldKey, "cx-taken", "database_error", ""},
      {"an old key that is not indexed", "codex:cx-gone:" + std::string(kPath), "cx-new",
       "session_not_found", "Metadata migration target is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The metadata also carries a new directory and lineage. When the key stays the same these are
    // not applied either, so the session keeps "/w/old" and parent "cx-0".
    KnowledgeResult<std::string> key =
        CodexMetadataMigration(*database_).migrateCodexMetadata(kPath, c.oldKey, metadata(c.id));
    if (c.code.empty()) {
      ASSERT_TRUE(key.ok());
      EXPECT_EQ(key.value(), c.oldKey);
    } else {
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error().code, c.code);
      if (!c.message.empty()) {
        EXPECT_EQ(key.error().message, c.message);
      }
    }
    // Checked after every case, success included. A failed move must leave no half-moved rows and
    // no log entry, and since each case restores this state, the next can start from the same
    // snapshot.
    EXPECT_EQ(everything(), before);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
