// Carrier import through the command line: one home exports, another imports, once and
// then as a replay; carriers that were changed after export, copied loosely or made by the
// importing device are refused before anything changes.
#include "knowledge/sync/sync_carrier_import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/sha256.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

namespace fs = std::filesystem;

// Builds two separate homes, lets one export a real carrier and runs the import in the other
// through the command line's own entry point. SetUp fills the exporting home and leaves a sealed
// carrier and its key on disk. The tests import that carrier as it is, or derive a broken or
// longer one with copyOf and reseal, which leaves the original intact for later steps. Outcomes
// are read both from the returned JSON or error and from the importing home's database and files,
// so a refusal that still left something behind would show.
class SyncCarrierImport : public ::testing::Test {
 protected:
  // The order matters: transcript, memory entries and project row must exist before the export
  // that packs them, and the key before the command that seals with it. A fatal failure here, also
  // one inside insertLegacyProject, makes GoogleTest skip the test body.
  void SetUp() override {
    exporter_ = testing::isolatedEnvironment(a_);
    importer_ = testing::isolatedEnvironment(b_);
    testing::makeFolders(a_ / "claude/p");
    // Two messages of one session, cl-a: a short one with a rare word to search for, and one of
    // 140000 characters. Because they share a session, the tests later expect an imported count of
    // 1, not 2.
    testing::writeFile(
        a_ / "claude/p/a.jsonl",
        testing::jsonLine(testing::claudeRecord("user", "cl-a", "u1", "The zebrafish plan",
                                                "2026-01-01T00:00:00Z")) +
            testing::jsonLine(testing::claudeRecord("user", "cl-a", "u2",
                                                    std::string(140000, 'x'),
                                                    "2026-01-01T00:00:01Z")));
    ASSERT_TRUE(run(exporter_, {"remember", "note", "Alpha", "--body", "one"}).ok());
    ASSERT_TRUE(run(exporter_, {"remember", "decision", "Beta"}).ok());
    insertLegacyProject();
    key_ = a_ / "keys/sync.key";
    ASSERT_TRUE(run(exporter_, {"sync", "keygen", key_}).ok());
    carrier_ = a_ / "keys/car";
    KnowledgeResult<Json> exported =
        run(exporter_, {"sync", "export", carrier_, "--key-file", key_, "--chunked"});
    ASSERT_TRUE(exported.ok()) << exported.error().message;
    ASSERT_TRUE(run(importer_, {"sync", "status"}).ok());
  }

  // Runs a command in this process, so tests compare error codes and JSON without parsing printed
  // text. The environment passed in decides which home the call acts on, and so whether it plays
  // the exporter or the importer.
  static KnowledgeResult<Json> run(const Environment& environment, const Words& words) {
    return OrvanelKnowledgeCLI::outcome(words, environment, resolveProgramFolders(Program::kEngine, environment),
                                        testing::machineClock());
  }

  // Adds a project with plain SQL instead of a command. It has to run before the export: this row
  // is the 1 that the first test expects in structured_metadata_imported. The function returns
  // void because ASSERT_ macros do not compile in one that returns a value.
  void insertLegacyProject() {
    // sqlite3_open creates an empty database when the file is missing, and the insert would then
    // find no table, so the store must have been set up by a command first.
    ASSERT_TRUE(run(exporter_, {"status"}).ok());
    // The raw strings keep the backslashes of the escaped slashes, so these belong to the hashed
    // bytes, while the path column below gets plain /w/p. The payload is pasted between single
    // quotes in the SQL and must not contain one itself.
    const std::string payload =
        R"({"folder_path":"\/w\/p","id":42,"last_active":"2024-01-01T00:00:00Z","name":"P",)"
        R"("status":"active"})";
    // The hash covers the word project, a zero byte and the exact payload bytes, so other spacing
    // or key order would give another hash. The zero byte is a string of its own because a literal
    // containing it would be cut off there on conversion to std::string.
    const std::string hash = sha256(std::string("project") + std::string(1, '\0') + payload);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((a_ / "k/knowledge.sqlite3").c_str(), &db), SQLITE_OK);
    const std::string insert = "INSERT INTO imported_projects VALUES ('" + hash +
                               "','42','P','/w/p','active','" + payload +
                               "','2024-01-01T00:00:00Z','" + std::string(64, 'a') + "')";
    EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Reads the first column of the first row as a number. It starts from -1, so a missing table or
  // an empty result is not mistaken for a count of 0. It opens its own connection for the query
  // and uses EXPECT_ because it returns a value.
  std::int64_t count(const std::string& home, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((home + "/k/knowledge.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one open. Finalizing a null statement, left by a failed prepare, does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }

  // A private copy of the carrier, changed by `change` (which gets its path).
  std::string copyOf(const std::string& name, const std::function<void(const std::string&)>& change) {
    // The name must be new within a test: fs::copy is given no overwrite option and throws when a
    // file already exists. The mode is set to 0700 before the change runs, so that a change can
    // loosen it again, as the shared folder case does.
    const std::string copy = a_ / ("keys/" + name);
    fs::copy(carrier_, copy, fs::copy_options::recursive);
    ::chmod(copy.c_str(), 0700);
    change(copy);
    return copy;
  }

  // Opens the copy's manifest, lets `edit` change it and seals it again with the key.
  void reseal(const std::string& copy, const std::function<void(Json&)>& edit) {
    // Only the manifest is rewritten; the part files keep the bytes they were exported with.
    // Sealing with the right key lets the edit get past decryption, so the import reaches the
    // check on the manifest's content that the test is after.
    const std::string path = copy + "/manifest.orvanel-sync";
    KnowledgeResult<Json> manifest = SyncCrypto::open(testing::readFile(path), key_);
    ASSERT_TRUE(manifest.ok());
    edit(manifest.value());
    KnowledgeResult<std::string> sealed = SyncCrypto::seal(manifest.value(), key_);
    ASSERT_TRUE(sealed.ok());
    testing::writeFile(path, sealed.value());
  }

  testing::TempFolder a_;
  testing::TempFolder b_;
  Environment exporter_;
  Environment importer_;
  std::string key_;
  std::string carrier_;
};

TEST_F(SyncCarrierImport, AppliesACarrierOnceAndRecognisesTheReplay) {
  KnowledgeResult<Json> imported = run(importer_, {"sync", "import", carrier_, "--key-file", key_});
  ASSERT_TRUE(imported.ok()) << imported.error().code << ": " << imported.error().message;
  const Json& result = imported.value();
  // Pins the number of top-level keys, so a field added to or dropped from the result fails here
  // even when the values checked below still match.
  EXPECT_EQ(result.size(), 12u);
  EXPECT_EQ(result["schema"], "orvanel.sync.carrier.v2");
  EXPECT_EQ(result["memory_entries_imported"], 3);
  EXPECT_EQ(result["memory_ties_superseded"], Json::array());
  const Json& receipt = result["receipt"];
  std::vector<std::string> keys;
  for (const auto& [name, value] : receipt.items()) keys.push_back(name);
  // Comparing the whole list catches a missing key as well as an extra one.
  EXPECT_EQ(keys, (std::vector<std::string>{"deleted", "high_watermark", "history_semantics",
                                            "imported", "previous_revision", "replay",
                                            "source_device_id", "structured_metadata_imported"}));
  EXPECT_EQ(receipt["imported"], 1);
  EXPECT_EQ(receipt["replay"], false);
  EXPECT_EQ(receipt["structured_metadata_imported"], 1);

  const std::string home = b_.path();
  // An imported session is recognisable by its sync: key and empty path.
  EXPECT_EQ(count(home, "SELECT COUNT(*) FROM sessions WHERE session_key LIKE 'sync:%' AND path=''"), 1);
  EXPECT_EQ(count(home, "SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'zebrafish'"), 1);
  EXPECT_EQ(count(home, "SELECT COUNT(*) FROM imported_projects WHERE project_id='42'"), 1);
  // Applying someone else's changes must not add entries to the importer's own change log. The
  // commit table and, further down, the journal file must also be empty or gone once the import is
  // complete.
  EXPECT_EQ(count(home, "SELECT COUNT(*) FROM change_log"), 0);
  EXPECT_EQ(count(home, "SELECT COUNT(*) FROM sync_import_commits"), 0);
  int records = 0;
  // Record files are named after the SHA-256 of their content, so hashing a file must give back
  // its name. Entries with the staging prefix would mean that the import did not tidy up after
  // itself.
  for (const auto& entry : fs::directory_iterator(b_ / "k/source-records")) {
    const std::string name = entry.path().filename();
    EXPECT_FALSE(name.starts_with(".sync-import-blobs.")) << name;
    if (name.ends_with(".jsonl")) {
      ++records;
      EXPECT_EQ(sha256(testing::readFile(entry.path())) + ".jsonl", name);
      EXPECT_EQ(testing::modeOf(entry.path()), 0600u);
    }
  }
  EXPECT_EQ(records, 1);
  EXPECT_FALSE(fs::exists(b_ / "k/.sync-import-journal.json"));
  KnowledgeResult<Json> found = run(importer_, {"search", "zebrafish"});
  ASSERT_TRUE(found.ok());

  // Taken after the first import, so the comparison below shows that the replay appended nothing
  // to the memory log, not even entries equal to existing ones.
  const std::string log = testing::readFile(b_ / "k/memory-entries.jsonl");
  KnowledgeResult<Json> again = run(importer_, {"sync", "import", carrier_, "--key-file", key_});
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again.value()["receipt"]["replay"], true);
  EXPECT_EQ(again.value()["receipt"]["imported"], 0);
  EXPECT_EQ(again.value()["receipt"]["structured_metadata_imported"], 0);
  EXPECT_EQ(again.value()["memory_entries_imported"], 0);
  EXPECT_EQ(testing::readFile(b_ / "k/memory-entries.jsonl"), log);

  // Key and carrier are valid here; the refusal comes from the exporter meeting its own device as
  // the source.
  KnowledgeResult<Json> own = run(exporter_, {"sync", "import", carrier_, "--key-file", key_});
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().code, "self_sync_rejected");
  EXPECT_EQ(own.error().message, "A device cannot import its own sync carrier");
}

TEST_F(SyncCarrierImport, AppliesEveryRevisionInOrderAndInstallsASnapshotPerUpsertRun) {
  // Upsert, delete, upsert of one session sharing one snapshot: installed twice, removed once.
  const std::string copy = copyOf("revisions", [&](const std::string& c) {
    reseal(c, [](Json& m) {
      // The exported change serves as the template for all three. The delete has to lose its
      // snapshot_id, because a delete that names a snapshot is refused, while both upserts keep
      // the same one.
      const Json upsert = m["changes"][0];
      Json removal = upsert;
      removal.erase("snapshot_id");
      removal["operation"] = "delete";
      removal["revision"] = 2;
      Json again = upsert;
      again["revision"] = 3;
      m["changes"] = Json::array({upsert, removal, again});
      // Both watermarks move along with the last revision in the list, so the edited manifest
      // stays consistent in itself.
      m["high_watermark"] = 3;
      m["source_high_watermark"] = 3;
    });
  });
  KnowledgeResult<Json> imported = run(importer_, {"sync", "import", copy, "--key-file", key_});
  ASSERT_TRUE(imported.ok()) << imported.error().code << ": " << imported.error().message;
  // The receipt counts applied changes, not remaining sessions: revisions 1 and 3 give 2 imported,
  // revision 2 gives 1 deleted, and one session is left in the table.
  EXPECT_EQ(imported.value()["receipt"]["imported"], 2);
  EXPECT_EQ(imported.value()["receipt"]["deleted"], 1);
  EXPECT_EQ(imported.value()["receipt"]["high_watermark"], 3);
  EXPECT_EQ(count(b_.path(), "SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count(b_.path(), "SELECT last_revision FROM sync_cursors"), 3);
  // The original carrier (high watermark 1) is now behind the cursor: a replay.
  KnowledgeResult<Json> older = run(importer_, {"sync", "import", carrier_, "--key-file", key_});
  ASSERT_TRUE(older.ok()) << older.error().message;
  EXPECT_EQ(older.value()["receipt"]["replay"], true);
  EXPECT_EQ(older.value()["receipt"]["previous_revision"], 3);
}

TEST_F(SyncCarrierImport, RefusesChangedCarriersBeforeChangingAnything) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> change;
    std::string code;
    std::string message;
  };
  // Turns a manifest edit into a change for copyOf. The edit is captured by value because the
  // returned lambda outlives this call.
  auto manifestEdit = [&](std::function<void(Json&)> edit) {
    return [this, edit](const std::string& copy) { reseal(copy, edit); };
  };
  // Each row expects the exact code and message, which shows that the intended check refused the
  // carrier and not some other one. The edited manifests are sealed again, so these rows do not
  // fail on decryption.
  const Case cases[] = {
      {"an extra file", [](const std::string& c) { testing::writeFile(c + "/extra", "x"); },
       "invalid_sync_carrier", "Carrier files do not match the manifest"},
      {"two parts swapped",
       [](const std::string& c) {
         // The set of file names stays the same, so the file list still matches the manifest; what
         // differs is the content found under each name.
         fs::rename(c + "/part-000000.orvanel-sync", c + "/swap");
         fs::rename(c + "/part-000001.orvanel-sync", c + "/part-000000.orvanel-sync");
         fs::rename(c + "/swap", c + "/part-000001.orvanel-sync");
       },
       "sync_digest_mismatch", "A carrier part ciphertext was changed"},
      {"a shared folder", [](const std::string& c) { ::chmod(c.c_str(), 0755); },
       "invalid_sync_carrier", "Sync carrier must be a private directory"},
      {"a fourteenth manifest key", manifestEdit([](Json& m) { m["extra"] = 1; }),
       "invalid_sync_carrier", "The carrier contract is invalid"},
      {"another carrier id", manifestEdit([](Json& m) { m["carrier_id"] = "other"; }),
       "invalid_sync_carrier", "A carrier part identity is invalid"},
      {"a base revision as a fraction", manifestEdit([](Json& m) { m["base_revision"] = 0.5; }),
       "invalid_sync_carrier", "The carrier contract is invalid"},
      {"a delete naming a snapshot",
       manifestEdit([](Json& m) { m["changes"][0]["operation"] = "delete"; }),
       "invalid_sync_carrier", "A delete cannot reference a snapshot"},
      {"memory parts out of order",
       manifestEdit([](Json& m) { m["memory"]["part_indexes"] = Json::array({0, 0}); }),
       "invalid_sync_carrier", "Carrier part indexes are invalid"},
      {"a part no stream claims",
       manifestEdit([](Json& m) { m["memory"]["part_indexes"] = Json::array(); }),
       "invalid_sync_carrier", "The carrier contains unused semantic data"},
      {"a listed record no message references",
       manifestEdit([](Json& m) { m["snapshots"][0]["external_record_sha256"] = Json::array(); }),
       "invalid_sync_external_reference",
       "A snapshot stream or its external references failed verification"},
      {"a memory digest that differs",
       manifestEdit([](Json& m) { m["memory"]["sha256"] = std::string(64, '0'); }),
       "sync_digest_mismatch", "The memory stream failed integrity verification"},
      {"a later base revision", manifestEdit([](Json& m) {
         // Base 1, change 2 and watermarks 2 agree with each other, so the carrier itself is in
         // order. It fails because this importer has applied nothing and stands at revision 0.
         m["base_revision"] = 1;
         m["high_watermark"] = 2;
         m["source_high_watermark"] = 2;
         m["changes"][0]["revision"] = 2;
       }),
       "sync_base_mismatch", "Sync carrier starts at revision 1, but this peer is at revision 0"},
      {"a manifest with 4097 parts",
       manifestEdit([](Json& m) {
         Json parts = Json::array();
         for (int i = 0; i < 4097; ++i) parts.push_back(Json::object());
         m["parts"] = parts;
       }),
       "invalid_sync_carrier", "The sync carrier manifest is invalid"},
  };
  const std::string log = testing::readFile(b_ / "k/memory-entries.jsonl");
  int index = 0;
  // The cases share one importing home. That works because a refusal leaves the cursor and tables
  // untouched; a case that got through would spoil the ones after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = copyOf("copy" + std::to_string(index++), c.change);
    KnowledgeResult<Json> refused = run(importer_, {"sync", "import", copy, "--key-file", key_});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(count(b_.path(), "SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(count(b_.path(), "SELECT COUNT(*) FROM sync_cursors"), 0);
    EXPECT_EQ(count(b_.path(), "SELECT COUNT(*) FROM imported_projects"), 0);
    EXPECT_EQ(testing::readFile(b_ / "k/memory-entries.jsonl"), log);
  }
  if (fs::exists(b_ / "k/source-records")) {
    // The iterator also lists names that start with a dot, so leftover staging entries are
    // reported along with finished records.
    for (const auto& entry : fs::directory_iterator(b_ / "k/source-records")) {
      ADD_FAILURE() << "left in the blob store: " << entry.path();
    }
  }
}

TEST_F(SyncCarrierImport, ARecordStagedDuringValidationFailsOnlyAfterEveryEarlierCheck) {
  // The importing store holds other bytes under the record's digest name.
  const Json m = SyncCrypto::open(testing::readFile(carrier_ + "/manifest.orvanel-sync"), key_).value();
  ASSERT_EQ(m["external_records"].size(), 1u);
  const std::string digest = m["external_records"][0]["sha256"].get<std::string>();
  const std::string blobs = b_ / "k/source-records";
  fs::create_directories(blobs);
  ::chmod(blobs.c_str(), 0700);
  // The file bears the digest of the real record but holds different bytes, so the import can
  // neither reuse it nor put its own record under that name.
  testing::writeFile(blobs + "/" + digest + ".jsonl", "other bytes");
  ::chmod((blobs + "/" + digest + ".jsonl").c_str(), 0600);

  struct Case {
    std::string name;
    std::function<void(Json&)> edit;
    std::string code;
    std::string message;
  };
  // The planted conflict is present in all three cases. The first two must still report their own
  // error, and only the last, whose manifest is sealed again unchanged, gets as far as the
  // collision.
  const Case cases[] = {
      {"a memory stream that was changed", [](Json& m) { m["memory"]["sha256"] = std::string(64, '0'); },
       "sync_digest_mismatch", "The memory stream failed integrity verification"},
      {"a later base revision",
       [](Json& m) {
         m["base_revision"] = 1;
         m["high_watermark"] = 2;
         m["source_high_watermark"] = 2;
         m["changes"][0]["revision"] = 2;
       },
       "sync_base_mismatch", "Sync carrier starts at revision 1, but this peer is at revision 0"},
      {"nothing else wrong", [](Json&) {}, "sync_blob_collision", "A local sync blob conflicts"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = copyOf("staged" + std::to_string(index++), [&](const std::string& path) {
      reseal(path, c.edit);
    });
    KnowledgeResult<Json> refused = run(importer_, {"sync", "import", copy, "--key-file", key_});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(testing::readFile(blobs + "/" + digest + ".jsonl"), "other bytes");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(blobs)) left.push_back(entry.path().filename());
    // The folder existed before the import, so it must stay, with the planted file as its sole
    // entry and no staging beside it.
    EXPECT_EQ(left, std::vector<std::string>{digest + ".jsonl"});
    EXPECT_EQ(count(b_.path(), "SELECT COUNT(*) FROM sessions"), 0);
  }
}

TEST_F(SyncCarrierImport, ARefusedCarrierLeavesNoBlobFolderBehind) {
  // Validation stages the record before the cursor is checked; the refusal takes the
  // staging away again, and the blob folder it had to make for it.
  const std::string copy = copyOf("ahead", [&](const std::string& path) {
    reseal(path, [](Json& m) {
      m["base_revision"] = 1;
      m["high_watermark"] = 2;
      m["source_high_watermark"] = 2;
      m["changes"][0]["revision"] = 2;
    });
  });
  // Without this check the last expectation would prove little, as it is about a folder that the
  // import itself created and removed.
  ASSERT_FALSE(fs::exists(b_ / "k/source-records"));
  KnowledgeResult<Json> refused = run(importer_, {"sync", "import", copy, "--key-file", key_});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_base_mismatch");
  EXPECT_FALSE(fs::exists(b_ / "k/source-records"));
}

TEST_F(SyncCarrierImport, TheDeadlineGrowsWithTheCarrierAndStillEnds) {
  // A test run shortens the deadline's base to 1 ms, and every reading of the clock stands
  // for 1 ms of work: the carrier's honest work takes longer than the base alone allows,
  // and its size grants it that time. A stall of 1000 s a reading still ends the import.
  const auto importWith = [&](const testing::TempFolder& home, std::chrono::milliseconds step) {
    Environment environment = testing::isolatedEnvironment(home);
    environment["ORVANEL_TEST_MODE"] = "1";
    environment["ORVANEL_TEST_CARRIER_DEADLINE_MS"] = "1";
    // Time comes from this clock, not the machine's, so the outcome depends on how often the
    // import reads it and not on how fast the test runs. A new clock is made for each call.
    testing::SteppingClock clock;
    clock.monotonicStep = step;
    return OrvanelKnowledgeCLI::outcome({"sync", "import", carrier_, "--key-file", key_}, environment,
                                        resolveProgramFolders(Program::kEngine, environment), clock);
  };
  KnowledgeResult<Json> imported = importWith(b_, std::chrono::milliseconds(1));
  ASSERT_TRUE(imported.ok()) << imported.error().code << ": " << imported.error().message;
  EXPECT_EQ(imported.value()["receipt"]["imported"], 1);

  // A fresh home is needed because b_ has already taken this carrier, and a second import there
  // would be a replay.
  testing::TempFolder stalledHome;
  KnowledgeResult<Json> stalled = importWith(stalledHome, std::chrono::seconds(1000));
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().code, "sync_timeout");
  // Expecting 0 and not -1 also shows that the table exists, so the import had set up the database
  // before it ran out of time.
  EXPECT_EQ(count(stalledHome.path(), "SELECT COUNT(*) FROM sessions"), 0);
}

}  // namespace
}  // namespace orvanel::knowledge
