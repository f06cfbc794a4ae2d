// Where teaching recordings live, how private they are from the start, and the event
// log's lines.
#include "app/teach/teach_event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

// The app's data folder below `home`, as the app's start resolves it from `environment`.
UserFolder appDataBelow(const std::string& home, const Environment& environment = {}) {
  return resolveProgramFolders(Program::kApp, environment, home).data;
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TeachEventLog, TheTeachingFolderMovesOnlyToAnAbsolutePath) {
  const std::string home = "/home/u";
  const std::string fallback = "/home/u/.local/share/orvanel-corvantis/teach";
  struct Case {
    const char* name;
    Environment environment;
    std::string root;
  };
  const Case cases[] = {
      {"unset", {}, fallback},
      {"absolute", {{"CORVANTIS_TEACH_DIR", "/tmp/t/teach/"}}, "/tmp/t/teach"},
      {"empty counts as unset", {{"CORVANTIS_TEACH_DIR", ""}}, fallback},
      {"relative counts as unset", {{"CORVANTIS_TEACH_DIR", "rel/t"}}, fallback},
      {"data folder moved", {{"XDG_DATA_HOME", "/d"}}, "/d/orvanel-corvantis/teach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(teachRoot(c.environment, appDataBelow(home, c.environment)), c.root);
  }
}

TEST(TeachEventLog, ARecordingIsOwnerOnlyFromTheStartAndAnOlderWideFolderIsRepaired) {
  test_support::TempDirectory scratch;
  const std::string home = scratch.path() + "/home";
  const std::string root = teachRoot({}, appDataBelow(home));
  std::filesystem::create_directories(root);
  ::chmod(root.c_str(), 0755);

  Result<TeachEventLog> log =
      TeachEventLog::create(root, teachFolder(appDataBelow(home)), "2026-03-04T09-15-27Z-3F9A0C");
  ASSERT_TRUE(log.ok()) << log.error();
  const std::string folder = root + "/2026-03-04T09-15-27Z-3F9A0C";
  EXPECT_EQ(log.value().directory(), folder);
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/frames"), 0700u);
  EXPECT_EQ(modeOf(folder + "/events.jsonl"), 0600u);
  EXPECT_EQ(contentOf(folder + "/events.jsonl"), "");

  // A moved teaching folder is made below its longest existing ancestor.
  const std::string moved = scratch.path() + "/a/b/teach";
  Result<TeachEventLog> elsewhere = TeachEventLog::create(moved, teachFolder(appDataBelow(home)), "x");
  ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
  EXPECT_EQ(modeOf(scratch.path() + "/a"), 0700u);
  EXPECT_EQ(modeOf(moved + "/x/frames"), 0700u);

  // The default folder is made whole even when the home folder does not exist yet.
  const std::string newHome = scratch.path() + "/new/home";
  Result<TeachEventLog> fresh =
      TeachEventLog::create(teachRoot({}, appDataBelow(newHome)), teachFolder(appDataBelow(newHome)), "y");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(modeOf(newHome), 0700u);
  EXPECT_EQ(modeOf(teachRoot({}, appDataBelow(newHome)) + "/y/frames"), 0700u);
}

TEST(TeachEventLog, ALinkInPlaceOfTheRecordingFolderOrItsLogIsRefused) {
  test_support::TempDirectory scratch;
  const std::string root = scratch.path() + "/teach";
  std::filesystem::create_directories(scratch.path() + "/elsewhere");
  std::filesystem::create_directories(root);
  std::filesystem::create_directory_symlink(scratch.path() + "/elsewhere", root + "/linked");
  EXPECT_FALSE(TeachEventLog::create(root, teachFolder(appDataBelow(scratch.path())), "linked").ok());
  EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/elsewhere/events.jsonl"));

  std::filesystem::create_directories(root + "/taken");
  std::filesystem::create_symlink(scratch.path() + "/target", root + "/taken/events.jsonl");
  EXPECT_FALSE(TeachEventLog::create(root, teachFolder(appDataBelow(scratch.path())), "taken").ok());
  EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/target"));
}

TEST(TeachEventLog, EachEventIsOneSortedLineStampedWithItsTime) {
  test_support::TempDirectory scratch;
  Result<TeachEventLog> created =
      TeachEventLog::create(scratch.path() + "/teach", teachFolder(appDataBelow(scratch.path())), "r");
  ASSERT_TRUE(created.ok()) << created.error();
  TeachEventLog log = std::move(created).value();
  Json first{{"kind", "note"}, {"text", "teaching started"}, {"app", "Editor"}};
  log.write(first, 1'772'615'727'125'000'000);
  Json second{{"kind", "click"}, {"x", 30}, {"url", "https://a.example/p"}};
  log.write(second, 1'772'615'727'124'000'000);
  log.close();
  Json late{{"kind", "note"}, {"text", "late"}};
  log.write(late, 1'772'615'728'000'000'000);
  EXPECT_EQ(late["t"], 1772615728.0) << "a closed log still stamps its events";
  EXPECT_EQ(contentOf(log.directory() + "/events.jsonl"),
            "{\"app\":\"Editor\",\"kind\":\"note\",\"t\":1772615727.13,\"text\":\"teaching started\"}\n"
            "{\"kind\":\"click\",\"t\":1772615727.12,\"url\":\"https:\\/\\/a.example\\/p\",\"x\":30}\n");
}

TEST(TeachEventLog, TheSessionSummaryIsOnePrivateObjectWithoutALineFeed) {
  test_support::TempDirectory scratch;
  ASSERT_TRUE(writeTeachSession(scratch.path(), 3, 4, 3.5123456789));
  EXPECT_EQ(contentOf(scratch.path() + "/session.json"),
            "{\"actions\":3,\"frames\":4,\"seconds\":3.5123456789}");
  EXPECT_EQ(modeOf(scratch.path() + "/session.json"), 0600u);
  EXPECT_FALSE(writeTeachSession(scratch.path() + "/missing", 0, 0, 0));
  EXPECT_FALSE(writeTeachSession(scratch.path(), 0, 0, std::nan(""))) << "a time that is no number is refused";
}

}  // namespace
}  // namespace orvanel::app
