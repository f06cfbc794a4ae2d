/*
 * Checks createFileExclusively, which puts bytes at a path where nothing stands yet and otherwise
 * answers an errno value with a message. The tests look at the disk as well as at the answer: the
 * bytes and mode of the file, the names in its folder, and the things that had to stay as they
 * were. Each test works in a temporary folder of its own.
 */
#include "base/exclusive_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// Sorted, because a directory iterator gives no fixed order. Names that begin with a dot are
// listed too, so a staged copy left behind would show.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat reads a link itself and not its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(CreateFileExclusively, RemovesTheStagedCopiesAKilledWriterLeftOfTheSamePath) {
  TempDirectory folder;
  // A staged copy is named with a dot, the final name, a dot and a UUID. One more character after
  // the UUID, as in one of the kept names, makes it another file.
  const std::string uuid = "0f8a2c3e-1b4d-4e5f-9a6b-7c8d9e0f1a2b";
  folder.write(".shot.png." + uuid, "staged by a writer killed before publishing");
  // Not staged copies of shot.png: another file's, other suffixes, a published file.
  const std::vector<std::string> kept = {".other.png." + uuid, ".shot.png.Ab12Cd",
                                         ".shot.png." + uuid + "0", "shot.png." + uuid};
  for (const std::string& name : kept) folder.write(name, "kept");
  ASSERT_TRUE(createFileExclusively(folder / "shot.png", "picture").ok());
  EXPECT_EQ(readFile(folder / "shot.png"), "picture");
  std::vector<std::string> expected = kept;
  expected.push_back("shot.png");
  std::sort(expected.begin(), expected.end());
  // Comparing the whole listing shows two things at once: the stale copy is gone, and the new
  // write left no staged copy of its own.
  EXPECT_EQ(namesIn(folder), expected);
}

TEST(CreateFileExclusively, WritesANewOwnerOnlyFileInNewOwnerOnlyFolders) {
  TempDirectory folder;
  const std::string path = folder / "a/b/shot.png";
  ASSERT_TRUE(createFileExclusively(path, "picture").ok());
  EXPECT_EQ(readFile(path), "picture");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(folder / "a"), 0700u);
  EXPECT_EQ(modeOf(folder / "a/b"), 0700u);
  EXPECT_EQ(namesIn(folder / "a/b"), std::vector<std::string>{"shot.png"});

  // A umask that takes the owner's write bit still gives an owner-only, writable file.
  const mode_t previous = ::umask(0277);
  // Under this mask a file opened with mode 0600 would get 0600 & ~0277 = 0400, so the 0600
  // expected below has to be set apart from the open. The mask belongs to the whole process and is
  // put back before any check can end the test.
  const Status<FileCreateError> masked = createFileExclusively(folder / "masked.png", "picture");
  ::umask(previous);
  ASSERT_TRUE(masked.ok()) << masked.error().message;
  EXPECT_EQ(modeOf(folder / "masked.png"), 0600u);
}

TEST(CreateFileExclusively, RefusesWhatIsAlreadyThereAndLeavesItUntouched) {
  TempDirectory folder;
  const std::string victim = folder.write("victim", "kept");
  folder.write("file", "old");
  folder.folder("dir");
  folder.link(victim, "link");
  folder.link(folder / "nowhere", "dangling");
  struct Case {
    const char* name;
    int error;
  };
  // A link counts as something already there, whether its target exists or not, so both links give
  // EEXIST just as the file and the folder do.
  for (const Case& c : {Case{"file", EEXIST}, Case{"dir", EEXIST}, Case{"link", EEXIST},
                        Case{"dangling", EEXIST}}) {
    SCOPED_TRACE(c.name);
    const Status<FileCreateError> created = createFileExclusively(folder / c.name, "new");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().error, c.error);
    EXPECT_EQ(created.error().message, "create " + (folder / c.name) + ": File exists");
  }
  EXPECT_EQ(readFile(victim), "kept");
  EXPECT_EQ(readFile(folder / "file"), "old");
  // Had the dangling link been followed, the write would have made this file.
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
  EXPECT_EQ(namesIn(folder.path()),
            (std::vector<std::string>{"dangling", "dir", "file", "link", "victim"}));
}

// The write itself opens each folder on the way without following a link, so a link
// swapped in after any check leads it nowhere; a missing folder below one is never made.
TEST(CreateFileExclusively, FollowsNoLinkOnTheWay) {
  TempDirectory folder;
  const std::string target = folder.folder("target");
  folder.link(target, "linked");
  struct Case {
    const char* path;
    const char* shown;  // the link met, below the folder
  };
  for (const Case& c : {Case{"linked/shot.png", "linked"}, Case{"linked/new/shot.png", "linked"}}) {
    SCOPED_TRACE(c.path);
    const Status<FileCreateError> created = createFileExclusively(folder / c.path, "x");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().error, ELOOP);
    // The message gives the requested path first and then the link that stopped the walk, so a
    // user learns which part of a long path to change.
    EXPECT_EQ(created.error().message, "create folders of " + (folder / c.path) +
                                           ": linked (errno " + std::to_string(ELOOP) +
                                           "): " + (folder / c.shown) +
                                           " is a link: put a real folder in its place");
  }
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST(CreateFileExclusively, RefusesARelativePathAndAFolderInTheWay) {
  TempDirectory folder;
  const Status<FileCreateError> relative = createFileExclusively("shot.png", "x");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().error, EINVAL);
  // A relative path would be resolved against the working directory, so a stray file would show
  // there.
  EXPECT_FALSE(std::filesystem::exists("shot.png"));

  folder.write("plain", "kept");
  // The plain file stands where a folder is needed on the way, hence ENOTDIR. EEXIST is the answer
  // for something at the last name of the path.
  const Status<FileCreateError> below = createFileExclusively(folder / "plain/shot.png", "x");
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error().error, ENOTDIR);
  EXPECT_EQ(readFile(folder / "plain"), "kept");
}

}  // namespace
}  // namespace orvanel
