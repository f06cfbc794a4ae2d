/*
 * Checks how FileOperations turns a request to trash a path into the JSON its caller gets. Two
 * tests put a ScriptedTrash underneath, so the outcome depends on a chosen answer and on which
 * paths exist on disk. The other two run a FreedesktopTrash inside a temporary home, so real files
 * move and the info file can be read back.
 */
#include "app/core/files/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/trash/freedesktop_trash.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// A Trash that reports what the test tells it to, to reach the shapes a real move rarely
// gives.
class ScriptedTrash final : public platform::Trash {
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
  // Several entries are other spellings of a refused folder: "/home/u/x/.." comes to "/home/u" and
  // "/.." to "/". The path must therefore be normalised before it is compared.
  for (const char* path : {"/", "/home/u", "/home/u/", "/home/u/.", "/home/u/x/..", "rel/x", "", "//", "/..",
                           "/home/./u"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(operations.trash(path), (Json{{"status", "failed"}, {"message", kTrashRefusal}}));
  }
  // The refusal has to come before the trash is asked, since a real trash would already have moved
  // the item.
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
  // "done" needs both checks to hold: the source is gone and the reported place exists. If either
  // fails, the answer is "uncertain", because the trash claimed success but the disk does not
  // confirm it. Only an error from the trash itself gives "failed" with a fix.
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

TEST(FileOperations, MovesIntoTheHomeTrashWithAReservedInfoFile) {
  TempDirectory home;
  const std::string first = home.write("docs/a b.txt", "1");
  const SystemClock clock;
  platform::FreedesktopTrash trash({}, home.path(), clock);
  FileOperations operations(trash, home.path());

  // No "docs/x" exists, so the kernel could not follow this path. It works only because ".." is
  // removed from the text first, and the answer names the normalised source.
  const Json moved = operations.trash(home / "docs/x/../a b.txt");
  const std::string trashFiles = home / ".local/share/Trash/files";
  EXPECT_EQ(moved, (Json{{"status", "done"}, {"source", first}, {"trash_path", trashFiles + "/a b.txt"},
                         {"source_absent", true}, {"trash_present", true}}));
  const std::string info = readFile(home / ".local/share/Trash/info/a b.txt.trashinfo");
  // rfind with position 0 matches only at the start of the text. The date itself is left out
  // because it comes from the system clock.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + platform::escapeTrashPath(first) + "\nDeletionDate=", 0), 0u) << info;
  // The expected prefix is built with escapeTrashPath too, so this literal is what pins the
  // escaping of the space.
  EXPECT_NE(info.find("%20b.txt"), std::string::npos);
  struct stat mode {};
  ASSERT_EQ(::stat((home / ".local/share/Trash/info").c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 07777, 0700u);

  // A second item of the same name gets a free name; a link is moved itself.
  home.write("docs/a b.txt", "2");
  EXPECT_EQ(operations.trash(first)["trash_path"], trashFiles + "/a b.txt.2");
  ASSERT_EQ(::symlink(home.path().c_str(), (home / "to-home").c_str()), 0);
  // The link leads to the home folder, which is itself refused. Following the link would turn this
  // into a refusal, or move the home away.
  EXPECT_EQ(operations.trash(home / "to-home")["status"], "done");
  EXPECT_TRUE(std::filesystem::is_directory(home.path()));
}

TEST(FileOperations, ReportsAMissingItemWithTheTrashsErrorText) {
  TempDirectory home;
  const SystemClock clock;
  platform::FreedesktopTrash trash({}, home.path(), clock);
  EXPECT_EQ(FileOperations(trash, home.path()).trash(home / "missing"),
            (Json{{"status", "failed"}, {"message", "No such file or directory"}, {"fix", kTrashFix}}));
}

}  // namespace
}  // namespace orvanel::app
