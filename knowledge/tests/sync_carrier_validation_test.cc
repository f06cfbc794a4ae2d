// The rules a carrier's streams must follow before an import may use them: memory lines,
// message lines and their ordinals, portable record references, memory entries and the
// free space kept in reserve; and the legacy rows rebuilt from the memory stream.
#include "knowledge/sync/sync_carrier_validation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/base64.h"
#include "base/sha256.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/sync/legacy_metadata_sync.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

// Gives each test a real key and a way to write a stream as carrier parts, then read it back
// through a reader. Tests pass the returned indexes on in a descriptor, which they can falsify
// while the parts stay genuine.
class SyncCarrierStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = folder_ / "keys/sync.key";
    ASSERT_TRUE(SyncCrypto::createKey(key_).ok());
  }

  // Writes `stream` into a fresh carrier folder as parts of `kind`, cut at `cuts`, and
  // returns their indexes; the reader is then bound to that folder.
  Json write(const std::string& kind, const std::string& stream, std::vector<std::size_t> cuts,
             const Json& identity = Json::object()) {
    // The counter gives every call its own folder, so parts of an earlier case never mix with the
    // present one.
    const std::string carrier = folder_ / ("c" + std::to_string(++carriers_));
    std::filesystem::create_directory(carrier);
    ::chmod(carrier.c_str(), 0700);
    SyncCarrierPartWriter writer(carrier, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
    // The stream's end closes the last part, so no cuts means one part. Cuts must climb and stay
    // within the stream: a smaller one would wrap the unsigned subtraction below, and one past the
    // end would make substr throw.
    cuts.push_back(stream.size());
    std::size_t begin = 0;
    Json indexes = Json::array();
    for (std::size_t end : cuts) {
      Json content = identity;
      content["offset"] = begin;
      content["data_base64"] = base64Encode(stream.substr(begin, end - begin));
      indexes.push_back(writer.write(kind, content).value());
      begin = end;
    }
    KnowledgeResult<CarrierDirectoryHandle> handle = CarrierDirectory::open(carrier);
    EXPECT_TRUE(handle.ok());
    // Built only after the last write, because it takes the writer's list of descriptors. It
    // replaces the reader of any earlier call, so indexes from that call must not be used with it.
    reader_ = std::make_unique<SyncCarrierPartReader>(
        SyncCarrierPartReader::create(std::move(handle).value(), "carrier-1", key_,
                                      writer.descriptors(), deadline_)
            .value());
    return indexes;
  }

  testing::TempFolder folder_;
  std::string key_;
  // One deadline is made with the fixture and handed to every writer and reader, so a loop over
  // cases does not start a new one each time.
  SyncCarrierDeadline deadline_{kCarrierDefaultDeadlineMilliseconds, testing::machineClock()};
  // Held by pointer because a reader can exist only once a carrier has been written; it is null
  // until write() is called.
  std::unique_ptr<SyncCarrierPartReader> reader_;
  // Shared by write() and the message test, which name their folders with different first letters.
  int carriers_ = 0;
};

// One full entry with its keys in sorted order and a closing line feed. The id is spliced in
// unescaped, so it must contain no quote or backslash.
std::string entryLine(const std::string& id) {
  return R"({"body":"b","created_at":"t","id":")" + id +
         R"(","kind":"note","project":"","status":"accepted","title":"t","updated_at":"t"})" "\n";
}

TEST_F(SyncCarrierStreams, MemoryLinesAreCountedWithoutBlankOnes) {
  struct Case {
    std::string name;
    std::string stream;
    std::int64_t entryCount;
    std::string code;
    std::string message;
  };
  // The second case passes with a last line of only {"id":"b"}: readMemory() wants JSON objects in
  // the declared number and leaves the check of their members to validMemoryEntry().
  const Case cases[] = {
      {"a blank line is skipped", entryLine("a") + "\n" + entryLine("b"), 2, "", ""},
      {"a last line without a line feed counts", entryLine("a") + R"({"id":"b"})", 2, "", ""},
      {"three lines for two", entryLine("a") + entryLine("b") + entryLine("c"), 2,
       "invalid_memory_sync", "The memory entry count is inconsistent"},
      {"a line that is no object", entryLine("a") + "[1]\n", 2, "invalid_memory_sync",
       "The memory stream contains invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cut at 10 falls inside the first line, just after {"body":"b, so no case can pass unless
    // the parts are joined before the stream is split into lines.
    const Json indexes = write("memory_chunk", c.stream, {10});
    // Size and digest are computed from the case's own stream and therefore match. What is left to
    // fail is the count or the JSON of a line.
    const Json descriptor{{"encoding", "canonical-jsonl"},
                          {"entry_count", c.entryCount},
                          {"bytes", c.stream.size()},
                          {"sha256", sha256(c.stream)},
                          {"part_indexes", indexes}};
    KnowledgeResult<std::vector<Json>> entries = SyncCarrier::readMemory(descriptor, *reader_);
    if (c.code.empty()) {
      ASSERT_TRUE(entries.ok()) << entries.error().message;
      // Holds for both passing cases; a new one with another number of entries needs this line
      // changed.
      EXPECT_EQ(entries.value().size(), 2u);
      continue;
    }
    ASSERT_FALSE(entries.ok());
    EXPECT_EQ(entries.error().code, c.code);
    EXPECT_EQ(entries.error().message, c.message);
  }
  // A changed byte anywhere in the stream.
  const std::string stream = entryLine("a");
  // With no cuts the stream is a single part. Its size and entry count are declared truthfully
  // below, so the digest, taken over one extra byte, is the only thing wrong.
  const Json indexes = write("memory_chunk", stream, {});
  KnowledgeResult<std::vector<Json>> changed = SyncCarrier::readMemory(
      Json{{"encoding", "canonical-jsonl"}, {"entry_count", 1}, {"bytes", stream.size()},
           {"sha256", sha256(stream + "x")}, {"part_indexes", indexes}},
      *reader_);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().code, "sync_digest_mismatch");
}

TEST_F(SyncCarrierStreams, MessageLinesMustEndAndClimbInOrdinal) {
  const std::string id = std::string(64, '5');
  struct Case {
    std::string name;
    std::string stream;
    std::string code;
    std::string message;
  };
  // Ordinals must rise but may skip, as 0, 1, 5 does. An empty line is refused here although
  // memory streams allow one. The last two references differ in kind: one is malformed because it
  // carries a path, the other is well formed but names a record missing from the snapshot's list.
  const Case cases[] = {
      {"ordinals 0, 1, 5", "{\"ordinal\":0}\n{\"ordinal\":1}\n{\"ordinal\":5}\n", "", ""},
      {"ordinals 0, 0", "{\"ordinal\":0}\n{\"ordinal\":0}\n", "invalid_sync_carrier",
       "A canonical message is invalid"},
      {"an empty line", "{\"ordinal\":0}\n\n{\"ordinal\":1}\n", "invalid_sync_carrier",
       "A canonical message is invalid"},
      {"no final line feed", "{\"ordinal\":0}\n{\"ordinal\":1}", "invalid_sync_external_reference",
       "A snapshot stream or its external references failed verification"},
      {"a reference with a path",
       R"({"blocks":[{"payload":{"source":{"length":3,"offset":0,"path":"\/x","sha256":")" +
           std::string(64, 'a') + R"("},"storage":"source_record_v1"}}],"ordinal":0})" "\n",
       "invalid_sync_external_reference", "A portable external reference is invalid"},
      {"a reference to an unlisted record",
       R"({"blocks":[{"payload":{"source":{"length":3,"offset":0,"sha256":")" +
           std::string(64, 'b') + R"("},"storage":"source_record_v1"}}],"ordinal":0})" "\n",
       "invalid_sync_external_reference",
       "A snapshot external reference conflicts with its descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = R"({"lineage":{},"session":{}})";
    const std::string carrier = folder_ / ("s" + std::to_string(++carriers_));
    std::filesystem::create_directory(carrier);
    ::chmod(carrier.c_str(), 0700);
    // write() puts a single stream into a carrier, while a snapshot needs its header and its
    // messages in the same one, so this test writes the parts itself.
    SyncCarrierPartWriter writer(carrier, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
    // The order of the three writes matters: the snapshot below refers to the header as part 0 and
    // to the messages as parts 1 and 2.
    writer.write("session_header_chunk",
                 Json{{"snapshot_id", id}, {"offset", 0}, {"data_base64", base64Encode(header)}})
        .value();
    // Half way usually falls inside a line. In the first case the stream is 42 bytes, 14 to a
    // line, so the cut at 21 splits the second message between two parts.
    const std::size_t cut = c.stream.size() / 2;
    // Offsets count within one stream, so the messages start again at 0 although the header part
    // came before them.
    writer.write("session_message_chunk",
                 Json{{"snapshot_id", id}, {"offset", 0},
                      {"data_base64", base64Encode(c.stream.substr(0, cut))}})
        .value();
    writer.write("session_message_chunk",
                 Json{{"snapshot_id", id}, {"offset", cut},
                      {"data_base64", base64Encode(c.stream.substr(cut))}})
        .value();
    SyncCarrierPartReader reader =
        SyncCarrierPartReader::create(CarrierDirectory::open(carrier).value(), "carrier-1", key_,
                                      writer.descriptors(), deadline_)
            .value();
    // Sizes and digests follow each case's stream, so a refusal comes from the content of the
    // lines and not from a stale hash. message_count stays at 3, the number of lines in the first
    // case, and the list of external records is empty.
    const Json snapshot{{"snapshot_id", id},
                        {"source_key", std::string(64, '6')},
                        {"header_part_indexes", {0}},
                        {"header_bytes", header.size()},
                        {"header_sha256", sha256(header)},
                        {"message_part_indexes", {1, 2}},
                        {"message_encoding", "canonical-jsonl"},
                        {"message_count", 3},
                        {"message_bytes", c.stream.size()},
                        {"message_stream_sha256", sha256(c.stream)},
                        {"canonical_sha256", sha256(c.stream)},
                        {"external_record_sha256", Json::array()}};
    KnowledgeResult<std::set<std::string>> checked =
        SyncCarrier::validateSnapshot(snapshot, reader, {});
    if (c.code.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().code, c.code);
    EXPECT_EQ(checked.error().message, c.message);
  }
}

TEST(SyncCarrierRules, MemoryEntriesAndPortableReferences) {
  // The smallest texts that still pass: project and title may be empty, and the times are not
  // parsed as dates, since "t" is accepted.
  const Json entry{{"id", "a"},     {"kind", "note"},      {"project", ""},     {"title", ""},
                   {"body", "b"},   {"status", "accepted"}, {"created_at", "t"}, {"updated_at", "t"}};
  EXPECT_TRUE(SyncCarrier::validMemoryEntry(entry));
  struct Case {
    std::string key;
    Json value;
  };
  // One fault to a case: an empty id, an id of 201 characters, an unknown kind, a status of 65
  // characters, a title that is a number, and a ninth member.
  const Case faults[] = {{"id", ""},           {"id", std::string(201, 'i')}, {"kind", "idea"},
                         {"status", std::string(65, 's')}, {"title", 1},     {"extra", "x"}};
  for (const Case& c : faults) {
    SCOPED_TRACE(c.key);
    // A fresh copy each round, so faults do not add up and a case cannot pass because of the one
    // before it.
    Json changed = entry;
    changed[c.key] = c.value;
    EXPECT_FALSE(SyncCarrier::validMemoryEntry(changed));
  }
  // A block stored in another way is skipped rather than refused, even though it has no source at
  // all.
  Json other = Json{{"blocks", Json::array({Json{{"payload", {{"storage", "inline"}}}}})}};
  EXPECT_TRUE(SyncCarrier::portableReferences(other).value().empty());
  // Length and digest are well formed, so the offset of 1 alone causes the refusal: a portable
  // reference has to start at the beginning of its record.
  Json offset = Json{{"blocks", Json::array({Json{
                                    {"payload",
                                     {{"storage", "source_record_v1"},
                                      {"source", {{"offset", 1}, {"length", 3},
                                                  {"sha256", std::string(64, 'a')}}}}}}})}};
  EXPECT_EQ(SyncCarrier::portableReferences(offset).error().message,
            "A portable external reference is invalid");
}

TEST(SyncCarrierRules, KeepsSixteenMebibytesFreeBesideTheRecords) {
  // The lengths add up to 1024, so the space needed is 16777216 (16 MiB) plus 1024 bytes.
  const Json records = Json::array({Json{{"length", 1000}}, Json{{"length", 24}}});
  auto withFree = [](std::uint64_t bytes) {
    // Stands in for the disk query and ignores the path. The number is captured by value because
    // the outer call has returned by the time this runs.
    return [bytes](const std::string&) { return std::optional<std::uint64_t>(bytes); };
  };
  // Exactly enough is enough; the next line takes away one byte and must be refused.
  EXPECT_TRUE(SyncCarrier::validateExternalDiskCapacity(records, "/", withFree(16777216 + 1024)).ok());
  KnowledgeStatus short_ = SyncCarrier::validateExternalDiskCapacity(records, "/", withFree(16777216 + 1023));
  ASSERT_FALSE(short_.ok());
  EXPECT_EQ(short_.error().code, "sync_insufficient_space");
  EXPECT_EQ(short_.error().message, "Sync storage has insufficient free space");
  // A query with no answer is not treated as an empty disk: it has its own code, so the caller can
  // tell a failed check from a full volume.
  KnowledgeStatus unknown = SyncCarrier::validateExternalDiskCapacity(
      records, "/", [](const std::string&) { return std::optional<std::uint64_t>(); });
  EXPECT_EQ(unknown.error().code, "sync_disk_check_failed");
  // A boolean must not pass as the number 1. The free space given is 1 TiB, so a lack of room
  // cannot be the reason.
  EXPECT_EQ(SyncCarrier::validateExternalDiskCapacity(Json::array({Json{{"length", true}}}), "/",
                                                      withFree(1ULL << 40))
                .error()
                .message,
            "An external length is invalid");
}

// A memory entry carrying one legacy record of `kind` for `payload`.
Json legacyEntry(const std::string& kind, const std::string& hashKind, const Json& payload,
                 Json extra = Json::object()) {
  // The hash covers the kind, a zero byte and the canonical payload. The zero byte is built as a
  // one-character string because the literal "\0" would append nothing. hashKind may be finer than
  // the record's own kind: session_metadata records are hashed as session.title or
  // session.pending_fork.
  const std::string hash =
      sha256(hashKind + std::string(1, '\0') + CanonicalJSON::payload(payload));
  Json record{{"schema", "orvanel.legacy-metadata-record.v1"},
              {"record_kind", kind},
              {"record_hash", hash},
              {"payload", payload}};
  // Added beside the payload and so outside the hash; a source_digest can be given without
  // changing the entry's id.
  for (auto& [name, value] : extra.items()) record[name] = value;
  return Json{{"id", "legacy-metadata-" + hash}, {"body", CanonicalJSON::payload(record)}};
}

TEST(LegacyMetadataSyncDecode, RebuildsRowsAndRefusesChangedRecords) {
  const std::string device = "peer-device";
  const Json project{{"folder_path", "/w/p"}, {"id", 42}, {"name", "P"}, {"status", "active"},
                     {"last_active", "2024-01-01T00:00:00Z"}};
  const Json titled{{"provider", "claude"}, {"native_id", "s"}, {"title", "T"}, {"tag", "x"}};
  const Json fork{{"parent_provider", "codex"}, {"parent_native_id", "p"}, {"intended_name", "n"}};
  // The first entry has a body that is not JSON and must be passed over in silence: only ids
  // starting with "legacy-metadata-" are read as legacy records.
  const std::vector<Json> entries{
      Json{{"id", "ordinary"}, {"body", "not json"}},
      legacyEntry("project", "project", project),
      legacyEntry("session_metadata", "session.title", titled,
                  Json{{"source_digest", std::string(64, 'c')}}),
      legacyEntry("session_metadata", "session.pending_fork", fork),
  };
  KnowledgeResult<LegacyMetadataBatch> batch = LegacyMetadataSync::decode(entries, device);
  ASSERT_TRUE(batch.ok()) << batch.error().code << ": " << batch.error().message;
  ASSERT_EQ(batch.value().projects.size(), 1u);
  // The payload holds the number 42; the row carries it as text.
  EXPECT_EQ(batch.value().projects[0].projectID, "42");
  EXPECT_EQ(batch.value().projects[0].path, "/w/p");
  // The project record has no source_digest, so one is derived from the device name. The title
  // record below brings its own, which is kept.
  EXPECT_EQ(batch.value().projects[0].sourceDigest, sha256("sync-source:" + device));
  ASSERT_EQ(batch.value().sessionMetadata.size(), 2u);
  // The record says only session_metadata, so whether it is a title or a pending fork has to be
  // worked out from the rest of it.
  EXPECT_EQ(batch.value().sessionMetadata[0].kind, "title");
  EXPECT_EQ(batch.value().sessionMetadata[0].sourceDigest, std::string(64, 'c'));
  EXPECT_EQ(batch.value().sessionMetadata[1].kind, "pending_fork");
  // A pending fork has no session of its own yet: provider and session id are taken from the
  // parent's fields, and the parent column stays empty.
  EXPECT_EQ(batch.value().sessionMetadata[1].provider, "codex");
  EXPECT_EQ(batch.value().sessionMetadata[1].sessionID, "p");
  EXPECT_EQ(batch.value().sessionMetadata[1].parentSessionID, "");
  // Equals the number of legacy records, not that of the four entries passed in.
  EXPECT_EQ(batch.value().sources.size(), 3u);

  struct Case {
    std::string name;
    Json entry;
    std::string code;
  };
  Json upper = legacyEntry("project", "project", project);
  std::string id = upper["id"].get<std::string>();
  // The prefix "legacy-metadata-" is 16 characters long, so only the hash after it is changed. The
  // body keeps the lower-case hash.
  std::transform(id.begin() + 16, id.end(), id.begin() + 16, ::toupper);
  upper["id"] = id;
  Json changed = legacyEntry("project", "project", project);
  // The id and record_hash still agree with each other; only hashing the new payload again shows
  // that 42 has become 43.
  changed["body"] = CanonicalJSON::payload(Json{{"schema", "orvanel.legacy-metadata-record.v1"},
                                                {"record_kind", "project"},
                                                {"record_hash", changed["id"].get<std::string>().substr(16)},
                                                {"payload", Json{{"id", 43}}}});
  // The codes separate the stages: a malformed entry or hash, a hash that does not fit the
  // payload, and a body that cannot be parsed, which surfaces under the general knowledge_failed
  // code.
  const Case cases[] = {
      {"an upper-case hash", upper, "invalid_legacy_metadata_sync"},
      {"a changed payload", changed, "legacy_metadata_digest_mismatch"},
      {"a body that is no JSON", Json{{"id", "legacy-metadata-x"}, {"body", "{"}}, "knowledge_failed"},
      {"no body", Json{{"id", "legacy-metadata-x"}}, "invalid_legacy_metadata_sync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<LegacyMetadataBatch> refused = LegacyMetadataSync::decode({c.entry}, device);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
