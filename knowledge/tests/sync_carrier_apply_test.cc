// Applying a carrier inside the import's transaction, with hand-made manifests: the faults
// that validation refuses before an import ever gets here still end the application, and
// leave nothing once the transaction rolls back; and a message line of the largest size a
// carrier carries passes validation and is installed whole.
#include "knowledge/sync/sync_carrier_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/base64.h"
#include "base/sha256.h"
#include "knowledge/store/knowledge_schema.h"
#include "knowledge/sync/sync_carrier_validation.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

// The bound counts the JSON text of one message without its closing newline. A stream holding a
// single message of this size is therefore 8388609 bytes long: 8388608 of JSON and one for the
// newline.
constexpr std::size_t kLargestLine = 8388608;

// A test calls writeSnapshot first, which seals a header and message parts into a new folder and
// points reader_ at them. It then wraps the returned descriptor with manifest() and hands the
// result to apply(). SetUp gives every test its own key and a freshly migrated database.
class SyncCarrierApply : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = folder_ / "keys/sync.key";
    ASSERT_TRUE(SyncCrypto::createKey(key_).ok());
    KnowledgeResult<SQLiteDatabase> opened =
        SQLiteDatabase::open(folder_ / "k.sqlite3", testing::machineClock());
    ASSERT_TRUE(opened.ok());
    database_ = std::make_unique<SQLiteDatabase>(std::move(opened).value());
    ASSERT_TRUE(KnowledgeSchema(*database_).migrate().ok());
  }

  // Writes one snapshot of `sourceKey` whose message stream is `messages` into a fresh
  // carrier folder, in chunks of the writer's size, binds the reader to that folder and
  // returns the snapshot's descriptor.
  Json writeSnapshot(const std::string& sourceKey, const std::string& messages,
                     std::int64_t count) {
    // Counting up before use names the folders c1, c2 and so on, so the parts of two snapshots
    // never mix. Since reader_ moves to the newest folder, a snapshot has to be applied before the
    // next one is written.
    const std::string carrier = folder_ / ("c" + std::to_string(++carriers_));
    // The mode of a new folder depends on the process umask, so it is set to 0700 explicitly.
    // CarrierDirectory::open below refuses a folder that others may enter, 0755 for example.
    std::filesystem::create_directory(carrier);
    ::chmod(carrier.c_str(), 0700);
    SyncCarrierPartWriter writer(carrier, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
    const std::string header = R"({"lineage":{},"session":{"id":"s-1","title":"T"}})";
    // An exported snapshot id hashes the source key, a NUL and the session's updated_at. The
    // header here has no updated_at, so nothing follows the NUL. The NUL is built as a
    // one-character string because appending the literal "\0" would add nothing.
    const std::string id = sha256(sourceKey + std::string(1, '\0'));
    const Json headerParts = Json::array(
        {writer
             .write("session_header_chunk",
                    Json{{"snapshot_id", id}, {"offset", 0}, {"data_base64", base64Encode(header)}})
             .value()});
    Json messageParts = Json::array();
    const std::size_t chunk = static_cast<std::size_t>(writer.rawChunkBytes());
    // Offsets count raw bytes of the whole stream, before Base64. With chunks of 3145728 bytes, a
    // stream of 8388609 bytes gives offsets 0, 3145728 and 6291456, the last chunk holding 2097153
    // bytes. An empty stream gives no message parts.
    for (std::size_t offset = 0; offset < messages.size(); offset += chunk) {
      messageParts.push_back(
          writer
              .write("session_message_chunk",
                     Json{{"snapshot_id", id},
                          {"offset", offset},
                          {"data_base64", base64Encode(messages.substr(offset, chunk))}})
              .value());
    }
    reader_ = std::make_unique<SyncCarrierPartReader>(
        SyncCarrierPartReader::create(CarrierDirectory::open(carrier).value(), "carrier-1", key_,
                                      writer.descriptors(), deadline_)
            .value());
    // Sizes and digests come from the very strings that were sealed, so they agree with the parts.
    // The message count is not derived from the stream: the caller must pass the number of lines
    // it holds.
    return Json{{"snapshot_id", id},
                {"source_key", sourceKey},
                {"header_part_indexes", headerParts},
                {"header_bytes", header.size()},
                {"header_sha256", sha256(header)},
                {"message_part_indexes", messageParts},
                {"message_encoding", "canonical-jsonl"},
                {"message_count", count},
                {"message_bytes", messages.size()},
                {"message_stream_sha256", sha256(messages)},
                {"canonical_sha256", sha256(messages)},
                {"external_record_sha256", Json::array()}};
  }

  // With base_revision fixed at 0, an acceptable manifest has to list the revisions 1 to `high`,
  // each exactly once. The sequence cases below break that rule by varying `high` and the changes
  // independently.
  static Json manifest(std::int64_t high, Json changes, Json snapshots) {
    return Json{{"schema", kCarrierSchema},
                {"history_semantics", kCarrierHistorySemantics},
                {"source_device_id", "peer-1"},
                {"base_revision", 0},
                {"high_watermark", high},
                {"changes", std::move(changes)},
                {"snapshots", std::move(snapshots)}};
  }

  // Applies the manifest in a write transaction, rolled back when the application fails.
  KnowledgeResult<Json> apply(const Json& carrier) {
    // reader_ is null until writeSnapshot has run, so no manifest can be applied before a snapshot
    // was written.
    return database_->writeTransaction([&] {
      return SyncCarrier::applySyncCarrier(*database_, carrier, *reader_, {},
                                           LegacyMetadataBatch{});
    });
  }

  std::int64_t count(const std::string& sql) { return database_->integer(sql).value(); }

  // Members are destroyed in reverse order, so the reader and the database go first, and the
  // folder holding their files goes after them.
  testing::TempFolder folder_;
  std::string key_;
  SyncCarrierDeadline deadline_{kCarrierDefaultDeadlineMilliseconds, testing::machineClock()};
  std::unique_ptr<SQLiteDatabase> database_;
  std::unique_ptr<SyncCarrierPartReader> reader_;
  int carriers_ = 0;
};

Json change(std::optional<std::int64_t> revision, const std::string& operation,
            const std::string& sourceKey, const Json& snapshot = nullptr) {
  Json made{{"operation", operation}, {"session_id", "s-1"}, {"source_key", sourceKey}};
  // A missing revision leaves the key out altogether instead of writing null. The default snapshot
  // is a JSON null, not an object, so a change made without one has no snapshot_id either.
  if (revision) made["revision"] = *revision;
  if (snapshot.is_object()) made["snapshot_id"] = snapshot["snapshot_id"];
  return made;
}

TEST_F(SyncCarrierApply, RefusesWhatOnlyAHandMadeManifestCarriesAndLeavesNothing) {
  const std::string source = std::string(64, 'a');
  const Json snapshot = writeSnapshot(source, "{\"ordinal\":0,\"text\":\"hello\"}\n", 1);
  Json otherSource = snapshot;
  // The copy keeps the snapshot id and differs only in its source key. A lookup by id therefore
  // succeeds, and only comparing the source key with that of the change can refuse it.
  otherSource["source_key"] = std::string(64, 'b');
  const Json upsert1 = change(1, "upsert", source, snapshot);
  const Json upsert2 = change(2, "upsert", source, snapshot);
  struct Case {
    std::string name;
    Json manifest;
    std::string code;
    std::string message;
  };
  const std::string gap = "Sync changes must contain every contiguous revision";
  // The four sequence cases fail in different ways: 1 and 3 up to 2 leaves a hole, 1 and 1 repeats
  // a number, a change with no revision next to 2 leaves 1 uncovered, and 1 and 2 up to 1 runs
  // past the end. A mere count of the changes would let the first three through.
  const Case cases[] = {
      {"two snapshots with one id",
       manifest(1, Json::array({upsert1}), Json::array({snapshot, snapshot})),
       "invalid_sync_carrier", "Snapshot identities are invalid"},
      {"a missing revision",
       manifest(2, Json::array({upsert1, change(3, "upsert", source, snapshot)}),
                Json::array({snapshot})),
       "invalid_sync_sequence", gap},
      {"a revision twice", manifest(2, Json::array({upsert1, upsert1}), Json::array({snapshot})),
       "invalid_sync_sequence", gap},
      {"a change without a revision",
       manifest(2, Json::array({change(std::nullopt, "upsert", source, snapshot), upsert2}),
                Json::array({snapshot})),
       "invalid_sync_sequence", gap},
      {"more changes than revisions",
       manifest(1, Json::array({upsert1, upsert2}), Json::array({snapshot})),
       "invalid_sync_sequence", gap},
      {"an unknown operation after an installed upsert",
       manifest(2, Json::array({upsert1, change(2, "merge", source)}), Json::array({snapshot})),
       "invalid_sync_operation", "A sync operation is unsupported"},
      {"an upsert of another session's snapshot",
       manifest(1, Json::array({upsert1}), Json::array({otherSource})), "invalid_sync_change",
       "An upsert snapshot is unavailable"},
  };
  // The cases share one database that is not cleaned between them, so a row left by one would also
  // upset the next. The "merge" case tests the rollback hardest, because a valid upsert stands
  // before the change that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<Json> refused = apply(c.manifest);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages_fts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursors"), 0);
  }

  // The same snapshot, applied as it should be.
  KnowledgeResult<Json> applied =
      apply(manifest(2, Json::array({upsert2, upsert1}), Json::array({snapshot})));
  // Revision 2 is listed before 1 and still accepted: the set of revisions has to be complete, not
  // sorted. Both changes name one snapshot, so one session is imported while the cursor moves on
  // to 2.
  ASSERT_TRUE(applied.ok()) << applied.error().code << ": " << applied.error().message;
  EXPECT_EQ(applied.value()["imported"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'hello'"), 1);
  EXPECT_EQ(count("SELECT last_revision FROM sync_cursors WHERE peer_device_id='peer-1'"), 2);
}

TEST_F(SyncCarrierApply, AMessageLineOfEightMebibytesPassesAndIsInstalledWhole) {
  const std::string source = std::string(64, 'c');
  auto lineOf = [](std::size_t bytes) {
    const std::string prefix = R"({"ordinal":0,"role":"user","text":")";
    const std::string suffix = "\"}";
    // `bytes` leaves out the newline and must be at least 37, the 35 bytes of the prefix and 2 of
    // the suffix. Below that the unsigned subtraction would wrap around to a huge length.
    return prefix + std::string(bytes - prefix.size() - suffix.size(), 'x') + suffix + "\n";
  };
  const std::string largest = lineOf(kLargestLine);
  ASSERT_EQ(largest.size(), kLargestLine + 1);
  const Json snapshot = writeSnapshot(source, largest, 1);
  // Spread over several parts, so the bound is met while the line is still being assembled.
  EXPECT_EQ(snapshot["message_part_indexes"].size(), 3u);
  KnowledgeResult<std::set<std::string>> checked =
      SyncCarrier::validateSnapshot(snapshot, *reader_, {});
  ASSERT_TRUE(checked.ok()) << checked.error().code << ": " << checked.error().message;
  KnowledgeResult<Json> applied =
      apply(manifest(1, Json::array({change(1, "upsert", source, snapshot)}), Json::array({snapshot})));
  ASSERT_TRUE(applied.ok()) << applied.error().code << ": " << applied.error().message;
  // The stored text is the line without its 37 bytes of JSON around it. The filler is plain ASCII,
  // so SQLite's count of characters equals the count of bytes.
  EXPECT_EQ(count("SELECT length(text) FROM messages"),
            static_cast<std::int64_t>(kLargestLine) - 37);
  EXPECT_EQ(count("SELECT message_count FROM sessions"), 1);

  // One byte past the bound is enough to be refused. This call also rebinds reader_, which is why
  // it comes after the first snapshot has been applied.
  const Json tooLong = writeSnapshot(source, lineOf(kLargestLine + 1), 1);
  KnowledgeResult<std::set<std::string>> refused =
      SyncCarrier::validateSnapshot(tooLong, *reader_, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_carrier_too_large");
  EXPECT_EQ(refused.error().message, "A canonical message is too large");
}

}  // namespace
}  // namespace orvanel::knowledge
