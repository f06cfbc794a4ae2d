// The durable commit of a sync import: which side the database, the memory log, the
// journal and the commit marker end on after a failure at each step, or a crash there.
#include "knowledge/sync/sync_import_coordinator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/sha256.h"
#include "knowledge/store/sync_state_store.h"
#include "knowledge/sync/sync_import_journal.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using SyncImportCoordinator::DurableHooks;
using SyncImportCoordinator::SyncImportCheckpoint;

// Shared by plantMarker, markerPresent and the runDurable calls, so a planted marker looks like
// one left by an earlier attempt at the very import being run.
constexpr const char* kCoordinatorImportID = "v1-coordinator";

Json entry(const std::string& id, const std::string& title) {
  return Json{{"id", id},
              {"kind", "note"},
              {"project", ""},
              {"title", title},
              {"body", ""},
              {"status", "open"},
              {"created_at", "2026-01-01T00:00:00Z"},
              {"updated_at", "2026-01-01T00:00:00Z"}};
}

class SyncDurableImport : public ::testing::Test {
 public:
  // One entry is remembered before the snapshot so that a prior log exists with content; rolling
  // back must then restore real bytes and not merely leave a file absent.
  void SetUp() override {
    start();
    ASSERT_TRUE(runtime_->localMemory()
                    .remember("note", "Prior", "", "")
                    .ok());
    // The exact bytes serve twice: they reset the log between cases, and comparing against them
    // tells which side the log ended on.
    priorLog_ = testing::readFile(logPath());
  }

  void start() {
    // Plain assignment would build the new runtime while the old one still had the same folder
    // open. Resetting first makes this a true restart, which is how the tests trigger start-up
    // recovery.
    runtime_.reset();
    runtime_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_);
    ASSERT_NE(runtime_, nullptr);
  }

  std::string home() const { return folder_ / "k"; }
  std::string logPath() const { return home() + "/memory-entries.jsonl"; }
  std::string journalPath() const { return home() + "/" + std::string(SyncImportJournal::kJournalName); }
  SQLiteDatabase& database() { return runtime_->database(); }

  // The plan holds exactly one entry, which is why a successful import reports importedMemory as
  // 1. A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns
  // a value; the caller gets null.
  std::unique_ptr<MemoryImportPlan> stage() {
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
        runtime_->localMemory().stageImport({entry("e1", "Synced")}, "peer-device");
    EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().message);
    return plan.ok() ? std::move(plan).value() : nullptr;
  }

  // The database step: one row the test can see, and the receipt.
  KnowledgeResult<Json> writeRow() {
    // No transaction is opened here. The callback relies on runDurable to wrap it, so the row
    // disappears when a later step inside the transaction fails.
    if (KnowledgeStatus written = database().execute(
            "INSERT INTO sync_cursors VALUES('peer-device', 1, '2026-01-01T00:00:00Z')");
        !written) {
      return written.error();
    }
    return Json{{"imported", 1}};
  }

  bool rowWritten() {
    // The comparison is with exactly one row, so the cursors table has to be emptied before each
    // import or an earlier row would distort the answer.
    return database().integer("SELECT count(*) FROM sync_cursors").value() == 1;
  }
  bool markerPresent() {
    return SyncStateStore(database()).hasSyncImportCommit(kCoordinatorImportID).value();
  }
  void plantMarker() {
    ASSERT_TRUE(database()
                    .execute("INSERT INTO sync_import_commits VALUES(?, '2026-01-01T00:00:00Z')",
                             {SQLiteValue::text(kCoordinatorImportID)})
                    .ok());
  }
  // The leading dot matters: it matches the staged and backup files beside the log, while the log
  // itself, memory-entries.jsonl, does not start with one and is not counted.
  bool memoryLeftovers() const {
    for (const auto& item : std::filesystem::directory_iterator(home())) {
      const std::string name = item.path().filename().string();
      if (name.starts_with(".memory-entries.")) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so declaring the folder before the runtime lets the
  // runtime shut down while its folder object still exists.
  testing::TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
  std::string priorLog_;
};

TEST_F(SyncDurableImport, EndsOnTheSideTheCommitMarkerDecides) {
  // "before" means no row and the log equal to priorLog_; "after" means the row is there and the
  // log differs. A mix of the two fails the case, since both halves are checked against the same
  // side.
  enum class Side { before, after };
  struct Case {
    std::string name;
    bool staleMarker;
    std::function<KnowledgeResult<Json>(SyncDurableImport&)> databaseImport;
    DurableHooks hooks;
    std::string code;  // empty: the import succeeds
    // Compared with starts_with, so an empty prefix accepts any text. The marker failure uses that
    // because its message comes from the database.
    std::string messagePrefix;
    Side side;
    // Stands for the marker too: the two are expected to remain together or to be gone together.
    bool journalLeft;
  };
  const KnowledgeError refused{"sync_test_refused", "refused"};
  // The row goes in before the refusal so the rollback has something to undo; with no insert, a
  // missing row would prove nothing.
  auto rowThenFail = [&](SyncDurableImport& self) -> KnowledgeResult<Json> {
    if (KnowledgeResult<Json> row = self.writeRow(); !row) return row;
    return refused;
  };
  // The marker's table vanishes inside the transaction, so writing the marker fails.
  auto markerFails = [](SyncDurableImport& self) -> KnowledgeResult<Json> {
    KnowledgeResult<Json> row = self.writeRow();
    if (!row) return row;
    // SQLite rolls back schema changes with the transaction, so the dropped table is back
    // afterwards. markerPresent and the DELETE at the start of the next case depend on that.
    if (KnowledgeStatus dropped = self.database().execute("DROP TABLE sync_import_commits");
        !dropped) {
      return dropped.error();
    }
    return row;
  };
  auto ok = [](SyncDurableImport& self) { return self.writeRow(); };
  DurableHooks afterFails;
  // The error arrives after the commit, and the marker can still be read. It proves the import
  // took effect, so the case expects plain success and a finished cleanup.
  afterFails.afterDatabaseCommit = [&]() -> KnowledgeStatus { return refused; };
  DurableHooks stateUnknown;
  stateUnknown.afterDatabaseCommit = [&]() -> KnowledgeStatus { return refused; };
  // Replacing the marker lookup with a failure leaves runDurable unable to tell which side won. It
  // must then report the state as unknown and keep the journal, although the row is in fact
  // committed.
  stateUnknown.commitState = [&](SQLiteDatabase&, const std::string&) -> KnowledgeResult<bool> {
    return refused;
  };
  // In the stale marker cases a marker with the same import id exists before the import starts. If
  // it counted as this attempt's commit, the failing retry would keep the new log while its row
  // was rolled back.
  const std::vector<Case> cases = {
      {"success", false, ok, {}, "", "", Side::after, false},
      {"the database step fails", false, rowThenFail, {}, "sync_test_refused", "refused",
       Side::before, false},
      {"writing the marker fails", false, markerFails, {}, "database_error", "", Side::before,
       false},
      {"the after-commit step fails", false, ok, afterFails, "", "", Side::after, false},
      {"the commit state cannot be read", false, ok, stateUnknown, "sync_import_commit_unknown",
       "The sync commit state could not be verified: sync_test_refused: refused", Side::after,
       true},
      {"a stale marker and a failing retry", true, rowThenFail, {}, "sync_test_refused",
       "refused", Side::before, false},
      {"a stale marker and a retry that succeeds", true, ok, {}, "", "", Side::after, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one home, so row, marker, journal and log are put back by hand. The journal
    // has to be gone before stage(), because the memory store may refuse to stage while one is
    // present.
    ASSERT_TRUE(database().execute("DELETE FROM sync_cursors").ok());
    ASSERT_TRUE(database().execute("DELETE FROM sync_import_commits").ok());
    std::filesystem::remove(journalPath());
    testing::writeFile(logPath(), priorLog_);
    if (c.staleMarker) plantMarker();

    std::unique_ptr<MemoryImportPlan> plan = stage();
    ASSERT_NE(plan, nullptr);
    KnowledgeResult<SyncImportCoordinator::DurableResult> result = SyncImportCoordinator::runDurable(
        *plan, kCoordinatorImportID, database(), [&] { return c.databaseImport(*this); }, c.hooks);
    if (c.code.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().code << " " << result.error().message;
      EXPECT_EQ(result.value().receipt, (Json{{"imported", 1}}));
      EXPECT_EQ(result.value().importedMemory, 1);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().code, c.code);
      EXPECT_TRUE(result.error().message.starts_with(c.messagePrefix)) << result.error().message;
    }
    // The plan object is still alive here, so it is runDurable that gave up the lock and not the
    // plan's destructor. This holds on success, on failure and when the journal stays.
    EXPECT_FALSE(plan->holdsLock());
    EXPECT_EQ(rowWritten(), c.side == Side::after);
    // Comparing two booleans checks both directions: the log must equal the prior bytes on the
    // before side and must differ on the after side.
    EXPECT_EQ(testing::readFile(logPath()) == priorLog_, c.side == Side::before);
    EXPECT_EQ(std::filesystem::exists(journalPath()), c.journalLeft);
    EXPECT_EQ(markerPresent(), c.journalLeft);
    // With the journal still present, recovery may yet need the staged or backup file, so
    // leftovers are only ruled out once the journal is gone.
    if (!c.journalLeft) {
      EXPECT_FALSE(memoryLeftovers());
    }
    // The plan came from the runtime that start() is about to destroy, so it is dropped first.
    plan.reset();

    // Whatever was left, the next start finishes it on the same side.
    start();
    // The hooks were handed to runDurable alone. Recovery reads the real marker, so even the case
    // whose commit state could not be read is settled here.
    EXPECT_EQ(rowWritten(), c.side == Side::after);
    EXPECT_EQ(testing::readFile(logPath()) == priorLog_, c.side == Side::before);
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    EXPECT_FALSE(markerPresent());
    EXPECT_FALSE(memoryLeftovers());
  }
}

TEST_F(SyncDurableImport, RefusesToBeginWhileAnotherImportAwaitsRecovery) {
  // The content is not a valid journal; its mere presence has to be enough to block a new import.
  testing::writeFile(journalPath(), "{}");
  std::unique_ptr<MemoryImportPlan> plan;
  {
    // The memory store refuses to stage while a journal lies there; begin refuses as well.
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> staged =
        runtime_->localMemory().stageImport({entry("e1", "Synced")}, "peer-device");
    // Either layer may be the one that refuses. If staging already did, plan stays null and the
    // runDurable half is skipped, while the checks on the row and the log apply both ways.
    if (staged.ok()) {
      plan = std::move(staged).value();
    } else {
      EXPECT_EQ(staged.error().code, "sync_import_busy");
    }
  }
  if (plan) {
    // Shows that the refusal comes before the database callback, rather than after a write that
    // was then rolled back.
    bool ran = false;
    KnowledgeResult<SyncImportCoordinator::DurableResult> result = SyncImportCoordinator::runDurable(
        *plan, kCoordinatorImportID, database(), [&]() -> KnowledgeResult<Json> {
          ran = true;
          return writeRow();
        });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "sync_import_busy");
    EXPECT_FALSE(ran);
  }
  EXPECT_FALSE(rowWritten());
  EXPECT_EQ(testing::readFile(logPath()), priorLog_);
  std::filesystem::remove(journalPath());
}

TEST_F(SyncDurableImport, PublishesStagedRecordsOnlyOnceTheStoreCommitted) {
  const std::string leaf = ".sync-import-blobs.0A1B2C3D-0000-4000-8000-000000000009.staged";
  const std::string record = "{\"staged\":\"record\"}";
  const std::string name = sha256(record) + ".jsonl";
  const std::string blobs = home() + "/source-records";
  // The file name is always derived from record, whatever bytes are passed. Staging "changed"
  // therefore yields a file whose content does not match its name. Modes are set explicitly so the
  // umask has no say in them.
  auto stageRecord = [&](const std::string& bytes) {
    std::filesystem::create_directories(blobs + "/" + leaf);
    ::chmod(blobs.c_str(), 0700);
    ::chmod((blobs + "/" + leaf).c_str(), 0700);
    testing::writeFile(blobs + "/" + leaf + "/" + name, bytes);
    ::chmod((blobs + "/" + leaf + "/" + name).c_str(), 0600);
  };
  auto blobPlan = [&] {
    // The plan promises the digest and the size of record, 19 bytes. The 7 bytes of "changed" fail
    // on both counts.
    return std::make_unique<SyncBlobImportPlan>(
        home(), leaf,
        std::vector<SyncBlobImportItem>{{sha256(record), static_cast<std::int64_t>(record.size())}});
  };
  auto reset = [&] {
    ASSERT_TRUE(database().execute("DELETE FROM sync_cursors").ok());
    testing::writeFile(logPath(), priorLog_);
    std::filesystem::remove_all(blobs);
  };

  // Committed: published, the staging folder gone.
  reset();
  stageRecord(record);
  std::unique_ptr<MemoryImportPlan> plan = stage();
  std::unique_ptr<SyncBlobImportPlan> staged = blobPlan();
  ASSERT_TRUE(SyncImportCoordinator::runDurable(*plan, kCoordinatorImportID, database(),
                                                [&] { return writeRow(); }, {}, staged.get())
                  .ok());
  EXPECT_EQ(testing::readFile(blobs + "/" + name), record);
  EXPECT_FALSE(std::filesystem::exists(blobs + "/" + leaf));

  // Rolled back: nothing published.
  reset();
  stageRecord(record);
  plan = stage();
  staged = blobPlan();
  KnowledgeResult<SyncImportCoordinator::DurableResult> refused = SyncImportCoordinator::runDurable(
      *plan, kCoordinatorImportID, database(),
      []() -> KnowledgeResult<Json> { return KnowledgeError{"sync_test_refused", "refused"}; }, {},
      staged.get());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_test_refused");
  EXPECT_FALSE(std::filesystem::exists(blobs + "/" + name));
  // A rollback clears the staging folder as well, so a refused import leaves no staged records
  // behind.
  EXPECT_FALSE(std::filesystem::exists(blobs + "/" + leaf));
  EXPECT_EQ(testing::readFile(logPath()), priorLog_);

  // Committed, but the staged record no longer matches: left for recovery, which publishes
  // it once it is whole again.
  reset();
  stageRecord("changed");
  plan = stage();
  staged = blobPlan();
  KnowledgeResult<SyncImportCoordinator::DurableResult> pending = SyncImportCoordinator::runDurable(
      *plan, kCoordinatorImportID, database(), [&] { return writeRow(); }, {}, staged.get());
  // The call fails although the database has committed. The error says that recovery is pending,
  // not that the import was undone, and the row is still expected after the restart.
  ASSERT_FALSE(pending.ok());
  EXPECT_EQ(pending.error().code, "sync_import_commit_unknown");
  EXPECT_EQ(pending.error().message,
            "The sync database committed but final recovery is pending: sync_blob_collision: A "
            "staged sync blob conflicts");
  EXPECT_FALSE(plan->holdsLock());
  EXPECT_TRUE(std::filesystem::exists(journalPath()));
  EXPECT_TRUE(markerPresent());
  EXPECT_TRUE(memoryLeftovers());
  staged.reset();
  plan.reset();
  // Destroying the blob plan must not sweep the staging folder while a journal refers to it, or
  // recovery would have nothing to publish.
  EXPECT_TRUE(std::filesystem::exists(blobs + "/" + leaf + "/" + name));
  // Overwrites the same staged file with the bytes the journal expects, so the recovery inside
  // start() can now complete.
  stageRecord(record);
  start();
  EXPECT_EQ(testing::readFile(blobs + "/" + name), record);
  EXPECT_FALSE(std::filesystem::exists(blobs + "/" + leaf));
  EXPECT_FALSE(std::filesystem::exists(journalPath()));
  EXPECT_FALSE(markerPresent());
  EXPECT_FALSE(memoryLeftovers());
  EXPECT_TRUE(rowWritten());
}

// A process that dies at a checkpoint leaves what start-up recovery resolves by the marker.
TEST_F(SyncDurableImport, ACrashAtEitherCheckpointIsResolvedAtTheNextStart) {
  struct Case {
    SyncImportCheckpoint at;
    bool committed;
  };
  // The memory log is switched before the database commits. Dying at the first checkpoint leaves a
  // new log without a marker, so the old log returns; dying at the second leaves the marker, so
  // the new log stays.
  for (const Case& c : {Case{SyncImportCheckpoint::memoryCommitted, false},
                        Case{SyncImportCheckpoint::databaseCommitted, true}}) {
    SCOPED_TRACE(static_cast<int>(c.at));
    ASSERT_TRUE(database().execute("DELETE FROM sync_cursors").ok());
    testing::writeFile(logPath(), priorLog_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<MemoryImportPlan> plan = stage();
      DurableHooks hooks;
      hooks.checkpoint = [&](SyncImportCheckpoint reached) {
        // _exit runs no destructors, so the plan cannot tidy up and the files stay as a killed
        // process would leave them.
        if (reached == c.at) ::_exit(0);
      };
      (void)SyncImportCoordinator::runDurable(*plan, kCoordinatorImportID, database(),
                                              [&] { return writeRow(); }, hooks);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0 comes from the checkpoint hook; 3 would mean that runDurable returned without
    // reaching the checkpoint, and the case would have tested no crash.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(journalPath()));

    start();
    EXPECT_EQ(rowWritten(), c.committed);
    EXPECT_EQ(testing::readFile(logPath()) == priorLog_, !c.committed);
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    EXPECT_FALSE(markerPresent());
    EXPECT_FALSE(memoryLeftovers());
  }
}

}  // namespace
}  // namespace orvanel::knowledge
