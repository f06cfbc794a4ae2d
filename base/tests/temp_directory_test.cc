/*
 * Follows a scratch folder through its whole life: made with mode 0700 at a canonical path, filled
 * with files, links and subfolders, then gone once its scope ends, whatever modes the test left on
 * it.
 */
#include "base/testing/temp_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace orvanel::test_support {
namespace {

TEST(TempDirectory, IsAPrivateFolderThatLeavesNothingBehind) {
  std::string kept;
  {
    TempDirectory folder("orvanel-base-");
    // Copied out because the object no longer exists when the last check needs the path.
    kept = folder.path();
    struct stat info {};
    ASSERT_EQ(::lstat(kept.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::path(kept).filename().string().rfind("orvanel-base-", 0), 0u);
    EXPECT_EQ(std::filesystem::canonical(kept).string(), kept);

    const std::string file = folder.write("a/b/c.txt", "text");
    EXPECT_EQ(file, folder / "a/b/c.txt");
    EXPECT_EQ(readFile(file), "text");
    folder.link("a/b/c.txt", "d/link");
    EXPECT_EQ(readFile(folder.path("d/link")), "");  // relative to d/, so dangling
    EXPECT_EQ(folder.folder("e/f"), folder.path("e/f"));
    // A folder the test locked must not survive the clean-up.
    std::filesystem::permissions(folder.path("a"), std::filesystem::perms::none);
    // Locked after its child: without search permission here, a user other than root could no
    // longer reach "a" to change it.
    std::filesystem::permissions(kept, std::filesystem::perms::none);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDirectory, ReadingAMissingFileGivesNothing) {
  TempDirectory folder;
  EXPECT_EQ(readFile(folder / "missing"), "");
}

}  // namespace
}  // namespace orvanel::test_support
