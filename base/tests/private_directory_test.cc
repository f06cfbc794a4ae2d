/*
 * Exercises the functions that make, check and open directories meant for their owner alone, on
 * real folders below a temporary root. ensurePrivateDirectory takes an absolute path, creates what
 * is missing and refuses a final folder open to others. checkPrivateDirectory judges by similar
 * rules but changes nothing. The forms ending in Below take a root and a relative path, and
 * tighten a final folder that is too open instead of refusing it. Many tests look at the modes
 * afterwards, since a refusal must also leave the folder as it was.
 */
#include "base/private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/read_only_mount.h"
#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;

class PrivateDirectory : public ::testing::Test {
 protected:
  // Uses lstat, so a link would show its own mode and not its target's. The mask drops the file
  // type and keeps the permission, set-id and sticky bits. A failed lstat is recorded as a test
  // failure and gives 0.
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // Must stay declared before root_, which is initialised from it.
  test_support::TempDirectory folder_{"orvanel-private-"};
  std::string root_ = folder_.path();
};

TEST_F(PrivateDirectory, CreatesMissingFoldersAndEndsAt0700) {
  const std::string path = root_ + "/a/b/c";
  // The functions answer a std::error_code, which is false when there was no error.
  EXPECT_FALSE(ensurePrivateDirectory(path));
  EXPECT_EQ(modeOf(path), 0700u);
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b"));
}

// On a read-only file system a folder that is 0700 already is taken as it is; one that
// must be changed or made fails, the missing one for the file system.
TEST_F(PrivateDirectory, OnAReadOnlyFileSystemTakesA0700FolderAsItIs) {
  ASSERT_EQ(::mkdir((root_ + "/private").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((root_ + "/private").c_str(), 0700), 0);
  // The umask can clear bits from the mode given to mkdir, so chmod sets the exact one. 0500 is
  // private already but would have to become 0700, which a read-only file system refuses with
  // EROFS.
  ASSERT_EQ(::mkdir((root_ + "/readable").c_str(), 0500), 0);
  ASSERT_EQ(::chmod((root_ + "/readable").c_str(), 0500), 0);
  const struct {
    const char* name;
    int error;
  } cases[] = {{"private", 0}, {"readable", EROFS}, {"missing", EROFS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result comes back as text, so the error number is turned into a string inside and
    // compared as one.
    const std::optional<std::string> said = test_support::textWithFolderReadOnly(root_, [&] {
      return std::to_string(ensurePrivateDirectory(root_ + "/" + c.name).value());
    });
    if (!said) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*said, std::to_string(c.error));
  }
}

TEST_F(PrivateDirectory, AcceptsOwnerOnlyModesAndSetsThemTo0700) {
  for (mode_t mode : {0700, 0500, 0600}) {
    SCOPED_TRACE(mode);
    // The mode is written in decimal here: 0700 gives the folder m448. The names only need to
    // differ.
    const std::string path = root_ + "/m" + std::to_string(mode);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_FALSE(ensurePrivateDirectory(path));
    EXPECT_EQ(modeOf(path), 0700u);
  }
}

TEST_F(PrivateDirectory, RefusesAFinalFolderOpenToOthersAndLeavesItAlone) {
  const std::string path = root_ + "/open";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  // Group and others may read and enter 0755. The folder is refused, not tightened, because it was
  // already open to others.
  EXPECT_EQ(ensurePrivateDirectory(path), std::errc::permission_denied);
  EXPECT_EQ(modeOf(path), 0755u);
}

TEST_F(PrivateDirectory, CheckOnlyFormCreatesAndRepairsNothing) {
  struct Case {
    const char* name;
    mode_t mode;  // 0: left missing
    std::errc expected;
  };
  const Case cases[] = {
      {"missing", 0, std::errc::no_such_file_or_directory},
      {"owner-only", 0700, std::errc{}},
      {"read-only", 0500, std::errc{}},
      {"group-writable", 0770, std::errc::permission_denied},
      {"world-readable", 0705, std::errc::permission_denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root_ + "/check-" + c.name;
    // Mode 0 stands for a folder that is never made, so the check must report it missing.
    if (c.mode != 0) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    const std::error_code error = checkPrivateDirectory(path);
    if (c.expected == std::errc{}) EXPECT_FALSE(error) << error.message();
    else EXPECT_EQ(error, c.expected);
    // The check must leave no trace: the missing folder stays missing, and 0500 stays 0500 where
    // ensurePrivateDirectory would have set 0700.
    if (c.mode == 0) EXPECT_FALSE(fs::exists(path));
    else EXPECT_EQ(modeOf(path), c.mode);
  }
  // The loop has just accepted this folder under its own name, so the refusal is due to the link
  // alone.
  const std::string target = root_ + "/check-owner-only";
  ASSERT_EQ(::symlink(target.c_str(), (root_ + "/check-link").c_str()), 0);
  EXPECT_EQ(checkPrivateDirectory(root_ + "/check-link"), std::errc::permission_denied);
}

TEST_F(PrivateDirectory, RefusesLinksFilesAndRelativePaths) {
  const std::string target = root_ + "/target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), (root_ + "/link").c_str()), 0);
  std::ofstream(root_ + "/file") << "x";

  EXPECT_EQ(ensurePrivateDirectory(root_ + "/link"), std::errc::permission_denied);
  // A link in the middle of the path is refused too, and the next line shows that nothing was
  // created through it.
  EXPECT_EQ(ensurePrivateDirectory(root_ + "/link/below"), std::errc::permission_denied);
  EXPECT_FALSE(fs::exists(target + "/below"));
  EXPECT_EQ(ensurePrivateDirectory(root_ + "/file"), std::errc::permission_denied);
  EXPECT_EQ(ensurePrivateDirectory(root_ + "/file/x"), std::errc::permission_denied);
  EXPECT_EQ(ensurePrivateDirectory("relative/dir"), std::errc::invalid_argument);
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(PrivateDirectory, NormalisesDotsWithoutFollowingLinks) {
  // The path is normalised as text before any folder is made: "y/.." cancels out, so y never
  // appears on disk.
  EXPECT_FALSE(ensurePrivateDirectory(root_ + "/x/./y/../z/"));
  EXPECT_TRUE(fs::is_directory(root_ + "/x/z"));
  EXPECT_FALSE(fs::exists(root_ + "/x/y"));
  EXPECT_EQ(lexicallyNormalPath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(lexicallyNormalPath("/.."), "/");
}

TEST_F(PrivateDirectory, RootSucceedsAndSharedTmpIsRefused) {
  EXPECT_FALSE(ensurePrivateDirectory("/"));
  // /tmp is root's with mode 1777: group and other bits make it no private folder.
  EXPECT_EQ(ensurePrivateDirectory("/tmp"), std::errc::permission_denied);
}

TEST_F(PrivateDirectory, AFailureMidwayLeavesTheFoldersMadeBeforeIt) {
  std::ofstream(root_ + "/a-file") << "x";
  ASSERT_EQ(::mkdir((root_ + "/one").c_str(), 0700), 0);
  ::symlink((root_ + "/a-file").c_str(), (root_ + "/one/two").c_str());
  // The walk passes "one" and stops at "two", a link to a file. What it already passed is not
  // removed.
  EXPECT_EQ(ensurePrivateDirectory(root_ + "/one/two/three"), std::errc::permission_denied);
  EXPECT_TRUE(fs::is_directory(root_ + "/one"));
}

// Root ignores permissions, so the unwritable-parent case runs the walk as nobody.
TEST_F(PrivateDirectory, ParentWithoutWritePermissionReportsTheCreationError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
  const std::string parent = root_ + "/shut";
  ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
  // Nobody must be able to reach the parent through the root folder, so that the missing write
  // permission on the parent is what stops the walk.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. Exit code 3 tells a failed switch from a wrong result, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::error_code error = ensurePrivateDirectory(parent + "/mine");
    ::_exit(error == std::errc::permission_denied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PrivateDirectory, BelowARootCreatesPrivateFoldersAndRepairsAWideFinalMode) {
  const std::string relative = "Library/Application Support/App";
  ASSERT_EQ(::mkdir((root_ + "/Library").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/Library").c_str(), 0755), 0);
  // "Application Support" and "App" are missing and are made with 0700, while "Library" exists and
  // is only passed through.
  EXPECT_FALSE(ensureOwnerOnlyDirectoryBelow(root_, relative));
  EXPECT_EQ(modeOf(root_ + "/Library"), 0755u);  // an existing parent is left as it is
  EXPECT_EQ(modeOf(root_ + "/Library/Application Support"), 0700u);
  EXPECT_EQ(modeOf(root_ + "/" + relative), 0700u);

  // Widens the final folder after it was made. Here 0755 is set back to 0700, where
  // ensurePrivateDirectory would refuse it.
  ASSERT_EQ(::chmod((root_ + "/" + relative).c_str(), 0755), 0);
  EXPECT_FALSE(ensureOwnerOnlyDirectoryBelow(root_, relative));
  EXPECT_EQ(modeOf(root_ + "/" + relative), 0700u);
}

TEST_F(PrivateDirectory, BelowARootHandsBackTheFinalFoldersDescriptor) {
  UniqueFd folder;
  EXPECT_FALSE(openOwnerOnlyDirectoryBelow(root_, "a/b", folder));
  ASSERT_TRUE(folder.valid());
  // Device and inode numbers together identify a folder, so equal pairs show that the descriptor
  // is open on the one the path names.
  struct stat opened {};
  struct stat named {};
  ASSERT_EQ(::fstat(folder.get(), &opened), 0);
  ASSERT_EQ(::stat((root_ + "/a/b").c_str(), &named), 0);
  EXPECT_EQ(opened.st_ino, named.st_ino);
  EXPECT_EQ(opened.st_dev, named.st_dev);

  ASSERT_EQ(::symlink((root_ + "/a").c_str(), (root_ + "/link").c_str()), 0);
  // The variable still holds the descriptor from the first call. A failure must leave it empty, or
  // a caller could go on using the earlier folder.
  EXPECT_EQ(openOwnerOnlyDirectoryBelow(root_, "link", folder), std::errc::permission_denied);
  EXPECT_FALSE(folder.valid());
}

TEST_F(PrivateDirectory, BelowARootRefusesLinksFilesAndForeignOwners) {
  const std::string target = root_ + "/target";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), (root_ + "/link").c_str()), 0);
  std::ofstream(root_ + "/file") << "x";
  struct Case {
    std::string relative;
    std::errc expected;
  };
  // Links and files on the way are refused as permission errors. An absolute path, or one that
  // climbs out of the root, is an invalid argument.
  const Case cases[] = {
      {"link", std::errc::permission_denied},
      {"link/below", std::errc::permission_denied},
      {"file", std::errc::permission_denied},
      {"/absolute", std::errc::invalid_argument},
      {"../escape", std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(ensureOwnerOnlyDirectoryBelow(root_, c.relative), c.expected);
  }
  // The link's target keeps its wide mode, so the repair of the final folder was not applied
  // through the link.
  EXPECT_EQ(modeOf(target), 0755u);
  EXPECT_FALSE(fs::exists(target + "/below"));

  // Giving a folder to another user takes root, so this part runs only then. The mode must stay
  // 0755, as a foreign folder is refused before any repair.
  if (::geteuid() == 0) {
    const std::string foreign = root_ + "/foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0755), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ensureOwnerOnlyDirectoryBelow(root_, "foreign"), std::errc::permission_denied);
    EXPECT_EQ(modeOf(foreign), 0755u);
  }
}

}  // namespace
}  // namespace orvanel
