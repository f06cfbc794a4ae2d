// Carrier export through the command line: the folder it publishes, the manifest and the
// streams its parts carry, the windows of the change log, and the failures that must leave
// nothing at the destination.
#include "knowledge/sync/sync_carrier_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/sha256.h"
#include "base/json_writer.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/tests/stepping_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

namespace fs = std::filesystem;

// run() publishes a carrier through the command line, and manifest(), part() and stream() open it
// again with the same key. The expectations thus rest on the files at the destination and not only
// on the result the command reports.
class SyncCarrierExport : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_ = testing::isolatedEnvironment(folder_);
    testing::makeFolders(folder_ / "claude/p");
    transcript_ = folder_ / "claude/p/a.jsonl";
    // Both records belong to session cl-a. The second is far longer than the first, and the
    // exports below expect one external record from this transcript.
    testing::writeFile(
        transcript_,
        testing::jsonLine(testing::claudeRecord("user", "cl-a", "u1", "The zebrafish plan",
                                                "2026-01-01T00:00:00Z")) +
            testing::jsonLine(testing::claudeRecord("user", "cl-a", "u2",
                                                    std::string(140000, 'x'),
                                                    "2026-01-01T00:00:01Z")));
    // These two entries make up the memory stream. "Alpha" is stored first, and a test below
    // expects it on the first line.
    ASSERT_TRUE(run({"remember", "note", "Alpha", "--body", "one"}).ok());
    ASSERT_TRUE(run({"remember", "decision", "Beta"}).ok());
    key_ = folder_ / "keys/sync.key";
    ASSERT_TRUE(run({"sync", "keygen", key_}).ok());
  }

  KnowledgeResult<Json> run(const Words& words) {
    // The command runs inside the test process and its outcome comes back as a value. environment_
    // is passed afresh on every call, so a variable that a test sets counts from the next run on.
    return OrvanelKnowledgeCLI::outcome(words, environment_, resolveProgramFolders(Program::kEngine, environment_),
                                        testing::machineClock());
  }

  Json manifest(const std::string& carrier) {
    KnowledgeResult<Json> opened =
        SyncCrypto::open(testing::readFile(carrier + "/manifest.orvanel-sync"), key_);
    // GoogleTest's ASSERT macros work only in functions that return void. A helper with a result
    // therefore records the failure and returns an empty object in place of the document.
    EXPECT_TRUE(opened.ok());
    return opened.ok() ? opened.value() : Json::object();
  }

  // The opened part file of the index.
  Json part(const std::string& carrier, std::int64_t index) {
    KnowledgeResult<Json> opened =
        SyncCrypto::open(testing::readFile(carrier + "/" + carrierPartName(index)), key_);
    EXPECT_TRUE(opened.ok());
    return opened.ok() ? opened.value() : Json::object();
  }

  // The stream the listed parts carry, checking that their offsets join up.
  std::string stream(const std::string& carrier, const Json& indexes) {
    std::string bytes;
    for (const Json& index : indexes) {
      const Json content = part(carrier, index.get<std::int64_t>())["content"];
      // Each offset must equal the number of bytes gathered so far: the first is 0, and the second
      // is the decoded length of the first part. A chunk that does not decode adds nothing, so the
      // next offset or the stream's digest then fails to match.
      EXPECT_EQ(content["offset"], bytes.size());
      bytes += base64Decode(content["data_base64"].get<std::string>()).value_or("");
    }
    return bytes;
  }

  std::vector<std::string> stagingLeftIn(const std::string& parent) {
    std::vector<std::string> found;
    // The search covers direct children only, which is enough because staging folders are made
    // beside the destination, in its parent. Callers must pass a parent that exists, since the
    // iterator throws otherwise.
    for (const auto& entry : fs::directory_iterator(parent)) {
      if (entry.path().filename().string().starts_with(".orvanel-sync-carrier-")) {
        found.push_back(entry.path().filename());
      }
    }
    return found;
  }

  testing::TempFolder folder_;
  Environment environment_;
  std::string transcript_;
  std::string key_;
};

TEST_F(SyncCarrierExport, PublishesOnePrivateFolderOfSealedPartsAndAManifest) {
  const std::string carrier = folder_ / "keys/car";
  KnowledgeResult<Json> exported = run({"sync", "export", carrier, "--key-file", key_, "--chunked"});
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  const Json& result = exported.value();
  // The exact number of keys is checked here, and again for the manifest, the parts and the
  // snapshot. A field added to or dropped from the format fails the test even if nothing else
  // looks at it.
  EXPECT_EQ(result.size(), 20u);
  EXPECT_EQ(result["operation"], "sync.export");
  EXPECT_EQ(result["path"], carrier);
  EXPECT_EQ(result["schema"], "orvanel.sync.carrier.v2");
  EXPECT_EQ(result["history_semantics"], "latest_state_per_revision");
  EXPECT_EQ(result["changes"], 1);
  EXPECT_EQ(result["external_records"], 1);
  EXPECT_EQ(result["memory_entries"], 2);
  // An export that reaches the end of the change log returns the high watermark as the next
  // revision, together with has_more false. A limited window stops earlier, as the next test
  // shows.
  EXPECT_EQ(result["next_revision"], result["high_watermark"]);
  EXPECT_EQ(result["portable"], true);
  EXPECT_EQ(result["has_more"], false);
  EXPECT_EQ(testing::modeOf(carrier), 0700u);

  // memory, header, messages, external record: one part each at this size.
  const std::int64_t parts = result["parts"].get<std::int64_t>();
  // This has to be fatal, because the expected names below are built from the count and the kinds
  // are later looked up at indexes 0 to 3.
  ASSERT_EQ(parts, 4);
  std::set<std::string> expected{"manifest.orvanel-sync"};
  for (std::int64_t i = 0; i < parts; ++i) expected.insert(carrierPartName(i));
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(carrier)) {
    present.insert(entry.path().filename());
    EXPECT_EQ(testing::modeOf(entry.path()), 0600u);
  }
  // Comparing whole sets catches a stray file as well as a missing one: four parts and the
  // manifest, nothing else.
  EXPECT_EQ(present, expected);
  EXPECT_TRUE(stagingLeftIn(folder_ / "keys").empty());

  const Json m = manifest(carrier);
  EXPECT_EQ(m.size(), 13u);
  EXPECT_EQ(m["schema"], "orvanel.sync.carrier.v2");
  EXPECT_EQ(m["carrier_id"].get<std::string>().size(), 36u);
  // The id has the 36 characters of a UUID, and its hex letters are lower case. The names of
  // staging folders use upper case instead.
  EXPECT_EQ(m["carrier_id"].get<std::string>().find_first_of("ABCDEF"), std::string::npos);
  KnowledgeResult<Json> status = run({"sync", "status"});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(m["source_device_id"], status.value()["state"]["device_id"]);
  EXPECT_EQ(m["base_revision"], 0);
  EXPECT_EQ(m["high_watermark"], 1);
  EXPECT_EQ(m["source_high_watermark"], 1);
  ASSERT_EQ(m["parts"].size(), 4u);
  for (const Json& descriptor : m["parts"]) {
    const std::string bytes = testing::readFile(carrier + "/" + descriptor["name"].get<std::string>());
    // The size and digest in a descriptor describe the sealed file as it lies on disk. A reader
    // can therefore check a part before it opens it.
    EXPECT_EQ(descriptor["ciphertext_bytes"], bytes.size());
    EXPECT_EQ(descriptor["ciphertext_sha256"], sha256(bytes));
    const Json opened = part(carrier, descriptor["index"].get<std::int64_t>());
    EXPECT_EQ(opened.size(), 5u);
    // The carrier id is sealed inside every part as well as in the manifest, which ties a part to
    // its carrier. The kind is likewise held twice, in the descriptor and in the sealed part, and
    // both must agree.
    EXPECT_EQ(opened["carrier_id"], m["carrier_id"]);
    EXPECT_EQ(opened["kind"], descriptor["kind"]);
    EXPECT_EQ(writeJson(opened).value().find(folder_.path()), std::string::npos);
  }

  const Json& memory = m["memory"];
  const std::string memoryStream = stream(carrier, memory["part_indexes"]);
  EXPECT_EQ(memory["bytes"], memoryStream.size());
  EXPECT_EQ(memory["sha256"], sha256(memoryStream));
  EXPECT_EQ(memory["entry_count"], 2);
  EXPECT_EQ(memory["encoding"], "canonical-jsonl");
  // The stream holds one JSON document per line, so everything before the first newline parses by
  // itself.
  const std::size_t firstLine = memoryStream.find('\n');
  EXPECT_EQ(parseJsonDocument(memoryStream.substr(0, firstLine)).value()["title"], "Alpha");

  ASSERT_EQ(m["changes"].size(), 1u);
  ASSERT_EQ(m["snapshots"].size(), 1u);
  const Json& change = m["changes"][0];
  const Json& snapshot = m["snapshots"][0];
  EXPECT_EQ(change["operation"], "upsert");
  EXPECT_EQ(change["session_id"], "cl-a");
  EXPECT_EQ(change["snapshot_id"], snapshot["snapshot_id"]);
  EXPECT_EQ(snapshot.size(), 12u);
  const std::string header = stream(carrier, snapshot["header_part_indexes"]);
  EXPECT_EQ(snapshot["header_sha256"], sha256(header));
  const Json headerDocument = parseJsonDocument(header).value();
  EXPECT_TRUE(headerDocument.contains("session") && headerDocument.contains("lineage"));
  // The id is rebuilt from what the carrier itself holds: the source key of the change, a NUL, and
  // updated_at from the session header. push_back is needed for the NUL, since appending a "\0"
  // literal would add no byte.
  std::string identity = change["source_key"].get<std::string>();
  identity.push_back('\0');
  identity += headerDocument["session"]["updated_at"].get<std::string>();
  EXPECT_EQ(snapshot["snapshot_id"], sha256(identity));
  const std::string messages = stream(carrier, snapshot["message_part_indexes"]);
  EXPECT_EQ(snapshot["message_bytes"], messages.size());
  EXPECT_EQ(snapshot["message_stream_sha256"], sha256(messages));
  EXPECT_EQ(snapshot["canonical_sha256"], sha256(messages));
  EXPECT_EQ(snapshot["message_count"], 2);
  // JSON escapes a newline inside a string, so a raw newline can only end a message. Two newlines
  // therefore mean two complete lines, the last one closed too.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2);

  ASSERT_EQ(m["external_records"].size(), 1u);
  const Json& record = m["external_records"][0];
  const std::string recordBytes = stream(carrier, record["part_indexes"]);
  EXPECT_EQ(record["sha256"], sha256(recordBytes));
  EXPECT_EQ(record["length"], recordBytes.size());
  // A snapshot names its external records by digest, not by position. The digest is the one listed
  // under external_records, so the two lists can be joined without relying on order.
  EXPECT_EQ(snapshot["external_record_sha256"], Json::array({record["sha256"]}));
  // Parts come as memory, the snapshot's header then messages, then records.
  EXPECT_EQ(m["parts"][0]["kind"], "memory_chunk");
  EXPECT_EQ(m["parts"][1]["kind"], "session_header_chunk");
  EXPECT_EQ(m["parts"][2]["kind"], "session_message_chunk");
  EXPECT_EQ(m["parts"][3]["kind"], "external_record_chunk");

  // The same command fails the second time only because the destination now exists. Exporting
  // again needs a new path or the old folder out of the way.
  KnowledgeResult<Json> again = run({"sync", "export", carrier, "--key-file", key_, "--chunked"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "sync_carrier_exists");
  EXPECT_EQ(again.error().message, "Refusing to overwrite a sync carrier");
}

TEST_F(SyncCarrierExport, WindowsShareOneSnapshotPerSessionAndKeepTheMemoryStream) {
  // Two revisions of the same session, then a second session.
  ASSERT_TRUE(run({"index"}).ok());
  // The transcript grows at its end and the earlier records stay as they were. Indexing it a
  // second time gives session cl-a its second revision.
  testing::writeFile(transcript_, testing::readFile(transcript_) +
                                      testing::jsonLine(testing::claudeRecord(
                                          "user", "cl-a", "u3", "More", "2026-01-01T00:00:02Z")));
  ASSERT_TRUE(run({"index"}).ok());
  // No index run follows this file, yet the export below has to contain it. The export command
  // picks up new transcripts itself, which makes cl-b revision 3.
  testing::writeFile(folder_ / "claude/p/b.jsonl",
                     testing::jsonLine(testing::claudeRecord("user", "cl-b", "v1", "Second",
                                                             "2026-01-02T00:00:00Z")));
  const std::string all = folder_ / "keys/all";
  KnowledgeResult<Json> exported = run({"sync", "export", all, "--key-file", key_, "--chunked"});
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  const Json m = manifest(all);
  ASSERT_EQ(m["changes"].size(), 3u);
  EXPECT_EQ(m["snapshots"].size(), 2u);
  // Revisions 1 and 2 both belong to cl-a and point to its one snapshot, the latest state.
  // Revision 3 belongs to cl-b and has its own, hence three changes and two snapshots.
  EXPECT_EQ(m["changes"][0]["snapshot_id"], m["changes"][1]["snapshot_id"]);
  EXPECT_NE(m["changes"][0]["snapshot_id"], m["changes"][2]["snapshot_id"]);
  EXPECT_EQ(m["high_watermark"], 3);

  const std::string first = folder_ / "keys/first";
  KnowledgeResult<Json> one =
      run({"sync", "export", first, "--key-file", key_, "--chunked", "--limit", "1"});
  ASSERT_TRUE(one.ok()) << one.error().message;
  // A limit of 1 takes revision 1 of three, so more remain. The returned next_revision, 1, is the
  // value to pass as --since for the following window.
  EXPECT_EQ(one.value()["has_more"], true);
  EXPECT_EQ(one.value()["next_revision"], 1);

  const std::string none = folder_ / "keys/none";
  KnowledgeResult<Json> empty =
      run({"sync", "export", none, "--key-file", key_, "--chunked", "--since", "3"});
  // Starting at the newest revision is a valid request with nothing to report. The memory stream
  // does not depend on the window, so its single part is still written and both entries are in it.
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  const Json quiet = manifest(none);
  EXPECT_TRUE(quiet["changes"].empty());
  EXPECT_TRUE(quiet["snapshots"].empty());
  EXPECT_EQ(quiet["high_watermark"], 3);
  EXPECT_EQ(quiet["memory"]["entry_count"], 2);
  EXPECT_EQ(empty.value()["parts"], 1);

  // A session gone by export time leaves deletes, and no snapshot.
  fs::remove(transcript_);
  // With both transcripts removed, the next export finds the sessions gone by itself, again
  // without a separate index run. There is no longer any state to take a snapshot of.
  fs::remove(folder_ / "claude/p/b.jsonl");
  const std::string gone = folder_ / "keys/gone";
  KnowledgeResult<Json> later = run({"sync", "export", gone, "--key-file", key_, "--chunked"});
  ASSERT_TRUE(later.ok()) << later.error().message;
  const Json deleted = manifest(gone);
  EXPECT_TRUE(deleted["snapshots"].empty());
  EXPECT_TRUE(deleted["external_records"].empty());
  for (const Json& change : deleted["changes"]) {
    EXPECT_EQ(change["operation"], "delete");
    // A delete carries no snapshot_id, since there is no snapshot to name. The key count guards
    // against one being added.
    EXPECT_EQ(change.size(), 4u);
  }

  KnowledgeResult<Json> ahead =
      run({"sync", "export", folder_ / "keys/ahead", "--key-file", key_, "--chunked", "--since", "99"});
  // Revision 99 lies beyond the log and is an error, whereas 3, exactly at its end, gave an empty
  // window above. A caller ahead of this device's log thus learns of the mismatch.
  ASSERT_FALSE(ahead.ok());
  EXPECT_EQ(ahead.error().code, "revision_ahead");
  EXPECT_FALSE(fs::exists(folder_ / "keys/ahead"));
  EXPECT_TRUE(stagingLeftIn(folder_ / "keys").empty());
}

TEST_F(SyncCarrierExport, FailuresLeaveNothingAtTheDestination) {
  // This test calls exportCarrier directly, without the command that looks for transcript changes
  // first. The index must therefore be filled here, before the runtime is started on it.
  ASSERT_TRUE(run({"index"}).ok());
  std::unique_ptr<KnowledgeRuntime> runtime = testing::startRuntime(environment_, folder_);
  ASSERT_NE(runtime, nullptr);

  // Each reading of the clock is one millisecond later: the deadline of 3 ms passes
  // somewhere inside the export.
  testing::SteppingClock clock;
  clock.monotonicStep = std::chrono::milliseconds(1);
  SyncCarrier::ExportRequest late;
  late.destinationPath = folder_ / "keys/late";
  late.keyPath = key_;
  late.deadlineMilliseconds = 3;
  late.clock = &clock;
  KnowledgeResult<SyncCarrier::ExportResult> timedOut =
      SyncCarrier::exportCarrier(runtime->database(), runtime->localMemory(), late);
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().code, "sync_timeout");

  // The record's file changed after indexing.
  SyncCarrier::ExportRequest changed;
  // This request runs on the real clock and keeps the default deadline, so that the altered record
  // is what ends it and not the time.
  changed.clock = &testing::machineClock();
  changed.destinationPath = folder_ / "keys/changed";
  changed.keyPath = key_;
  std::string bytes = testing::readFile(transcript_);
  // One byte is replaced in place and the length stays the same, so comparing file sizes would not
  // reveal the change. Nothing is indexed afterwards, which leaves the database describing the old
  // bytes.
  bytes[bytes.size() - 100] = 'y';
  testing::writeFile(transcript_, bytes);
  KnowledgeResult<SyncCarrier::ExportResult> stale =
      SyncCarrier::exportCarrier(runtime->database(), runtime->localMemory(), changed);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().code, "source_record_changed");

  // These checks follow both failures, because an export that breaks off has to remove its own
  // staging folder as well as leave the destination unmade.
  EXPECT_FALSE(fs::exists(folder_ / "keys/late"));
  EXPECT_FALSE(fs::exists(folder_ / "keys/changed"));
  EXPECT_TRUE(stagingLeftIn(folder_ / "keys").empty());
}

TEST_F(SyncCarrierExport, ASingleFileExportOfMoreRecordsThanOneBundleHoldsBecomesACarrier) {
  // One record just over the 48 MiB that the records of one sealed bundle may add up to.
  const std::size_t recordBytes = 50331648 + 1024;
  // The text alone exceeds the limit by 1024 bytes, so the record is too large however small the
  // JSON around it is. The short transcript from SetUp stays in place and adds the other session.
  testing::writeFile(folder_ / "claude/p/b.jsonl",
                     testing::jsonLine(testing::claudeRecord("user", "cl-b", "v1",
                                                             std::string(recordBytes, 'y'),
                                                             "2026-01-02T00:00:00Z")));
  const std::string destination = folder_ / "keys/wanted.sync";
  // Indexing a record this large takes the sanitizer build tens of seconds on a busy machine.
  environment_["ORVANEL_INDEX_DEADLINE_MS"] = "600000";
  // The command leaves out --chunked and asks for a single file. It still succeeds, and the result
  // says through its schema that a carrier was written instead.
  KnowledgeResult<Json> exported = run({"sync", "export", destination, "--key-file", key_});
  ASSERT_TRUE(exported.ok()) << exported.error().code << ": " << exported.error().message;
  EXPECT_EQ(exported.value()["schema"], "orvanel.sync.carrier.v2");
  EXPECT_EQ(exported.value()["path"], destination);
  EXPECT_EQ(exported.value()["changes"], 2);
  EXPECT_EQ(exported.value()["external_records"], 2);
  // The requested path is kept as it is, so a name that looks like a file ends up as a folder with
  // mode 0700.
  ASSERT_TRUE(fs::is_directory(destination));
  EXPECT_EQ(testing::modeOf(destination), 0700u);
  const Json m = manifest(destination);
  ASSERT_EQ(m["external_records"].size(), 2u);
  std::int64_t largest = 0;
  for (const Json& record : m["external_records"]) {
    largest = std::max(largest, record["length"].get<std::int64_t>());
  }
  // A record holds the whole transcript entry, the JSON around the text included, so its length
  // must be greater than that of the text alone. Equality would mean that part of the entry was
  // lost.
  EXPECT_GT(largest, static_cast<std::int64_t>(recordBytes));
  EXPECT_EQ(exported.value()["parts"], m["parts"].size());
  EXPECT_TRUE(stagingLeftIn(folder_ / "keys").empty());
}

}  // namespace
}  // namespace orvanel::knowledge
