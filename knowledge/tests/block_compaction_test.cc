// Block compaction: block JSON left by older index formats is cleared session by session,
// the blocks table and everything readers see stay as they were, and the command takes no
// words.
#include "knowledge/store/block_compaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "knowledge/commands/command_dispatch.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/ingest_store.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// Each message carries two blocks, a text and a tool call, so a session of n messages holds 2n
// blocks. The key is built from provider, id and path, as in "claude:a:/t/a.jsonl"; the SQL in the
// tests spells these keys out.
ParsedSession session(const std::string& id, int messageCount) {
  ParsedSession result;
  result.provider = Provider::kClaude;
  result.id = id;
  result.path = "/t/" + id + ".jsonl";
  result.key = "claude:" + id + ":" + result.path;
  result.lineageJSON = "{}";
  for (int i = 0; i < messageCount; ++i) {
    result.messages.push_back({"m" + std::to_string(i),
                               "",
                               i,
                               "T",
                               "user",
                               "",
                               {{0, "text", "word " + std::to_string(i), "", "", ""},
                                {1, "tool_call", "{}", "shell", "c" + std::to_string(i), "{}"}}});
  }
  return result;
}

// Every test starts from a migrated store with sessions a, b and c of 5, 1 and 2 messages: 8
// messages and 16 blocks, the total the tests expect to be preserved.
class BlockCompactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KnowledgeResult<SQLiteDatabase> opened =
        SQLiteDatabase::open(folder_ / "k.sqlite3", testing::machineClock());
    ASSERT_TRUE(opened.ok());
    database_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate().ok());
    ASSERT_TRUE(IngestStore(*database_).replace(session("a", 5), 1, 1).ok());
    ASSERT_TRUE(IngestStore(*database_).replace(session("b", 1), 1, 1).ok());
    ASSERT_TRUE(IngestStore(*database_).replace(session("c", 2), 1, 1).ok());
  }

  std::string text(const std::string& sql) {
    KnowledgeResult<std::optional<std::string>> value =
        database_->scalar("SELECT CAST((" + sql + ") AS TEXT)");
    EXPECT_TRUE(value.ok()) << sql;
    return value.ok() ? value.value().value_or("<none>") : "<error>";
  }

  // What readers and sync see: every session's canonical messages, the counts, the change
  // log and the index time.
  std::string readable() {
    std::string all;
    for (const char* key : {"claude:a:/t/a.jsonl", "claude:b:/t/b.jsonl", "claude:c:/t/c.jsonl"}) {
      // Starting from the smallest integer puts no message before the page, and 100 is well above
      // the 5 messages of the largest session, so one page holds a whole session.
      KnowledgeResult<std::vector<Json>> page =
          CanonicalMessages(*database_)
              .canonicalMessagePage(key, std::numeric_limits<std::int64_t>::min(), 100);
      EXPECT_TRUE(page.ok());
      all += testing::jsonLine(Json(page.value()));
    }
    for (const char* sql :
         {"SELECT group_concat(session_key||'='||message_count||'/'||block_count) FROM sessions",
          "SELECT group_concat(revision||operation) FROM change_log",
          "SELECT value FROM metadata WHERE key='indexed_at'"}) {
      all += text(sql) + "\n";
    }
    return all;
  }

  Json compact() {
    KnowledgeResult<Json> result = BlockCompaction(*database_).compactRedundantBlocks();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : Json();
  }

  // Declared before the database so that it is destroyed after it: the handle is closed before the
  // folder goes away.
  TempFolder folder_;
  std::unique_ptr<SQLiteDatabase> database_;
};

// Comparing the whole object also pins the set of members, so a fifth one in the report would fail
// here. The free page count is read from the database rather than fixed, as it depends on the
// file's layout.
TEST_F(BlockCompactionTest, AStoreWithoutLegacyBlockJSONStillReportsItsTotals) {
  const Json result = compact();
  EXPECT_EQ(result,
            (Json{{"sessions_compacted", 0},
                  {"messages_compacted", 0},
                  {"normalized_blocks_preserved", 16},
                  {"freelist_pages", database_->integer("PRAGMA freelist_count").value()}}));
}

TEST_F(BlockCompactionTest, ClearsLegacyBlockJSONAndKeepsWhatReadersSee) {
  // Session a: three legacy messages (one of them the empty text) and two current ones;
  // session b: one legacy message of 200 kB, whose pages compaction frees.
  const std::string legacy = R"([{"kind":"text","ordinal":0,"text":"word"}])";
  ASSERT_TRUE(
      database_
          ->execute("UPDATE messages SET blocks_json=? WHERE session_key='claude:a:/t/a.jsonl' "
                    "AND ordinal IN (0,2)",
                    {SQLiteValue::text(legacy)})
          .ok());
  // Empty text counts as legacy too. With ordinals 0 and 2 above, session a has three messages to
  // clear, and session b below adds one: 4 messages in 2 sessions, while c stays untouched.
  ASSERT_TRUE(database_
                  ->execute("UPDATE messages SET blocks_json='' WHERE "
                            "session_key='claude:a:/t/a.jsonl' AND ordinal=4")
                  .ok());
  ASSERT_TRUE(
      database_
          ->execute("UPDATE messages SET blocks_json=? WHERE session_key='claude:b:/t/b.jsonl'",
                    {SQLiteValue::text(std::string(200000, 'x'))})
          .ok());
  // Moves the writes made so far into the main file and empties the log, so that anything found in
  // the log at the end stems from the compaction.
  ASSERT_TRUE(database_->execute("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  // Taken after the legacy values are in place, so the later comparisons show that clearing them
  // changes nothing for readers.
  const std::string before = readable();

  const Json first = compact();
  EXPECT_EQ(first["sessions_compacted"], 2);
  EXPECT_EQ(first["messages_compacted"], 4);
  EXPECT_EQ(first["normalized_blocks_preserved"], 16);
  // A 200,000 byte value spans many database pages. Once it is replaced by a short one, those
  // pages land on the free list, which must therefore not be empty.
  EXPECT_GT(first["freelist_pages"].get<std::int64_t>(), 0);
  EXPECT_EQ(first["freelist_pages"], database_->integer("PRAGMA freelist_count").value());
  EXPECT_EQ(text("SELECT count(*) FROM messages WHERE blocks_json<>'[]'"), "0");
  EXPECT_EQ(readable(), before);
  // Each session ended with a truncating checkpoint: the log holds nothing.
  struct stat log {};
  // The database is still open, so the log file exists and can be measured; a truncating
  // checkpoint cuts it to zero bytes instead of leaving it at its old size.
  ASSERT_EQ(::stat((database_->path() + "-wal").c_str(), &log), 0);
  EXPECT_EQ(log.st_size, 0);

  // A second run finds nothing to clear, yet still reports all 16 blocks: that figure is a total
  // of the store, not of the work done.
  const Json second = compact();
  EXPECT_EQ(second["sessions_compacted"], 0);
  EXPECT_EQ(second["messages_compacted"], 0);
  EXPECT_EQ(second["normalized_blocks_preserved"], 16);
  EXPECT_EQ(readable(), before);
}

TEST_F(BlockCompactionTest, TheCompactCommandTakesNoWords) {
  database_.reset();  // one handle per database file and process
  TempFolder home;
  std::unique_ptr<KnowledgeRuntime> runtime =
      testing::startRuntime(testing::isolatedEnvironment(home), home);
  ASSERT_NE(runtime, nullptr);
  ASSERT_TRUE(IngestStore(runtime->database()).replace(session("a", 2), 1, 1).ok());
  // Without a WHERE clause this marks both messages of the only session as legacy, which gives the
  // counts of 2 messages and 1 session checked below.
  ASSERT_TRUE(runtime->database().execute("UPDATE messages SET blocks_json=''").ok());

  KnowledgeResult<Json> extra = executeKnowledgeCommand(*runtime, {"compact", "now"});
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().code, "unknown_option");
  EXPECT_EQ(extra.error().message, "Unexpected argument 'now'");
  // Both values are still empty, so the extra word was refused before any compaction took place.
  EXPECT_EQ(
      runtime->database().integer("SELECT count(*) FROM messages WHERE blocks_json=''").value(), 2);

  KnowledgeResult<Json> done = executeKnowledgeCommand(*runtime, {"compact"});
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(done.value()["operation"], "compact");
  EXPECT_EQ(done.value()["ok"], true);
  EXPECT_EQ(done.value()["result"]["sessions_compacted"], 1);
  EXPECT_EQ(done.value()["result"]["messages_compacted"], 2);
  // The command passes on the four members of the compaction report and adds none of its own
  // inside "result".
  EXPECT_EQ(done.value()["result"].size(), 4u);
}

}  // namespace
}  // namespace orvanel::knowledge
