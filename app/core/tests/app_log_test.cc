/*
 * Checks the log's line layout, file mode, UTC dates and refusal of unsuitable paths, using a
 * temporary folder and a loop clock the test moves itself so that whole lines can be compared
 * exactly.
 */
#include "app/core/log/app_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/loop/fake_main_loop.h"
#include "base/testing/refused_paths.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

TEST(AppLog, CreatesAPrivateFileAndAppendsDatedLinesWithThePid) {
  TempDirectory folder;
  FakeMainLoop loop;
  const AppLog log(folder / "app.log", loop.clock());
  log.trace("first");
  // 61 seconds carry into the minute, so 09:05:07 becomes 09:06:08. The date must be read at each
  // trace, not once at construction.
  loop.advance(std::chrono::seconds(61));
  log.trace("a\nb");
  const std::string pid = "[" + std::to_string(::getpid()) + "] ";
  EXPECT_EQ(readFile(folder / "app.log"), "2026-03-01 09:05:07 +0000 " + pid +
                                              "first\n2026-03-01 09:06:08 +0000 " + pid + "a\nb\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "app.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(AppLog, DatesAreUtc) {
  EXPECT_EQ(logDate(WallTime(std::chrono::seconds(0))), "1970-01-01 00:00:00 +0000");
}

TEST(AppLog, WritesNothingThroughLinksFifosOrOtherUsersFiles) {
  TempDirectory folder;
  const std::string victim = folder.write("victim", "");
  const std::vector<std::string> refused = test_support::refusedPrivatePaths(folder, victim);
  FakeMainLoop loop;
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    // The victim starts empty, so one byte found in it after the loop means a refused path was
    // followed.
    AppLog(path, loop.clock()).trace("hello");
  }
  EXPECT_EQ(readFile(victim), "");
}

}  // namespace
}  // namespace orvanel::app
