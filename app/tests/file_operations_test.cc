#include "app/core/files/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/core/files/freedesktop_trash.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// A Trash that reports what the test tells it to, to reach the shapes a real move rarely
// gives.
class ScriptedTrash final : public Trash {
 public:
  explicit ScriptedTrash(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> moveToTrash(const std::string& path) override {
    asked.push_back(path);
    return answer_;
  }
  std::vector<std::string> asked;

 private:
  Result<std::string> answer_;
};

TEST(FileOperations, RefusesRootHomeAndRelativePaths) {
  ScriptedTrash trash(std::string("/unused"));
  const FileOperations operations(trash, "/home/u");
  for (const char* path : {"/", "/home/u", "/home/u/", "/home/u/.", "/home/u/x/..", "rel/x", "", "//", "/..",
                           "/home/./u"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(operations.trash(path), (Json{{"status", "failed"}, {"message", kTrashRefusal}}));
  }
  EXPECT_TRUE(trash.asked.empty());
}

TEST(FileOperations, ReportsTheShapeOfWhatTheTrashDid) {
  TempDirectory folder;
  const std::string present = folder.write("present", "x");
  const std::string inTrash = folder.write("in-trash", "x");
  struct Case {
    const char* name;
    Result<std::string> answer;
    std::string source;
    Json expected;
  };
  const std::string gone = folder / "gone";
  const Case cases[] = {
      {"refused by the trash", Error{"Permission denied"}, gone,
       Json{{"status", "failed"}, {"message", "Permission denied"}, {"fix", kTrashFix}}},
      {"moved", inTrash, gone,
       Json{{"status", "done"}, {"source", gone}, {"trash_path", inTrash}, {"source_absent", true}, {"trash_present", true}}},
      {"no new place reported", std::string(), gone,
       Json{{"status", "uncertain"}, {"source", gone}, {"trash_path", ""}, {"source_absent", true}, {"trash_present", false}}},
      {"source still there", inTrash, present,
       Json{{"status", "uncertain"}, {"source", present}, {"trash_path", inTrash}, {"source_absent", false}, {"trash_present", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTrash trash(c.answer);
    EXPECT_EQ(FileOperations(trash, "/home/u").trash(c.source), c.expected);
  }
}

TEST(FreedesktopTrash, MovesIntoTheHomeTrashWithAReservedInfoFile) {
  TempDirectory home;
  const std::string first = home.write("docs/a b.txt", "1");
  FreedesktopTrash trash({}, home.path());
  FileOperations operations(trash, home.path());

  const Json moved = operations.trash(home / "docs/x/../a b.txt");
  const std::string trashFiles = home / ".local/share/Trash/files";
  EXPECT_EQ(moved, (Json{{"status", "done"}, {"source", first}, {"trash_path", trashFiles + "/a b.txt"},
                         {"source_absent", true}, {"trash_present", true}}));
  const std::string info = readFile(home / ".local/share/Trash/info/a b.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + escapeTrashPath(first) + "\nDeletionDate=", 0), 0u) << info;
  EXPECT_NE(info.find("%20b.txt"), std::string::npos);
  struct stat mode {};
  ASSERT_EQ(::stat((home / ".local/share/Trash/info").c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 07777, 0700u);

  // A second item of the same name gets a free name; a link is moved itself.
  home.write("docs/a b.txt", "2");
  EXPECT_EQ(operations.trash(first)["trash_path"], trashFiles + "/a b.txt.2");
  ASSERT_EQ(::symlink(home.path().c_str(), (home / "to-home").c_str()), 0);
  EXPECT_EQ(operations.trash(home / "to-home")["status"], "done");
  EXPECT_TRUE(std::filesystem::is_directory(home.path()));
}

TEST(FreedesktopTrash, UsesXdgDataHomeWhenAbsoluteAndReportsMissingItems) {
  TempDirectory home;
  home.write("f", "x");
  FreedesktopTrash relative({{"XDG_DATA_HOME", "data"}}, home.path());
  EXPECT_EQ(relative.homeTrash(), home / ".local/share/Trash");
  FreedesktopTrash absolute({{"XDG_DATA_HOME", home / "xdg"}}, home.path());
  EXPECT_EQ(absolute.moveToTrash(home / "f").value(), home / "xdg/Trash/files/f");
  const Result<std::string> missing = absolute.moveToTrash(home / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(FileOperations(absolute, home.path()).trash(home / "missing"),
            (Json{{"status", "failed"}, {"message", "No such file or directory"}, {"fix", kTrashFix}}));
}

// The top of the mount that holds `path`: its highest ancestor on the same file system.
std::string mountTopOf(std::string path) {
  struct stat own {};
  if (::stat(path.c_str(), &own) != 0) return path;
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
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string item = std::string(pattern) + "/item";
  std::ofstream(item) << "x";
  const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(::geteuid());
  const bool trashExisted = std::filesystem::exists(trash);
  const std::string name = item.substr(top == "/" ? 1 : top.size() + 1);

  FreedesktopTrash homeTrash({}, home.path());
  const Json moved = FileOperations(homeTrash, home.path()).trash(item);
  EXPECT_EQ(moved["status"], "done") << moved.dump();
  const std::string target = moved["trash_path"].get<std::string>();
  EXPECT_EQ(target.rfind(trash + "/files/item", 0), 0u) << target;
  const std::string infoName = target.substr(target.find_last_of('/') + 1) + ".trashinfo";
  const std::string info = readFile(trash + "/info/" + infoName);
  EXPECT_NE(info.find("\nPath=" + escapeTrashPath(name) + "\n"), std::string::npos) << info;
  EXPECT_FALSE(std::filesystem::exists(home / ".local/share/Trash/files/item"));

  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  std::filesystem::remove(trash + "/info/" + infoName, ignored);
  std::filesystem::remove_all(pattern, ignored);
  if (!trashExisted) std::filesystem::remove_all(trash, ignored);
}

}  // namespace
}  // namespace orvanel::app
