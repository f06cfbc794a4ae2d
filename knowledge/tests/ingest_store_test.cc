// The store's session writers: replace, append, provider collections and removal of
// missing files, with their change-log rows and their rollback leaving the store as it was.
#include "knowledge/store/ingest_store.h"

#include <gtest/gtest.h>

#include "base/simulated_clock.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/store/provider_collections.h"
#include "knowledge/store/session_queries.h"
#include "knowledge/store/sqlite_database.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// Blocks get the given ordinals in the given order, unchecked. The default is one block 0, {0, 3}
// makes two blocks with a gap, and {0, 0} makes a repeated ordinal that the store is expected to
// reject.
TranscriptMessage message(std::int64_t ordinal, const std::string& text,
                          std::vector<std::int64_t> blockOrdinals = {0}) {
  TranscriptMessage result{"m" + std::to_string(ordinal), "", ordinal, "T", "user", "", {}};
  for (std::int64_t block : blockOrdinals) {
    result.blocks.push_back(CanonicalBlock{block, "text", text, "", "", ""});
  }
  return result;
}

// The key is provider, id and path joined by colons, such as claude:s1:/t/a.jsonl. Keeping the
// path and changing the id therefore gives another key for the same file, which the replace test
// relies on.
ParsedSession session(const std::string& id, const std::string& path,
                      std::vector<TranscriptMessage> messages,
                      Provider provider = Provider::kClaude) {
  ParsedSession result;
  result.provider = provider;
  result.id = id;
  result.path = path;
  result.key = std::string(rawValue(provider)) + ":" + id + ":" + path;
  result.startedAt = result.updatedAt = "2026-01-01T00:00:00Z";
  result.title = id;
  result.lineageJSON = "{}";
  result.messages = std::move(messages);
  return result;
}

class SessionIngestTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts from a newly created,
  // migrated store and revisions or rows never carry over from another test.
  void SetUp() override {
    KnowledgeResult<SQLiteDatabase> opened = SQLiteDatabase::open(folder_ / "k.sqlite3", clock_);
    ASSERT_TRUE(opened.ok());
    database_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate().ok());
  }

  // Joins cells with | both inside a row and between rows, so two rows of one column read the same
  // as one row of two. Doubles go through std::to_string and get six decimals: 1.5 becomes
  // 1.500000. A cell holding none of the three types adds no text of its own.
  std::string text(const std::string& sql) {
    KnowledgeResult<std::vector<SQLiteRow>> rows = database_->query(sql);
    EXPECT_TRUE(rows.ok());
    std::string joined;
    for (const SQLiteRow& row : rows.value()) {
      for (const SQLiteColumn& cell : row.values()) {
        if (!joined.empty()) joined += "|";
        if (const std::string* s = std::get_if<std::string>(&cell.value)) joined += *s;
        if (const std::int64_t* n = std::get_if<std::int64_t>(&cell.value))
          joined += std::to_string(*n);
        if (const double* d = std::get_if<double>(&cell.value)) joined += std::to_string(*d);
      }
    }
    return joined;
  }

  // Every row of the tables a writer touches, for before/after comparisons.
  std::string snapshot() {
    // Each query has a fixed order or yields a single value, so equal stores give equal strings.
    // The full-text tables are compared by row count, and the change log includes its revisions,
    // so a leftover log row shows up too.
    std::string all;
    for (const char* sql :
         {"SELECT session_key,message_count,block_count,updated_at FROM sessions ORDER BY 1",
          "SELECT session_key,ordinal,text FROM messages ORDER BY 1,2",
          "SELECT session_key,message_ordinal,block_ordinal FROM blocks ORDER BY 1,2,3",
          "SELECT count(*) FROM messages_fts", "SELECT count(*) FROM message_fts_rows",
          "SELECT path,session_key,size,parser_version FROM source_files ORDER BY 1",
          "SELECT path,fingerprint FROM provider_sources ORDER BY 1",
          "SELECT revision,session_key,operation FROM change_log ORDER BY 1",
          "SELECT value FROM metadata WHERE key='indexed_at'"}) {
      all += text(sql) + "\n";
    }
    return all;
  }

  // COALESCE turns the NULL that MAX gives for an empty log into 0, so changesAfter(0) then covers
  // the whole log.
  std::int64_t lastRevision() {
    return database_->integer("SELECT COALESCE(MAX(revision),0) FROM change_log").value();
  }
  // Take lastRevision() before the write under test and pass it here, so that rows logged by
  // earlier steps stay out of the result. In SQL, || with a NULL operand gives NULL, so a NULL
  // session id would lose the whole entry and not just its last part.
  std::string changesAfter(std::int64_t revision) {
    return text(
        "SELECT operation||':'||session_key||':'||session_id FROM change_log WHERE revision>" +
        std::to_string(revision) + " ORDER BY revision");
  }

  // Members are destroyed in reverse order, so database_ closes before the clock it was opened
  // with and the folder holding its file go away. Keep it declared last.
  TempFolder folder_;
  const SimulatedClock clock_{std::chrono::seconds(1), WallTime(std::chrono::seconds(1767225600))};
  std::unique_ptr<SQLiteDatabase> database_;
};

TEST_F(SessionIngestTest, ReplaceRecordsOneUpsertAndADeleteOnlyForAChangedKey) {
  const std::string path = "/t/a.jsonl";
  std::int64_t revision = lastRevision();
  // No extent is passed, so replace does not compare the file with an expected state. The later
  // calls here overwrite the same path in this way without a conflict.
  ASSERT_TRUE(IngestStore(*database_)
                  .replace(session("s1", path, {message(0, "one"), message(1, "two")}), 10, 1.5)
                  .ok());
  EXPECT_EQ(changesAfter(revision), "upsert:claude:s1:/t/a.jsonl:s1");
  // The parser version 5 is not an argument of replace; the store adds it. Raising the store's
  // version means changing this text and the other places here that use 5.
  EXPECT_EQ(text("SELECT path,session_key,size,modified,parser_version FROM source_files"),
            "/t/a.jsonl|claude:s1:/t/a.jsonl|10|1.500000|5");
  EXPECT_EQ(text("SELECT value FROM metadata WHERE key='indexed_at'"), "2026-01-01T00:00:00Z");

  // The same id and path give the same key, so the log gets an upsert without a delete, although
  // the session shrinks from two messages to one.
  revision = lastRevision();
  ASSERT_TRUE(
      IngestStore(*database_).replace(session("s1", path, {message(0, "again")}), 12, 2).ok());
  EXPECT_EQ(changesAfter(revision), "upsert:claude:s1:/t/a.jsonl:s1");
  // The stored message text is built from the blocks: the block's kind, a newline, then its text.
  // The message's own text field was left blank by message().
  EXPECT_EQ(text("SELECT group_concat(text) FROM messages"), "text\nagain");
  EXPECT_EQ(text("SELECT count(*) FROM messages_fts"), "1");

  // The path stays but the key changes from s1 to s2. The old session has to leave along with its
  // search rows, and its delete is logged before the new upsert.
  revision = lastRevision();
  ASSERT_TRUE(
      IngestStore(*database_).replace(session("s2", path, {message(0, "renamed")}), 12, 2).ok());
  EXPECT_EQ(changesAfter(revision),
            "delete:claude:s1:/t/a.jsonl:s1|upsert:claude:s2:/t/a.jsonl:s2");
  EXPECT_EQ(text("SELECT count(*) FROM sessions"), "1");
  EXPECT_EQ(text("SELECT count(*) FROM message_fts_rows"), "1");

  // A file row whose session is gone, replaced under another key: a delete with no id.
  ASSERT_TRUE(database_->execute("DELETE FROM sessions").ok());
  // The file row still names the key of s2, so the delete can be logged with that key. The session
  // id was stored with the session row, which is gone.
  revision = lastRevision();
  ASSERT_TRUE(IngestStore(*database_).replace(session("s3", path, {}), 0, 0).ok());
  EXPECT_EQ(changesAfter(revision), "delete:claude:s2:/t/a.jsonl:|upsert:claude:s3:/t/a.jsonl:s3");
}

TEST_F(SessionIngestTest, AFailingWriteLeavesTheStoreAsItWas) {
  const std::string path = "/t/a.jsonl";
  ASSERT_TRUE(
      IngestStore(*database_).replace(session("s1", path, {message(0, "one")}), 10, 1).ok());
  // The baseline is one message and a file size of 10, which is extent {10, 1}. The cases below
  // are built to match or miss those two numbers.
  const std::string before = snapshot();
  const std::string kKey = "claude:s1:/t/a.jsonl";
  // One message at `ordinal` appended to the session of `key`, expecting `extent`.
  auto appendOne = [&](const std::string& key, std::int64_t ordinal, StoredExtent extent) {
    // The new file size is 20 and the expected extent is separate from it: it describes what the
    // caller believes is stored before the append.
    return IngestStore(*database_)
        .append(key, {message(ordinal, "x")}, {"Z", "Z"}, path, 20, 2, extent);
  };
  struct Case {
    std::string name;
    std::function<KnowledgeStatus()> write;
    std::string code;
  };
  const Case cases[] = {
      {"replace with two blocks of one ordinal",
       [&] {
         // Both blocks carry ordinal 0, so the write fails on the second one. The snapshot then
         // proves that the old message, which this replace was to supersede, is still there.
         return IngestStore(*database_)
             .replace(session("s1", path, {message(0, "x", {0, 0})}), 20, 2);
       },
       "database_error"},
      {"append of an ordinal already stored",
       [&] {
         // The extent {10, 1} matches the store, so the conflict check passes and the failure
         // comes from ordinal 0 being taken already.
         return appendOne(kKey, 0, {10, 1});
       },
       "database_error"},
      {"append to a session that is not indexed",
       [&] {
         return appendOne("claude:none:x", 1, {10, 1});
       },
       "session_not_found"},
      {"append after another writer grew the file",
       [&] {
         // The stored size is 10 and the caller expects 8, so the append is refused even though
         // ordinal 1 is free and the message count agrees.
         return appendOne(kKey, 1, {8, 1});
       },
       "index_conflict"},
      {"append after another writer added messages",
       [&] {
         // Here the size agrees and the count does not: one message is stored, two are expected.
         // Either half of the extent is enough to cause a conflict.
         return appendOne(kKey, 2, {10, 2});
       },
       "index_conflict"},
      {"replace of a file another writer stored first",
       [&] {
         // Passing std::nullopt states that the path is not stored yet, which differs from leaving
         // the argument out. Since /t/a.jsonl has a row, this is a conflict.
         return IngestStore(*database_)
             .replace(session("s1", path, {message(0, "x")}), 20, 2, std::nullopt);
       },
       "index_conflict"},
      {"replace after another writer changed the file",
       [&] {
         return IngestStore(*database_)
             .replace(session("s1", path, {message(0, "x")}), 20, 2, StoredExtent{4, 1});
       },
       "index_conflict"},
      {"a full store",
       [&] {
         // The store may grow by no page: every write that needs one fails.
         const std::int64_t pages = database_->integer("PRAGMA page_count").value();
         // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot
         // be used in a lambda that returns a status.
         EXPECT_TRUE(database_->execute("PRAGMA max_page_count=" + std::to_string(pages)).ok());
         KnowledgeStatus written =
             IngestStore(*database_)
                 .replace(session("s9", "/t/b.jsonl", {message(0, std::string(20000, 'x'))}), 20, 2,
                          std::nullopt);
         // The cap applies to the open connection, so it must be raised before returning.
         // Otherwise the next case and the successful writes at the end would still run against a
         // full store.
         EXPECT_TRUE(database_->execute("PRAGMA max_page_count=1073741823").ok());
         return written;
       },
       "store_write_failed"},
      {"a collection with a key indexed from a file",
       [&] {
         // The session's key is the one already indexed from /t/a.jsonl, and a collection may not
         // take it over. The snapshot also covers provider_sources, so no row for /db may remain.
         return ProviderCollections(*database_)
             .replaceProviderCollection(Provider::kClaude, "/db", {session("s1", path, {})}, 1, 1,
                                        "f");
       },
       "database_error"},
  };
  // The cases share one store and one baseline, so each relies on the previous one having changed
  // nothing. The ASSERT on failure must come before error() is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KnowledgeStatus result = c.write();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(snapshot(), before);
  }
  // The writes that found what they expected go through.
  EXPECT_TRUE(appendOne(kKey, 1, {10, 1}).ok());
  // The append just above left size 20 and two messages, hence the extent {20, 2}.
  EXPECT_TRUE(IngestStore(*database_)
                  .replace(session("s1", path, {message(0, "y")}), 30, 3, StoredExtent{20, 2})
                  .ok());
  EXPECT_TRUE(
      IngestStore(*database_).replace(session("s2", "/t/new.jsonl", {}), 1, 1, std::nullopt).ok());
}

TEST_F(SessionIngestTest, AppendAddsCountsMovesTimeForwardAndLogsAnUpsert) {
  const std::string path = "/t/a.jsonl";
  const std::string key = "claude:s1:/t/a.jsonl";
  ParsedSession first = session("s1", path, {message(0, "one")});
  // The update time is set later than the start so that the first append, dated March, falls
  // between the two and should move neither.
  first.updatedAt = "2026-05-01T00:00:00Z";
  ASSERT_TRUE(IngestStore(*database_).replace(first, 10, 1).ok());
  struct Case {
    std::string name;
    std::vector<TranscriptMessage> messages;
    RecordTimes times;
    std::string expected;  // message_count|block_count|started_at|updated_at
  };
  // The cases build on each other and must keep their order. From one message with one block, the
  // first adds one message with two blocks, giving 2|3; the next gives 3|4; the third adds two
  // messages and gives 5|6, which the last leaves unchanged.
  const Case cases[] = {
      {"an earlier update time keeps the stored one",
       {message(1, "two", {0, 3})},
       {"2026-03-01T00:00:00Z", "2026-03-01T00:00:00Z"},
       "2|3|2026-01-01T00:00:00Z|2026-05-01T00:00:00Z"},
      {"a later time moves the update time",
       {message(2, "three")},
       {"2026-06-01T00:00:00Z", "2026-06-01T00:00:00Z"},
       "3|4|2026-01-01T00:00:00Z|2026-06-01T00:00:00Z"},
      {"an earlier time moves the start back",
       {message(3, "four"), message(4, "five")},
       {"2025-12-01T00:00:00Z", "2026-07-01T00:00:00Z"},
       "5|6|2025-12-01T00:00:00Z|2026-07-01T00:00:00Z"},
      {"no messages still records the file and the change",
       {},
       {"", ""},
       "5|6|2025-12-01T00:00:00Z|2026-07-01T00:00:00Z"},
  };
  std::int64_t size = 10;
  std::int64_t count = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t revision = lastRevision();
    // Captured before size and count move on, so it describes the store as the previous step left
    // it: {10, 1} for the first case, then {15, 2}.
    const StoredExtent expected{size, count};
    size += 5;
    count += static_cast<std::int64_t>(c.messages.size());
    ASSERT_TRUE(
        IngestStore(*database_).append(key, c.messages, c.times, path, size, 3, expected).ok());
    EXPECT_EQ(text("SELECT message_count,block_count,started_at,updated_at FROM sessions"),
              c.expected);
    EXPECT_EQ(text("SELECT size FROM source_files"), std::to_string(size));
    EXPECT_EQ(changesAfter(revision), "upsert:" + key + ":s1");
  }
  EXPECT_EQ(text("SELECT count(*) FROM messages_fts"), "5");
  // A file row of another key is left alone.
  ASSERT_TRUE(IngestStore(*database_).append(key, {}, {"", ""}, "/other", 99, 3, {99, count}).ok());
  // The size is still 30, from 10 plus four steps of 5. The query has no filter, so this also
  // shows that the append inserted no row for /other.
  EXPECT_EQ(text("SELECT size FROM source_files"), std::to_string(size));
  // Deleting search rows for a key that has none counts as success.
  EXPECT_TRUE(SessionRows(*database_).deleteFTS("claude:none").ok());

  // A session whose records had no time takes the appended records' times.
  ParsedSession timeless = session("s0", "/t/z.jsonl", {message(0, "zero")});
  // kNoRecordTime marks a missing time. It must be replaced at both ends by the first real times,
  // not compared with them as if it were a date.
  timeless.startedAt = timeless.updatedAt = kNoRecordTime;
  ASSERT_TRUE(IngestStore(*database_).replace(timeless, 1, 1).ok());
  ASSERT_TRUE(IngestStore(*database_)
                  .append(timeless.key, {message(1, "one")},
                          {"2026-02-01T00:00:00Z", "2026-02-02T00:00:00Z"}, "/t/z.jsonl", 2, 1,
                          {1, 1})
                  .ok());
  EXPECT_EQ(text("SELECT started_at,updated_at FROM sessions WHERE session_id='s0'"),
            "2026-02-01T00:00:00Z|2026-02-02T00:00:00Z");
}

TEST_F(SessionIngestTest, CollectionsAreReplacedAndRemovedWhole) {
  const std::string db = "/oc/opencode.db";
  // The sessions share the database path and differ by id, so one source holds many keys, unlike a
  // transcript file with its single session.
  auto collection = [&](std::vector<std::string> ids) {
    std::vector<ParsedSession> sessions;
    for (const std::string& id : ids)
      sessions.push_back(session(id, db, {message(0, id)}, Provider::kOpencode));
    return sessions;
  };
  std::int64_t revision = lastRevision();
  ASSERT_TRUE(ProviderCollections(*database_)
                  .replaceProviderCollection(Provider::kOpencode, db, collection({"a", "b"}), 100,
                                             1.0, "fp1")
                  .ok());
  EXPECT_EQ(changesAfter(revision),
            "upsert:opencode:a:/oc/opencode.db:a|upsert:opencode:b:/oc/opencode.db:b");
  // An unchanged fingerprint does not make the writer skip work: both sessions are logged as
  // upserts again. Whether a source is current is a separate question, answered by
  // providerSourceIsCurrent.
  revision = lastRevision();
  ASSERT_TRUE(ProviderCollections(*database_)
                  .replaceProviderCollection(Provider::kOpencode, db, collection({"a", "b"}), 100,
                                             1.0, "fp1")
                  .ok());
  EXPECT_EQ(changesAfter(revision),
            "upsert:opencode:a:/oc/opencode.db:a|upsert:opencode:b:/oc/opencode.db:b");
  // Session a is missing from the new list, so it is deleted, and its delete is logged ahead of
  // the upsert of b.
  revision = lastRevision();
  ASSERT_TRUE(
      ProviderCollections(*database_)
          .replaceProviderCollection(Provider::kOpencode, db, collection({"b"}), 100, 1.0, "fp2")
          .ok());
  EXPECT_EQ(changesAfter(revision),
            "delete:opencode:a:/oc/opencode.db:a|upsert:opencode:b:/oc/opencode.db:b");

  struct Current {
    std::string fingerprint;
    bool current;
  };
  for (const Current& c : {Current{"fp2", true}, Current{"fp1", false}, Current{"", false}}) {
    SCOPED_TRACE(c.fingerprint);
    EXPECT_EQ(ProviderCollections(*database_).providerSourceIsCurrent(db, c.fingerprint).value(),
              c.current);
  }
  // The fingerprint still matches, but a row written by another parser version is not current, so
  // a parser change makes sources due for reading again.
  ASSERT_TRUE(database_->execute("UPDATE provider_sources SET parser_version=4").ok());
  EXPECT_FALSE(ProviderCollections(*database_).providerSourceIsCurrent(db, "fp2").value());
  // The insert names no columns, so it depends on their number and order in the table; a schema
  // change there must be carried over here.
  ASSERT_TRUE(
      database_->execute("INSERT INTO provider_sources VALUES('/empty','opencode',0,0,'',5)").ok());
  EXPECT_FALSE(ProviderCollections(*database_).providerSourceIsCurrent("/empty", "").value());

  // An empty collection is valid: its sessions go, but the source row stays with the new
  // fingerprint. hasProviderCollection therefore still answers true.
  ASSERT_TRUE(ProviderCollections(*database_)
                  .replaceProviderCollection(Provider::kOpencode, db, {}, 1, 1.0, "fp3")
                  .ok());
  EXPECT_EQ(text("SELECT fingerprint FROM provider_sources WHERE path='/oc/opencode.db'"), "fp3");
  EXPECT_TRUE(
      ProviderCollections(*database_).hasProviderCollection(Provider::kOpencode, db).value());
  // The provider has to match as well as the path.
  EXPECT_FALSE(
      ProviderCollections(*database_).hasProviderCollection(Provider::kClaude, db).value());

  revision = lastRevision();
  EXPECT_EQ(ProviderCollections(*database_)
                .removeProviderCollection(Provider::kOpencode, "/nothing")
                .value(),
            0);
  // The result counts removed sessions, not sources. The collection is empty, so it is 0, yet the
  // source row goes, as the next check shows.
  EXPECT_EQ(
      ProviderCollections(*database_).removeProviderCollection(Provider::kOpencode, db).value(), 0);
  EXPECT_FALSE(
      ProviderCollections(*database_).hasProviderCollection(Provider::kOpencode, db).value());
  ASSERT_TRUE(
      ProviderCollections(*database_)
          .replaceProviderCollection(Provider::kOpencode, db, collection({"c"}), 1, 1.0, "fp")
          .ok());
  revision = lastRevision();
  EXPECT_EQ(
      ProviderCollections(*database_).removeProviderCollection(Provider::kOpencode, db).value(), 1);
  EXPECT_EQ(changesAfter(revision), "delete:opencode:c:/oc/opencode.db:c");
}

TEST_F(SessionIngestTest, RemovesMissingFilesOneTransactionEachAndCountsByProvider) {
  ASSERT_TRUE(
      IngestStore(*database_).replace(session("a", "/t/a.jsonl", {message(0, "a")}), 1, 1).ok());
  ASSERT_TRUE(IngestStore(*database_)
                  .replace(session("b", "/t/b.jsonl", {message(0, "b"), message(1, "c")}), 1, 1)
                  .ok());
  ASSERT_TRUE(IngestStore(*database_)
                  .replace(session("g", "/g/s/chat_history.jsonl", {}, Provider::kGrok), 1, 1)
                  .ok());
  // Sessions are counted, not messages: claude has two sessions holding three messages between
  // them.
  EXPECT_EQ(SessionQueries(*database_).providerCounts().value(),
            (std::map<std::string, std::int64_t>{{"claude", 2}, {"grok", 1}}));
  EXPECT_EQ(IngestStore(*database_).messageCount("claude:b:/t/b.jsonl").value(), 2);
  // An unknown key counts as 0 messages and is no error here, whereas append reports
  // session_not_found for one.
  EXPECT_EQ(IngestStore(*database_).messageCount("claude:none").value(), 0);
  const std::map<std::string, SourceFileState> states =
      IngestStore(*database_).allFileStates().value();
  // The ASSERT stops the test on a wrong size before at() is used, which throws for a path that is
  // not in the map.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states.at("/t/b.jsonl").sessionKey, "claude:b:/t/b.jsonl");
  EXPECT_EQ(states.at("/t/b.jsonl").parserVersion, 5);

  const std::int64_t revision = lastRevision();
  // The argument lists the paths that still exist, and stored files outside it are removed. With b
  // kept, a and g go, so the result is 2.
  EXPECT_EQ(IngestStore(*database_).removeMissingFiles({"/t/b.jsonl"}).value(), 2);
  // The order is pinned: a comes before g although /g/s sorts before /t/a, so the deletes do not
  // follow path order.
  EXPECT_EQ(changesAfter(revision),
            "delete:claude:a:/t/a.jsonl:a|delete:grok:g:/g/s/chat_history.jsonl:g");
  EXPECT_EQ(text("SELECT path FROM source_files"), "/t/b.jsonl");
  EXPECT_EQ(text("SELECT count(*) FROM message_fts_rows"), "2");
  // Running it again with the same list finds nothing left to remove.
  EXPECT_EQ(IngestStore(*database_).removeMissingFiles({"/t/b.jsonl"}).value(), 0);
}

}  // namespace
}  // namespace orvanel::knowledge
