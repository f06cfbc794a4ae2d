/*
 * Runs moveToTrash on real files in temporary folders, then reads back the moved items and their
 * .trashinfo records. The cases cover taken names, links, the choice of data home, a missing item,
 * the recorded date and an item on another file system. The last case works outside the temporary
 * home, so it skips itself where the machine does not fit and removes what it made.
 */
#include "platform/trash/freedesktop_trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/simulated_clock.h"
#include "base/testing/scoped_time_zone.h"
#include "base/testing/temp_directory.h"

namespace orvanel::platform {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

TEST(FreedesktopTrash, ReservesAFreeNameAndMovesALinkItself) {
  TempDirectory home;
  // The percent sign separates two rules: the name in files/ stays as it is, while the Path= line
  // encodes it, so r%d.txt is recorded as r%25d.txt.
  const std::string item = home.write("docs/r%d.txt", "1");
  const SystemClock clock;
  FreedesktopTrash trash({}, home.path(), clock);
  const std::string trashFolder = home / ".local/share/Trash";
  EXPECT_EQ(trash.moveToTrash(item).value(), trashFolder + "/files/r%d.txt");
  // The same path is trashed again while its first record still holds the name, so the second
  // attempt adds ".2".
  home.write("docs/r%d.txt", "2");
  EXPECT_EQ(trash.moveToTrash(item).value(), trashFolder + "/files/r%d.txt.2");
  EXPECT_EQ(readFile(trashFolder + "/files/r%d.txt.2"), "2");
  const std::string info = readFile(trashFolder + "/info/r%d.txt.2.trashinfo");
  // rfind at position 0 compares the start alone, because the date that follows comes from the
  // real clock.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + home.path() + "/docs/r%25d.txt\nDeletionDate=", 0), 0u) << info;
  for (const char* folder : {"", "/files", "/info"}) {
    SCOPED_TRACE(folder);
    struct stat mode {};
    ASSERT_EQ(::stat((trashFolder + folder).c_str(), &mode), 0);
    // The mask takes in the set-id and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(mode.st_mode & 07777, 0700u);
  }

  // The item is already in the Trash, so the link points at nothing. A move that followed it would
  // fail instead of moving the link.
  ASSERT_EQ(::symlink(item.c_str(), (home / "dangling").c_str()), 0);
  const std::string moved = trash.moveToTrash(home / "dangling").value();
  struct stat link {};
  ASSERT_EQ(::lstat(moved.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST(FreedesktopTrash, UsesXdgDataHomeWhenAbsoluteAndReportsMissingItems) {
  TempDirectory home;
  home.write("f", "x");
  const SystemClock clock;
  // A relative value is ignored, and the home's own .local/share is used.
  FreedesktopTrash relative({{"XDG_DATA_HOME", "data"}}, home.path(), clock);
  EXPECT_EQ(relative.homeTrash(), home / ".local/share/Trash");
  FreedesktopTrash absolute({{"XDG_DATA_HOME", home / "xdg"}}, home.path(), clock);
  EXPECT_EQ(absolute.moveToTrash(home / "f").value(), home / "xdg/Trash/files/f");
  const Result<std::string> missing = absolute.moveToTrash(home / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// The deletion date is the given clock's wall time, in the process's time zone.
TEST(FreedesktopTrash, DatesTheDeletionByItsClock) {
  TempDirectory home;
  const std::string item = home.write("a.txt", "x");
  const SimulatedClock clock(std::chrono::seconds(1), WallTime(std::chrono::seconds(1'939'291'200)));  // 2031-06-15T12:00:00Z
  // POSIX offsets count westwards, hence the minus sign: 12:00 UTC is recorded as 14:00.
  test_support::ScopedTimeZone zone("XST-2");  // a POSIX zone two hours east of UTC
  FreedesktopTrash trash({}, home.path(), clock);
  ASSERT_TRUE(trash.moveToTrash(item).ok());
  EXPECT_EQ(readFile(home / ".local/share/Trash/info/a.txt.trashinfo"),
            "[Trash Info]\nPath=" + escapeTrashPath(item) + "\nDeletionDate=2031-06-15T14:00:00\n");
}

// The top of the mount that holds `path`: its highest ancestor on the same file system.
std::string mountTopOf(std::string path) {
  struct stat own {};
  // An unreadable path is returned as it is; the test's own stat of /dev/shm then leads to the
  // skip.
  if (::stat(path.c_str(), &own) != 0) return path;
  // Starts at the path itself, which may be the mount. If /dev/shm is its own mount the answer is
  // /dev/shm; if it is a plain folder of a mounted /dev, the answer is /dev.
  while (path != "/") {
    const std::string parent = std::filesystem::path(path).parent_path();
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0 || info.st_dev != own.st_dev) break;
    path = parent;
  }
  return path;
}

TEST(FreedesktopTrash, AnItemOnAnotherFileSystemGoesToThatMountsTrash) {
  TempDirectory home;
  struct stat homeInfo {};
  struct stat shmInfo {};
  // /dev/shm is often a mount of its own, but may as well be a folder of /dev or of /.
  const std::string top = mountTopOf("/dev/shm");
  if (::stat(home.path().c_str(), &homeInfo) != 0 || ::stat("/dev/shm", &shmInfo) != 0 ||
      homeInfo.st_dev == shmInfo.st_dev || ::access("/dev/shm", W_OK) != 0 ||
      ::access(top.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "needs /dev/shm on another file system, with a writable mount top";
  }
  char pattern[] = "/dev/shm/orvanel-trash-XXXXXX";
  // mkdtemp writes the created name into pattern, which serves as the folder's path from here on.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string item = std::string(pattern) + "/item";
  std::ofstream(item) << "x";
  const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(::geteuid());
  // Noted before the move, so that the cleanup does not delete a trash folder the user already
  // had.
  const bool trashExisted = std::filesystem::exists(trash);
  // Records in a mount's trash are relative to its top: with top /dev/shm, /dev/shm/x/item becomes
  // x/item. The extra 1 skips the slash.
  const std::string name = item.substr(top == "/" ? 1 : top.size() + 1);

  const SystemClock clock;
  FreedesktopTrash homeTrash({}, home.path(), clock);
  const Result<std::string> moved = homeTrash.moveToTrash(item);
  ASSERT_TRUE(moved.ok()) << moved.error();
  const std::string target = moved.value();
  EXPECT_FALSE(std::filesystem::exists(item));
  // A prefix, since a trash that already holds "item" gives "item.2".
  EXPECT_EQ(target.rfind(trash + "/files/item", 0), 0u) << target;
  const std::string infoName = target.substr(target.find_last_of('/') + 1) + ".trashinfo";
  const std::string info = readFile(trash + "/info/" + infoName);
  EXPECT_NE(info.find("\nPath=" + escapeTrashPath(name) + "\n"), std::string::npos) << info;
  EXPECT_FALSE(std::filesystem::exists(home / ".local/share/Trash/files/item"));

  std::error_code ignored;
  // The error_code overloads do not throw on a file system error, so a failed cleanup does not
  // fail the test.
  std::filesystem::remove(target, ignored);
  std::filesystem::remove(trash + "/info/" + infoName, ignored);
  std::filesystem::remove_all(pattern, ignored);
  if (!trashExisted) std::filesystem::remove_all(trash, ignored);
}

}  // namespace
}  // namespace orvanel::platform
