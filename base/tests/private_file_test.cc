/*
 * Runs the opening, replacing and securing of owner-only files against real files and checks the
 * outcome with stat and by reading the bytes back. Every test builds its own TempDirectory, so no
 * test depends on what another left on disk. The replacement tests also list the folder, because a
 * staged copy left behind shows up nowhere else. Failures are compared by the step or call they
 * name and mostly by errno and path too, so a call that fails for the wrong reason does not pass.
 */
#include "base/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/read_only_mount.h"
#include "base/testing/refused_paths.h"
#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// The names in a folder, sorted.
std::vector<std::string> namesIn(const TempDirectory& folder) {
  // The directory iterator gives entries in no set order, so the sort is what makes the list
  // comparable. Names that begin with a dot are included, which is how a staged copy is seen.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrivateAppendFile, RefusesLinksFifosAndOtherUsersFiles) {
  TempDirectory folder;
  const std::string victim = folder.write("victim", "");
  const std::vector<std::string> refused = test_support::refusedPrivatePaths(folder, victim);
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(openPrivateAppendFile(path).valid());
  }
  // The victim was written empty, so a single byte appended through one of the refused paths would
  // show here.
  EXPECT_EQ(readFile(victim), "");
}

TEST(PrivateAppendFile, AppendsToTheUsersOwnFileWithoutTruncating) {
  TempDirectory folder;
  const std::string path = folder.write("own.log", "kept\n");
  UniqueFd fd = openPrivateAppendFile(path);
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::write(fd.get(), "more\n", 5), 5);
  // Both texts are five bytes long. An open that truncated, or one that wrote from offset 0
  // instead of the end, would leave just "more\n".
  EXPECT_EQ(readFile(path), "kept\nmore\n");

  UniqueFd made = openPrivateAppendFile(folder / "new.log");
  ASSERT_TRUE(made.valid());
  struct stat info {};
  ASSERT_EQ(::stat((folder / "new.log").c_str(), &info), 0);
  // The mask 07777 drops the file type bits but keeps set-id and sticky bits, so a stray special
  // bit fails the comparison as well.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ReplaceFileDurably, ReplacesTheWholeFileWithAnOwnerOnlyOneAndLeavesNoStagedCopy) {
  TempDirectory folder;
  // The old text is longer than the new one on purpose: writing "new" over it in place without
  // truncating would leave "new content that is longer".
  const std::string path = folder.write("prefs.json", "old content that is longer");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(replaceFileDurably(path, "new").ok());
  EXPECT_EQ(readFile(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The old file was 0644, so 0600 shows that the mode is not carried over from the file being
  // replaced.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A target that does not exist yet and content of zero bytes are both accepted, and the result
  // is an empty file.
  ASSERT_TRUE(replaceFileDurably(folder / "fresh", "").ok());
  EXPECT_EQ(readFile(folder / "fresh"), "");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"fresh", "prefs.json"}));
}

TEST(ReplaceFileDurably, RemovesTheStagedCopiesAKilledWriterLeftOfTheSamePath) {
  TempDirectory folder;
  folder.write("prefs.json", "old");
  // This has the shape of a staged name: a dot, the target's name, a dot and six more characters.
  // It is the one planted file that the next replacement of prefs.json has to remove.
  folder.write(".prefs.json.Ab12Cd", "staged by a writer killed before its rename");
  // Not staged copies of prefs.json: another file's, other suffixes, the file itself.
  const std::vector<std::string> kept = {".other.json.Ab12Cd", ".prefs.json.tmp",
                                         ".prefs.json.Ab12Cd7", "prefs.json.Ab12Cd"};
  for (const std::string& name : kept) folder.write(name, "kept");
  ASSERT_TRUE(replaceFileDurably(folder / "prefs.json", "new").ok());
  EXPECT_EQ(readFile(folder / "prefs.json"), "new");
  // The four neighbours plus the target, sorted as namesIn sorts. One comparison thus proves that
  // the staged copy went and that nothing else did.
  std::vector<std::string> expected = kept;
  expected.push_back("prefs.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder), expected);
}

TEST(ReplaceFileDurably, ThroughTheFoldersDescriptorReplacesALinkInsteadOfFollowingIt) {
  TempDirectory folder;
  const std::string victim = folder.write("victim", "untouched");
  folder.link(victim, "inside/prefs.json");
  folder.write("inside/.prefs.json.Ab12Cd", "staged by a writer killed before its rename");
  const UniqueFd directory(::open((folder / "inside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.valid());
  // Renaming onto a name swaps the directory entry itself, so a link there is dropped and the file
  // it pointed to keeps its content.
  ASSERT_TRUE(replaceFileDurablyAt(directory.get(), "prefs.json", "new").ok());
  EXPECT_EQ(readFile(victim), "untouched");
  struct stat info {};
  // It has to be lstat: stat would follow a link that survived and report the victim, which is a
  // regular file too.
  ASSERT_EQ(::lstat((folder / "inside/prefs.json").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(folder / "inside/prefs.json"), "new");
  // The empty braces are the end iterator, so this counts entries. One means prefs.json alone,
  // with both the planted staged copy and the call's own gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "inside"), {}), 1);

  // A folder in the way: the error names the entry, and the staged copy goes.
  folder.write("inside/busy/inside", "kept");
  const Status<FileReplaceError> busy = replaceFileDurablyAt(directory.get(), "busy", "x");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().step, FileReplaceError::Step::kRename);
  // The path is the bare entry name, as it was passed in next to the descriptor, and not a full
  // path.
  EXPECT_EQ(busy.error().path, "busy");
  // The two entries are prefs.json and busy; a third would be the staged copy of the failed
  // rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "inside"), {}), 2);
}

TEST(ReplaceFileDurably, NamesTheFailingStepAndLeavesTheOldFile) {
  TempDirectory folder;
  // With no parent folder the staged copy cannot be created, so this fails a step earlier than the
  // folder in the way below.
  const Status<FileReplaceError> noFolder = replaceFileDurably(folder / "missing/file", "x");
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().step, FileReplaceError::Step::kCreate);
  EXPECT_EQ(noFolder.error().error, ENOENT);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The end of the staged name is left open.
  EXPECT_EQ(noFolder.error().path.rfind(folder / "missing/.file.", 0), 0u) << noFolder.error().path;

  // A folder in the way of the rename.
  folder.write("busy/inside", "kept");
  const Status<FileReplaceError> busy = replaceFileDurably(folder / "busy", "x");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().step, FileReplaceError::Step::kRename);
  EXPECT_EQ(busy.error().path, folder / "busy");
  // Renaming a regular file onto a directory gives EISDIR, even when that directory is not empty.
  EXPECT_EQ(busy.error().error, EISDIR);
  EXPECT_EQ(readFile(folder / "busy/inside"), "kept");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"busy"}));
}

TEST(SecureOwnerOnlyFile, RefusesWhatIsNotTheUsersRegularFileAndRepairsTheMode) {
  TempDirectory folder;
  const std::string victim = folder.write("victim", "kept");
  // The starting mode is set to 0644 so that a chmod reaching the victim through a refused path
  // would be visible afterwards.
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  for (const std::string& path : test_support::refusedPrivatePaths(folder, victim)) {
    SCOPED_TRACE(path);
    for (const bool create : {false, true}) {
      Status<OwnerFileError> secured = secureOwnerOnlyFile(AT_FDCWD, path, create);
      ASSERT_FALSE(secured.ok());
      // The named call is the open, so the refusal comes before the step that changes the mode.
      EXPECT_EQ(secured.error().call, "open");
    }
  }
  // Neither the link nor a refused create touched the file behind it.
  struct stat info {};
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(readFile(victim), "kept");

  UniqueFd dir(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The same file that kept its 0644 through the refused paths is repaired to 0600 when it is
  // reached by its own name.
  ASSERT_TRUE(secureOwnerOnlyFile(dir.get(), "victim", false).ok());
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SecureOwnerOnlyFile, MakesAMissingFileOnlyWhenAsked) {
  TempDirectory folder;
  UniqueFd dir(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Status<OwnerFileError> missing = secureOwnerOnlyFile(dir.get(), "db", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().call, "open");
  EXPECT_EQ(missing.error().error, ENOENT);
  // A failed lookup without the create flag must not leave an empty file behind.
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{});

  ASSERT_TRUE(secureOwnerOnlyFile(dir.get(), "db", true).ok());
  struct stat info {};
  ASSERT_EQ(::stat((folder / "db").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// On a read-only file system a file that is private already passes untouched; one that
// would need a change, or a missing one to be made, fails for the file system.
TEST(SecureOwnerOnlyFile, OnAReadOnlyFileSystemChangesNothingAndBlamesTheFileSystem) {
  TempDirectory folder;
  ASSERT_EQ(::chmod(folder.write("private", "kept").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(folder.write("open", "kept").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((folder / "private").c_str(), (folder / "link").c_str()), 0);
  struct Case {
    const char* name;
    bool create;
    std::string said;  // "ok", or the failed call and its errno
  };
  // An existing private file needs no write, so it passes even with create set. A missing file
  // gives EROFS only when it is to be made; otherwise the lookup itself fails with ENOENT. The
  // link fails with ELOOP although the file behind it would pass.
  const Case cases[] = {
      {"private", false, "ok"},
      {"private", true, "ok"},
      {"open", false, "chmod " + std::to_string(EROFS)},
      {"missing", true, "open " + std::to_string(EROFS)},
      {"missing", false, "open " + std::to_string(ENOENT)},
      {"link", false, "open " + std::to_string(ELOOP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.create ? " (create)" : ""));
    // The outcome is folded into one string, such as "ok" or the call and its errno, because text
    // is what this helper hands back.
    const std::optional<std::string> said = test_support::textWithFolderReadOnly(folder.path(), [&] {
      const Status<OwnerFileError> secured = secureOwnerOnlyFile(AT_FDCWD, folder / c.name, c.create);
      return secured ? std::string("ok") : secured.error().call + " " + std::to_string(secured.error().error);
    });
    // The skip returns from the whole test, so the mode check after the loop does not run either.
    if (!said) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*said, c.said);
  }
  struct stat info {};
  ASSERT_EQ(::stat((folder / "open").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(ReplaceFileDurably, PublishesWithTheAskedModeWhateverTheUmask) {
  TempDirectory folder;
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // In the last case a plain create would give 0640 & ~077 = 0600, so the asked mode must be
  // applied independently of the umask. A umask of 0 with 0600 checks the opposite error, a file
  // left too open.
  const Case cases[] = {{022, 0644}, {0, 0666}, {0, 0600}, {077, 0640}};
  for (const Case& c : cases) {
    // The numbers in the trace are decimal: the first case reads "18 420" for 022 and 0644.
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.mode));
    folder.write("target", "old");
    // 0604 equals none of the asked modes, so a mode copied from the old file would fail in each
    // case.
    ASSERT_EQ(::chmod((folder / "target").c_str(), 0604), 0);
    // The umask belongs to the whole process. It is put back before the first assertion that
    // follows, since a failing ASSERT returns at once and would leave later tests running under
    // it.
    const mode_t previous = ::umask(c.umask);
    const Status<FileReplaceError> replaced = replaceFileDurably(folder / "target", "new", c.mode);
    ::umask(previous);
    ASSERT_TRUE(replaced.ok());
    struct stat info {};
    ASSERT_EQ(::stat((folder / "target").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(readFile(folder / "target"), "new");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"target"}));
  }
}

}  // namespace
}  // namespace orvanel
