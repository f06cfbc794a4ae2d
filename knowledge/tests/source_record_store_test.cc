// Source record references: finding and converting them, verified whole and chunked
// reads, authentication, collection, and the blob store of records from peers.
#include "knowledge/sources/source_record_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/sha256.h"
#include "base/simulated_clock.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::makeFolders;
using testing::modeOf;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Builds a text block whose content lives outside the message: the storage tag marks the payload
// as a reference, and source says where the bytes are. The ordinal lets one message point at the
// same record from two blocks.
Json referringBlock(const SourceRecordReference& reference, std::int64_t ordinal = 0) {
  return Json{{"ordinal", ordinal},
              {"kind", "text"},
              {"payload",
               {{"storage", "source_record_v1"},
                {"source", reference.json()},
                {"block_ordinal", ordinal},
                {"original_text_utf8_bytes", reference.length},
                {"text_truncated", true}}}};
}

Json messageWith(std::vector<Json> blocks) {
  return Json{{"id", "m"}, {"ordinal", 0}, {"blocks", Json(std::move(blocks))}};
}

class SourceRecordStoreTest : public ::testing::Test {
 protected:
  // A file holding "head" followed by `record`; the reference names the record.
  SourceRecordReference place(const std::string& name, const std::string& record) {
    const std::string path = folder_ / name;
    // The bytes before and after the record make a wrong offset, or a read that runs on to the end
    // of the file, show up as a digest mismatch.
    writeFile(path, "head" + record + "tail");
    return {path, 4, static_cast<std::int64_t>(record.size()), sha256(record)};
  }

  TempFolder folder_;
};

TEST_F(SourceRecordStoreTest, FindsReferencesOnlyInWellFormedPayloads) {
  // No file is created for this path: finding, stripping and localizing references work on the
  // JSON alone, and 64 times the letter a passes as a digest.
  const SourceRecordReference good{"/p", 3, 5, std::string(64, 'a')};
  Json offsetText = referringBlock(good);
  offsetText["payload"]["source"]["offset"] = "3";
  Json otherStorage = referringBlock(good);
  otherStorage["payload"]["storage"] = "inline";
  Json realOffset = referringBlock(good);
  // A real number is accepted as an offset and cut to its whole part, 3.7 to 3, whereas the string
  // "3" above makes the block no reference. That leaves the first and the fourth block to be
  // found.
  realOffset["payload"]["source"]["offset"] = 3.7;
  const Json message = messageWith(
      {referringBlock(good), offsetText, otherStorage, realOffset, Json{{"kind", "text"}}});
  const std::vector<SourceRecordReference> found = SourceRecordStore::references(message);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "/p");
  EXPECT_EQ(found[1].offset, 3);
  EXPECT_TRUE(SourceRecordStore::references(Json{{"blocks", "x"}}).empty());

  // The portable form drops the path and sets the offset to 0, since the record travels as bytes
  // of its own and its place in a local file means nothing to a peer. Blocks that are not
  // references pass unchanged, and missing blocks become an empty array.
  const Json portable = SourceRecordStore::portable(message);
  EXPECT_FALSE(portable["blocks"][0]["payload"]["source"].contains("path"));
  EXPECT_EQ(portable["blocks"][0]["payload"]["source"]["offset"], 0);
  EXPECT_EQ(portable["blocks"][4], message["blocks"][4]);
  EXPECT_EQ(SourceRecordStore::portable(Json{{"id", "x"}})["blocks"], Json::array());

  // One reference without a path for its digest fails the whole message; the map goes from digest
  // to local path, as the next call shows.
  KnowledgeResult<Json> missing = SourceRecordStore::localize(message, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "sync_blob_missing");
  EXPECT_EQ(missing.error().message, "A synced message references an unavailable external record");
  KnowledgeResult<Json> local =
      SourceRecordStore::localize(messageWith({referringBlock(good)}), {{good.sha256, "/blob"}});
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local.value()["blocks"][0]["payload"]["source"]["path"], "/blob");
  EXPECT_EQ(SourceRecordStore::localize(Json{{"id", "x"}}, {}).value()["blocks"], Json::array());

  for (const auto& [text, valid] :
       std::vector<std::pair<std::string, bool>>{{std::string(64, 'f'), true},
                                                 {std::string(63, 'f'), false},
                                                 {std::string(65, 'f'), false},
                                                 {std::string(63, 'f') + "F", false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SourceRecordStore::isLowercaseSHA256(text), valid);
  }
}

TEST_F(SourceRecordStoreTest, ReadsVerifyBoundsOwnerTypeLengthAndDigest) {
  const SourceRecordReference record = place("a.jsonl", "the record");
  ASSERT_EQ(::symlink(record.path.c_str(), (folder_ / "link.jsonl").c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and this test has none, so the reads
  // have to turn it away without blocking.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  SourceRecordReference link = record;
  link.path = folder_ / "link.jsonl";
  SourceRecordReference fifo = record;
  fifo.path = folder_ / "fifo";
  SourceRecordReference empty = record;
  empty.length = 0;
  SourceRecordReference upper = record;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(c));
  SourceRecordReference beyond = record;
  beyond.offset = 100;
  struct Case {
    std::string name;
    SourceRecordReference reference;
    std::string wholeMessage;
    std::string chunkedMessage;
  };
  // An empty message means success. The two ways of reading agree except past the end of the
  // 18-byte file, where the whole read reports a digest mismatch and the chunked one an unsafe
  // record.
  const Case cases[] = {
      {"a good record", record, "", ""},
      {"length 0", empty, "A source record reference has invalid bounds",
       "A source record reference has invalid bounds"},
      {"a link", link, "A referenced source record is unavailable",
       "A referenced source record is unavailable"},
      {"a FIFO", fifo, "A referenced source record is unsafe",
       "A referenced source record is unsafe"},
      {"an upper-case digest", upper, "A referenced source record no longer matches its digest",
       "A referenced source record no longer matches its digest"},
      {"past the end of the file", beyond,
       "A referenced source record no longer matches its digest",
       "A referenced source record is unsafe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<std::string> whole = SourceRecordStore::read(c.reference, 1000);
    EXPECT_EQ(whole.ok() ? "" : whole.error().message, c.wholeMessage);
    if (whole.ok()) {
      EXPECT_EQ(whole.value(), "the record");
    }
    std::string chunks;
    // Ten bytes in chunks of three give 3 + 3 + 3 + 1; the bar after each chunk makes the cuts
    // visible, and the last chunk is shorter, not padded.
    const KnowledgeStatus chunked =
        SourceRecordStore::forEachAuthenticatedChunk(c.reference, 3, [&](std::string_view chunk) {
          chunks += std::string(chunk) + "|";
          return KnowledgeStatus();
        });
    EXPECT_EQ(chunked.ok() ? "" : chunked.error().message, c.chunkedMessage);
    if (chunked.ok()) {
      EXPECT_EQ(chunks, "the| re|cor|d|");
    }
  }
  // Chunk sizes of 0 and of 4 MiB plus one byte are refused, even though the record itself is
  // good.
  for (std::int64_t chunk : {0, 4194305}) {
    SCOPED_TRACE(chunk);
    const KnowledgeStatus refused = SourceRecordStore::forEachAuthenticatedChunk(
        record, chunk, [](std::string_view) { return KnowledgeStatus(); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "invalid_source_reference");
  }
}

TEST_F(SourceRecordStoreTest, AChunkedReadNoticesAFileTouchedWhileItWasRead) {
  const SourceRecordReference record = place("a.jsonl", "0123456789");
  int calls = 0;
  const KnowledgeStatus result =
      SourceRecordStore::forEachAuthenticatedChunk(record, 4, [&](std::string_view) {
        if (++calls == 1) {
          // Only the modification time is set, to 12345 seconds after the epoch; UTIME_OMIT leaves
          // the access time alone. The bytes still match their digest, so the failure has to come
          // from the file's changed metadata.
          struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
          ::utimensat(AT_FDCWD, record.path.c_str(), times, 0);
        }
        return KnowledgeStatus();
      });
  // Ten bytes in chunks of four make three calls, and the error comes only after the last. A
  // caller must therefore treat what it received as unverified until the returned status is ok.
  EXPECT_EQ(calls, 3);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "A referenced source record no longer matches its digest");
}

TEST_F(SourceRecordStoreTest, AuthenticatesEachReferenceOnceAndCollectsWithinLimits) {
  // The sizes are chosen for the limit of 100 used below: 60 + 50 is over it, 60 + 40 meets it
  // exactly.
  const SourceRecordReference sixty = place("a", std::string(60, 'a'));
  const SourceRecordReference fifty = place("b", std::string(50, 'b'));
  const SourceRecordReference forty = place("c", std::string(40, 'c'));
  SourceRecordAuthentication account;
  const Json twice = messageWith({referringBlock(sixty, 0), referringBlock(sixty, 1)});
  const SimulatedClock clock(MonotonicTime(2));  // reads 2 ns of uptime
  ASSERT_TRUE(SourceRecordStore::authenticate(twice, account, 1000, std::nullopt, clock).ok());
  // The account remembers which references it has checked, so the second block adds nothing: 60
  // bytes and one key, not 120 and two.
  EXPECT_EQ(account.totalBytes, 60);
  EXPECT_EQ(account.referenceKeys.size(), 1u);

  SourceRecordAuthentication fresh;
  const KnowledgeStatus late =
      SourceRecordStore::authenticate(twice, fresh, 1000, MonotonicTime(1), clock);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "source_record_verification_timeout");
  // The same passed deadline does not matter when there is no record to verify.
  EXPECT_TRUE(
      SourceRecordStore::authenticate(messageWith({}), fresh, 1000, MonotonicTime(1), clock).ok());
  SourceRecordAuthentication onTime;  // a deadline the clock reads exactly has not passed
  EXPECT_TRUE(SourceRecordStore::authenticate(twice, onTime, 1000, MonotonicTime(2), clock).ok());
  SourceRecordReference huge = sixty;
  // One byte over 64 MiB. The file holds far less, so the refusal rests on the length the
  // reference claims.
  huge.length = 67108865;
  EXPECT_EQ(SourceRecordStore::authenticate(messageWith({referringBlock(huge)}), fresh, 67108864,
                                            std::nullopt, clock)
                .error()
                .code,
            "source_record_too_large");
  EXPECT_EQ(SourceRecordStore::authenticate(twice, fresh, 0, std::nullopt, clock).error().code,
            "invalid_source_record_limit");

  auto session = [](std::vector<Json> messages) {
    return Json{{"messages", Json(std::move(messages))}};
  };
  KnowledgeResult<std::map<std::string, std::string>> over = SourceRecordStore::collect(
      session({messageWith({referringBlock(sixty)}), messageWith({referringBlock(fifty)})}), 100);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, "source_records_too_large");
  // A record that occurs again counts once: 60 + 40 = 100 is allowed, where counting the repeat
  // would give 160. The result maps each digest to the Base64 of its record.
  KnowledgeResult<std::map<std::string, std::string>> fits = SourceRecordStore::collect(
      session({messageWith({referringBlock(sixty)}),
               messageWith({referringBlock(forty), referringBlock(sixty)})}),
      100);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits.value().size(), 2u);
  EXPECT_EQ(fits.value().at(sixty.sha256), base64Encode(std::string(60, 'a')));
  KnowledgeResult<Json> list = SourceRecordStore::sourceRecords(
      session({messageWith({referringBlock(forty), referringBlock(sixty)})}));
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value().size(), 2u);
  EXPECT_LT(list.value()[0]["sha256"].get<std::string>(),
            list.value()[1]["sha256"].get<std::string>());
}

TEST_F(SourceRecordStoreTest, MaterializesVerifiedBlobsAndPointsReferencesAtThem) {
  const std::string bytes = "{\"raw\":\"record\"}";
  const std::string digest = sha256(bytes);
  const SourceRecordReference portable{"", 0, static_cast<std::int64_t>(bytes.size()), digest};
  const Json session{{"messages", {messageWith({referringBlock(portable)})}}};
  const std::string home = folder_ / "k";
  makeFolders(home);
  ::chmod(home.c_str(), 0700);

  KnowledgeResult<Json> done = SourceRecordStore::materialize(
      session, {{digest, base64Encode(bytes)}}, home, 50331648);
  ASSERT_TRUE(done.ok()) << done.error().message;
  // The blob is named by its digest, so storing the same record again leads to the same file.
  const std::string blob = home + "/source-records/" + digest + ".jsonl";
  EXPECT_EQ(done.value()["messages"][0]["blocks"][0]["payload"]["source"]["path"], blob);
  EXPECT_EQ(done.value()["messages"][0]["blocks"][0]["payload"]["source"]["offset"], 0);
  EXPECT_EQ(readFile(blob), bytes);
  EXPECT_EQ(modeOf(blob), 0600u);
  EXPECT_EQ(modeOf(home + "/source-records"), 0700u);

  // An existing blob with the same bytes is reused, and made private again.
  ::chmod(blob.c_str(), 0644);
  // Changing the mode leaves the modification time alone, so an equal time before and after shows
  // that the bytes were not written again.
  struct stat before {};
  ::stat(blob.c_str(), &before);
  ASSERT_TRUE(SourceRecordStore::materialize(
                  session, {{digest, base64Encode(bytes)}}, home, 50331648)
                  .ok());
  struct stat after {};
  ::stat(blob.c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(modeOf(blob), 0600u);

  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const Json upperSession{{"messages", {messageWith({referringBlock({"", 0, 3, upper})})}}};
  struct Case {
    std::string name;
    Json session;
    std::map<std::string, std::string> records;
    std::int64_t aggregate;
    std::string code;
    std::string message;
  };
  // The bytes in the first two rows are right, but a digest in capitals and Base64 with a line
  // break are both refused. The third row allows 3 decoded bytes where the record has 16. The last
  // row shows that the path in an incoming reference earns it nothing: with no shipped record for
  // its digest, it fails instead of pointing at a local file.
  const Case cases[] = {
      {"an upper-case digest",
       upperSession,
       {{upper, base64Encode(bytes)}},
       50331648,
       "sync_blob_digest_mismatch",
       "An external sync record failed integrity verification"},
      {"a line break in the Base64",
       session,
       {{digest, base64Encode(bytes) + "\n"}},
       50331648,
       "sync_blob_digest_mismatch",
       "An external sync record failed integrity verification"},
      {"over the decoded aggregate",
       session,
       {{digest, base64Encode(bytes)}},
       3,
       "sync_blobs_too_large",
       "Decoded sync records exceed their aggregate byte limit"},
      {"a reference to a record that was not shipped",
       session,
       {},
       50331648,
       "sync_blob_missing",
       "A synced message references an unavailable external record"},
      {"a reference to another local file",
       Json{{"messages",
             {messageWith({referringBlock({"/etc/passwd", 0, 3, std::string(64, 'a')})})}}},
       {{digest, base64Encode(bytes)}},
       50331648,
       "sync_blob_missing",
       "A synced message references an unavailable external record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This home is separate from the one above, which already holds the good blob, so no row can
    // be answered from it.
    KnowledgeResult<Json> result =
        SourceRecordStore::materialize(c.session, c.records, folder_ / "k2", c.aggregate);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
  }

  // Something else under the blob's name is a collision and is left in place.
  for (const std::string kind : {"link", "folder", "other bytes"}) {
    SCOPED_TRACE(kind);
    const std::string other = folder_ / ("k-" + kind);
    makeFolders(other + "/source-records");
    ::chmod(other.c_str(), 0700);
    ::chmod((other + "/source-records").c_str(), 0700);
    const std::string target = other + "/source-records/" + digest + ".jsonl";
    // The link leads to a blob with exactly the right bytes and still counts as a collision: what
    // matters is the entry itself, not what it points to.
    if (kind == "link") ::symlink(blob.c_str(), target.c_str());
    if (kind == "folder") makeFolders(target);
    if (kind == "other bytes") writeFile(target, "different");
    KnowledgeResult<Json> result = SourceRecordStore::materialize(
        session, {{digest, base64Encode(bytes)}}, other, 50331648);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "sync_blob_collision");
  }
  // Without references or records there is nothing to store, so the folder for blobs is not
  // created either.
  EXPECT_EQ(
      SourceRecordStore::materialize(Json{{"messages", Json::array()}}, {}, folder_ / "none", 1)
          .value()["messages"],
      Json::array());
  EXPECT_FALSE(SourceRecordStore::pathExistsNoFollow(folder_ / "none/source-records"));
}

TEST_F(SourceRecordStoreTest, AFailedWriteLeavesNoTemporaryFile) {
  const std::string target = folder_ / "blobs";
  makeFolders(target);
  ::chmod(target.c_str(), 0500);  // the temporary file cannot be created
  const KnowledgeStatus refused =
      SourceRecordStore::writePrivateAtomically("x", target + "/a.jsonl");
  ::chmod(target.c_str(), 0700);
  // Root is not held back by the mode bits, so the write can succeed there and the error is
  // checked for other users only.
  if (::geteuid() != 0) {
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Could not create a private sync blob");
  }
  // A destination that is a folder cannot be renamed over: the staged file is removed.
  makeFolders(target + "/dir.jsonl/inner");
  // Here the temporary file can be created, and only the final rename fails; the folder was made
  // writable again above for this.
  const KnowledgeStatus publish =
      SourceRecordStore::writePrivateAtomically("x", target + "/dir.jsonl");
  ASSERT_FALSE(publish.ok());
  EXPECT_EQ(publish.error().message, "Could not publish a private sync blob");
  // The scan looks beside the destination after both attempts, so a staged file left by either one
  // would be found by its name.
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace orvanel::knowledge
