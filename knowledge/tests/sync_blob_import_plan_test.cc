// External records staged for a sync import: published under their digest names without
// ever replacing a file, discarded without touching published ones, and rebuilt from the
// import journal's record at start-up.
#include "knowledge/sync/sync_blob_import_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/sha256.h"
#include "base/unique_fd.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

// Shared by the folder stage() makes, the plans plan() builds and the journal record in the
// recovery test, so all three speak of the same staging folder. Each test has its own temp folder,
// so the fixed name cannot clash between tests.
constexpr const char* kLeaf = ".sync-import-blobs.0A1B2C3D-0000-4000-8000-000000000001.staged";
// The two texts differ in content and in length (12 and 16 bytes), so they get different digests
// and different file names.
const std::string kFirst = "{\"record\":1}";
const std::string kSecond = "{\"record\":\"two\"}";

// The members are public because the case lambdas below reach them through a SyncBlobPlan&. The
// class TEST_F derives could not use protected members through a reference to its base.
class SyncBlobPlan : public ::testing::Test {
 public:
  void SetUp() override {
    // Accepts a folder that already exists and makes missing parents, so the case loop can call
    // SetUp() again after wiping the store. The mode is set separately because the umask applies
    // to folder creation.
    std::filesystem::create_directories(store());
    ::chmod(store().c_str(), 0700);
  }

  std::string home() const { return folder_.path(); }
  std::string store() const { return folder_ / "source-records"; }
  std::string staging() const { return store() + "/" + kLeaf; }
  // A record has the same leaf name in staging and in the store, derived from its content alone.
  // Writing other bytes under that name is how the tests build a conflict.
  static std::string name(const std::string& bytes) { return sha256(bytes) + ".jsonl"; }
  static SyncBlobImportItem item(const std::string& bytes) {
    return {sha256(bytes), static_cast<std::int64_t>(bytes.size())};
  }

  void put(const std::string& path, const std::string& bytes) {
    testing::writeFile(path, bytes);
    ::chmod(path.c_str(), 0600);
  }
  // The staging folder holding the given records.
  void stage(const std::vector<std::string>& records) {
    // Makes one level only, so the store must exist first.
    std::filesystem::create_directory(staging());
    ::chmod(staging().c_str(), 0700);
    for (const std::string& bytes : records) put(staging() + "/" + name(bytes), bytes);
  }
  // Lists both records whatever is on disk; the tests vary the files, not the plan.
  std::unique_ptr<SyncBlobImportPlan> plan() {
    return std::make_unique<SyncBlobImportPlan>(
        home(), kLeaf, std::vector<SyncBlobImportItem>{item(kFirst), item(kSecond)});
  }
  // Compares the bytes too, so other content under the digest name does not count as published.
  bool published(const std::string& bytes) {
    const std::string path = store() + "/" + name(bytes);
    return std::filesystem::exists(path) && testing::readFile(path) == bytes;
  }

  testing::TempFolder folder_;
};

TEST_F(SyncBlobPlan, PublishesFromWhereverAnEarlierAttemptStopped) {
  struct Case {
    std::string name;
    std::function<void(SyncBlobPlan&)> setUp;
    std::string code;  // empty: published
    std::string message;
  };
  const std::vector<Case> cases = {
      {"both staged", [](SyncBlobPlan& t) { t.stage({kFirst, kSecond}); }, "", ""},
      {"one published before a crash",
       [](SyncBlobPlan& t) {
         // The state after a stop between two publications: the first record has left staging, the
         // second is still there.
         t.stage({kSecond});
         t.put(t.store() + "/" + name(kFirst), kFirst);
       },
       "", ""},
      {"the same record already in the store",
       [](SyncBlobPlan& t) {
         t.stage({kFirst, kSecond});
         t.put(t.store() + "/" + name(kFirst), kFirst);
       },
       "", ""},
      {"the staging folder already removed",
       [](SyncBlobPlan& t) {
         // Everything was done before the stop, so a repeated commit has to succeed with no
         // staging folder at all.
         t.put(t.store() + "/" + name(kFirst), kFirst);
         t.put(t.store() + "/" + name(kSecond), kSecond);
       },
       "", ""},
      {"the staging folder removed and a record lost",
       [](SyncBlobPlan& t) { t.put(t.store() + "/" + name(kFirst), kFirst); },
       "sync_blob_write_failed", "A committed sync blob is missing or conflicts"},
      {"a record neither staged nor published",
       [](SyncBlobPlan& t) { t.stage({kFirst}); }, "sync_blob_write_failed",
       "A committed sync blob is missing"},
      {"a staged record changed since",
       [](SyncBlobPlan& t) {
         // The 5 bytes of "other" stand under the name of a record the plan lists with 16 bytes.
         t.stage({kFirst});
         t.put(t.staging() + "/" + name(kSecond), "other");
       },
       "sync_blob_collision", "A staged sync blob conflicts"},
      {"other content under the published name",
       [](SyncBlobPlan& t) {
         t.stage({kFirst, kSecond});
         t.put(t.store() + "/" + name(kFirst), "other");
       },
       "sync_blob_write_failed", "Could not publish a staged sync blob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The staging folder lies inside the store, so this clears both the staged and the published
    // files of the previous case; a refused commit may leave some behind.
    std::filesystem::remove_all(store());
    SetUp();
    c.setUp(*this);
    std::unique_ptr<SyncBlobImportPlan> blobs = plan();
    KnowledgeStatus committed = blobs->commit();
    if (c.code.empty()) {
      ASSERT_TRUE(committed.ok()) << committed.error().message;
      EXPECT_TRUE(published(kFirst));
      EXPECT_TRUE(published(kSecond));
      EXPECT_FALSE(std::filesystem::exists(staging()));
      EXPECT_TRUE(blobs->finalized());
    } else {
      ASSERT_FALSE(committed.ok());
      EXPECT_EQ(committed.error().code, c.code);
      EXPECT_EQ(committed.error().message, c.message);
      EXPECT_FALSE(blobs->finalized());
      // Without this, releasing the plan at the end of the iteration would roll it back.
      blobs->setFinalized();  // as the durable import keeps it for recovery
    }
  }
}

TEST_F(SyncBlobPlan, RollsBackOnlyWhatItStaged) {
  stage({kFirst});
  put(store() + "/" + name(kSecond), kSecond);
  // The plan lists both records though only the first is staged; a listed record missing from
  // staging does not make the rollback fail.
  ASSERT_TRUE(plan()->rollback().ok());
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_TRUE(published(kSecond));

  // A foreign file keeps the staging folder, and the plan stays unfinished.
  stage({kFirst});
  put(staging() + "/foreign", "x");
  std::unique_ptr<SyncBlobImportPlan> blobs = plan();
  KnowledgeStatus refused = blobs->rollback();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_blob_rollback_failed");
  EXPECT_EQ(refused.error().message, "Could not remove staged sync blobs");
  EXPECT_FALSE(blobs->finalized());
  // With the foreign file gone, the rollback that runs on release can now remove the folder.
  std::filesystem::remove(staging() + "/foreign");
  blobs.reset();  // released unfinished: rolls back
  EXPECT_FALSE(std::filesystem::exists(staging()));

  // Kept for recovery: released without touching anything.
  stage({kFirst, kSecond});
  blobs = plan();
  blobs->setFinalized();
  blobs.reset();
  EXPECT_TRUE(std::filesystem::exists(staging() + "/" + name(kFirst)));

  // Without a staging folder there is nothing to record or touch.
  SyncBlobImportPlan empty(home(), std::nullopt, {});
  // A null record is also what recover() accepts below as nothing to do.
  EXPECT_TRUE(empty.journalRecord().is_null());
  EXPECT_TRUE(empty.commit().ok());
  EXPECT_FALSE(empty.finalized());
}

TEST_F(SyncBlobPlan, RecoversFromTheJournalRecordOrRefusesIt) {
  const Json good{{"staging_leaf", kLeaf},
                  {"items", Json::array({Json{{"sha256", sha256(kFirst)},
                                              {"length", static_cast<std::int64_t>(kFirst.size())}}})}};
  // Works on a copy of the good record, so each case differs from it in its single item only.
  auto withItem = [&](const Json& one) {
    Json record = good;
    record["items"] = Json::array({one});
    return record;
  };
  const std::string digest = sha256(kFirst);
  Json tooMany = good;
  // One item plus 4096 copies gives 4097. The copies also repeat a digest, yet the message
  // expected is the one for the whole record, so the count has to be refused before the items are
  // looked at.
  for (int i = 0; i < 4096; ++i) tooMany["items"].push_back(good["items"][0]);
  Json repeated = good;
  repeated["items"].push_back(good["items"][0]);
  Json third = good;
  third["more"] = 1;
  Json leafWithoutSuffix = good;
  leafWithoutSuffix["staging_leaf"] = ".sync-import-blobs.X";
  const std::string invalid = "The sync blob journal is invalid";
  const std::string invalidItem = "A sync blob journal item is invalid";
  struct Case {
    std::string name;
    Json record;
    std::string message;
  };
  // Each value sits just past its rule: 67108865 is 64 MiB (67108864) plus one, the upper-case
  // digest has the right 64 hex digits, and 1.0 is whole but not stored as an integer.
  const std::vector<Case> cases = {
      {"4097 items", tooMany, invalid},
      {"a repeated digest", repeated, invalidItem},
      {"an upper-case digest", withItem({{"sha256", std::string(64, 'A')}, {"length", 1}}), invalidItem},
      {"a length of 0", withItem({{"sha256", digest}, {"length", 0}}), invalidItem},
      {"a length past 64 MiB", withItem({{"sha256", digest}, {"length", 67108865}}), invalidItem},
      {"a length with a fraction", withItem({{"sha256", digest}, {"length", 1.0}}), invalidItem},
      {"a third member in an item", withItem({{"sha256", digest}, {"length", 1}, {"x", 1}}),
       invalidItem},
      {"a third member", third, invalid},
      {"a staging name without its suffix", leafWithoutSuffix, invalid},
      {"a staging name that climbs", Json{{"staging_leaf", "../x.staged"}, {"items", Json::array()}},
       invalid},
      {"an array", Json::array(), invalid},
  };
  stage({kFirst});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing false asks for a discard, so an accepted record could delete the staged file;
    // finding it afterwards shows that the refusal came first. It also lets one staging folder
    // serve all the cases.
    KnowledgeStatus refused = SyncBlobImportPlan::recover(&c.record, home(), false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "sync_journal_corrupt");
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_TRUE(std::filesystem::exists(staging() + "/" + name(kFirst)));
  }
  const Json null;
  EXPECT_TRUE(SyncBlobImportPlan::recover(nullptr, home(), true).ok());
  EXPECT_TRUE(SyncBlobImportPlan::recover(&null, home(), true).ok());

  // Not committed: discarded; committed: published.
  ASSERT_TRUE(SyncBlobImportPlan::recover(&good, home(), false).ok());
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_FALSE(published(kFirst));
  // Staged again because the discard removed the folder. The record is the same, so the flag alone
  // decides between discarding and publishing.
  stage({kFirst});
  ASSERT_TRUE(SyncBlobImportPlan::recover(&good, home(), true).ok());
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_TRUE(published(kFirst));
}

}  // namespace
}  // namespace orvanel::knowledge
