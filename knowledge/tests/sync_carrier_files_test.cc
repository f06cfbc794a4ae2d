// The carrier's folder, parts and deadline: staging beside a destination, the writer's
// limits, a part read back only when its file, descriptor and sealed identity agree, and
// the deadline a test run may shorten.
#include "knowledge/sync/sync_carrier_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/sha256.h"
#include "base/simulated_clock.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

namespace fs = std::filesystem;

TEST(SyncCarrierDeadline, TheTestOverrideAppliesOnlyInTestMode) {
  struct Case {
    std::optional<std::string> mode;
    std::optional<std::string> value;
    std::int64_t milliseconds;
  };
  // The override counts only when the mode is exactly "1", so "true" does nothing. The value must
  // be a whole number from 1 to 300000. A leading plus sign is accepted, while a leading space, a
  // word, an empty value, zero or a negative number gives the standard 300000 milliseconds.
  const Case cases[] = {
      {"1", "1500", 1500},      {"1", "+1500", 1500},    {"1", "999999", 300000},
      {"1", "0", 300000},       {"1", "-5", 300000},     {"1", " 1500", 300000},
      {"1", "fast", 300000},    {"1", "", 300000},       {"1", std::nullopt, 300000},
      {"true", "1500", 300000}, {std::nullopt, "1500", 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.value_or("<unset>") + " / " + c.value.value_or("<unset>"));
    EXPECT_EQ(carrierDeadlineMillisecondsFromTest(c.mode, c.value), c.milliseconds);
  }
}

TEST(SyncCarrierDeadline, PassesAtTheLimitAndFailsJustAfterIt) {
  // The simulated clock starts at 1000 and not at zero. The limit must therefore be measured from
  // the moment the deadline is made, not from the clock's origin.
  SimulatedClock clock(MonotonicTime(1000));
  const SyncCarrierDeadline deadline(2, clock);
  // The limit itself still passes: 2 milliseconds, or 2000000 nanoseconds, are allowed, and one
  // nanosecond more is refused.
  clock.advance(std::chrono::milliseconds(2));
  EXPECT_TRUE(deadline.check().ok());
  clock.advance(std::chrono::nanoseconds(1));
  ASSERT_FALSE(deadline.check().ok());
  EXPECT_EQ(deadline.check().error().code, "sync_timeout");
  EXPECT_EQ(deadline.check().error().message, "Sync exceeded its bounded pre-commit deadline");
  // Values outside 1..300000 mean the standard limit.
  EXPECT_EQ(SyncCarrierDeadline(0, clock).maximumNanoseconds(), 300000000000ULL);
  EXPECT_EQ(SyncCarrierDeadline(300001, clock).maximumNanoseconds(), 300000000000ULL);
}

TEST(SyncCarrierDeadline, GrowsWithTheCarrierWithinABound) {
  struct Case {
    const char* name;
    std::int64_t sealedBytes;
    std::int64_t parts;
    std::uint64_t grantedMilliseconds;
  };
  // The grant is one second per MiB and 100 milliseconds per part. So 3 MiB in 2 parts give 3000 +
  // 200, and half a MiB in one part gives 500 + 100. The largest case is capped at 2144 MiB and
  // 4096 parts, which gives 2144000 + 409600. Negative counts grant nothing and do not shorten the
  // limit.
  const Case cases[] = {
      {"nothing", 0, 0, 0},
      {"3 MiB in 2 parts", 3 * 1048576, 2, 3000 + 200},
      {"half a MiB in 1 part", 524288, 1, 500 + 100},
      {"past every limit", std::int64_t{1} << 40, 100000, 2144000 + 409600},
      {"negative counts", -5, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock(MonotonicTime(1000));
    SyncCarrierDeadline deadline(2, clock);
    deadline.allowForCarrier(c.sealedBytes, c.parts);
    // The grant is added to the original limit and does not replace it. The 3 MiB case ends at 2 +
    // 3200 = 3202 milliseconds after the start.
    EXPECT_EQ(deadline.maximumNanoseconds(), (2 + c.grantedMilliseconds) * 1000000ULL);
    // Advancing by exactly the total, then by one nanosecond, shows that check() follows the
    // extended limit and that maximumNanoseconds() does not merely report it.
    clock.advance(std::chrono::milliseconds(2 + c.grantedMilliseconds));
    EXPECT_TRUE(deadline.check().ok());
    clock.advance(std::chrono::nanoseconds(1));
    EXPECT_FALSE(deadline.check().ok());
  }
}

// The tests write parts into a private staging folder with the fixture's key and read them back
// through reader(), which opens the folder again on each call. Several tests change the files or
// the descriptors between those two steps to see which check notices.
class SyncCarrierFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = folder_ / "keys/sync.key";
    ASSERT_TRUE(SyncCrypto::createKey(key_).ok());
    staging_ = folder_ / "staging";
    // The mode is narrowed by hand after creation, because the umask alone may leave the folder
    // open to others and CarrierDirectory::open would then refuse it.
    fs::create_directory(staging_);
    ::chmod(staging_.c_str(), 0700);
  }

  // Writes one part of each kind into the staging folder.
  Json writeParts(SyncCarrierPartWriter& writer) {
    // The order of the writes fixes the indexes the tests use: memory is part 0, the session
    // header part 1 and the external record part 2.
    EXPECT_TRUE(writer.write("memory_chunk", Json{{"offset", 0}, {"data_base64", "bWVt"}}).ok());
    EXPECT_TRUE(writer
                    .write("session_header_chunk",
                           Json{{"snapshot_id", std::string(64, 'a')}, {"offset", 0},
                                {"data_base64", "aGQ="}})
                    .ok());
    EXPECT_TRUE(writer
                    .write("external_record_chunk",
                           Json{{"sha256", std::string(64, 'b')}, {"offset", 0},
                                {"data_base64", "cmVj"}})
                    .ok());
    return writer.descriptors();
  }

  KnowledgeResult<SyncCarrierPartReader> reader(const Json& descriptors,
                                                const std::string& carrierID = "carrier-1") {
    // A folder that cannot be opened and descriptors that are refused both come back as the error
    // of the same result. Tests therefore compare the message to tell which step failed.
    KnowledgeResult<CarrierDirectoryHandle> handle = CarrierDirectory::open(staging_);
    if (!handle) return handle.error();
    return SyncCarrierPartReader::create(std::move(handle).value(), carrierID, key_, descriptors,
                                         deadline_);
  }

  testing::TempFolder folder_;
  std::string key_;
  std::string staging_;
  SyncCarrierDeadline deadline_{kCarrierDefaultDeadlineMilliseconds, testing::machineClock()};
};

TEST_F(SyncCarrierFiles, StagesBesideAFreeDestinationOnly) {
  // The folder "out" does not exist yet: stage() creates the missing parent, and does so with mode
  // 0700, as checked below.
  KnowledgeResult<CarrierDirectory::Destination> staged = CarrierDirectory::stage(folder_ / "out/car");
  ASSERT_TRUE(staged.ok()) << staged.error().message;
  EXPECT_EQ(staged.value().final, folder_ / "out/car");
  EXPECT_EQ(staged.value().parent, folder_ / "out");
  const std::string leaf = fs::path(staged.value().staging).filename();
  // The name is the prefix of 22 characters followed by the 36 of a UUID. The prefix itself
  // contains lower-case letters, so the search for "abcdef" starts at position 22 and looks at the
  // UUID only.
  ASSERT_EQ(leaf.size(), std::string(".orvanel-sync-carrier-").size() + 36);
  EXPECT_TRUE(leaf.starts_with(".orvanel-sync-carrier-"));
  EXPECT_EQ(leaf.substr(22).find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(testing::modeOf(staged.value().staging), 0700u);
  EXPECT_EQ(testing::modeOf(folder_ / "out"), 0700u);
  // stage() has already created the folder on disk, so whoever calls it must either publish that
  // folder or remove it.
  CarrierDirectory::removeStaging(staged.value().staging);
  EXPECT_FALSE(fs::exists(staged.value().staging));

  testing::writeFile(folder_ / "file", "x");
  fs::create_directory(folder_ / "dir");
  fs::create_symlink(folder_ / "file", folder_ / "link");
  // This link points to nothing, unlike the one before it. The check for a taken destination looks
  // at what a link leads to, so the link to a file is refused and the dangling one counts as free.
  fs::create_symlink(folder_ / "missing", folder_ / "dangling");
  for (const std::string name : {"file", "dir", "link"}) {
    SCOPED_TRACE(name);
    KnowledgeResult<CarrierDirectory::Destination> refused = CarrierDirectory::stage(folder_ / name);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "sync_carrier_exists");
    EXPECT_EQ(refused.error().message, "Refusing to overwrite a sync carrier");
  }
  KnowledgeResult<CarrierDirectory::Destination> dangling = CarrierDirectory::stage(folder_ / "dangling");
  ASSERT_TRUE(dangling.ok());
  CarrierDirectory::removeStaging(dangling.value().staging);

  // An empty path is treated like a relative one and gets the same message.
  for (const std::string relative : {"carrier", ""}) {
    KnowledgeResult<CarrierDirectory::Destination> refused = CarrierDirectory::stage(relative);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Sync carrier path must be absolute");
  }
}

TEST_F(SyncCarrierFiles, WriterChargesEveryLimitUpToItsExactBound) {
  SyncCarrierPartWriter writer(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
  // The raw chunk size leaves room for Base64, which turns 3 bytes into 4 characters. With a limit
  // of 5024, 3000 raw bytes become 4000 characters and 1024 are left for the rest of the part.
  // Even a limit of 10 gives 1 and not 0, so a loop that steps by this size always moves on.
  EXPECT_EQ(writer.rawChunkBytes(), 3145728);
  EXPECT_EQ(SyncCarrierPartWriter(staging_, "c", key_, 5024, deadline_).rawChunkBytes(), 3000);
  EXPECT_EQ(SyncCarrierPartWriter(staging_, "c", key_, 10, deadline_).rawChunkBytes(), 1);

  // Reservations add up within one writer. All but one byte and then that last byte fill it
  // exactly, so the next single byte, in the cases below, is the first to be refused.
  EXPECT_TRUE(writer.reserveLogicalBytes(kCarrierMaximumLogicalBytes - 1).ok());
  EXPECT_TRUE(writer.reserveLogicalBytes(1).ok());
  EXPECT_TRUE(writer.reserveMessageCount(kCarrierMaximumMessages).ok());
  struct Case {
    KnowledgeStatus status;
    std::string message;
  };
  // This writer has reserved nothing, so the refusal of a negative amount cannot come from a full
  // total. A negative reservation must not be a way to win back room.
  SyncCarrierPartWriter fresh(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
  // The reservations are made while the array is filled, in the order written, and the loop only
  // examines the results that were kept.
  const Case cases[] = {
      {writer.reserveLogicalBytes(1), "The sync carrier exceeds 1 GiB"},
      {fresh.reserveLogicalBytes(-1), "The sync carrier exceeds 1 GiB"},
      {writer.reserveMessageCount(1), "The sync carrier exceeds 1000000 messages"},
      {fresh.reserveMessageCount(-1), "The sync carrier exceeds 1000000 messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.error().code, "sync_carrier_too_large");
    EXPECT_EQ(c.status.error().message, c.message);
  }

  SyncCarrierPartWriter small(staging_, "carrier-1", key_, 200, deadline_);
  // The 200 characters of data alone use up the limit of 200, so the JSON around them takes the
  // part over it. The message names 8 MiB even though this writer was given a smaller limit.
  KnowledgeResult<std::int64_t> tooLarge =
      small.write("memory_chunk", Json{{"offset", 0}, {"data_base64", std::string(200, 'A')}});
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().code, "sync_part_too_large");
  EXPECT_EQ(tooLarge.error().message, "A sync carrier part exceeds 8 MiB");
  EXPECT_TRUE(small.descriptors().empty());
  // The refusal comes before anything reaches the disk, and the other writers above only reserved
  // amounts. The folder must therefore still be empty.
  EXPECT_TRUE(fs::is_empty(staging_));

  SimulatedClock clock(MonotonicTime(0));
  const SyncCarrierDeadline late(1, clock);
  SyncCarrierPartWriter slow(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, late);
  // The deadline was made at time 0 with 1 millisecond, so at 2 it has passed. write() checks it
  // itself, and its caller needs no check of its own for this.
  clock.advance(std::chrono::milliseconds(2));
  KnowledgeResult<std::int64_t> timedOut = slow.write("memory_chunk", Json{{"offset", 0}});
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().code, "sync_timeout");
}

TEST_F(SyncCarrierFiles, ReadsBackWhatTheWriterSealed) {
  SyncCarrierPartWriter writer(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
  const Json descriptors = writeParts(writer);
  ASSERT_EQ(descriptors.size(), 3u);
  EXPECT_EQ(descriptors[1]["name"], "part-000001.orvanel-sync");
  EXPECT_EQ(descriptors[1]["kind"], "session_header_chunk");
  const std::string file = staging_ + "/part-000001.orvanel-sync";
  // The recorded size is that of the sealed file, which is larger than the few bytes of content
  // put into it.
  EXPECT_EQ(descriptors[1]["ciphertext_bytes"], fs::file_size(file));
  EXPECT_EQ(testing::modeOf(file), 0600u);
  // Opening the file with SyncCrypto alone shows what is sealed along with the content: the schema
  // and the part's own index. The reader needs these to notice a part in the wrong place.
  KnowledgeResult<Json> opened = SyncCrypto::open(testing::readFile(file), key_);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value()["schema"], "orvanel.sync.part.v2");
  EXPECT_EQ(opened.value()["index"], 1);

  KnowledgeResult<SyncCarrierPartReader> parts = reader(descriptors);
  ASSERT_TRUE(parts.ok()) << parts.error().message;
  KnowledgeResult<Json> header = parts.value().read(1, "session_header_chunk");
  ASSERT_TRUE(header.ok()) << header.error().message;
  EXPECT_EQ(header.value()["data_base64"], "aGQ=");
  // 4097 is the most a carrier folder may hold, 4096 parts and the manifest. No manifest has been
  // written here, so only the three parts are counted.
  KnowledgeResult<std::set<std::string>> members = parts.value().directory().members(4097);
  ASSERT_TRUE(members.ok());
  EXPECT_EQ(members.value().size(), 3u);

  struct Case {
    std::int64_t index;
    std::string kind;
    std::string code;
    std::string message;
  };
  // Index 1 exists but is a session header, and index 3 is one past the last part. Both get the
  // same answer, so a part of the wrong kind is treated as one that is not there.
  const Case cases[] = {
      {1, "memory_chunk", "invalid_sync_carrier", "A referenced carrier part is missing"},
      {3, "memory_chunk", "invalid_sync_carrier", "A referenced carrier part is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KnowledgeResult<Json> refused = parts.value().read(c.index, c.kind);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
  }

  // A carrier id the parts were not sealed for.
  KnowledgeResult<SyncCarrierPartReader> other = reader(descriptors, "carrier-2");
  // Creating the reader succeeds, because the descriptors say nothing about the carrier id. The
  // mismatch appears only when a part is opened and the id sealed in it is compared.
  ASSERT_TRUE(other.ok());
  KnowledgeResult<Json> foreign = other.value().read(0, "memory_chunk");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message, "A carrier part identity is invalid");

  // Two part files swapped on disk.
  fs::rename(staging_ + "/part-000000.orvanel-sync", staging_ + "/swap");
  // A spare name is needed for the exchange, since renaming onto an existing file would replace it
  // and lose a part.
  fs::rename(staging_ + "/part-000002.orvanel-sync", staging_ + "/part-000000.orvanel-sync");
  fs::rename(staging_ + "/swap", staging_ + "/part-000002.orvanel-sync");
  // Both files are genuine parts of this carrier under the right key, so opening them would
  // succeed. The digest in the descriptor is what notices the exchange, even though the reader was
  // created before it.
  KnowledgeResult<Json> swapped = parts.value().read(0, "memory_chunk");
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error().code, "sync_digest_mismatch");
  EXPECT_EQ(swapped.error().message, "A carrier part ciphertext was changed");
}

TEST_F(SyncCarrierFiles, KeepsTheSessionChunksItDecodedAndRereadsTheOthers) {
  SyncCarrierPartWriter writer(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
  const Json descriptors = writeParts(writer);
  KnowledgeResult<SyncCarrierPartReader> parts = reader(descriptors);
  ASSERT_TRUE(parts.ok()) << parts.error().message;
  KnowledgeResult<std::shared_ptr<const CarrierChunk>> header =
      parts.value().readChunk(1, "session_header_chunk");
  ASSERT_TRUE(header.ok()) << header.error().message;
  // The chunk comes back with its data already decoded: "aGQ=" has become "hd". The encoded field
  // is taken out of the content, which keeps only the snapshot id and the offset.
  EXPECT_EQ(header.value()->bytes, std::optional<std::string>("hd"));
  EXPECT_EQ(header.value()->content,
            (Json{{"snapshot_id", std::string(64, 'a')}, {"offset", 0}}));
  // The memory chunk is read once successfully before the exchange. Its failure afterwards then
  // proves that this first reading was not kept.
  ASSERT_TRUE(parts.value().readChunk(0, "memory_chunk").ok());

  // Once read, a session chunk is answered from what was authenticated then, whatever
  // has become of its file; any other chunk is read, checked and opened again.
  fs::rename(staging_ + "/part-000000.orvanel-sync", staging_ + "/swap");
  fs::rename(staging_ + "/part-000001.orvanel-sync", staging_ + "/part-000000.orvanel-sync");
  fs::rename(staging_ + "/swap", staging_ + "/part-000001.orvanel-sync");
  KnowledgeResult<std::shared_ptr<const CarrierChunk>> again =
      parts.value().readChunk(1, "session_header_chunk");
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again.value()->bytes, std::optional<std::string>("hd"));
  KnowledgeResult<std::shared_ptr<const CarrierChunk>> memory = parts.value().readChunk(0, "memory_chunk");
  ASSERT_FALSE(memory.ok());
  EXPECT_EQ(memory.error().message, "A carrier part ciphertext was changed");
  // The descriptor is still asked for the kind.
  KnowledgeResult<std::shared_ptr<const CarrierChunk>> otherKind =
      parts.value().readChunk(1, "session_message_chunk");
  // A kept chunk does not bypass the check of the kind. Part 1 is already decoded at this point
  // and is still refused when asked for as a message chunk.
  ASSERT_FALSE(otherKind.ok());
  EXPECT_EQ(otherKind.error().message, "A referenced carrier part is missing");
}

TEST_F(SyncCarrierFiles, RefusesDescriptorsThatAreNotExactlyWellFormed) {
  SyncCarrierPartWriter writer(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
  const Json good = writeParts(writer);
  // The unchanged descriptors have to be accepted first. Otherwise the cases below could all be
  // refused for a reason they share.
  ASSERT_TRUE(reader(good).ok());
  struct Case {
    std::string name;
    std::string key;
    Json value;
  };
  // Each case changes one key of the second descriptor, whose proper index is 1. The boolean and
  // 1.5 matter because a loose conversion to an integer would turn both into 1 and accept them.
  // The value 2 is a valid number in the wrong position, and the digest has the right length but
  // the wrong case.
  const Case cases[] = {
      {"boolean index", "index", true},
      {"fraction index", "index", 1.5},
      {"negative index", "index", -1},
      {"index out of place", "index", 2},
      {"another name", "name", "part-1.orvanel-sync"},
      {"unknown kind", "kind", "message_chunk"},
      {"empty file", "ciphertext_bytes", 0},
      {"file over the sealed limit", "ciphertext_bytes", kCarrierMaximumSealedPartBytes + 1},
      {"upper-case digest", "ciphertext_sha256", std::string(64, 'A')},
      {"extra key", "extra", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json descriptors = good;
    // Assigning to a key that is not there adds it, and this is how the "extra" case comes about.
    // The other cases overwrite an existing value.
    descriptors[1][c.key] = c.value;
    KnowledgeResult<SyncCarrierPartReader> refused = reader(descriptors);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "invalid_sync_carrier");
    EXPECT_EQ(refused.error().message, "A carrier part descriptor is invalid");
  }
}

TEST_F(SyncCarrierFiles, BindsOnlyPrivateFoldersOfRegularFiles) {
  testing::writeFile(staging_ + "/a", "bytes");
  ::chmod((staging_ + "/a").c_str(), 0644);
  KnowledgeResult<CarrierDirectoryHandle> handle = CarrierDirectory::open(staging_);
  ASSERT_TRUE(handle.ok());
  // Group and other bits of a member do not matter.
  KnowledgeResult<std::string> read = handle.value().read("a", 5, "sync_carrier_too_large");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "bytes");
  KnowledgeResult<std::string> tooLarge = handle.value().read("a", 4, "sync_bundle_too_large");
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().code, "sync_bundle_too_large");
  EXPECT_EQ(tooLarge.error().message, "A carrier file exceeds its authenticated byte limit");

  // The link leads to a good file in the same folder and is refused all the same, both when it is
  // read and when the members are listed.
  fs::create_symlink(staging_ + "/a", staging_ + "/link");
  KnowledgeResult<std::string> viaLink = handle.value().read("link", 100, "x");
  ASSERT_FALSE(viaLink.ok());
  EXPECT_EQ(viaLink.error().message, "A carrier file is unavailable");
  KnowledgeResult<std::set<std::string>> withLink = handle.value().members(4097);
  ASSERT_FALSE(withLink.ok());
  EXPECT_EQ(withLink.error().message, "Carrier entries must be regular files");
  // One unsuitable entry makes the whole listing fail. The link has to go before the folder is
  // tried, or it would cause the next refusal too.
  fs::remove(staging_ + "/link");
  fs::create_directory(staging_ + "/sub");
  KnowledgeResult<std::set<std::string>> withFolder = handle.value().members(4097);
  ASSERT_FALSE(withFolder.ok());
  EXPECT_EQ(withFolder.error().message, "Carrier entries must be regular files");
  fs::remove(staging_ + "/sub");
  // An empty file counts as a member like any other. The folder now holds "a" and "b", one more
  // than the limit of 1.
  testing::writeFile(staging_ + "/b", "");
  KnowledgeResult<std::set<std::string>> crowded = handle.value().members(1);
  ASSERT_FALSE(crowded.ok());
  EXPECT_EQ(crowded.error().code, "sync_carrier_too_large");
  EXPECT_EQ(crowded.error().message, "The sync carrier has too many files");

  // A file name may have up to 255 characters. Names are judged before any file is touched, and
  // "../a" below fails by its form because it would lead out of the folder.
  EXPECT_TRUE(PrivateStoreFiles::safeLeaf(std::string(255, 'n')));
  EXPECT_FALSE(PrivateStoreFiles::safeLeaf(std::string(256, 'n')));
  KnowledgeResult<std::string> badName = handle.value().read("../a", 100, "x");
  ASSERT_FALSE(badName.ok());
  EXPECT_EQ(badName.error().message, "A carrier filename is invalid");

  ::chmod(staging_.c_str(), 0755);
  // The folder was fine at the first opening. Read and search rights for others, given to it
  // since, are enough for a new opening to be refused.
  KnowledgeResult<CarrierDirectoryHandle> open = CarrierDirectory::open(staging_);
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().code, "invalid_sync_carrier");
  EXPECT_EQ(open.error().message, "Sync carrier must be a private directory");
  KnowledgeResult<CarrierDirectoryHandle> relative = CarrierDirectory::open("car");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().message, "Sync carrier path must be absolute");
}

TEST_F(SyncCarrierFiles, ASealedPartMayTakeExactlyTheSealedLimit) {
  SyncCarrierPartWriter writer(staging_, "carrier-1", key_, kCarrierPartPlaintextBytes, deadline_);
  const Json descriptors = writeParts(writer);
  const std::string file = staging_ + "/part-000000.orvanel-sync";
  const std::string sealed = testing::readFile(file);
  // An envelope padded with white space still opens: the file takes any size wanted.
  auto padTo = [&](std::int64_t size) {
    // `size` must not be below the length of the sealed part, or the unsigned subtraction would
    // wrap. The padding always starts from the original bytes, so a second call does not build on
    // the first.
    const std::string padded = sealed + std::string(static_cast<std::size_t>(size) - sealed.size(), ' ');
    testing::writeFile(file, padded);
    Json changed = descriptors;
    // Size and digest in the descriptor are brought in line with the padded file. Only the limit
    // itself can then decide whether the part is accepted.
    changed[0]["ciphertext_bytes"] = size;
    changed[0]["ciphertext_sha256"] = sha256(padded);
    return changed;
  };
  KnowledgeResult<SyncCarrierPartReader> exact = reader(padTo(kCarrierMaximumSealedPartBytes));
  ASSERT_TRUE(exact.ok()) << exact.error().message;
  KnowledgeResult<Json> opened = exact.value().read(0, "memory_chunk");
  ASSERT_TRUE(opened.ok()) << opened.error().code << ": " << opened.error().message;
  EXPECT_EQ(opened.value()["data_base64"], "bWVt");

  // The returned descriptors are dropped on purpose. The reader made above keeps its own, while
  // the file behind it grows one byte past the limit, so the refusal has to come from reading the
  // file.
  padTo(kCarrierMaximumSealedPartBytes + 1);
  KnowledgeResult<Json> grown = exact.value().read(0, "memory_chunk");
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().code, "sync_carrier_too_large");
  EXPECT_EQ(grown.error().message, "A carrier file exceeds its authenticated byte limit");

  // The writer seals before it judges the size. Each "/" of the ciphertext's Base64 is
  // written escaped, so a sealed size is only known within a few hundred bytes: one
  // plaintext sits well below the limit, the other well above it.
  const std::string big = folder_ / "big";
  fs::create_directory(big);
  ::chmod(big.c_str(), 0700);
  // The plaintext limit is raised to 9 MiB, or 9437184 bytes, so that neither part below reaches
  // it. That leaves the limit on the sealed size as the one that decides.
  SyncCarrierPartWriter large(big, "carrier-1", key_, 9 * 1024 * 1024, deadline_);
  // Base64 lengthens the sealed data by a third: 8000000 bytes grow to roughly 10.7 million, and
  // the 8380000 of the second part to roughly 11.2 million. The limit lies between the two.
  KnowledgeResult<std::int64_t> under =
      large.write("memory_chunk", Json{{"offset", 0}, {"data_base64", std::string(8000000, 'A')}});
  ASSERT_TRUE(under.ok()) << under.error().code << ": " << under.error().message;
  EXPECT_LT(large.descriptors()[0]["ciphertext_bytes"].get<std::int64_t>(),
            kCarrierMaximumSealedPartBytes);
  KnowledgeResult<std::int64_t> over =
      large.write("memory_chunk", Json{{"offset", 0}, {"data_base64", std::string(8380000, 'A')}});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, "sync_part_too_large");
  EXPECT_EQ(over.error().message, "A sealed sync carrier part is too large");
  // A part refused after sealing leaves no trace: the list of descriptors still has one entry, and
  // no file with the next number exists.
  EXPECT_EQ(large.descriptors().size(), 1u);
  EXPECT_FALSE(fs::exists(big + "/part-000001.orvanel-sync"));
}

// Thousands of parts, each written and flushed: in a memory-backed folder where there is
// one, so the flushes cost nothing.
std::string scratchParent() {
  // The check is for the folder itself, so a system without /dev/shm falls back to the ordinary
  // temporary folder. The test then still works, only more slowly.
  return fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
}

TEST(SyncCarrierPartCount, TheLastPartIsNumber4095) {
  testing::TempFolder folder(scratchParent());
  const std::string key = folder / "keys/sync.key";
  ASSERT_TRUE(SyncCrypto::createKey(key).ok());
  const std::string carrier = folder / "car";
  fs::create_directory(carrier);
  ::chmod(carrier.c_str(), 0700);
  const SyncCarrierDeadline deadline(kCarrierDefaultDeadlineMilliseconds, testing::machineClock());
  SyncCarrierPartWriter writer(carrier, "carrier-1", key, kCarrierPartPlaintextBytes, deadline);
  const Json content{{"offset", 0}, {"data_base64", "bWVt"}};
  // Numbering starts at 0 and has no gaps, so the 4096 parts allowed end at index 4095. An error
  // stops the test at once and names the part it happened at.
  for (std::int64_t i = 0; i < kCarrierMaximumParts; ++i) {
    KnowledgeResult<std::int64_t> index = writer.write("memory_chunk", content);
    ASSERT_TRUE(index.ok()) << i << ": " << index.error().message;
    ASSERT_EQ(index.value(), i);
  }
  EXPECT_EQ(writer.descriptors().back()["name"], "part-004095.orvanel-sync");
  // The same content was accepted just before, so only the number of parts can be the reason. The
  // refused part must not show up among the descriptors either.
  KnowledgeResult<std::int64_t> refused = writer.write("memory_chunk", content);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "sync_carrier_too_many_parts");
  EXPECT_EQ(refused.error().message, "The sync carrier has too many parts");
  EXPECT_EQ(writer.descriptors().size(), 4096u);

  // With its manifest the folder holds as many members as a carrier may, and every part
  // reads back, the last one included.
  testing::writeFile(carrier + "/manifest.orvanel-sync", "m");
  KnowledgeResult<CarrierDirectoryHandle> handle = CarrierDirectory::open(carrier);
  ASSERT_TRUE(handle.ok());
  // The limit passed is 4096 + 1, to leave room for the manifest. Listing looks at names and file
  // types only, so a manifest of a single letter is good enough here.
  KnowledgeResult<std::set<std::string>> members = handle.value().members(kCarrierMaximumParts + 1);
  ASSERT_TRUE(members.ok()) << members.error().message;
  EXPECT_EQ(members.value().size(), 4097u);
  KnowledgeResult<SyncCarrierPartReader> parts = SyncCarrierPartReader::create(
      std::move(handle).value(), "carrier-1", key, writer.descriptors(), deadline);
  ASSERT_TRUE(parts.ok()) << parts.error().message;
  KnowledgeResult<Json> last = parts.value().read(4095, "memory_chunk");
  ASSERT_TRUE(last.ok()) << last.error().message;
  // read() returns the content alone, without the schema, index and carrier id sealed around it,
  // so it can be compared directly with what was written.
  EXPECT_EQ(last.value(), content);
}

}  // namespace
}  // namespace orvanel::knowledge
