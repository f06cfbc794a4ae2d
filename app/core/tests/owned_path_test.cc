/*
 * Checks ownedPath, which answers the real path of a file or folder inside one of the given
 * folders and nothing for all else. The fixture lays out two such folders and one outside them,
 * with links that stay in and links that lead out, and each test passes a path together with
 * folders(). The second test adds a file of another user and needs root to do so.
 */
#include "app/core/files/owned_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

namespace fs = std::filesystem;

class OwnedPathTest : public ::testing::Test {
 protected:
  OwnedPathTest() {
    fs::create_directories(data() + "/logs/tasks");
    fs::create_directories(skills() + "/pay-rent");
    fs::create_directories(outside());
    write(data() + "/logs/tasks/report.txt");
    write(outside() + "/secret.txt");
    write(skills() + "/pay-rent/skill.json");
    fs::create_symlink(data() + "/logs/tasks/report.txt", data() + "/logs/tasks/alias.txt");
    fs::create_symlink(outside() + "/secret.txt", data() + "/logs/tasks/escape.txt");
    fs::create_symlink(outside(), data() + "/logs/out");
    ::mkfifo((data() + "/logs/tasks/pipe").c_str(), 0600);
  }
  // The stream is a temporary, so the file is written and closed when the statement ends.
  static void write(const std::string& path) { std::ofstream(path) << "r\n"; }
  std::string data() const { return scratch_.path() + "/data"; }
  std::string skills() const { return scratch_.path() + "/skills"; }
  std::string outside() const { return scratch_.path() + "/elsewhere"; }
  // The last folder does not exist, so each lookup also shows that a missing one does not spoil
  // the others.
  std::vector<std::string> folders() const {
    return {data(), skills(), scratch_.path() + "/missing"};
  }

  test_support::TempDirectory scratch_;
};

TEST_F(OwnedPathTest, PassesOnlyOwnFilesAndFoldersInsideTheFoldersAndAnswersTheRealPath) {
  const std::string report = data() + "/logs/tasks/report.txt";
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  // Expected paths are spelled from scratch_.path(), so they match a resolved answer only while
  // that path contains no link itself. The pipe exists inside an accepted folder and is refused
  // for its type alone.
  const Case cases[] = {
      {report, report},
      {data() + "/logs/tasks/alias.txt", report},
      {data() + "/logs/tasks/../tasks/report.txt", report},
      {data() + "/logs/tasks", data() + "/logs/tasks"},
      {skills() + "/pay-rent", skills() + "/pay-rent"},
      {skills() + "/pay-rent/skill.json", skills() + "/pay-rent/skill.json"},
      {data(), std::nullopt},  // the folder itself is not inside it
      {skills(), std::nullopt},
      {data() + "/logs/tasks/escape.txt", std::nullopt},  // a link that leads out
      {data() + "/logs/out/secret.txt", std::nullopt},
      {outside() + "/secret.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {data() + "/logs/tasks/pipe", std::nullopt},
      {data() + "/logs/tasks/missing.txt", std::nullopt},
      {"logs/tasks/report.txt", std::nullopt},
      {"", std::nullopt},
      {data() + "-sibling/x", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(ownedPath(test.path, folders()), test.expected);
  }
}

TEST_F(OwnedPathTest, RefusesAnotherUsersFile) {
  // Giving a file to another user takes root, so other runs skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to nobody";
  const std::string file = data() + "/logs/tasks/theirs.txt";
  write(file);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  // The file lies beside report.txt, which passes, so its owner is the one reason left to refuse
  // it.
  EXPECT_EQ(ownedPath(file, folders()), std::nullopt);
}

}  // namespace
}  // namespace orvanel::app
