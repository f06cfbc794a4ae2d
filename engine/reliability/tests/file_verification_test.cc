#include "engine/reliability/file_verification.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sha256.h"
#include "base/testing/temp_directory.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

TEST(VerifiedFilePath, AcceptsOnlyAbsolutePathsAndResolvesParentsButNotTheLastName) {
  TempDirectory folder;
  folder.write("real/file", "x");
  folder.link(folder / "real", "via");
  folder.link(folder / "real/file", "real/final-link");
  struct Case {
    const char* name;
    Json value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"relative", "a/b", std::nullopt},
      {"empty", "", std::nullopt},
      {"not a text", 5, std::nullopt},
      {"missing", Json(), std::nullopt},
      {"NUL inside", std::string("/tmp/a\0b", 8), std::nullopt},
      {"dots resolved lexically", folder / "real/./x/../file", folder / "real/file"},
      {"a link among the parents is resolved", folder / "via/file", folder / "real/file"},
      {"a final link is kept", folder / "via/final-link", folder / "real/final-link"},
      {"an unresolvable parent stays lexical", folder / "gone/./x/../f", folder / "gone/f"},
      {"the root", "/", "/"},
      {"below the root", "/x/..//etc", "/etc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verifiedFilePath(c.value), c.expected);
  }
}

TEST(FileSnapshot, DescribesALinkItselfAndTellsChangesApart) {
  TempDirectory folder;
  const std::string file = folder.write("f", "abc");
  folder.link(file, "l");
  const FileSnapshot first = fileSnapshot(file).value();
  EXPECT_TRUE(first.isRegular());
  EXPECT_EQ(first.size, 3);
  EXPECT_FALSE(fileSnapshot(folder / "l").value().isRegular());
  EXPECT_TRUE(fileSnapshot(folder.path()).value().isDirectory());
  EXPECT_EQ(fileSnapshot(folder / "missing").error(), "No such file or directory");
  EXPECT_EQ(fileSnapshot(file + "/below").error(), "Not a directory");

  EXPECT_TRUE(sameFileState(first, fileSnapshot(file).value()));
  FileSnapshot other = first;
  other.modified.tv_nsec += 1;
  EXPECT_FALSE(sameFileState(first, other));
  other = first;
  other.inode += 1;
  EXPECT_FALSE(sameFileState(first, other));
  other = first;
  other.size += 1;
  EXPECT_FALSE(sameFileState(first, other));
}

TEST(FileDigest, HashesWithinTheBoundAndRefusesWhatItCannotBound) {
  TempDirectory folder;
  const std::string ten = folder.write("ten", "0123456789");
  const std::string empty = folder.write("empty", "");
  folder.link(ten, "link");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t bound;
    std::string expected;  // a digest or an error text
  };
  const Case cases[] = {
      {"exactly the bound", ten, 10, sha256("0123456789")},
      {"one byte over the bound", ten, 9, "verification requires a bounded regular file"},
      {"empty file", empty, 0, sha256("")},
      {"a final link is not followed", folder / "link", 100, "Too many levels of symbolic links"},
      {"a FIFO is refused without blocking", folder / "fifo", 100, "verification requires a bounded regular file"},
      {"a folder", folder.path(), 100, "verification requires a bounded regular file"},
      {"missing", folder / "missing", 100, "No such file or directory"},
      // The kernel reports no size for this file, yet reading it gives more than 16 bytes,
      // as a file growing while it is read does.
      {"grows while read", "/proc/self/status", 16, "file grew beyond verification limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> digest = fileDigest(c.path, c.bound);
    EXPECT_EQ(digest.ok() ? digest.value() : digest.error(), c.expected);
  }
}

TEST(FileDigest, ReadsAcrossChunkBoundaries) {
  TempDirectory folder;
  std::string content(3 * 1048576 + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
  const std::string path = folder.write("big", content);
  EXPECT_EQ(fileDigest(path, content.size()).value(), sha256(content));
}

}  // namespace
}  // namespace orvanel::engine
