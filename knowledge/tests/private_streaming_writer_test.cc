// PrivateStreamingWriter: exclusive owner-only creation, the write loop over interrupted
// and partial writes, and what finishing fixes.
#include "knowledge/store/private_streaming_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// Creates private output files, writes to them through a real or scripted write function, and
// compares the file, the byte count and the digest with what was sent. The order under test is
// create, write, finish, and the digest is read only after finish. Creation must refuse any name
// already taken, be it by a file or a link. A write either delivers all its bytes or fails with
// one fixed message.
TEST(PrivateStreamingWriter, CreatesOnlyNewOwnerOnlyFiles) {
  TempFolder folder;
  testing::writeFile(folder / "existing", "keep");
  // The link dangles: its target does not exist. Creating through it would make "target", which
  // the check after the loop rules out.
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
  for (const char* name : {"existing", "link", "missing/file"}) {
    SCOPED_TRACE(name);
    KnowledgeResult<PrivateStreamingWriter> writer = PrivateStreamingWriter::create(folder / name);
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().message, "Could not create a private output file");
  }
  EXPECT_EQ(testing::readFile(folder / "existing"), "keep");
  EXPECT_FALSE(std::filesystem::exists(folder / "target"));

  const int directory = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  // The name is resolved against the open folder descriptor. The caller closes that descriptor
  // straight away, so the writer must not need it afterwards.
  KnowledgeResult<PrivateStreamingWriter> writer = PrivateStreamingWriter::createAt(directory, "new");
  ::close(directory);
  ASSERT_TRUE(writer.ok());
  struct stat status {};
  ASSERT_EQ(::stat((folder / "new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // Nothing written: the digest of no bytes.
  ASSERT_TRUE(writer.value().write("").ok());
  ASSERT_TRUE(writer.value().finish().ok());
  EXPECT_EQ(writer.value().bytesWritten(), 0);
  EXPECT_EQ(writer.value().finalizedDigest(), sha256(""));
  // Finishing twice is harmless, but a write after finishing is an error.
  EXPECT_TRUE(writer.value().finish().ok());
  EXPECT_EQ(writer.value().write("late").error().message, "Could not write a private output file");
}

TEST(PrivateStreamingWriter, WritesEveryByteOnceThroughInterruptionsAndShortWrites) {
  TempFolder folder;
  struct Case {
    std::string name;
    std::vector<ssize_t> script;  // per call: -1 means EINTR, -2 another error, else at most n bytes
    bool succeeds;
  };
  // The text has 13 bytes. The first script writes 3, then 1, then the remaining 9, with two
  // interruptions retried. The second writes 12 single bytes, and the call past its end writes the
  // last one. A write of 0 bytes must count as failure, or the loop would never end.
  const Case cases[] = {
      {"interrupted-then-short", {-1, 3, -1, 1, 100}, true},
      {"one-byte-at-a-time", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"no-progress", {2, 0}, false},
      {"failure", {-2}, false},
  };
  const std::string bytes = "streamed text";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t call = 0;
    KnowledgeResult<PrivateStreamingWriter> writer = PrivateStreamingWriter::create(
        folder / c.name, [&](int fd, const void* data, std::size_t count) -> ssize_t {
          const ssize_t step = call < c.script.size() ? c.script[call++] : 1000;
          if (step == -1) {
            errno = EINTR;
            return -1;
          }
          if (step == -2) {
            errno = EIO;
            return -1;
          }
          // Really writes the shortened count, so the file shows any byte that was skipped or sent
          // twice.
          return ::write(fd, data, std::min<std::size_t>(count, static_cast<std::size_t>(step)));
        });
    ASSERT_TRUE(writer.ok());
    KnowledgeStatus written = writer.value().write(bytes);
    EXPECT_EQ(written.ok(), c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(written.error().message, "Could not write a private output file");
      // In "no-progress" 2 bytes did reach the file, yet the count stays 0: a write that fails
      // part of the way adds nothing.
      EXPECT_EQ(writer.value().bytesWritten(), 0);
      continue;
    }
    ASSERT_TRUE(writer.value().finish().ok());
    EXPECT_EQ(testing::readFile(folder / c.name), bytes);
    EXPECT_EQ(writer.value().bytesWritten(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(writer.value().finalizedDigest(), sha256(bytes));
  }
}

}  // namespace
}  // namespace orvanel::knowledge
