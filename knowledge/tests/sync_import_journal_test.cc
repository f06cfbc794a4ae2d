// Start-up recovery of interrupted sync imports, from journals, logs, staged and backup
// files written by hand with known contents.
#include "knowledge/sync/sync_import_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "base/json_writer.h"
#include "base/sha256.h"
#include "knowledge/store/sync_state_store.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

// When the journals these tests begin were made: 2026-01-01T00:00:00Z.
const WallTime kCreatedAt(std::chrono::seconds(1767225600));

constexpr const char* kLog = "memory-entries.jsonl";
// Recovery checks the form of these names before it touches the files: the refusal cases below
// show that another suffix or a folder part makes the whole journal invalid.
constexpr const char* kStaged = ".memory-entries.0A1B2C3D-0000-4000-8000-000000000001.staged";
constexpr const char* kBackup = ".memory-entries.0A1B2C3D-0000-4000-8000-000000000002.backup";
constexpr const char* kImportID = "v1-0123";
// kOld and kNew are both 10 bytes long, so a length check cannot tell them apart and the digest
// has to. kOther, at 15 bytes, matches neither and plays a log that somebody else wrote.
const std::string kOld = "{\"old\":1}\n";
const std::string kNew = "{\"new\":2}\n";
const std::string kOther = "{\"appended\":3}\n";

class SyncRecovery : public ::testing::Test {
 protected:
  // The runtime starts on a home without a journal, so its own start-up recovery has nothing to
  // do. The tests plant their files afterwards and run recovery themselves.
  void SetUp() override {
    runtime_ = testing::startRuntime(testing::isolatedEnvironment(folder_), folder_);
    ASSERT_NE(runtime_, nullptr);
  }

  std::string home() const { return folder_ / "k"; }
  std::string file(const std::string& name) const { return home() + "/" + name; }

  // Removing first gives each case a fresh file, and no bytes means the file is to be absent. The
  // mode is forced to 0600 because a journal that others can read is refused before its content
  // matters.
  void plant(const std::string& name, const std::optional<std::string>& bytes) {
    std::filesystem::remove(file(name));
    if (!bytes) return;
    testing::writeFile(file(name), *bytes);
    ::chmod(file(name).c_str(), 0600);
  }

  // A missing file gives nullopt and an empty file gives an empty string, so the comparisons can
  // tell the two apart.
  std::optional<std::string> contentOf(const std::string& name) const {
    if (!std::filesystem::exists(file(name))) return std::nullopt;
    return testing::readFile(file(name));
  }

  // The old length and digest are null exactly when no log existed before; any other pairing
  // counts as inconsistent. For journal(true) both lengths are 10, and for journal(false) only the
  // new one is set.
  static Json journal(bool logExisted) {
    return Json{{"schema", "orvanel.sync.import-journal.v1"},
                {"import_id", kImportID},
                {"created_at", "2026-01-01T00:00:00Z"},
                {"log_name", kLog},
                {"staged_name", kStaged},
                {"backup_name", kBackup},
                {"log_existed", logExisted},
                {"new_length", static_cast<std::int64_t>(kNew.size())},
                {"new_sha256", sha256(kNew)},
                {"old_length", logExisted ? Json(static_cast<std::int64_t>(kOld.size())) : Json()},
                {"old_sha256", logExisted ? Json(sha256(kOld)) : Json()},
                {"blob_plan", nullptr}};
  }

  void plantJournal(const std::string& text) {
    plant(std::string(SyncImportJournal::kJournalName), text);
  }

  bool markerPresent() {
    return SyncStateStore(runtime_->database()).hasSyncImportCommit(kImportID).value();
  }

  // Runs recovery against the live runtime instead of restarting it, so a failure comes back as a
  // status whose code and message can be compared.
  KnowledgeStatus recover() {
    return SyncImportJournal::recoverPending(runtime_->localMemory(), runtime_->database());
  }

  testing::TempFolder folder_;
  std::unique_ptr<KnowledgeRuntime> runtime_;
};

TEST_F(SyncRecovery, BringsTheMemoryFilesToTheSideTheMarkerDecided) {
  using Bytes = std::optional<std::string>;
  const Bytes none;
  struct Case {
    std::string name;
    // When set, the marker for kImportID is recorded before recovery runs, standing in for a
    // database transaction that went through.
    bool committed;
    // What the journal claims about the time before the import. It is separate from the log
    // planted now, which may be missing or changed since.
    bool logExisted;
    Bytes log, staged, backup;
    std::string failure;  // empty: recovery succeeds
    Bytes logAfter;       // when it succeeds
  };
  // With a marker the log must be the new one, and spare files are swept. Without one, the prior
  // state is sought in the backup, then in an untouched log beside the staged file, then in the
  // log alone. Killed between the renames, the old log has already become the backup and the new
  // one is still staged, so the backup is moved back. A log matching neither digest stops
  // recovery, as overwriting it would lose someone's entries.
  const Case cases[] = {
      {"committed, new log in place", true, true, kNew, kNew, kOld, "", kNew},
      {"committed, first import", true, false, kNew, none, none, "", kNew},
      {"committed, log changed since", true, true, kOld, none, kOld,
       "Committed sync memory failed integrity verification", none},
      {"committed, log gone", true, true, none, none, kOld,
       "Committed sync memory failed integrity verification", none},
      {"backup, new log in place", false, true, kNew, none, kOld, "", kOld},
      {"backup, killed between the renames", false, true, none, kNew, kOld, "", kOld},
      {"backup of no log", false, false, kNew, none, none, "", none},
      {"backup, someone else's live log", false, true, kOther, none, kOld,
       "Live sync memory failed verification", none},
      {"backup that is not the prior log", false, true, kNew, none, kOther,
       "Prior sync memory failed verification", none},
      {"staged, prior log kept", false, true, kOld, kNew, none, "", kOld},
      {"staged that is not the new log", false, true, kOld, kOther, none,
       "Staged sync memory failed verification", none},
      {"staged, prior log changed", false, true, kOther, kNew, none,
       "Prior sync memory failed verification", none},
      {"staged, first import's log", false, false, kNew, kNew, none, "", none},
      {"staged, no log yet", false, false, none, kNew, none, "", none},
      {"staged, someone else's live log", false, false, kOther, kNew, none,
       "Live sync memory failed verification", none},
      {"nothing staged, prior log kept", false, true, kOld, none, none, "", kOld},
      {"nothing staged, prior log changed", false, true, kOther, none, none,
       "Uncommitted sync memory has no recoverable prior state", none},
      {"nothing staged, first import's log", false, false, kNew, none, none, "", none},
      {"nothing staged, no log", false, false, none, none, none, "", none},
      {"nothing staged, someone else's live log", false, false, kOther, none, none,
       "Live sync memory failed verification", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plant(kLog, c.log);
    plant(kStaged, c.staged);
    plant(kBackup, c.backup);
    // The text is kept so that a failed recovery can be shown to have left the journal byte for
    // byte as it was.
    const std::string journalText = writeJson(journal(c.logExisted)).value();
    plantJournal(journalText);
    if (c.committed) {
      ASSERT_TRUE(SyncStateStore(runtime_->database()).recordSyncImportCommit(kImportID).ok());
    }
    KnowledgeStatus recovered = recover();
    if (c.failure.empty()) {
      ASSERT_TRUE(recovered.ok()) << recovered.error().message;
      // Both sides are optionals, so a case whose logAfter is none demands that the log file be
      // gone, not merely empty.
      EXPECT_EQ(contentOf(kLog), c.logAfter);
      EXPECT_EQ(contentOf(kStaged), none);
      EXPECT_EQ(contentOf(kBackup), none);
      EXPECT_EQ(contentOf(std::string(SyncImportJournal::kJournalName)), none);
      EXPECT_FALSE(markerPresent());
    } else {
      ASSERT_FALSE(recovered.ok());
      EXPECT_EQ(recovered.error().code, "sync_recovery_failed");
      EXPECT_EQ(recovered.error().message, c.failure);
      // Nothing of the memory side changed, and the next run tries again.
      EXPECT_EQ(contentOf(kLog), c.log);
      // Verification has to come before any rename or removal: a refusal halfway through would
      // destroy the evidence the next attempt needs.
      EXPECT_EQ(contentOf(kStaged), c.staged);
      EXPECT_EQ(contentOf(kBackup), c.backup);
      EXPECT_EQ(contentOf(std::string(SyncImportJournal::kJournalName)), journalText);
      EXPECT_EQ(markerPresent(), c.committed);
      // A failed case keeps its journal and marker by design, and all cases share one import id.
      // Without this cleanup the marker from "committed, log gone" would make the following backup
      // case look committed.
      plant(std::string(SyncImportJournal::kJournalName), none);
      ASSERT_TRUE(runtime_->database()
                      .execute("DELETE FROM sync_import_commits")
                      .ok());
    }
  }
}

TEST_F(SyncRecovery, RefusesJournalsItCannotTrustAndTouchesNothing) {
  // Changes a single field of an otherwise valid journal, so a refusal can be put down to that
  // field.
  auto with = [](const std::string& key, const Json& value) {
    Json changed = journal(true);
    changed[key] = value;
    return writeJson(changed).value();
  };
  // Our writer prints an integral number without fraction or exponent: spell it by hand.
  auto lengthWrittenAs = [](const std::string& spelling) {
    std::string text = writeJson(journal(true)).value();
    const std::string written = "\"new_length\":" + std::to_string(kNew.size());
    // Depends on the writer putting no space after the colon. If the text were not found, replace
    // would throw on the npos position, so a changed format cannot slip by unnoticed.
    text.replace(text.find(written), written.size(), "\"new_length\":" + spelling);
    return text;
  };
  struct Case {
    std::string name, text, code, message;
    mode_t mode = 0600;
  };
  const std::string invalid = "The sync import journal is invalid";
  // 10.0 and 1e1 both equal the true length of 10, so they are refused for their spelling and not
  // their value. The upper-case digest likewise has the right length and hex digits. A null
  // old_sha256 is well formed by itself but contradicts log_existed, hence the different message.
  const Case cases[] = {
      {"another schema", with("schema", "v0"), "sync_journal_corrupt", invalid},
      {"empty import id", with("import_id", ""), "sync_journal_corrupt", invalid},
      {"staged name of another kind", with("staged_name", ".memory-entries.x.tmp"),
       "sync_journal_corrupt", invalid},
      {"backup name with a folder", with("backup_name", "../.memory-entries.x.backup"),
       "sync_journal_corrupt", invalid},
      {"another log", with("log_name", "other.jsonl"), "sync_journal_corrupt", invalid},
      {"log_existed as a number", with("log_existed", 1), "sync_journal_corrupt", invalid},
      {"a length with a fraction", lengthWrittenAs("10.0"), "sync_journal_corrupt", invalid},
      {"a length with an exponent", lengthWrittenAs("1e1"), "sync_journal_corrupt", invalid},
      {"a length that is a boolean", with("new_length", true), "sync_journal_corrupt", invalid},
      {"a negative length", with("new_length", -1), "sync_journal_corrupt", invalid},
      {"an upper-case digest", with("new_sha256", std::string(64, 'A')), "sync_journal_corrupt",
       invalid},
      {"a prior log without its integrity", with("old_sha256", nullptr), "sync_journal_corrupt",
       "The sync import journal is inconsistent"},
      {"an array", "[]", "sync_journal_corrupt", invalid},
      {"no JSON", "journal", "knowledge_failed", ""},
      {"readable by others", writeJson(journal(true)).value(), "sync_journal_unsafe",
       "The sync import journal is not a private file", 0644},
      {"a blob staging name of another form",
       with("blob_plan", Json{{"staging_leaf", "x"}, {"items", Json::array()}}),
       "sync_journal_corrupt", "The sync blob journal is invalid"},
  };
  // Neither file may move. Even a well-formed journal would fail here, since kOther is not the
  // prior log, but with sync_recovery_failed; the codes expected below show that the journal
  // itself was turned down first.
  plant(kLog, kOther);
  plant(kStaged, kNew);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planting always sets 0600, so the mode of the case has to be applied afterwards; the one
    // case with 0644 depends on that order.
    plantJournal(c.text);
    ::chmod(file(std::string(SyncImportJournal::kJournalName)).c_str(), c.mode);
    KnowledgeStatus recovered = recover();
    ASSERT_FALSE(recovered.ok());
    EXPECT_EQ(recovered.error().code, c.code);
    // An empty message means the text is not compared, as for input that is not JSON at all, where
    // the code alone is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(recovered.error().message, c.message);
    }
    EXPECT_EQ(contentOf(kLog), kOther);
    EXPECT_EQ(contentOf(kStaged), kNew);
    EXPECT_EQ(contentOf(std::string(SyncImportJournal::kJournalName)), c.text);
  }
}

TEST_F(SyncRecovery, EveryCommandStopsWhileAJournalCannotBeRecovered) {
  // A first import's journal whose log is not the import's: an entry remembered after the
  // importer died stays, and so does the journal, until someone looks.
  ASSERT_TRUE(testing::startRuntime(testing::isolatedEnvironment(folder_), folder_) != nullptr);
  plant(kLog, kOther);
  Json firstImport = journal(false);
  // The import is described as an empty log, with length 0 and the digest of no bytes. The 15
  // bytes of kOther cannot be that log, so recovery must not delete them as its own.
  firstImport["new_length"] = 0;
  firstImport["new_sha256"] = sha256("");
  const std::string text = writeJson(firstImport).value();
  plantJournal(text);
  // The configuration is built by hand so that create can be called directly and its error
  // inspected.
  KnowledgeResult<KnowledgeConfiguration> configuration = KnowledgeConfiguration::fromEnvironment(
      testing::isolatedEnvironment(folder_),
      resolveProgramFolders(Program::kEngine, testing::isolatedEnvironment(folder_), folder_ / "home"));
  ASSERT_TRUE(configuration.ok());
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> refused =
      KnowledgeRuntime::create(configuration.value(), testing::machineClock());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_recovery_failed");
  EXPECT_EQ(refused.error().message, "Live sync memory failed verification");
  EXPECT_EQ(contentOf(kLog), kOther);
  EXPECT_EQ(contentOf(std::string(SyncImportJournal::kJournalName)), text);

  // Taking the journal away is enough to let the runtime start again, and the entries that blocked
  // recovery are still in the log.
  plant(std::string(SyncImportJournal::kJournalName), std::nullopt);
  EXPECT_TRUE(KnowledgeRuntime::create(configuration.value(), testing::machineClock()).ok());
  EXPECT_EQ(contentOf(kLog), kOther);
}

TEST_F(SyncRecovery, AMarkerExistsOnlyWhenItsTransactionCommitted) {
  SQLiteDatabase& database = runtime_->database();
  SyncStateStore markers(database);
  EXPECT_FALSE(markers.hasSyncImportCommit("v1-never").value());
  // The marker is written successfully and the transaction then fails, so its absence afterwards
  // shows that it shares the fate of the other writes in that transaction.
  KnowledgeStatus rolledBack = database.durableTransaction([&]() -> KnowledgeStatus {
    if (KnowledgeStatus recorded = markers.recordSyncImportCommit("v1-rolled-back"); !recorded) {
      return recorded;
    }
    return KnowledgeError{"test_failure", "roll back"};
  });
  ASSERT_FALSE(rolledBack.ok());
  EXPECT_FALSE(markers.hasSyncImportCommit("v1-rolled-back").value());
  ASSERT_TRUE(markers.recordSyncImportCommit(kImportID).ok());
  // Recording the same id again succeeds and adds no second row. The count covers the whole table,
  // so it also confirms that the rolled-back id left nothing.
  ASSERT_TRUE(markers.recordSyncImportCommit(kImportID).ok());
  EXPECT_TRUE(markers.hasSyncImportCommit(kImportID).value());
  EXPECT_EQ(database.integer("SELECT COUNT(*) FROM sync_import_commits").value(), 1);
}

TEST_F(SyncRecovery, BeginPublishesOneJournalAndRefusesASecond) {
  const std::string journalPath = file(std::string(SyncImportJournal::kJournalName));
  auto leftovers = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home())) {
      // Each name that has both the prefix and the suffix adds one, the boolean being converted to
      // an integer. These are the temporary files a journal is written to before it gets its final
      // name.
      count += entry.path().filename().string().starts_with(".sync-import-journal.") &&
               entry.path().filename().string().ends_with(".tmp");
    }
    return count;
  };
  // An empty import still yields a plan with the names, lengths and digests that begin needs, and
  // this home has no log yet.
  KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
      runtime_->localMemory().stageImport({}, "dev");
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  struct Refusal {
    std::string importID, code;
  };
  // The limits from both ends: lengths 0 and 257 are refused, while the 256 characters used
  // further down are accepted. A refusal must come before any journal appears.
  for (const Refusal& r : {Refusal{"", "invalid_import_id"},
                           Refusal{std::string(257, 'a'), "invalid_import_id"}}) {
    SCOPED_TRACE(r.importID.size());
    KnowledgeStatus refused =
        SyncImportJournal::begin(r.importID, *plan.value(), nullptr, kCreatedAt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, r.code);
    EXPECT_EQ(refused.error().message, "The sync import identity is invalid");
    EXPECT_FALSE(std::filesystem::exists(journalPath));
  }

  const std::string longest(256, 'v');
  KnowledgeStatus begun = SyncImportJournal::begin(longest, *plan.value(), nullptr, kCreatedAt);
  ASSERT_TRUE(begun.ok()) << begun.error().message;
  EXPECT_EQ(testing::modeOf(journalPath), 0600u);
  KnowledgeResult<std::optional<Json>> written = SyncImportJournal::read(home());
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(written.value().has_value());
  const Json& journal = *written.value();
  // The same 12 fields that journal() above writes by hand, so an added or dropped field shows up
  // here.
  EXPECT_EQ(journal.size(), 12u);
  EXPECT_EQ(journal["import_id"], longest);
  EXPECT_EQ(journal["schema"], "orvanel.sync.import-journal.v1");
  EXPECT_TRUE(journal["blob_plan"].is_null());
  // Parsing and writing again gives identical bytes, so the file holds the writer's own form with
  // nothing before or after it.
  EXPECT_EQ(testing::readFile(journalPath), writeJson(journal).value());

  KnowledgeStatus busy = SyncImportJournal::begin("v1-other", *plan.value(), nullptr, kCreatedAt);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().code, "sync_import_busy");
  EXPECT_EQ(busy.error().message, "Another sync import requires recovery");
  // The refused begin must leave the first journal in place; replacing it would lose the only
  // record of how to undo or finish that import.
  EXPECT_EQ(SyncImportJournal::read(home()).value().value()["import_id"], longest);

  std::filesystem::remove(journalPath);
  // Whatever occupies the journal's name blocks a new import, even a folder that could not be read
  // as a journal.
  std::filesystem::create_directory(journalPath);
  KnowledgeStatus folderInTheWay =
      SyncImportJournal::begin("v1-other", *plan.value(), nullptr, kCreatedAt);
  ASSERT_FALSE(folderInTheWay.ok());
  EXPECT_EQ(folderInTheWay.error().code, "sync_import_busy");
  std::filesystem::remove(journalPath);

  // The flush callback reports failure as fsync would, with -1. By then the journal already has
  // its final name, so begin cannot say that nothing happened: it returns a code of its own and
  // the journal can be read.
  KnowledgeStatus unknown = SyncImportJournal::begin("v1-unflushed", *plan.value(), nullptr,
                                                     kCreatedAt, [](int) { return -1; });
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, "sync_journal_commit_unknown");
  EXPECT_EQ(SyncImportJournal::read(home()).value().value()["import_id"], "v1-unflushed");
  // Checked after the successful, the refused and the unflushed attempts together, so none of them
  // may leave its temporary file behind.
  EXPECT_EQ(leftovers(), 0);

  // Recovery reads what begin wrote: an import that never committed is rolled back.
  plan.value().reset();
  KnowledgeStatus recovered = recover();
  ASSERT_TRUE(recovered.ok()) << recovered.error().message;
  EXPECT_FALSE(std::filesystem::exists(journalPath));
  // There was no log before this import, so rolling back means no log at all rather than an empty
  // one.
  EXPECT_EQ(contentOf(kLog), std::nullopt);
}

TEST_F(SyncRecovery, RemovingAJournalThatIsGoneFlushesNothing) {
  int flushes = 0;
  // Returns 0, the success value of fsync, so a call would pass unnoticed but for the counter.
  const auto counted = [&](int) {
    ++flushes;
    return 0;
  };
  // With no journal there is no directory change to make durable, so removal succeeds without a
  // flush and can be repeated.
  EXPECT_TRUE(SyncImportJournal::remove(home(), counted).ok());
  EXPECT_EQ(flushes, 0);
  plantJournal("{}");
  // The file is unlinked before the flush fails. The error therefore does not mean that the
  // journal is still there, only that its removal might not survive a power loss.
  KnowledgeStatus unknown = SyncImportJournal::remove(home(), [](int) { return -1; });
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, "sync_journal_remove_commit_unknown");
  EXPECT_FALSE(std::filesystem::exists(file(std::string(SyncImportJournal::kJournalName))));
}

}  // namespace
}  // namespace orvanel::knowledge
