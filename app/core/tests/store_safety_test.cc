/*
 * Checks the guard that keeps test runs away from the user's real stores. StoreSafety is built
 * from an environment and the app's data folder; refusal and check then judge a store's path, the
 * one as an optional message and the other as a Status. resolvedPath is tested by itself, since
 * paths have to be compared after links are followed even where their last parts do not exist yet.
 */
#include "app/core/log/store_safety.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::TempDirectory;

// The app's data folder below `home`, as the app's start resolves it.
UserFolder appDataBelow(const std::string& home) { return resolveProgramFolders(Program::kApp, {}, home).data; }

TEST(StoreSafety, RefusesTheUserRootOnlyInTestMode) {
  TempDirectory home;
  const std::string root = home / ".local/share/orvanel-corvantis";
  std::filesystem::create_directories(root);
  ASSERT_EQ(::symlink(root.c_str(), (home / "alias").c_str()), 0);
  ASSERT_EQ(::symlink((home / ".local").c_str(), (home / "lib").c_str()), 0);
  struct Case {
    std::string path;
    const char* test;
    bool refused;
  };
  // What counts is being inside the folder, not sharing its leading text: "orvanel-corvantis 2"
  // and "orvanel-corvantisSuffix" are neighbours and pass, as does the parent folder. Ways in
  // through a link or ".." are refused, and so are paths not made yet. Test mode is on for "1"
  // alone, not for "true" or "yes".
  const Case cases[] = {
      {root, "1", true},
      {root + "/chats", "1", true},
      {root + "/new/deeper/history.db", "1", true},
      {home / "alias/h", "1", true},
      {home / "lib/share/orvanel-corvantis/x", "1", true},
      {root + "/../orvanel-corvantis/x", "1", true},
      {root + " 2/chats", "1", false},
      {root + "Suffix", "1", false},
      {home / ".local/share", "1", false},
      {"/tmp/elsewhere/chats", "1", false},
      {root + "/chats", "true", false},
      {root + "/chats", "yes", false},
      {root + "/chats", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " CORVANTIS_TEST=" + c.test);
    const StoreSafety safety({{"CORVANTIS_TEST", c.test}}, appDataBelow(home.path()));
    const auto refusal = safety.refusal(c.path, "ChatStore");
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_EQ(*refusal, "tests must use a temporary ChatStore");
    }
  }
  // With the variable unset even the data folder itself is accepted, as a normal run needs.
  EXPECT_FALSE(StoreSafety({}, appDataBelow(home.path())).refusal(root, "HistoryStore"));
}

TEST(StoreSafety, ResolvesLinksOnlyInTheExistingPrefix) {
  TempDirectory folder;
  std::filesystem::create_directories(folder / "real");
  ASSERT_EQ(::symlink((folder / "real").c_str(), (folder / "link").c_str()), 0);
  // Resolved as well, so the comparisons hold even if the temporary folder is itself reached
  // through a link.
  const std::string real = resolvedPath(folder / "real");
  // The link becomes "real", and as "a" does not exist, ".." simply cancels it, which leaves
  // "real/b".
  EXPECT_EQ(resolvedPath(folder / "link/a/../b"), real + "/b");
  EXPECT_EQ(resolvedPath(folder / "link/new/x"), real + "/new/x");
  EXPECT_EQ(resolvedPath("/tmp"), "/tmp");
}

TEST(StoreSafety, CheckRefusesWithTheMessageTheProgramStopsWith) {
  TempDirectory home;
  const StoreSafety safety({{"CORVANTIS_TEST", "1"}}, appDataBelow(home.path()));
  // Nothing has been created below this home, so the refusal does not depend on the folder
  // existing.
  const Status<> refused = safety.check(home / ".local/share/orvanel-corvantis/chats", "TeachRecorder");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "tests must use a temporary TeachRecorder");
  EXPECT_TRUE(safety.check(home / "elsewhere/chats", "TeachRecorder").ok());
}

}  // namespace
}  // namespace orvanel::app
