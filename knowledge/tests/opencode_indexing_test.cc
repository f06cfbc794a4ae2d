// The OpenCode source in index runs and freshness: one collection read from a stable
// snapshot and brought up to date session by session, re-read only when its fingerprint
// changes, retried while a writer is active, and kept as it was when the read fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "knowledge/opencode/opencode_leaf_memory.h"
#include "knowledge/opencode/opencode_read_position.h"
#include "knowledge/opencode/opencode_source.h"
#include "knowledge/opencode/sqlite_log/table_changes.h"
#include "knowledge/store/collection_source_rows.h"
#include "knowledge/store/provider_collections.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/source_watch.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

class OpenCodeIndexingTest : public ::testing::Test {
 protected:
  // The generator makes the acceptance database once; each test, and each case that starts
  // over, takes a fresh copy of it, as the generator would leave it.
  static void SetUpTestSuite() {
    acceptance_ = std::make_unique<TempFolder>();
    testing::generateFixtures("opencode", *acceptance_ / "opencode.db", "--variant acceptance --journal wal");
  }
  static void TearDownTestSuite() { acceptance_.reset(); }

  void SetUp() override {
    placeAcceptanceDatabase();
    runtime_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_, clock_);
    ASSERT_NE(runtime_, nullptr);
  }

  std::string db() const { return folder_ / "oc/opencode.db"; }

  // The acceptance database in WAL mode at db(), whatever was there before (its journals too).
  void placeAcceptanceDatabase() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(db() + suffix);
    std::filesystem::create_directories(folder_ / "oc");
    for (const auto& made : std::filesystem::directory_iterator(acceptance_->path())) {
      std::filesystem::copy_file(made.path(), folder_ / ("oc/" + made.path().filename().string()));
    }
  }

  // A runtime with a knowledge store of its own in `folder` that indexes this database, on
  // `clock` (the fixture's own, or one that outlives the runtime).
  std::unique_ptr<KnowledgeRuntime> storeFor(const TempFolder& folder) {
    return storeFor(folder, clock_);
  }
  std::unique_ptr<KnowledgeRuntime> storeFor(const TempFolder& folder, const Clock& clock) {
    Environment environment = testing::isolatedEnvironment(folder);
    environment["ORVANEL_OPENCODE_DATABASE"] = db();
    return testing::startRuntime(environment, folder, clock);
  }

  // The machine's wall time (plus `ahead`), and a monotonic time that moves only when a
  // test moves it.
  static testing::SteppingClock machineWall(Duration ahead = Duration(0)) {
    testing::SteppingClock clock(MonotonicTime(1000));
    clock.wallSource = &testing::machineClock();
    clock.wallOffset = ahead;
    return clock;
  }

  // Commits one more session to the OpenCode database, as OpenCode would.
  void write() {
    const std::string id = "ses_w" + std::to_string(writes_ + 1);
    commit("INSERT INTO session VALUES('" + id + "',NULL,'/w','',1,1);"
           "INSERT INTO message VALUES('" + id + "m','" + id + "',1,'{}');"
           "INSERT INTO part VALUES('" + id + "p','" + id + "m','{\"type\":\"text\"}');");
  }

  // Commits `sql` to the OpenCode database.
  void commit(const std::string& sql) {
    ++writes_;
    testing::runSql(db(), sql);
    // File times tick in coarse steps: two quick writes could leave the same time behind,
    // so each write leaves its own.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000 + writes_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, db().c_str(), times, 0), 0);
  }

  // The change-log rows written after `revision`, as "operation session_id" in order.
  std::vector<std::string> changesAfter(std::int64_t revision) {
    KnowledgeResult<std::vector<SQLiteRow>> rows = runtime_->database().query(
        "SELECT operation||' '||session_id AS change FROM change_log WHERE revision>? "
        "ORDER BY session_id,revision",
        {SQLiteValue::integer(revision)});
    std::vector<std::string> out;
    for (const SQLiteRow& row : rows.value()) out.push_back(row.string("change"));
    return out;
  }

  std::int64_t lastRevision() {
    return runtime_->database().integer("SELECT COALESCE(max(revision),0) FROM change_log").value();
  }

  std::string storedSessions() {
    KnowledgeResult<std::vector<SQLiteRow>> rows = runtime_->database().query(
        "SELECT session_id FROM sessions WHERE provider='opencode' ORDER BY session_id");
    std::string out;
    for (const SQLiteRow& row : rows.value()) out += row.string("session_id") + " ";
    return out;
  }

  std::string storedFingerprint() {
    return runtime_->database()
        .scalar("SELECT fingerprint FROM provider_sources WHERE provider='opencode'")
        .value()
        .value_or("");
  }

  Json index() {
    KnowledgeResult<Json> result = IncrementalIndexer(*runtime_).index();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : Json();
  }

  std::int64_t stale() {
    const KnowledgeIndexDeadline deadline(30000, clock_);
    KnowledgeResult<IndexFreshness> freshness =
        IncrementalIndexer(*runtime_).indexFreshness(deadline);
    EXPECT_TRUE(freshness.ok());
    return freshness.ok() ? freshness.value().stale : -1;
  }

  testing::SteppingClock clock_ = machineWall();
  // Seconds ahead of the machine, so that a database file made a moment ago counts as settled.
  testing::SteppingClock aheadClock_ = machineWall(std::chrono::seconds(5));
  TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
  int writes_ = 0;
  static inline std::unique_ptr<TempFolder> acceptance_;
};

TEST_F(OpenCodeIndexingTest, IndexesTheDatabaseOnceAndLeavesItsFolderAlone) {
  EXPECT_EQ(stale(), 1);  // exists, never indexed
  std::vector<int> attempts;
  runtime_->useOpenCodeReadHook([&](int attempt) { attempts.push_back(attempt); });
  Json first = index();
  EXPECT_EQ(first["discovered_files"]["opencode"], 1);
  EXPECT_EQ(first["changed_files"], 1);
  EXPECT_EQ(first["failed_files"], 0);
  EXPECT_EQ(attempts, std::vector<int>{1});
  EXPECT_EQ(storedSessions(), "ses_a ses_b ");
  EXPECT_EQ(runtime_->database()
                .scalar("SELECT title||'|'||cwd||'|'||started_at||'|'||parent_session_id||'|'||"
                        "metadata_json FROM sessions JOIN session_lineage USING(session_key) "
                        "WHERE session_id='ses_b'")
                .value()
                .value_or(""),
            "ses_b|/w/oc|2023-11-14T22:15:00Z|ses_a|{\"parent_id\":\"ses_a\"}");
  KnowledgeResult<OpenCodeFingerprint> fingerprint =
      OpenCodeFingerprint::capture(db(), kOpenCodeMaximumDatabaseBytes);
  ASSERT_TRUE(fingerprint.ok());
  EXPECT_EQ(storedFingerprint(), fingerprint.value().value);
  EXPECT_EQ(stale(), 0);

  Json second = index();
  EXPECT_EQ(second["unchanged_files"], 1);
  EXPECT_EQ(second["changed_files"], 0);
  EXPECT_EQ(attempts.size(), 1u);  // not read again
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "oc")) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"opencode.db"});

  // Deleted: stale while its sessions are stored, then removed with 'delete' rows.
  std::filesystem::remove(db());
  EXPECT_EQ(stale(), 1);
  Json removed = index();
  EXPECT_EQ(removed["removed_files"], 2);
  EXPECT_EQ(removed["discovered_files"]["opencode"], 0);
  EXPECT_EQ(storedSessions(), "");
  EXPECT_EQ(storedFingerprint(), "");
  EXPECT_EQ(runtime_->database()
                .integer("SELECT count(*) FROM change_log WHERE operation='delete' AND "
                         "session_key LIKE 'opencode:%'")
                .value(),
            2);
  EXPECT_EQ(stale(), 0);  // neither stored nor present
}

TEST_F(OpenCodeIndexingTest, AWriterBeforeTheFirstReadIsAcceptedOnTheSecondAttempt) {
  std::vector<int> attempts;
  runtime_->useOpenCodeReadHook([&](int attempt) {
    attempts.push_back(attempt);
    if (attempt == 1) write();
  });
  Json result = index();
  EXPECT_EQ(result["changed_files"], 1);
  EXPECT_EQ(result["failed_files"], 0);
  EXPECT_EQ(attempts, (std::vector<int>{1, 2}));
  EXPECT_EQ(storedSessions(), "ses_a ses_b ses_w1 ");
  KnowledgeResult<OpenCodeFingerprint> fingerprint =
      OpenCodeFingerprint::capture(db(), kOpenCodeMaximumDatabaseBytes);
  EXPECT_EQ(storedFingerprint(), fingerprint.value().value);
}

TEST_F(OpenCodeIndexingTest, AWriterDuringEveryReadFailsAfterThreeAttemptsAndKeepsTheStore) {
  index();
  const std::string before = storedFingerprint();
  write();  // the database changed since it was indexed
  std::vector<int> attempts;
  runtime_->useOpenCodeReadHook([&](int attempt) {
    attempts.push_back(attempt);
    write();
  });
  Json result = index();
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(result["failed_files"], 1);
  EXPECT_EQ(result["changed_files"], 0);
  ASSERT_EQ(result["failures"].size(), 1u);
  EXPECT_EQ(result["failures"][0]["provider"], "opencode");
  EXPECT_EQ(result["failures"][0]["path"], db());
  EXPECT_EQ(result["failures"][0]["reason"],
            "opencode_snapshot_changed: The OpenCode database changed while it was being "
            "indexed; retry after the writer settles");
  EXPECT_EQ(storedSessions(), "ses_a ses_b ");
  EXPECT_EQ(storedFingerprint(), before);
}

TEST_F(OpenCodeIndexingTest, TheDeadlinePassingDuringTheSecondAttemptEndsTheRun) {
  runtime_->useOpenCodeReadHook([&](int attempt) {
    if (attempt == 1) write();
    if (attempt == 2) clock_.advance(std::chrono::seconds(30));
  });
  KnowledgeResult<Json> result = IncrementalIndexer(*runtime_).index();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "index_timeout");
  EXPECT_EQ(storedSessions(), "");
}

TEST_F(OpenCodeIndexingTest, AFailingReadIsListedAndTheStoredSessionsStay) {
  index();
  testing::runSql(db(), "INSERT INTO message VALUES('msg_x','ses_b',5,'{broken');");
  Json result = index();
  EXPECT_EQ(result["failed_files"], 1);
  EXPECT_EQ(result["failures"][0]["reason"],
            "opencode_partial_parse: OpenCode contains malformed or incomplete message records");
  EXPECT_EQ(storedSessions(), "ses_a ses_b ");
  // The reading commands still answer from what is indexed.
  EXPECT_TRUE(IncrementalIndexer(*runtime_).ensureIndexed().ok());
}

TEST_F(OpenCodeIndexingTest, RowsLeftByDeletedSessionsAndAbortedTurnsArePassedOverAndCounted) {
  testing::generateFixtures("opencode", db(), "--variant leftovers --journal wal");
  Json result = index();
  EXPECT_EQ(result["failed_files"], 0);
  EXPECT_EQ(result["skipped_records"], 2);
  EXPECT_EQ(storedSessions(), "ses_one ses_two ");
  EXPECT_EQ(result["messages"], 2);

  // A schema without a column the reads need still fails, naming it.
  testing::generateFixtures("opencode", db(), "--variant no-directory --journal wal");
  Json refused = index();
  EXPECT_EQ(refused["failed_files"], 1);
  EXPECT_EQ(refused["failures"][0]["reason"],
            "opencode_schema_unsupported: The OpenCode database does not expose the canonical "
            "session/message/part tables: column session.directory is missing");
  EXPECT_EQ(storedSessions(), "ses_one ses_two ");
}

TEST_F(OpenCodeIndexingTest, AStableDatabaseIsAcceptedAtOnceAndZeroAttemptsAreRefused) {
  KnowledgeResult<OpenCodeFingerprint> initial =
      OpenCodeFingerprint::capture(db(), kOpenCodeMaximumDatabaseBytes);
  ASSERT_TRUE(initial.ok());
  const KnowledgeIndexDeadline deadline(30000, clock_);
  KnowledgeResult<OpenCodeSnapshot> snapshot =
      stableOpenCodeSnapshot(db(), initial.value(), 3, deadline);
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value().fingerprint, initial.value());
  EXPECT_EQ(snapshot.value().sessions.size(), 2u);
  KnowledgeResult<OpenCodeSnapshot> none =
      stableOpenCodeSnapshot(db(), initial.value(), 0, deadline);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, "opencode_snapshot_changed");
  const KnowledgeIndexDeadline passed(0, clock_);
  KnowledgeResult<OpenCodeSnapshot> late = stableOpenCodeSnapshot(db(), initial.value(), 3, passed);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "index_timeout");
}

std::string cellText(const SQLiteColumn& cell) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return "NULL";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else {
          return std::to_string(value);
        }
      },
      cell.value);
}

// Everything stored of the OpenCode collection, in a fixed order: what a full replacement
// and a session-by-session update must agree on.
std::string collectionDump(SQLiteDatabase& database) {
  static const char* kQueries[] = {
      "SELECT session_key,provider,session_id,path,cwd,started_at,updated_at,title,"
      "message_count,block_count FROM sessions WHERE provider='opencode' ORDER BY 1",
      "SELECT m.session_key,ordinal,message_id,parent_message_id,timestamp,role,model,"
      "blocks_json,text FROM messages m JOIN sessions USING(session_key) "
      "WHERE provider='opencode' ORDER BY 1,2",
      "SELECT b.session_key,message_ordinal,block_ordinal,kind,text,name,call_id,payload_json "
      "FROM blocks b JOIN sessions USING(session_key) WHERE provider='opencode' ORDER BY 1,2,3",
      "SELECT l.session_key,parent_session_id,fork_point_ordinal,metadata_json "
      "FROM session_lineage l JOIN sessions USING(session_key) WHERE provider='opencode' "
      "ORDER BY 1",
      "SELECT f.session_key,f.role,f.timestamp,f.text FROM messages_fts f "
      "WHERE f.session_key LIKE 'opencode:%' ORDER BY 1,3,4",
      "SELECT count(*) FROM message_fts_rows WHERE session_key LIKE 'opencode:%'",
      "SELECT path,provider,size,modified,fingerprint,parser_version FROM provider_sources",
  };
  std::string out;
  for (const char* query : kQueries) {
    KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(query);
    EXPECT_TRUE(rows.ok()) << query;
    if (!rows) continue;
    for (const SQLiteRow& row : rows.value()) {
      for (const SQLiteColumn& cell : row.values()) out += cellText(cell) + "|";
      out += "\n";
    }
    out += "--\n";
  }
  return out;
}

struct SessionUpdateCase {
  std::string name;
  std::string sql;  // committed to the indexed database
  std::vector<std::string> changes;  // change-log rows of the next index run
  std::int64_t skipped;
  std::string before = "";  // committed before the first index run
  bool changesSchema = false;  // whether `sql` changes the database's schema
  bool rowidsAfter = true;     // whether rows can still be found by row id after `sql`
};

// Commits to the acceptance database and what the next index run must make of each.
std::vector<SessionUpdateCase> sessionUpdateCases() {
  // More new sessions than are read one by one: one read of every row maps them.
  std::string nineSessions;
  std::vector<std::string> nineUpserts;
  for (int n = 1; n <= 9; ++n) {
    const std::string id = "ses_n" + std::to_string(n);
    nineSessions += "INSERT INTO session VALUES('" + id + "',NULL,'/w/n','N',5,6);"
                    "INSERT INTO message VALUES('msg_" + id + "','" + id + "',5,'{\"role\":\"user\"}');"
                    "INSERT INTO part VALUES('prt_" + id + "','msg_" + id + "','{\"type\":\"text\",\"text\":\"n\"}');";
    nineUpserts.push_back("upsert " + id);
  }
  return {
      {"a message added to one session",
       "INSERT INTO message VALUES('msg_4','ses_b',1700000102000,'{\"role\":\"assistant\"}');"
       "INSERT INTO part VALUES('prt_4','msg_4','{\"type\":\"text\",\"text\":\"Late answer\"}');",
       {"upsert ses_b"}, 0},
      {"a part's text edited",
       "UPDATE part SET data='{\"type\":\"text\",\"text\":\"List every file\"}' "
       "WHERE id='prt_1';",
       {"upsert ses_a"}, 0},
      // Same row id, same row count, same length, no update time touched: nothing but the
      // bytes tell this edit apart, as when OpenCode rewrites a streaming part.
      {"a part's text rewritten in place to the same length",
       "UPDATE part SET data=replace(data,'List the files','List the filez') WHERE id='prt_1';",
       {"upsert ses_a"}, 0},
      {"a session renamed",
       "UPDATE session SET title='Renamed',time_updated=1700000170000 WHERE id='ses_b';",
       {"upsert ses_b"}, 0},
      {"a new session", "INSERT INTO session VALUES('ses_c',NULL,'/w/c','C',5,6);"
                        "INSERT INTO message VALUES('msg_c','ses_c',5,'{\"role\":\"user\"}');"
                        "INSERT INTO part VALUES('prt_c','msg_c','{\"type\":\"text\",\"text\":\"new\"}');",
       {"upsert ses_c"}, 0},
      {"a session deleted with its rows",
       "DELETE FROM session WHERE id='ses_b'; DELETE FROM message WHERE session_id='ses_b'; "
       "DELETE FROM part WHERE message_id='msg_3';",
       {"delete ses_b"}, 0},
      {"a session deleted, its message left behind", "DELETE FROM session WHERE id='ses_b';",
       {"delete ses_b"}, 1},
      {"an aborted turn added", "INSERT INTO message VALUES('msg_5','ses_a',1700000003000,"
                                "'{\"role\":\"assistant\"}');",
       {"upsert ses_a"}, 1},
      {"a commit that touches no session", "CREATE TABLE other(x); INSERT INTO other VALUES(1);",
       {}, 0, "", true},
      {"a part moved to another session's message, leaving its own without parts",
       "UPDATE part SET message_id='msg_3' WHERE id='prt_1';", {"upsert ses_a", "upsert ses_b"}, 1},
      {"a message's parts moved into a table without row ids",
       "CREATE TABLE part2(id TEXT PRIMARY KEY, message_id TEXT, data TEXT) WITHOUT ROWID;"
       "INSERT INTO part2 SELECT id,message_id,data FROM part; DROP TABLE part;"
       "ALTER TABLE part2 RENAME TO part;"
       "UPDATE part SET data='{\"type\":\"text\",\"text\":\"Rows without ids\"}' WHERE id='prt_3';",
       {"upsert ses_b"}, 0, "", true, false},
      {"a message table with a column named rowid",
       "ALTER TABLE message ADD COLUMN rowid TEXT; UPDATE message SET rowid='x';"
       "UPDATE session SET title='Renamed' WHERE id='ses_a';",
       {"upsert ses_a"}, 0, "", true, false},
      {"nine new sessions in one commit", nineSessions, nineUpserts, 0},
      {"another session changed, one whose messages are stored out of their order kept",
       "UPDATE session SET title='Renamed' WHERE id='ses_b';", {"upsert ses_b"}, 0,
       "INSERT INTO message VALUES('msg_z','ses_a',1700000009000,'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_z','msg_z','{\"type\":\"text\",\"text\":\"z\"}');"
       "INSERT INTO message VALUES('msg_y','ses_a',1700000009000,'{\"role\":\"assistant\"}');"
       "INSERT INTO part VALUES('prt_y','msg_y','{\"type\":\"text\",\"text\":\"y\"}');"
       "INSERT INTO message VALUES('msg_0','ses_a',1700000000500,'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_0','msg_0','{\"type\":\"text\",\"text\":\"first\"}');"},
      {"a new session and a part left by a deleted message",
       "INSERT INTO session VALUES('ses_d',NULL,'/w/d','D',5,6);"
       "INSERT INTO message VALUES('msg_d','ses_d',5,'{\"role\":\"user\"}');"
       "INSERT INTO part VALUES('prt_d','msg_d','{\"type\":\"text\",\"text\":\"d\"}');"
       "INSERT INTO part VALUES('prt_x','msg_gone','{\"type\":\"text\",\"text\":\"x\"}');",
       {"upsert ses_d"}, 1},
  };
}

TEST_F(OpenCodeIndexingTest, ACommitRewritesOnlyTheSessionsWhoseRowsChanged) {
  for (const SessionUpdateCase& test : sessionUpdateCases()) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    placeAcceptanceDatabase();
    if (!test.before.empty()) commit(test.before);
    runtime_ = storeFor(folder);
    ASSERT_NE(runtime_, nullptr);
    ASSERT_EQ(index()["changed_files"], 1);
    const std::int64_t revision = lastRevision();

    commit(test.sql);
    Json result = index();
    EXPECT_EQ(result["changed_files"], 1);
    EXPECT_EQ(result["failed_files"], 0);
    EXPECT_EQ(result["skipped_records"], test.skipped);
    EXPECT_EQ(changesAfter(revision), test.changes);
    EXPECT_EQ(runtime_->database()
                  .integer("SELECT count(*) FROM sessions s JOIN provider_session_digests d "
                           "USING(session_key) WHERE s.provider='opencode'")
                  .value(),
              runtime_->database()
                  .integer("SELECT count(*) FROM sessions WHERE provider='opencode'")
                  .value());

    // A store that never saw the earlier read holds the same after one full replacement.
    TempFolder freshFolder;
    std::unique_ptr<KnowledgeRuntime> fresh = storeFor(freshFolder);
    ASSERT_NE(fresh, nullptr);
    const KnowledgeIndexDeadline deadline(30000, clock_);
    KnowledgeResult<OpenCodeSourceOutcome> full = indexOpenCodeSource(fresh->database(), db(), deadline);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.value().skippedRecords, test.skipped);
    EXPECT_EQ(collectionDump(runtime_->database()), collectionDump(fresh->database()));
  }
}

TEST_F(OpenCodeIndexingTest, ARefreshAfterACommitStillIndexesTranscriptsThatChangedOrLeft) {
  testing::makeFolders(folder_ / "claude/p");
  const std::string first = folder_ / "claude/p/first.jsonl";
  testing::writeFile(first, testing::jsonLine(testing::claudeRecord("user", "C1", "u", "one")));
  ASSERT_TRUE(IncrementalIndexer(*runtime_).ensureIndexed().ok());
  auto stored = [this] {
    return runtime_->database()
        .scalar("SELECT group_concat(session_id,' ') FROM (SELECT session_id FROM sessions "
                "ORDER BY session_id)")
        .value()
        .value_or("");
  };
  EXPECT_EQ(stored(), "C1 ses_a ses_b");

  // The database alone changed.
  commit("UPDATE session SET title='Alone' WHERE id='ses_a';");
  ASSERT_TRUE(IncrementalIndexer(*runtime_).ensureIndexed().ok());
  EXPECT_EQ(runtime_->database().scalar("SELECT title FROM sessions WHERE session_id='ses_a'").value(),
            std::optional<std::string>("Alone"));

  // The database and a new transcript.
  commit("UPDATE session SET title='With a new one' WHERE id='ses_a';");
  testing::writeFile(folder_ / "claude/p/second.jsonl",
                     testing::jsonLine(testing::claudeRecord("user", "C2", "u", "two")));
  ASSERT_TRUE(IncrementalIndexer(*runtime_).ensureIndexed().ok());
  EXPECT_EQ(stored(), "C1 C2 ses_a ses_b");

  // The database and a transcript that left.
  commit("UPDATE session SET title='With one gone' WHERE id='ses_a';");
  ASSERT_EQ(::unlink(first.c_str()), 0);
  ASSERT_TRUE(IncrementalIndexer(*runtime_).ensureIndexed().ok());
  EXPECT_EQ(stored(), "C2 ses_a ses_b");
  EXPECT_EQ(runtime_->database().scalar("SELECT title FROM sessions WHERE session_id='ses_a'").value(),
            std::optional<std::string>("With one gone"));
}

// A connection that keeps the database open in write-ahead-log mode and never checkpoints
// on its own, as OpenCode does while it runs: its commits stay in the log.
class LiveWriter {
 public:
  explicit LiveWriter(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &connection_), SQLITE_OK);
    run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  }
  ~LiveWriter() { sqlite3_close(connection_); }
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;

  void run(const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(result, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
  }

 private:
  sqlite3* connection_ = nullptr;
};

// A database replaced by something that is no longer one after its sessions were stored:
// the refresh before a reading command fails, through file notifications and by looking at
// everything alike, instead of answering the stored sessions as current.
TEST_F(OpenCodeIndexingTest, ADatabaseThatIsNoLongerOneFailsTheRefreshBeforeReading) {
  const std::string noise = [] {
    std::string bytes(65536, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state);
    }
    return bytes;
  }();
  const std::vector<std::string> cases = {"random bytes", "an sqlite header over random pages",
                                          "an empty file", "a log cut behind the writer's back"};
  for (const std::string& replacement : cases) {
    SCOPED_TRACE(replacement);
    TempFolder folder;
    std::filesystem::remove_all(folder_ / "oc");
    std::optional<LiveWriter> writer;
    if (replacement == cases[3]) {
      // Every row stays in the log of a writer that never checkpoints.
      std::filesystem::create_directories(folder_ / "oc");
      writer.emplace(db());
      writer->run("CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT, "
                  "title TEXT, time_created INTEGER, time_updated INTEGER);"
                  "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT);"
                  "CREATE TABLE part (id TEXT, message_id TEXT, data TEXT);"
                  "INSERT INTO session VALUES('ses_a',NULL,'/w','A',1,1);"
                  "INSERT INTO message VALUES('m','ses_a',1,'{\"role\":\"user\"}');"
                  "INSERT INTO part VALUES('p','m','{\"type\":\"text\",\"text\":\"hi\"}');");
    } else {
      testing::generateFixtures("opencode", db(), "--variant acceptance");
    }
    runtime_ = storeFor(folder, aheadClock_);
    ASSERT_NE(runtime_, nullptr);
    SourceWatch watch(runtime_->configuration());
    ASSERT_TRUE(watch.active());
    ASSERT_TRUE(IncrementalIndexer(*runtime_).ensureIndexed(watch).ok());
    const std::string stored = storedSessions();
    ASSERT_NE(stored, "");

    if (replacement == cases[0]) {
      testing::writeFile(db(), noise);
    } else if (replacement == cases[1]) {
      const std::string header = testing::readFile(db()).substr(0, 100);
      testing::writeFile(folder_ / "oc/new.db", header + noise.substr(100));
      std::filesystem::rename(folder_ / "oc/new.db", db());
    } else if (replacement == cases[2]) {
      testing::writeFile(db(), "");
    } else {
      ASSERT_EQ(::truncate((db() + "-wal").c_str(), 0), 0);
    }
    for (int refresh = 0; refresh < 2; ++refresh) {
      SCOPED_TRACE(refresh);
      const KnowledgeStatus watched = IncrementalIndexer(*runtime_).ensureIndexed(watch);
      EXPECT_EQ(watched.ok() ? "ok" : watched.error().code, "index_refresh_failed");
      const KnowledgeStatus whole = IncrementalIndexer(*runtime_).ensureIndexed();
      EXPECT_EQ(whole.ok() ? "ok" : whole.error().code, "index_refresh_failed");
    }
    EXPECT_EQ(storedSessions(), stored);
    EXPECT_EQ(stale(), 1);
  }
}

// An OpenCode database that cannot be read and was never indexed: the refresh before a
// reading command fails naming it, whether OpenCode is the only source or others hold
// sessions, by looking at everything and through file notifications alike; the other
// sources are still brought up to date, the freshness check calls it stale and the index
// run lists it.
TEST_F(OpenCodeIndexingTest, AnUnreadableDatabaseFailsTheRefreshWhateverTheOtherSourcesHold) {
  struct Case {
    const char* name;
    bool claude;  // a Claude transcript beside it
    bool codex;   // a Codex transcript beside it
    bool folder;  // a folder at the database's path, else random bytes
  };
  const Case cases[] = {
      {"OpenCode alone", false, false, false},
      {"OpenCode and Claude", true, false, false},
      {"OpenCode, Claude and Codex", true, true, false},
      {"OpenCode alone, a folder at its path", false, false, true},
      {"OpenCode and Codex, a folder at its path", false, true, true},
  };
  const std::string refused =
      "One or more native transcript sources could not be refreshed: opencode " + db() + " (";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove_all(db() + suffix);
    if (c.folder) {
      std::filesystem::create_directories(db());
    } else {
      testing::writeFile(db(), std::string(4096, '\x5a'));
    }
    TempFolder store;
    std::int64_t others = 0;
    if (c.claude) {
      std::filesystem::create_directories(store / "claude/p");
      testing::writeFile(store / "claude/p/a.jsonl",
                         testing::jsonLine(testing::claudeRecord("user", "cl-a", "u0", "hello")));
      ++others;
    }
    if (c.codex) {
      std::filesystem::create_directories(store / "codex");
      testing::writeFile(
          store / "codex/rollout-a.jsonl",
          testing::jsonLine(
              {{"type", "session_meta"}, {"payload", {{"id", "cx-a"}, {"cwd", "/w"}}}}) +
              testing::jsonLine(
                  {{"type", "response_item"},
                   {"payload",
                    {{"type", "message"},
                     {"role", "user"},
                     {"content", Json::array({{{"type", "input_text"}, {"text", "hello"}}})}}}}));
      ++others;
    }
    runtime_ = storeFor(store, aheadClock_);
    ASSERT_NE(runtime_, nullptr);
    SourceWatch watch(runtime_->configuration());
    ASSERT_TRUE(watch.active());
    for (int refresh = 0; refresh < 2; ++refresh) {
      SCOPED_TRACE(refresh);
      const KnowledgeStatus whole = IncrementalIndexer(*runtime_).ensureIndexed();
      ASSERT_FALSE(whole.ok());
      EXPECT_EQ(whole.error().code, "index_refresh_failed");
      EXPECT_EQ(whole.error().message.substr(0, refused.size()), refused);
      const KnowledgeStatus watched = IncrementalIndexer(*runtime_).ensureIndexed(watch);
      ASSERT_FALSE(watched.ok());
      EXPECT_EQ(watched.error().code, "index_refresh_failed");
      EXPECT_EQ(watched.error().message.substr(0, refused.size()), refused);
    }
    EXPECT_EQ(runtime_->database().integer("SELECT count(*) FROM sessions").value(), others);
    EXPECT_EQ(stale(), 1);
    Json listed = index();
    EXPECT_EQ(listed["failed_files"], 1);
    EXPECT_EQ(listed["failures"][0]["path"], db());
  }
  std::filesystem::remove_all(db());
}

// Why the log cannot tell the next read which rows changed since the stored position; ""
// when it can.
std::string whyLogCannotTell(SQLiteDatabase& store, const std::string& database) {
  KnowledgeResult<std::optional<std::string>> text = CollectionSourceRows(store).position(database);
  if (!text.ok() || !text.value()) return "no stored position";
  const std::optional<OpenCodeReadPosition> since = OpenCodeReadPosition::fromText(*text.value());
  if (!since) return "unreadable position";
  if (!since->log) return "no log position";
  return sqlite_log::changesSince(database, *since->log,
                                  {since->roots.session, since->roots.message, since->roots.part})
      .unavailable;
}

TEST_F(OpenCodeIndexingTest, WhileTheWriterKeepsItsLogACommitIsReadFromTheRowsItWrote) {
  for (const SessionUpdateCase& test : sessionUpdateCases()) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    placeAcceptanceDatabase();
    if (!test.before.empty()) commit(test.before);
    LiveWriter writer(db());
    // Seconds ahead, so that the database file, made a moment ago, counts as settled.
    runtime_ = storeFor(folder, aheadClock_);
    ASSERT_NE(runtime_, nullptr);
    ASSERT_EQ(index()["changed_files"], 1);
    // A read that digests every row keeps them with the log's position.
    writer.run("CREATE TABLE warm(x)");
    ASSERT_EQ(index()["changed_files"], 1);
    const std::int64_t revision = lastRevision();

    writer.run(test.sql);
    const std::string why = whyLogCannotTell(runtime_->database(), db());
    EXPECT_EQ(why.empty(), !test.changesSchema) << why;
    Json result = index();
    EXPECT_EQ(result["changed_files"], 1);
    EXPECT_EQ(result["failed_files"], 0);
    EXPECT_EQ(changesAfter(revision), test.changes);

    // Equal to a store that read every row once, its kept rows included.
    TempFolder freshFolder;
    std::unique_ptr<KnowledgeRuntime> fresh = storeFor(freshFolder);
    ASSERT_NE(fresh, nullptr);
    const KnowledgeIndexDeadline deadline(30000, clock_);
    ASSERT_TRUE(indexOpenCodeSource(fresh->database(), db(), deadline).ok());
    EXPECT_EQ(collectionDump(runtime_->database()), collectionDump(fresh->database()));

    // Another commit after a restart of the log is read whole again, and kept again.
    writer.run("PRAGMA wal_checkpoint(TRUNCATE)");
    writer.run("UPDATE session SET title='After restart' WHERE id='ses_a'");
    EXPECT_NE(whyLogCannotTell(runtime_->database(), db()), "");
    EXPECT_EQ(index()["changed_files"], 1);
    writer.run("UPDATE session SET title='Once more' WHERE id='ses_a'");
    // Rows that cannot be found by row id are never kept.
    EXPECT_EQ(whyLogCannotTell(runtime_->database(), db()),
              test.rowidsAfter ? "" : "no stored position");
    EXPECT_EQ(index()["changed_files"], 1);
    EXPECT_EQ(runtime_->database().scalar("SELECT title FROM sessions WHERE session_id='ses_a'").value(),
              std::optional<std::string>("Once more"));
  }
}

TEST_F(OpenCodeIndexingTest, AfterACheckpointACommitIsReadFromTheLeavesThatChanged) {
  const KnowledgeIndexDeadline deadline(30000, clock_);
  auto indexSource = [&] {
    KnowledgeResult<OpenCodeSourceOutcome> outcome =
        indexOpenCodeSource(runtime_->database(), db(), deadline);
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error().message);
    return outcome.ok() ? outcome.value() : OpenCodeSourceOutcome();
  };
  for (const SessionUpdateCase& test : sessionUpdateCases()) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    placeAcceptanceDatabase();
    if (!test.before.empty()) commit(test.before);
    LiveWriter writer(db());
    runtime_ = storeFor(folder, aheadClock_);
    ASSERT_NE(runtime_, nullptr);
    ASSERT_EQ(indexSource().changed, 1);
    // A read that digests every row keeps them with the tables' leaves.
    writer.run("CREATE TABLE warm(x)");
    EXPECT_EQ(indexSource().read, OpenCodeRead::kEveryRow);
    // A commit the log names, then one it cannot: the checkpoint wrote the main file.
    writer.run("UPDATE session SET title='Logged' WHERE id='ses_a'");
    EXPECT_EQ(indexSource().read, OpenCodeRead::kLoggedRows);
    writer.run("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::int64_t revision = lastRevision();
    writer.run(test.sql);
    EXPECT_NE(whyLogCannotTell(runtime_->database(), db()), "");
    const OpenCodeSourceOutcome outcome = indexSource();
    EXPECT_EQ(outcome.changed, 1);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(outcome.read,
              test.changesSchema ? OpenCodeRead::kEveryRow : OpenCodeRead::kChangedLeaves);
    EXPECT_EQ(changesAfter(revision), test.changes);

    TempFolder freshFolder;
    std::unique_ptr<KnowledgeRuntime> fresh = storeFor(freshFolder);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(indexOpenCodeSource(fresh->database(), db(), deadline).ok());
    EXPECT_EQ(collectionDump(runtime_->database()), collectionDump(fresh->database()));
    // The leaves text written over the stored one holds the leaves as they are now (a read
    // after a change of schema keeps none).
    if (!test.changesSchema) {
      CollectionSourceRows rows(runtime_->database());
      KnowledgeResult<std::optional<std::string>> position = rows.position(db());
      KnowledgeResult<std::optional<std::string>> kept = rows.leaves(db());
      ASSERT_TRUE(position.ok() && position.value() && kept.ok() && kept.value());
      std::optional<OpenCodeReadPosition> stored =
          OpenCodeReadPosition::fromText(*position.value());
      ASSERT_TRUE(stored && stored->readLeaves(*kept.value()));
      const OpenCodeTableRoots& roots = stored->roots;
      orvanel::Result<sqlite_log::TableLeafReading> now = sqlite_log::readTableLeaves(
          db(), {roots.session, roots.message, roots.part}, INT64_MAX / 2);
      ASSERT_TRUE(now.ok());
      for (const auto& [root, table] : now.value().tables) {
        EXPECT_EQ(stored->leaves->at(root).leaves, table.leaves) << "root " << root;
      }
    }
  }
}

TEST_F(OpenCodeIndexingTest, ACommitAfterTheFreshnessCheckTookItsFingerprintIsReadAgain) {
  index();
  write();  // stale: the refresh's check fingerprints this state
  std::vector<int> attempts;
  runtime_->useOpenCodeReadHook([&](int attempt) {
    attempts.push_back(attempt);
    // After the check's fingerprint, which opens the first read's bracket.
    if (attempt == 1) write();
  });
  KnowledgeStatus refreshed = IncrementalIndexer(*runtime_).ensureIndexed();
  ASSERT_TRUE(refreshed.ok()) << (refreshed.ok() ? "" : refreshed.error().message);
  EXPECT_EQ(attempts, (std::vector<int>{1, 2}));
  EXPECT_EQ(storedSessions(), "ses_a ses_b ses_w1 ses_w2 ");
  KnowledgeResult<OpenCodeFingerprint> fingerprint =
      OpenCodeFingerprint::capture(db(), kOpenCodeMaximumDatabaseBytes);
  ASSERT_TRUE(fingerprint.ok());
  EXPECT_EQ(storedFingerprint(), fingerprint.value().value);
  EXPECT_EQ(stale(), 0);
}

TEST_F(OpenCodeIndexingTest, ARowTheLogNamedIsReadAgainEvenWhenItsLeafLooksAsBefore) {
  const KnowledgeIndexDeadline deadline(30000, clock_);
  LiveWriter writer(db());
  runtime_ = storeFor(folder_, aheadClock_);
  ASSERT_NE(runtime_, nullptr);
  ASSERT_TRUE(indexOpenCodeSource(runtime_->database(), db(), deadline).ok());
  writer.run("CREATE TABLE warm(x)");
  ASSERT_TRUE(indexOpenCodeSource(runtime_->database(), db(), deadline).ok());
  // Renamed through the log, then back after a checkpoint: the session's leaf is again
  // what it was when its digest was taken (a title of the same length is rewritten in
  // place), yet the store holds the other title.
  writer.run("UPDATE session SET title='OpenCode B' WHERE id='ses_a'");
  KnowledgeResult<OpenCodeSourceOutcome> logged =
      indexOpenCodeSource(runtime_->database(), db(), deadline);
  ASSERT_TRUE(logged.ok());
  EXPECT_EQ(logged.value().read, OpenCodeRead::kLoggedRows);
  writer.run("PRAGMA wal_checkpoint(TRUNCATE)");
  writer.run("UPDATE session SET title='OpenCode A' WHERE id='ses_a'");
  KnowledgeResult<OpenCodeSourceOutcome> back =
      indexOpenCodeSource(runtime_->database(), db(), deadline);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().read, OpenCodeRead::kChangedLeaves);
  EXPECT_EQ(runtime_->database().scalar("SELECT title FROM sessions WHERE session_id='ses_a'").value(),
            std::optional<std::string>("OpenCode A"));
}

TEST_F(OpenCodeIndexingTest, LeafDigestsStoredByAnotherHashAreTakenAnewByAReadOfEveryRow) {
  const KnowledgeIndexDeadline deadline(30000, clock_);
  auto readAfterCheckpointedCommit = [&](const std::string& title) {
    LiveWriter writer(db());
    writer.run("PRAGMA wal_checkpoint(TRUNCATE)");
    writer.run("UPDATE session SET title='" + title + "' WHERE id='ses_a'");
    KnowledgeResult<OpenCodeSourceOutcome> outcome =
        indexOpenCodeSource(runtime_->database(), db(), deadline);
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? outcome.value().read : OpenCodeRead::kNone;
  };
  LiveWriter writer(db());
  runtime_ = storeFor(folder_, aheadClock_);
  ASSERT_NE(runtime_, nullptr);
  ASSERT_TRUE(indexOpenCodeSource(runtime_->database(), db(), deadline).ok());
  writer.run("CREATE TABLE warm(x)");
  ASSERT_TRUE(indexOpenCodeSource(runtime_->database(), db(), deadline).ok());
  // The leaves as a store of the earlier hash holds them: the same texts without the
  // hash's name, digests that match no page now.
  ASSERT_TRUE(runtime_->database()
                  .execute("UPDATE collection_source_leaves SET leaves=json_remove(leaves,"
                           "'$.digest')")
                  .ok());
  EXPECT_EQ(readAfterCheckpointedCommit("Old digests"), OpenCodeRead::kEveryRow);
  EXPECT_EQ(runtime_->database().scalar("SELECT title FROM sessions WHERE session_id='ses_a'").value(),
            std::optional<std::string>("Old digests"));
  // Taken anew, they serve the next read after a checkpoint.
  EXPECT_EQ(readAfterCheckpointedCommit("New digests"), OpenCodeRead::kChangedLeaves);
  TempFolder freshFolder;
  std::unique_ptr<KnowledgeRuntime> fresh = storeFor(freshFolder);
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(indexOpenCodeSource(fresh->database(), db(), deadline).ok());
  EXPECT_EQ(collectionDump(runtime_->database()), collectionDump(fresh->database()));
}

// A long-lived process keeps the leaves it stored last and, while no connection has
// written the store since its own write, does not read them back. Whatever another
// connection (or its own, by another way) wrote to the store in between is still seen,
// and what it stores is what a process without that memory stores.
TEST_F(OpenCodeIndexingTest, ARememberedLeavesTextGivesWayToWhatAnyOtherWriteStored) {
  const KnowledgeIndexDeadline deadline(30000, clock_);
  const struct {
    const char* name;
    // Writes to the store between two refreshes after checkpoints.
    std::function<void(SQLiteDatabase&)> write;
    OpenCodeRead read;  // how the next refresh reads the database
  } cases[] = {
      {"nothing", [](SQLiteDatabase&) {}, OpenCodeRead::kChangedLeaves},
      {"another connection writes elsewhere",
       [](SQLiteDatabase& store) {
         testing::runSql(store.path(), "INSERT INTO metadata(key,value) VALUES('other','x')");
       },
       OpenCodeRead::kChangedLeaves},
      {"another connection removes the leaves",
       [](SQLiteDatabase& store) {
         testing::runSql(store.path(), "DELETE FROM collection_source_leaves");
       },
       OpenCodeRead::kEveryRow},
      {"another connection stores leaves of another hash",
       [](SQLiteDatabase& store) {
         testing::runSql(store.path(),
                         "UPDATE collection_source_leaves SET leaves=json_remove(leaves,"
                         "'$.digest')");
       },
       OpenCodeRead::kEveryRow},
      {"the process's own connection removes the leaves",
       [](SQLiteDatabase& store) {
         ASSERT_TRUE(store.execute("DELETE FROM collection_source_leaves").ok());
       },
       OpenCodeRead::kEveryRow},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    placeAcceptanceDatabase();
    LiveWriter writer(db());
    runtime_ = storeFor(folder, aheadClock_);
    ASSERT_NE(runtime_, nullptr);
    OpenCodeLeafMemory memory;
    int titles = 0;
    auto refreshAfterCheckpointedCommit = [&] {
      writer.run("PRAGMA wal_checkpoint(TRUNCATE)");
      writer.run("UPDATE session SET title='Title " + std::to_string(++titles) +
                 "' WHERE id='ses_a'");
      KnowledgeResult<OpenCodeSourceOutcome> outcome =
          indexOpenCodeSource(runtime_->database(), db(), deadline, {}, &memory);
      EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error().message);
      return outcome.ok() ? outcome.value().read : OpenCodeRead::kNone;
    };
    ASSERT_TRUE(indexOpenCodeSource(runtime_->database(), db(), deadline, {}, &memory).ok());
    writer.run("CREATE TABLE warm(x)");
    ASSERT_TRUE(indexOpenCodeSource(runtime_->database(), db(), deadline, {}, &memory).ok());
    // The first refresh reads the stored leaves; the one after it knows them.
    EXPECT_EQ(refreshAfterCheckpointedCommit(), OpenCodeRead::kChangedLeaves);
    EXPECT_EQ(refreshAfterCheckpointedCommit(), OpenCodeRead::kChangedLeaves);
    test.write(runtime_->database());
    EXPECT_EQ(refreshAfterCheckpointedCommit(), test.read);
    EXPECT_EQ(refreshAfterCheckpointedCommit(), OpenCodeRead::kChangedLeaves);
    EXPECT_EQ(runtime_->database().scalar("SELECT title FROM sessions WHERE session_id='ses_a'").value(),
              std::optional<std::string>("Title " + std::to_string(titles)));

    // The store holds what a store without that memory holds, its leaves text included:
    // after a checkpoint alone, the other store reads every row and keeps their leaves, and
    // this one finds that no leaf changed.
    TempFolder freshFolder;
    std::unique_ptr<KnowledgeRuntime> fresh = storeFor(freshFolder);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(indexOpenCodeSource(fresh->database(), db(), deadline).ok());
    writer.run("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(indexOpenCodeSource(fresh->database(), db(), deadline).ok());
    KnowledgeResult<OpenCodeSourceOutcome> last =
        indexOpenCodeSource(runtime_->database(), db(), deadline, {}, &memory);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value().read, OpenCodeRead::kChangedLeaves);
    EXPECT_EQ(collectionDump(runtime_->database()), collectionDump(fresh->database()));
    const char* leaves = "SELECT leaves FROM collection_source_leaves";
    EXPECT_EQ(runtime_->database().scalar(leaves).value(), fresh->database().scalar(leaves).value());
  }
}

// The change log as revision, operation and session key, in order.
std::string changeLogDump(SQLiteDatabase& database) {
  KnowledgeResult<std::vector<SQLiteRow>> rows = database.query(
      "SELECT revision||' '||operation||' '||session_key AS change FROM change_log "
      "ORDER BY revision");
  EXPECT_TRUE(rows.ok());
  std::string out;
  if (rows) {
    for (const SQLiteRow& row : rows.value()) out += row.string("change") + "\n";
  }
  return out;
}

TEST_F(OpenCodeIndexingTest, AReplacementWrittenAsItIsReadStoresWhatOneWrittenAfterAWholeReadStores) {
  const struct {
    const char* name;
    const char* sql;  // committed before the first index run
  } cases[] = {
      {"a database read session by session", ""},
      // A part that only a read of every row joins to its message: the read is made whole.
      {"a database read whole",
       "INSERT INTO part VALUES('prt_b',CAST('msg_1' AS BLOB),'{\"type\":\"text\",\"text\":\"b\"}');"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    TempFolder wholeFolder;
    placeAcceptanceDatabase();
    if (*test.sql != '\0') commit(test.sql);
    runtime_ = storeFor(folder);
    std::unique_ptr<KnowledgeRuntime> whole = storeFor(wholeFolder);
    ASSERT_TRUE(runtime_ != nullptr && whole != nullptr);
    const KnowledgeIndexDeadline deadline(30000, clock_);
    // Every session read first, then written in one replacement.
    auto replaceWhole = [&]() -> std::int64_t {
      KnowledgeResult<OpenCodeFingerprint> initial =
          OpenCodeFingerprint::capture(db(), kOpenCodeMaximumDatabaseBytes);
      EXPECT_TRUE(initial.ok());
      KnowledgeResult<OpenCodeSnapshot> snapshot =
          stableOpenCodeSnapshot(db(), initial.value(), kOpenCodeSnapshotAttempts, deadline);
      EXPECT_TRUE(snapshot.ok());
      if (!snapshot) return -1;
      SessionDigests digests;
      std::vector<ParsedSession> sessions;
      for (OpenCodeSessionRead& read : snapshot.value().sessions) {
        digests.emplace(read.key, read.digest);
        sessions.push_back(std::move(*read.session));
      }
      const OpenCodeFingerprint& accepted = snapshot.value().fingerprint;
      SQLiteDatabase& store = whole->database();
      EXPECT_TRUE(ProviderCollections(store)
                      .replaceProviderCollection(
                          Provider::kOpencode, db(), sessions, accepted.size, accepted.modified,
                          accepted.value, digests,
                          [&] { return CollectionSourceRows(store).clear(db()); })
                      .ok());
      return snapshot.value().skippedRecords;
    };
    auto indexBoth = [&] {
      KnowledgeResult<OpenCodeSourceOutcome> streamed =
          indexOpenCodeSource(runtime_->database(), db(), deadline);
      ASSERT_TRUE(streamed.ok());
      EXPECT_EQ(streamed.value().changed, 1);
      EXPECT_EQ(streamed.value().skippedRecords, replaceWhole());
      EXPECT_EQ(collectionDump(runtime_->database()), collectionDump(whole->database()));
      EXPECT_EQ(changeLogDump(runtime_->database()), changeLogDump(whole->database()));
    };
    indexBoth();
    // Over a stored collection that cannot be compared: one session gone, one new.
    commit("DELETE FROM session WHERE id='ses_b';"
           "INSERT INTO session VALUES('ses_c',NULL,'/w/c','C',5,6);"
           "INSERT INTO message VALUES('msg_c','ses_c',5,'{\"role\":\"user\"}');"
           "INSERT INTO part VALUES('prt_c','msg_c','{\"type\":\"text\",\"text\":\"new\"}');");
    ASSERT_TRUE(runtime_->database().execute("DELETE FROM provider_session_digests").ok());
    indexBoth();
    EXPECT_EQ(storedSessions(), "ses_a ses_c ");
  }
}

TEST_F(OpenCodeIndexingTest, StoredSessionsThatCannotBeComparedAreAllReplaced) {
  const struct {
    const char* name;
    const char* storeSql;  // run on the knowledge store after the first index
  } cases[] = {
      {"a store from before session digests", "DELETE FROM provider_session_digests"},
      {"one session without its digest",
       "DELETE FROM provider_session_digests WHERE session_key LIKE 'opencode:ses_a:%'"},
      {"another parser version", "UPDATE provider_sources SET parser_version=parser_version-1"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    placeAcceptanceDatabase();
    runtime_ = storeFor(folder);
    ASSERT_NE(runtime_, nullptr);
    writes_ = 0;
    index();
    ASSERT_TRUE(runtime_->database().execute(test.storeSql).ok());
    const std::int64_t revision = lastRevision();
    write();
    Json result = index();
    EXPECT_EQ(result["changed_files"], 1);
    EXPECT_EQ(changesAfter(revision),
              (std::vector<std::string>{"upsert ses_a", "upsert ses_b", "upsert ses_w1"}));
    EXPECT_EQ(runtime_->database().integer("SELECT count(*) FROM provider_session_digests").value(),
              3);
    // Comparable again: the next commit rewrites only its own session.
    const std::int64_t next = lastRevision();
    write();
    index();
    EXPECT_EQ(changesAfter(next), std::vector<std::string>{"upsert ses_w2"});
  }
}

}  // namespace
}  // namespace orvanel::knowledge
