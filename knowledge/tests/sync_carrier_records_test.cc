// Staging a carrier's external records from their chunks: offsets that must join up, bytes
// that must end at the declared length and hash to the digest, records the blob store
// already holds, and nothing left behind by a refusal.
#include "knowledge/sync/sync_carrier_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "base/base64.h"
#include "base/sha256.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

// Each test builds a record's parts and descriptor with the static helpers, hands both to stage(),
// then looks at the disk under store() to see what staging, commit or a refusal left there.
class CarrierRecords : public ::testing::Test {
 public:
  std::string home() const { return folder_.path(); }
  std::string store() const { return folder_ / "source-records"; }

  // Chunks of `bytes` at the given offsets (each up to the next offset) as parts 0, 1, ...
  static std::map<std::int64_t, Json> chunks(const std::string& bytes,
                                             const std::vector<std::size_t>& offsets,
                                             const std::string& digest = "") {
    std::map<std::int64_t, Json> parts;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      // The last chunk runs to the end of the bytes: 10000 bytes at offsets {0, 4096, 8192} give
      // chunks of 4096, 4096 and 1808 bytes.
      const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : bytes.size();
      // Clamped because substr throws for a start past the end. An offset equal to the size gives
      // an empty chunk, so {0, 10000, 10000} over 10000 bytes makes one full part and two empty
      // ones.
      const std::size_t begin = std::min(offsets[i], bytes.size());
      // The digest in each part is that of the whole record, not of the chunk's own bytes. Passing
      // one explicitly lets a part disagree with what it carries.
      parts[static_cast<std::int64_t>(i)] =
          Json{{"sha256", digest.empty() ? sha256(bytes) : digest},
               {"offset", static_cast<std::int64_t>(offsets[i])},
               {"data_base64", base64Encode(bytes.substr(begin, end > begin ? end - begin : 0))}};
    }
    return parts;
  }
  static Json descriptor(const std::string& bytes, std::size_t parts) {
    Json indexes = Json::array();
    for (std::size_t i = 0; i < parts; ++i) indexes.push_back(static_cast<std::int64_t>(i));
    return Json{{"sha256", sha256(bytes)},
                {"length", static_cast<std::int64_t>(bytes.size())},
                {"part_indexes", indexes}};
  }
  KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> stage(const Json& descriptors,
                                                             const std::map<std::int64_t, Json>& parts) {
    return SyncCarrier::stageExternalRecords(
        descriptors,
        [&](std::int64_t index) -> KnowledgeResult<Json> {
          auto found = parts.find(index);
          // The descriptors in these tests list only indexes that have a part, so this message
          // turning up in a failure means a case was set up wrongly.
          if (found == parts.end()) return KnowledgeError{"invalid_sync_carrier", "no such part"};
          return found->second;
        },
        home());
  }
  std::vector<std::string> stagingFolders() const {
    std::vector<std::string> found;
    // Iterating a folder that does not exist would throw, and a refusal may come before the store
    // is created.
    if (!std::filesystem::exists(store())) return found;
    for (const auto& entry : std::filesystem::directory_iterator(store())) {
      if (entry.path().filename().string().starts_with(".sync-import-blobs.")) {
        found.push_back(entry.path().filename());
      }
    }
    return found;
  }

  testing::TempFolder folder_;
};

TEST_F(CarrierRecords, StagesRecordsWhoseChunksJoinUpAndRefusesTheRest) {
  const std::string record(10000, 'r');
  const std::string invalidChunk = "An external record chunk is invalid";
  // Part 1 still carries bytes 5000 to 9999, so joined together the data is complete and hashes
  // correctly. Only the declared offset, 6000 instead of 5000, can give the gap away.
  std::map<std::int64_t, Json> gap = chunks(record, {0, 5000});
  gap[1]["offset"] = 6000;
  // Part 0 ends at 4096 while part 1 claims to start at 4000, an overlap of 96 bytes.
  std::map<std::int64_t, Json> overlap = chunks(record, {0, 4096, 8192});
  overlap[1]["offset"] = 4000;
  // 10001 decoded bytes against a declared 10000: expected to fail as a bad chunk, before any
  // digest is compared.
  std::map<std::int64_t, Json> pastLength = chunks(record, {0});
  pastLength[0]["data_base64"] = base64Encode(record + "x");
  std::map<std::int64_t, Json> spaced = chunks(record, {0});
  spaced[0]["data_base64"] = std::string(spaced[0]["data_base64"]) + "\n";
  std::map<std::int64_t, Json> otherDigest = chunks(record, {0}, std::string(64, 'a'));
  Json fractionLength = descriptor(record, 1);
  // Equal in value to the right length but stored as a floating-point JSON number; a length has to
  // be an integer.
  fractionLength["length"] = 10000.0;
  Json tooLong = descriptor(record, 1);
  // One byte over 64 MiB (67108864). The chunk itself is still the good 10000 bytes, so the
  // descriptor alone causes the refusal.
  tooLong["length"] = 67108865;
  Json upper = descriptor(record, 1);
  upper["sha256"] = std::string(64, 'A');
  struct Case {
    std::string name;
    Json descriptor;
    std::map<std::int64_t, Json> parts;
    std::string code;  // empty: staged
    std::string message;
  };
  // The expected message shows how far staging got: a bad descriptor is "An external record is
  // invalid", a bad part is the chunk message, and the integrity message comes once the chunks fit
  // together but the total is wrong, as with 9000 of 10000 bytes or no chunks at all.
  const std::vector<Case> cases = {
      {"chunks at 0, 4096 and 8192", descriptor(record, 3), chunks(record, {0, 4096, 8192}), "", ""},
      {"an empty chunk between", descriptor(record, 3), chunks(record, {0, 10000, 10000}), "", ""},
      {"a gap", descriptor(record, 2), gap, "invalid_sync_carrier", invalidChunk},
      {"an overlap", descriptor(record, 3), overlap, "invalid_sync_carrier", invalidChunk},
      {"bytes past the length", descriptor(record, 1), pastLength, "invalid_sync_carrier",
       invalidChunk},
      {"Base64 with a line break", descriptor(record, 1), spaced, "invalid_sync_carrier",
       invalidChunk},
      {"a chunk of another record", descriptor(record, 1), otherDigest, "invalid_sync_carrier",
       invalidChunk},
      {"chunks that stop short", descriptor(record, 1), chunks(record.substr(0, 9000), {0}, sha256(record)),
       "sync_blob_digest_mismatch", "An external record failed integrity verification"},
      {"no chunks at all", descriptor(record, 0), {}, "sync_blob_digest_mismatch",
       "An external record failed integrity verification"},
      {"a length with a fraction", fractionLength, chunks(record, {0}), "invalid_sync_carrier",
       "An external record is invalid"},
      {"a length past 64 MiB", tooLong, chunks(record, {0}), "invalid_sync_carrier",
       "An external record is invalid"},
      {"an upper-case digest", upper, chunks(record, {0}), "invalid_sync_carrier",
       "An external record is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same record, and a passing case commits it. Left in place, it would
    // count as already held, and the next passing case would have no item to stage.
    std::filesystem::remove_all(store());
    KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> staged =
        stage(Json::array({c.descriptor}), c.parts);
    if (c.code.empty()) {
      ASSERT_TRUE(staged.ok()) << staged.error().message;
      SyncBlobImportPlan& plan = *staged.value();
      ASSERT_EQ(plan.items().size(), 1u);
      // The final path is known before commit, while the bytes are still in the staging folder.
      // stagingLeaf() is a name inside the store, not a full path.
      EXPECT_EQ(plan.localPaths().at(sha256(record)), store() + "/" + sha256(record) + ".jsonl");
      EXPECT_EQ(testing::readFile(store() + "/" + *plan.stagingLeaf() + "/" + sha256(record) + ".jsonl"),
                record);
      ASSERT_TRUE(plan.commit().ok());
      EXPECT_EQ(testing::readFile(store() + "/" + sha256(record) + ".jsonl"), record);
    } else {
      ASSERT_FALSE(staged.ok());
      EXPECT_EQ(staged.error().code, c.code);
      EXPECT_EQ(staged.error().message, c.message);
    }
    // Checked while a successful plan is still alive, so it is commit() that must clear the
    // staging folder, not the plan's destruction.
    EXPECT_TRUE(stagingFolders().empty());
  }
}

TEST_F(CarrierRecords, LeavesRecordsTheBlobStoreHoldsWhereTheyAre) {
  const std::string held = "held record";
  const std::string fresh = "fresh record";
  // The modes are set by chmod because those given at creation are cut down by the umask.
  std::filesystem::create_directories(store());
  ::chmod(store().c_str(), 0700);
  testing::writeFile(store() + "/" + sha256(held) + ".jsonl", held);
  ::chmod((store() + "/" + sha256(held) + ".jsonl").c_str(), 0600);
  std::map<std::int64_t, Json> parts = chunks(held, {0});
  // Both helpers number parts from 0, so the fresh record's only chunk is moved to index 1 and its
  // descriptor is pointed there.
  parts[1] = chunks(fresh, {0})[0];
  Json freshDescriptor = descriptor(fresh, 1);
  freshDescriptor["part_indexes"] = Json::array({1});
  KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> staged =
      stage(Json::array({descriptor(held, 1), freshDescriptor}), parts);
  ASSERT_TRUE(staged.ok()) << staged.error().message;
  // Only the fresh record becomes an item and enters the journal, yet localPaths() covers both, so
  // a held record's path can be looked up in the same way.
  ASSERT_EQ(staged.value()->items().size(), 1u);
  EXPECT_EQ(staged.value()->items()[0].digest, sha256(fresh));
  EXPECT_EQ(staged.value()->localPaths().size(), 2u);
  EXPECT_EQ(staged.value()->journalRecord()["items"].size(), 1u);

  // Other bytes under the held name: refused, and the staging folder goes.
  staged.value().reset();
  // "other bytes" and "held record" are both 11 bytes long, so a comparison of sizes would miss
  // the conflict; the contents have to be checked.
  testing::writeFile(store() + "/" + sha256(held) + ".jsonl", "other bytes");
  KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> refused =
      stage(Json::array({descriptor(held, 1)}), chunks(held, {0}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_blob_collision");
  EXPECT_EQ(refused.error().message, "A local sync blob conflicts");
  // This also covers the first plan, which was dropped without a commit just before: its staging
  // folder must have gone with it.
  EXPECT_TRUE(stagingFolders().empty());

  // No records: nothing staged and nothing touched.
  std::filesystem::remove_all(store());
  KnowledgeResult<std::unique_ptr<SyncBlobImportPlan>> none = stage(Json::array(), {});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value()->stagingLeaf().has_value());
  EXPECT_TRUE(none.value()->journalRecord().is_null());
  EXPECT_FALSE(std::filesystem::exists(store()));
}

}  // namespace
}  // namespace orvanel::knowledge
