/*
 * Checks where the app keeps its private files and how that folder is made. Each test resolves the
 * program folders from a made-up environment and a temporary home; choosePrivateFolder then picks
 * a root and a relative part, and preparePrivateFilePath makes the folder and answers a file path,
 * or an empty one when it refuses. The log tests carry that path on into AppLog, to show that
 * neither the folder nor the log file is reached through a planted link.
 */
#include "app/core/paths/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/core/log/app_log.h"
#include "app/core/log/private_log_file.h"
#include "app/core/loop/fake_main_loop.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// The app's folders below `home` as a start resolves them from `environment`.
ProgramFolders appFolders(const Environment& environment, const std::string& home) {
  return resolveProgramFolders(Program::kApp, environment, home);
}

// Uses lstat, so a link is reported as a link and not as its target. The result still holds the
// file type, which is why callers mask it with 07777 before comparing permissions.
mode_t entryMode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST(PrivateFolder, PrefersTheUsersOwnRuntimeFolderElseTheStateFolder) {
  TempDirectory scratch;
  const std::string home = scratch.folder("home");
  const std::string runtime = scratch.folder("run");
  // The mode is set outright because the choice depends on it: 0700 is accepted here, while 0755
  // below makes the app fall back to the state folder.
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  const std::string open = scratch.folder("open-run");
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  scratch.link(runtime, "run-link");
  const std::string state = scratch / "state";

  struct Case {
    const char* name;
    Environment environment;
    PrivateFolder expected;
  };
  // A runtime folder that is unusable for any of these reasons is passed over without an error.
  // The link case points at the very folder the first case accepts, so the link alone rules it
  // out. A relative state folder is ignored as well, and the root is then the home with the whole
  // ".local/state" part left in the relative path.
  const Case cases[] = {
      {"own runtime folder",
       {{"XDG_RUNTIME_DIR", runtime}, {"XDG_STATE_HOME", state}},
       {runtime, "orvanel-corvantis"}},
      {"runtime folder open to others",
       {{"XDG_RUNTIME_DIR", open}, {"XDG_STATE_HOME", state}},
       {state, "orvanel-corvantis"}},
      {"runtime folder through a link",
       {{"XDG_RUNTIME_DIR", scratch / "run-link"}, {"XDG_STATE_HOME", state}},
       {state, "orvanel-corvantis"}},
      {"missing runtime folder",
       {{"XDG_RUNTIME_DIR", scratch / "gone"}, {"XDG_STATE_HOME", state}},
       {state, "orvanel-corvantis"}},
      {"relative runtime folder",
       {{"XDG_RUNTIME_DIR", "run"}, {"XDG_STATE_HOME", state}},
       {state, "orvanel-corvantis"}},
      {"no runtime folder, relative state folder",
       {{"XDG_STATE_HOME", "state"}},
       {home, ".local/state/orvanel-corvantis"}},
      {"neither", {}, {home, ".local/state/orvanel-corvantis"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrivateFolder chosen = choosePrivateFolder(appFolders(c.environment, home));
    EXPECT_EQ(chosen.root, c.expected.root);
    EXPECT_EQ(chosen.relative, c.expected.relative);
  }
}

TEST(PrivateFolder, IsMadeOwnerOnlyAndNeverThroughALink) {
  TempDirectory scratch;
  const std::string home = scratch.folder("home");
  const Environment environment = {{"XDG_STATE_HOME", scratch / "missing/state"}};
  // Neither "missing" nor "state" exists yet, so the call has to make the whole chain, and the
  // modes below show that the parent is owner-only too.
  const std::string path = preparePrivateFilePath(appFolders(environment, home), "x.json");
  EXPECT_EQ(path, scratch / "missing/state/orvanel-corvantis/x.json");
  EXPECT_EQ(entryMode(scratch / "missing/state/orvanel-corvantis") & 07777, 0700u);
  EXPECT_EQ(entryMode(scratch / "missing/state") & 07777, 0700u);

  // A link planted where the folder belongs is refused, and nothing is made where it points.
  const std::string elsewhere = scratch.folder("elsewhere");
  scratch.link(elsewhere, "home/.local/state/orvanel-corvantis");
  // The same refusal shows in two ways: makePrivateFolder gives the error code,
  // preparePrivateFilePath just an empty path.
  EXPECT_EQ(makePrivateFolder(choosePrivateFolder(appFolders({}, home))),
            std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(preparePrivateFilePath(appFolders({}, home), kAppLogName), "");
  FakeMainLoop loop;
  // An empty path is what a refused folder leaves the log with, so a trace must then pass quietly
  // and write nothing at the link's target.
  const AppLog log(preparePrivateFilePath(appFolders({}, home), kAppLogName), loop.clock());
  log.trace("hello");
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/" + kAppLogName));

  // A state folder where others may rename entries is no place for it either; a shared one
  // with the sticky bit, such as /tmp, is.
  const std::string shared = scratch.folder("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  EXPECT_EQ(preparePrivateFilePath(appFolders({{"XDG_STATE_HOME", shared}}, home), "x.json"), "");
  EXPECT_FALSE(std::filesystem::exists(shared + "/orvanel-corvantis"));
  // The sticky bit lets only an entry's owner, the folder's owner or root rename or remove it, so
  // others cannot swap the app's folder.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  EXPECT_EQ(preparePrivateFilePath(appFolders({{"XDG_STATE_HOME", shared}}, home), "x.json"),
            shared + "/orvanel-corvantis/x.json");
}

TEST(PrivateFolder, TheAppLogIsPrivateCarriesThePidAndNeverFollowsAPlantedLink) {
  TempDirectory scratch;
  const std::string runtime = scratch.folder("run");
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  const Environment environment = {{"XDG_RUNTIME_DIR", runtime}};
  FakeMainLoop loop;

  const std::string path = preparePrivateFilePath(appFolders(environment, scratch / "home"), kAppLogName);
  ASSERT_EQ(path, runtime + "/orvanel-corvantis/" + kAppLogName);
  const AppLog log(path, loop.clock());
  log.trace("one");
  log.trace("two");
  const std::string pid = "[" + std::to_string(::getpid()) + "] ";
  // Both lines carry the same time because the fake loop's clock stands still between them. The
  // second trace adds to the file and does not replace it.
  EXPECT_EQ(readFile(path),
            "2026-03-01 09:05:07 +0000 " + pid + "one\n2026-03-01 09:05:07 +0000 " + pid + "two\n");
  EXPECT_EQ(entryMode(path) & 07777, 0600u);
  EXPECT_EQ(entryMode(runtime + "/orvanel-corvantis") & 07777, 0700u);

  // Another process (or user) that put a link at the log's place gets nothing through it.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const std::string victim = scratch.write("victim", "keep");
  // The link is planted after the log has already written, so this covers a swap during the run
  // and not only at the start.
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  log.trace("three");
  EXPECT_EQ(readFile(victim), "keep");
  // The link is left as it was, neither followed nor replaced by a new log.
  EXPECT_TRUE(S_ISLNK(entryMode(path)));
}

}  // namespace
}  // namespace orvanel::app
