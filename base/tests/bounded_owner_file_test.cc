/*
 * Checks readReliabilityFile against real files, a link, a FIFO and folders that each test makes
 * in a fresh temporary folder of the fixture. A call answers either the file's bytes or an errno
 * value, and every case pins which of the two comes back. The second test has to change a file's
 * owner, so it runs only as root.
 */
#include "base/bounded_owner_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

class BoundedOwnerFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.path() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  test_support::TempDirectory folder_{"orvanel-bounded-"};
};

TEST_F(BoundedOwnerFile, ReadsUpToTheLimitAndRefusesWhatFailsTheChecks) {
  // The limit given below is 64 bytes: a file of exactly 64 is read whole, and one of 65 is
  // refused with EACCES instead of being cut.
  const std::string exact = write("exact", std::string(64, 'x'));
  const std::string empty = write("empty", "");
  const std::string over = write("over", std::string(65, 'x'));
  const std::string link = folder_.path() + "/link";
  ASSERT_EQ(::symlink(exact.c_str(), link.c_str()), 0);
  const std::string fifo = folder_.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;  // 0: read
    std::size_t size;
  };
  const Case cases[] = {
      {exact, 0, 64},
      {empty, 0, 0},
      {over, EACCES, 0},
      {link, ELOOP, 0},
      {fifo, EACCES, 0},  // refused at once: the open does not wait for a writer
      {folder_.path(), EACCES, 0},
      {folder_.path() + "/missing", ENOENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<std::string, int> read = readReliabilityFile(c.path, 64);
    if (c.error == 0) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read.value().size(), c.size);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST_F(BoundedOwnerFile, RefusesAFileOfAnotherOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  // Two bytes are well under the limit of 64, so size cannot be the reason for the refusal.
  const std::string path = write("theirs", "{}");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const Result<std::string, int> read = readReliabilityFile(path, 64);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), EACCES);
}

}  // namespace
}  // namespace orvanel
