#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

using test_support::TempDirectory;

TEST(ReadRegularFile, ReadsAFileUpToItsLimitAndFollowsALinkOnlyWhenAllowed) {
  TempDirectory folder;
  const std::string path = folder.write("scene.json", "12345");
  folder.link(path, "link.json");
  struct Case {
    std::string path;
    std::uint64_t limit;
    LastLink last;
    bool ok;
    std::string text;  // the bytes, or the error
  };
  const Case cases[] = {
      {path, 5, LastLink::kRefuse, true, "12345"},
      {path, 4, LastLink::kRefuse, false, path + ": larger than 4 bytes"},
      {folder / "link.json", 5, LastLink::kFollow, true, "12345"},
      {folder / "link.json", 5, LastLink::kRefuse, false,
       folder / "link.json: Too many levels of symbolic links"},
      {folder / "missing", 5, LastLink::kFollow, false,
       folder / "missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    const Result<std::string> read = readRegularFile(c.path, c.limit, c.last);
    ASSERT_EQ(read.ok(), c.ok);
    EXPECT_EQ(c.ok ? read.value() : read.error(), c.text);
  }
}

// A FIFO would block a plain open forever and /dev/zero never ends: both are refused at
// once, before a byte is read.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDirectory folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  folder.folder("dir");
  for (const std::string& path : {folder / "fifo", std::string("/dev/zero"), folder / "dir"}) {
    SCOPED_TRACE(path);
    const Result<std::string> read = readRegularFile(path, 1 << 20);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), path + ": not a regular file");
  }
}

TEST(ReadRegularFile, BoundsAFileThatReportsNoSize) {
  // /proc files report a size of 0 and yet have content.
  const Result<std::string> read = readRegularFile("/proc/self/status", 16);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "/proc/self/status: larger than 16 bytes");
}

}  // namespace
}  // namespace orvanel
