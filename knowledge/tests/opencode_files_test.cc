// The OpenCode file set pinned by descriptor and its fingerprint: journals that appear,
// replaced files, links, the inclusive size limit and the log sample.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/json_writer.h"
#include "base/sha256.h"
#include "knowledge/opencode/opencode_bound_files.h"
#include "knowledge/opencode/opencode_fingerprint.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;
using testing::writeFile;

// Builds small file sets in a scratch folder and checks how they are bound and fingerprinted.
// Binding takes a main file with its optional -wal and -shm neighbours, and validateIdentity later
// compares the bound set with what is on disk. The fingerprint tests rebuild the expected digest
// on their own side: describe turns lstat results into JSON, and the log sample follows the
// formula that the sampleDigest test establishes. This limit is far above the size of the files
// written here, so it matters only where a test passes another one.
constexpr std::int64_t kLimit = 2147483648;

// Makes repeatable bytes whose pattern has a period of 251. Since 4096 is not a multiple of 251,
// the head and the tail of a sample start at different points in the pattern and cannot easily be
// mistaken for each other. With seed 7 the bytes begin 7, 38, 69.
std::string bytesOf(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
  return bytes;
}

void expectError(const KnowledgeError& error, const std::string& code, const std::string& message) {
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.message, message);
}

class OpenCodeFilesTest : public ::testing::Test {
 protected:
  // Only forms the path; each test writes the file itself before binding it.
  std::string db() const { return folder_ / "opencode.db"; }
  TempFolder folder_;
};

TEST_F(OpenCodeFilesTest, BindsAbsentJournalsAndSumsThePresentSizes) {
  writeFile(db(), std::string(600, 'm'));
  KnowledgeResult<OpenCodeBoundFiles> bound = OpenCodeBoundFiles::bind(db(), kLimit);
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  EXPECT_EQ(bound.value().path(), db());
  EXPECT_EQ(bound.value().totalBytes(), 600);
  // The order is fixed as main file, -wal, -shm. A missing journal keeps its slot and its name but
  // has no status, so the indexes below hold whichever journals exist.
  const auto& components = bound.value().components();
  EXPECT_EQ(components[0].name, "opencode.db");
  EXPECT_TRUE(components[0].descriptor.valid());
  EXPECT_EQ(components[1].name, "opencode.db-wal");
  EXPECT_FALSE(components[1].status.has_value());
  EXPECT_EQ(components[2].name, "opencode.db-shm");
  EXPECT_FALSE(components[2].status.has_value());
  // Journals that were absent at binding and are still absent count as unchanged.
  EXPECT_TRUE(bound.value().validateIdentity().ok());
}

TEST_F(OpenCodeFilesTest, TheSizeLimitIsInclusive) {
  writeFile(db(), std::string(600, 'm'));
  writeFile(db() + "-wal", std::string(400, 'w'));
  // 600 bytes and 400 bytes make exactly 1000, which is still accepted.
  KnowledgeResult<OpenCodeBoundFiles> fits = OpenCodeBoundFiles::bind(db(), 1000);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits.value().totalBytes(), 1000);
  // The sum is now 1100, although each file alone is below the limit, so it is the total that gets
  // refused.
  writeFile(db() + "-wal", std::string(500, 'w'));
  KnowledgeResult<OpenCodeBoundFiles> tooLarge = OpenCodeBoundFiles::bind(db(), 1000);
  ASSERT_FALSE(tooLarge.ok());
  expectError(tooLarge.error(), "opencode_database_too_large",
              "The OpenCode main database and journals exceed their aggregate byte limit");
}

TEST_F(OpenCodeFilesTest, RefusesUnsafeOrInvalidSets) {
  const std::string unavailable = "An OpenCode SQLite component is unavailable or unsafe";
  const std::string notRegular =
      "An OpenCode SQLite component is not a current-user-owned regular file";
  std::filesystem::create_directories(folder_ / "real");
  writeFile(folder_ / "real/opencode.db", "main");
  std::filesystem::create_directory_symlink(folder_ / "real", folder_ / "linked");
  writeFile(folder_ / "main.db", "main");
  std::filesystem::create_symlink(folder_ / "main.db", folder_ / "link.db");
  writeFile(folder_ / "fifo.db", "main");
  // Opening a FIFO for reading normally waits for a writer, so this case also depends on bind not
  // blocking.
  ASSERT_EQ(::mkfifo((folder_ / "fifo.db-wal").c_str(), 0600), 0);
  writeFile(folder_ / "lwal.db", "main");
  // The link sits at the -shm name and points to a regular file, so the refusal comes from the
  // link itself and not from its target.
  std::filesystem::create_symlink(folder_ / "main.db", folder_ / "lwal.db-shm");
  std::filesystem::create_directory(folder_ / "dir.db");
  // The code depends on where binding stops. A main file that is missing or is a link gives
  // opencode_open_failed, while a directory in its place or a bad journal gives
  // opencode_fingerprint_failed. A path without a file name and a negative limit share one
  // message.
  struct Case {
    std::string database;
    std::int64_t limit;
    std::string code;
    std::string message;
  } cases[] = {
      {folder_ / "missing.db", kLimit, "opencode_open_failed", unavailable},
      {folder_ / "link.db", kLimit, "opencode_open_failed", unavailable},
      {folder_ / "dir.db", kLimit, "opencode_fingerprint_failed", notRegular},
      {folder_ / "fifo.db", kLimit, "opencode_fingerprint_failed", notRegular},
      {folder_ / "lwal.db", kLimit, "opencode_fingerprint_failed", unavailable},
      {folder_ / "linked/opencode.db", kLimit, "store_path_unsafe", ""},
      {folder_.path() + "/", kLimit, "opencode_open_failed", "The OpenCode path is invalid"},
      {folder_ / "main.db", -1, "opencode_open_failed", "The OpenCode path is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    KnowledgeResult<OpenCodeBoundFiles> bound = OpenCodeBoundFiles::bind(c.database, c.limit);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().code, c.code);
    // An empty expected message means that only the code is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(bound.error().message, c.message);
    }
  }
}

TEST_F(OpenCodeFilesTest, RefusesAComponentOfAnotherUser) {
  // Without root the chown below would fail, so the test is skipped instead of reporting a
  // failure.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  writeFile(db(), "main");
  writeFile(db() + "-shm", "shm");
  // The test runs as user 0 here, so owner 65534 is certain to differ. The main file keeps its
  // owner, which shows that journals are checked too.
  ASSERT_EQ(::chown((db() + "-shm").c_str(), 65534, 65534), 0);
  KnowledgeResult<OpenCodeBoundFiles> bound = OpenCodeBoundFiles::bind(db(), kLimit);
  ASSERT_FALSE(bound.ok());
  expectError(bound.error(), "opencode_fingerprint_failed",
              "An OpenCode SQLite component is not a current-user-owned regular file");
}

TEST_F(OpenCodeFilesTest, IdentityCatchesAppearingJournalsAndReplacedFilesButNotGrowth) {
  writeFile(db(), "main");
  {
    // Each block binds anew and closes its descriptors at the end, but the files stay and carry
    // over to the next block.
    KnowledgeResult<OpenCodeBoundFiles> bound = OpenCodeBoundFiles::bind(db(), kLimit);
    ASSERT_TRUE(bound.ok());
    // Appending keeps the same inode, so the identity holds while the size grows.
    std::FILE* grown = std::fopen(db().c_str(), "ab");
    std::fputs("more bytes", grown);
    // Closing flushes the buffered bytes, so the file has really grown before the check.
    std::fclose(grown);
    EXPECT_TRUE(bound.value().validateIdentity().ok());
    // An empty journal is enough: its presence alone changes the set.
    writeFile(db() + "-wal", "");
    KnowledgeStatus appeared = bound.value().validateIdentity();
    ASSERT_FALSE(appeared.ok());
    expectError(appeared.error(), "opencode_snapshot_changed",
                "The OpenCode SQLite file set changed during read");
  }
  {
    // The -wal file left by the block above is now part of the bound set.
    KnowledgeResult<OpenCodeBoundFiles> bound = OpenCodeBoundFiles::bind(db(), kLimit);
    ASSERT_TRUE(bound.ok());
    writeFile(folder_ / "other.db", "main");
    // After the rename the database name leads to another inode, while the bound descriptor still
    // refers to the old one.
    ASSERT_EQ(std::rename((folder_ / "other.db").c_str(), db().c_str()), 0);
    KnowledgeStatus replaced = bound.value().validateIdentity();
    ASSERT_FALSE(replaced.ok());
    expectError(replaced.error(), "opencode_snapshot_changed",
                "An OpenCode SQLite file identity changed during read");
  }
  {
    KnowledgeResult<OpenCodeBoundFiles> bound = OpenCodeBoundFiles::bind(db(), kLimit);
    ASSERT_TRUE(bound.ok());
    // A bound journal that vanishes is reported as a changed identity, whereas one that appears is
    // reported as a changed file set.
    std::filesystem::remove(db() + "-wal");
    KnowledgeStatus vanished = bound.value().validateIdentity();
    ASSERT_FALSE(vanished.ok());
    EXPECT_EQ(vanished.error().message, "An OpenCode SQLite file identity changed during read");
  }
}

TEST_F(OpenCodeFilesTest, SampleDigestHashesTheLengthHeadAndTail) {
  const std::string file = folder_ / "log";
  struct Case {
    std::size_t length;
    std::string expectedInput;  // what the digest covers
  };
  const std::string bytes = bytesOf(10000, 7);
  // The digest covers the length in decimal, the first 4096 bytes, and then up to 4096 bytes from
  // the end that the head has not already covered. At 5000 the tail is the remaining 904 bytes. At
  // 10000 it starts at 5904, so bytes 4096 to 5903 are not sampled.
  const Case cases[] = {
      {0, "0"},
      {100, "100" + bytes.substr(0, 100)},
      {4096, "4096" + bytes.substr(0, 4096)},
      {5000, "5000" + bytes.substr(0, 4096) + bytes.substr(4096, 904)},
      {10000, "10000" + bytes.substr(0, 4096) + bytes.substr(10000 - 4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    writeFile(file, bytes.substr(0, c.length));
    UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    KnowledgeResult<std::string> digest =
        OpenCodeFingerprint::sampleDigest(descriptor.get(), static_cast<std::int64_t>(c.length));
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(digest.value(), sha256(c.expectedInput));
  }
  // A log that ends before the length it was bound with.
  writeFile(file, bytes.substr(0, 10));
  UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // Twenty bytes are asked for and ten exist. The short read is an error, not a digest of whatever
  // could be read.
  KnowledgeResult<std::string> shortRead = OpenCodeFingerprint::sampleDigest(descriptor.get(), 20);
  ASSERT_FALSE(shortRead.ok());
  expectError(shortRead.error(), "opencode_fingerprint_failed",
              "Could not read an OpenCode SQLite journal");
}

// Builds the JSON expected for one component from its lstat result, with different fields for each
// suffix. The -shm file gives only its device and inode, the log adds size, modification time and
// a sample, and the main file has its status-change time instead of a sample. A field added to the
// fingerprint must be added here too, or the digests part.
Json describe(const std::string& path, const std::string& suffix, const std::string& sample = "") {
  struct stat status {};
  // An absent file is still described, so the appearance of a journal changes the digest.
  if (::lstat(path.c_str(), &status) != 0) return Json{{"present", false}, {"suffix", suffix}};
  if (suffix == "-shm") {
    return Json{{"suffix", suffix},
                {"present", true},
                {"device", static_cast<std::uint64_t>(status.st_dev)},
                {"inode", static_cast<std::uint64_t>(status.st_ino)}};
  }
  Json description{{"suffix", suffix},
                   {"present", true},
                   {"device", static_cast<std::uint64_t>(status.st_dev)},
                   {"inode", static_cast<std::uint64_t>(status.st_ino)},
                   {"size", static_cast<std::int64_t>(status.st_size)},
                   {"mtime_seconds", static_cast<std::int64_t>(status.st_mtim.tv_sec)},
                   {"mtime_nanoseconds", static_cast<std::int64_t>(status.st_mtim.tv_nsec)}};
  // Status-change time is taken for the main file only; for the log it would make a mere change of
  // owner alter the fingerprint.
  if (suffix.empty()) {
    description["ctime_seconds"] = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    description["ctime_nanoseconds"] = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  }
  // An empty sample leaves the key out altogether, as an empty value would change the JSON text
  // and so the digest.
  if (!sample.empty()) description["sample_sha256"] = sample;
  return description;
}

TEST_F(OpenCodeFilesTest, FingerprintDigestsTheDescriptionOfEachComponent) {
  writeFile(db(), std::string(700, 'm'));
  KnowledgeResult<OpenCodeFingerprint> plain = OpenCodeFingerprint::capture(db(), kLimit);
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  // All three components are listed in binding order even when two are absent, because the digest
  // covers the whole array as text.
  const Json absentLogs = Json::array(
      {describe(db(), ""), Json{{"present", false}, {"suffix", "-wal"}},
       Json{{"present", false}, {"suffix", "-shm"}}});
  EXPECT_EQ(plain.value().value, sha256(writeJson(absentLogs).value()));
  // Pins the written form exactly, without spaces, since the smallest difference in the text would
  // give another digest.
  EXPECT_EQ(writeJson(absentLogs[1]).value(), R"({"present":false,"suffix":"-wal"})");
  EXPECT_EQ(plain.value().size, 700);
  struct stat status {};
  ASSERT_EQ(::stat(db().c_str(), &status), 0);
  // Exact equality of doubles works here only if both sides combine seconds and nanoseconds to the
  // same value.
  EXPECT_EQ(plain.value().modified,
            static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9);

  // At 5000 bytes the log is longer than the 4096-byte head, so the sample includes a tail of 904
  // bytes.
  const std::string log = bytesOf(5000, 3);
  writeFile(db() + "-wal", log);
  writeFile(db() + "-shm", "shm");
  KnowledgeResult<OpenCodeFingerprint> withLog = OpenCodeFingerprint::capture(db(), kLimit);
  ASSERT_TRUE(withLog.ok());
  const std::string sample = sha256("5000" + log.substr(0, 4096) + log.substr(4096));
  const Json all = Json::array(
      {describe(db(), ""), describe(db() + "-wal", "-wal", sample), describe(db() + "-shm", "-shm")});
  EXPECT_EQ(withLog.value().value, sha256(writeJson(all).value()));
  // The reported size is that of the main file alone; the 5000 bytes of the log are not added.
  EXPECT_EQ(withLog.value().size, 700);
  // What readers change in the journals alone changes nothing: the index's content and
  // times, the log's owner (status-change time).
  writeFile(db() + "-shm", "shm grown by a reader");
  // Setting the owner the file already has needs no special rights, yet it still updates the
  // status-change time.
  ASSERT_EQ(::chown((db() + "-wal").c_str(), ::geteuid(), ::getegid()), 0);
  KnowledgeResult<OpenCodeFingerprint> read = OpenCodeFingerprint::capture(db(), kLimit);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), withLog.value());
  // A commit changes the log.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  // Only the modification time is set. The log's size and bytes stay the same, so its time alone
  // is enough to change the digest.
  ASSERT_EQ(::utimensat(AT_FDCWD, (db() + "-wal").c_str(), times, 0), 0);
  KnowledgeResult<OpenCodeFingerprint> committed = OpenCodeFingerprint::capture(db(), kLimit);
  ASSERT_TRUE(committed.ok());
  EXPECT_NE(committed.value().value, withLog.value().value);
}

TEST_F(OpenCodeFilesTest, FingerprintsAgreeUntilTheMainFileIsTouched) {
  writeFile(db(), "main");
  KnowledgeResult<OpenCodeFingerprint> first = OpenCodeFingerprint::capture(db(), kLimit);
  KnowledgeResult<OpenCodeFingerprint> second = OpenCodeFingerprint::capture(db(), kLimit);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), second.value());
  // The access time is left as it is, and the modification time gets 5 nanoseconds past a whole
  // second.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, db().c_str(), times, 0), 0);
  KnowledgeResult<OpenCodeFingerprint> touched = OpenCodeFingerprint::capture(db(), kLimit);
  ASSERT_TRUE(touched.ok());
  EXPECT_NE(touched.value().value, first.value().value);
  // Doubles near 1.7 billion are about 2.4e-7 apart, so the 5 nanoseconds are rounded away on both
  // sides. The digest still sees them, as it takes nanoseconds as a separate integer.
  EXPECT_EQ(touched.value().modified, 1700000000 + 5e-9);
  EXPECT_EQ(touched.value().size, first.value().size);

  KnowledgeResult<OpenCodeFingerprint> missing =
      OpenCodeFingerprint::capture(folder_ / "missing.db", kLimit);
  ASSERT_FALSE(missing.ok());
  // The same code as when bind is given a missing main file.
  EXPECT_EQ(missing.error().code, "opencode_open_failed");
}

}  // namespace
}  // namespace orvanel::knowledge
