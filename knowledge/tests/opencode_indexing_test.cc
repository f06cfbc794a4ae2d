// The OpenCode source in index runs and freshness: one collection replaced from a stable
// snapshot, re-read only when its fingerprint changes, retried while a writer is active,
// and kept as it was when the read fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "knowledge/opencode/opencode_source.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

class OpenCodeIndexingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::generateFixtures("opencode", db(), "--variant acceptance --journal wal");
    runtime_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_);
    ASSERT_NE(runtime_, nullptr);
    runtime_->useMonotonicClock([this] { return now_; });
  }

  std::string db() const { return folder_ / "oc/opencode.db"; }

  // Commits one more session to the OpenCode database, as OpenCode would.
  void write() {
    ++writes_;
    const std::string id = "ses_w" + std::to_string(writes_);
    testing::runSql(db(), "INSERT INTO session VALUES('" + id + "',NULL,'/w','',1,1);"
                          "INSERT INTO message VALUES('" + id + "m','" + id + "',1,'{}');"
                          "INSERT INTO part VALUES('" + id + "p','" + id + "m','{\"type\":\"text\"}');");
    // File times tick in coarse steps: two quick writes could leave the same time behind,
    // so each write leaves its own.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000 + writes_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, db().c_str(), times, 0), 0);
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
    const KnowledgeIndexDeadline deadline(30000, [this] { return now_; });
    KnowledgeResult<IndexFreshness> freshness =
        IncrementalIndexer(*runtime_).indexFreshness(deadline);
    EXPECT_TRUE(freshness.ok());
    return freshness.ok() ? freshness.value().stale : -1;
  }

  TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
  std::uint64_t now_ = 1000;
  int writes_ = 0;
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
    if (attempt == 2) now_ += 30000ULL * 1000000ULL;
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
  const KnowledgeIndexDeadline deadline(30000, [this] { return now_; });
  KnowledgeResult<OpenCodeSnapshot> snapshot =
      stableOpenCodeSnapshot(db(), initial.value(), 3, deadline);
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value().fingerprint, initial.value());
  EXPECT_EQ(snapshot.value().sessions.size(), 2u);
  KnowledgeResult<OpenCodeSnapshot> none =
      stableOpenCodeSnapshot(db(), initial.value(), 0, deadline);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, "opencode_snapshot_changed");
  const KnowledgeIndexDeadline passed(0, [this] { return now_; });
  KnowledgeResult<OpenCodeSnapshot> late = stableOpenCodeSnapshot(db(), initial.value(), 3, passed);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "index_timeout");
}

}  // namespace
}  // namespace orvanel::knowledge
