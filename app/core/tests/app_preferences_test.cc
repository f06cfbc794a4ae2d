/*
 * Drives the preferences through real files in temporary home folders, with a fixed clock so that
 * set-aside file names are predictable. A store loads its file when constructed and reports a file
 * it could not use; the typed preferences sit on top of a shared store, supply defaults and post
 * to a notification center. The tests follow that path from reads and writes to damaged, oversized
 * and foreign files, then to the choice of which file test mode may use. Reopening a second store
 * on the same path is how they tell what reached the disk from what is held in memory.
 */
#include "app/core/prefs/app_preferences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/prefs/unreadable_file.h"
#include "base/json_reader.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

// 2026-03-01T09:05:07Z.
const std::chrono::system_clock::time_point kSetAsideTime =
    std::chrono::system_clock::from_time_t(1772355907);

// Gives each test its own empty home and notification center. Member order matters: folder_ is
// computed from home_.path(), so home_ has to be declared, and therefore constructed, before it.
class Preferences : public ::testing::Test {
 protected:
  // Two calls with the same name give separate stores on the same file, which is what the reload
  // test relies on. suitePath is dereferenced unchecked, so the name must be one it accepts; ""
  // and ".." are not.
  std::shared_ptr<PreferenceStore> store(const std::string& name = "orvanel-tests-a") {
    return std::make_shared<PreferenceStore>(folder_, *PreferenceStore::suitePath(folder_, name), clock_);
  }
  // Its wall time names a set-aside file.
  const SimulatedClock clock_{std::chrono::seconds(1), kSetAsideTime};
  TempDirectory home_;
  const UserFolder folder_ = resolveProgramFolders(Program::kApp, {}, home_.path()).preferences;
  NotificationCenter center_;
};

TEST_F(Preferences, AFreshStoreGivesTheDefaults) {
  const AppPreferences prefs(store(), center_, true);
  EXPECT_TRUE(prefs.historyEnabled());
  EXPECT_TRUE(prefs.shareScreen());
  EXPECT_EQ(prefs.voice(), "marin");
  EXPECT_EQ(prefs.userName(), "");
  EXPECT_TRUE(prefs.historyExcludedApps().empty());
  EXPECT_TRUE(prefs.captures("com.example.app"));
  EXPECT_TRUE(prefs.captures(std::nullopt));
}

// A stored value of the wrong type reads as the default instead of failing: voice 7 gives "marin".
// The number 0 does count as false, and an empty voice string is kept as a real choice. Exclusions
// are all or nothing: {"a":"A","b":1} gives no entries, not one, because a single value is not a
// string.
TEST_F(Preferences, TypedReadsFallBackOnOtherTypes) {
  struct Case {
    const char* key;
    const char* stored;
    bool history;
    bool share;
    std::string voice;
    std::size_t exclusions;
  };
  const Case cases[] = {
      {"historyEnabled", "false", false, true, "marin", 0},
      {"historyEnabled", "\"false\"", true, true, "marin", 0},
      {"historyEnabled", "0", false, true, "marin", 0},
      {"historyEnabled", "1.0", true, true, "marin", 0},
      {"historyEnabled", "2", true, true, "marin", 0},
      {"historyEnabled", "null", true, true, "marin", 0},
      {"shareScreenWhenSpeaking", "0", true, false, "marin", 0},
      {"shareScreenWhenSpeaking", "[]", true, true, "marin", 0},
      {"CORVANTIS_REALTIME_VOICE", "\"\"", true, true, "", 0},
      {"CORVANTIS_REALTIME_VOICE", "7", true, true, "marin", 0},
      {"historyExcludedApps", "{\"a\":\"A\",\"b\":\"B\"}", true, true, "marin", 2},
      {"historyExcludedApps", "{\"a\":\"A\",\"b\":1}", true, true, "marin", 0},
      {"historyExcludedApps", "[\"a\"]", true, true, "marin", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    // The row's index names its suite, so the third row uses orvanel-tests-2. With one shared
    // file, a value stored by an earlier row would still be there for the later ones.
    auto defaults = store(std::string("orvanel-tests-") + std::to_string(&c - cases));
    // set returns an error code, so false means the write succeeded.
    ASSERT_FALSE(defaults->set(c.key, Json::parse(c.stored)));
    const AppPreferences prefs(defaults, center_, true);
    EXPECT_EQ(prefs.historyEnabled(), c.history);
    EXPECT_EQ(prefs.shareScreen(), c.share);
    EXPECT_EQ(prefs.voice(), c.voice);
    EXPECT_EQ(prefs.historyExcludedApps().size(), c.exclusions);
  }
}

// Exclusion writes post without comparing old and new: the second, identical map still counts,
// which gives 2 posts. Switching history off afterwards adds to neither counter. Matching is
// case-sensitive, so com.example.Mail is still captured, and so is an unknown app.
TEST_F(Preferences, ExclusionsDecideCaptureAndPostOnEveryWrite) {
  AppPreferences prefs(store(), center_, true);
  int posts = 0;
  center_.observe(kHistoryExclusionsChanged, [&] { ++posts; });
  int statusPosts = 0;
  center_.observe(kHistoryStatusChanged, [&] { ++statusPosts; });
  prefs.setHistoryExcludedApps({{"com.example.mail", "Mail"}});
  prefs.setHistoryExcludedApps({{"com.example.mail", "Mail"}});
  prefs.setHistoryEnabled(false);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(statusPosts, 0);
  EXPECT_FALSE(prefs.captures("com.example.mail"));
  EXPECT_TRUE(prefs.captures("com.example.Mail"));
  EXPECT_TRUE(prefs.captures(std::nullopt));
}

TEST_F(Preferences, WritesPersistPrivatelyAndReloadInAnotherStore) {
  auto defaults = store();
  AppPreferences prefs(defaults, center_, true);
  prefs.setUserName("Ada");
  prefs.setVoice("");
  // This store is built after the writes and shares no memory with the first, so "Ada" and the
  // empty voice can only come from the file. The empty voice must survive as stored and not turn
  // back into "marin".
  const AppPreferences reloaded(store(), center_, true);
  EXPECT_EQ(reloaded.userName(), "Ada");
  EXPECT_EQ(reloaded.voice(), "");
  struct stat info {};
  ASSERT_EQ(::stat(defaults->path().c_str(), &info), 0);
  // The mask 07777 keeps the set-id and sticky bits in the comparison as well, so the mode has to
  // be exactly 0600; the folder below is held to 0700 in the same way.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((home_ / ".config/orvanel-corvantis").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(PreferenceStore::standardPath(folder_)));
  // Looks at the first entry the directory yields. Directory order is unspecified, so this relies
  // on the store's own file being the one there.
  EXPECT_EQ(std::filesystem::directory_iterator(home_ / ".config/orvanel-corvantis")->path(), defaults->path());
}

TEST_F(Preferences, UnreadableFilesReadAsEmpty) {
  for (const char* text : {"not json", "[1,2]", "{\"userName\":"}) {
    SCOPED_TRACE(text);
    // All three rounds write the same name under a fixed clock. Each load moves the bad file away,
    // so the later copies collide on the time stamp and take the suffixes -2 and -3.
    home_.write(".config/orvanel-corvantis/orvanel-tests-bad.json", text);
    const AppPreferences prefs(store("orvanel-tests-bad"), center_, true);
    EXPECT_EQ(prefs.userName(), "");
  }
}

// Sorted because directory_iterator gives entries in no specified order, while callers compare
// against a fixed list.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Preferences, AnUnusableFileIsSetAsideOnceWithItsBytesAndNeverOverwritten) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
  };
  // The last row is well-formed JSON and fails on size alone: 13 bytes before the text, 8388608
  // letters and 2 closing bytes make 8388623, which is 15 over the limit.
  const Case cases[] = {
      {"not JSON", "not json", "it does not parse as JSON"},
      {"an array", "[1,2]", "it is not a JSON object"},
      {"cut short", "{\"userName\":", "it does not parse as JSON"},
      {"over 8 MiB", "{\"userName\":\"" + std::string(8 * 1024 * 1024, 'a') + "\"}",
       "read: larger than 8388608 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A home per row keeps the listing to this row's files, and the set-aside name is free each
    // time, so no numeric suffix appears.
    const TempDirectory home;
    const std::string folder = home / ".config/orvanel-corvantis";
    const std::string path = home.write(".config/orvanel-corvantis/orvanel-tests-a.json", c.bytes);
    // Starts with a mode that others can read, so the 0600 found on the copy further down proves
    // that setting aside tightens it.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string aside = folder + "/orvanel-tests-a.json.unreadable-20260301T090507Z";

    const UserFolder preferences = resolveProgramFolders(Program::kApp, {}, home.path()).preferences;
    auto defaults = std::make_shared<PreferenceStore>(preferences, path, clock_);
    // The report is filled in by the constructor; no read of a preference is needed to trigger the
    // load.
    ASSERT_TRUE(defaults->loadReport().has_value());
    EXPECT_EQ(*defaults->loadReport(), "Preferences " + path + " could not be used (" + c.problem +
                                           "); kept it as " + aside + " and started with defaults");
    EXPECT_EQ(entriesOf(folder),
              std::vector<std::string>{"orvanel-tests-a.json.unreadable-20260301T090507Z"});
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, and one
    // row is over 8 MiB.
    EXPECT_TRUE(readFile(aside) == c.bytes) << "the set-aside copy holds the original bytes";
    struct stat info {};
    ASSERT_EQ(::stat(aside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    AppPreferences prefs(defaults, center_, true);
    EXPECT_EQ(prefs.userName(), "") << "the defaults are in effect";
    // The original name is free after the rename, so this write creates a new file there. The
    // reopened store below then loads that file without a report.
    prefs.setUserName("Ada");
    EXPECT_TRUE(readFile(aside) == c.bytes) << "a write never touches the set-aside copy";

    // The next start finds a good file: nothing more is set aside or reported.
    const auto reopened = std::make_shared<PreferenceStore>(preferences, path, clock_);
    EXPECT_FALSE(reopened->loadReport().has_value());
    EXPECT_EQ(AppPreferences(reopened, center_, true).userName(), "Ada");
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"orvanel-tests-a.json",
                                        "orvanel-tests-a.json.unreadable-20260301T090507Z"}));
  }
}

// A link, a FIFO and a missing file all give silent defaults. The link's target holds the name
// Eve, so following it would show up in userName, and a blocking read of the FIFO would hang the
// test. The final listing shows both entries still under their own names.
TEST_F(Preferences, EntriesThatAreNotTheUsersFilesAreNeitherReadNorSetAside) {
  const std::string folder = home_.folder(".config/orvanel-corvantis");
  const std::string victim = home_.write("victim", "{\"userName\":\"Eve\"}");
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/orvanel-tests-a.json").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder + "/orvanel-tests-b.json").c_str(), 0600), 0);
  for (const char* name : {"orvanel-tests-a", "orvanel-tests-b", "orvanel-tests-missing"}) {
    SCOPED_TRACE(name);
    const auto defaults = store(name);
    EXPECT_FALSE(defaults->loadReport().has_value());
    EXPECT_EQ(AppPreferences(defaults, center_, true).userName(), "");
  }
  EXPECT_EQ(entriesOf(folder),
            (std::vector<std::string>{"orvanel-tests-a.json", "orvanel-tests-b.json"}));
}

TEST_F(Preferences, AFileThatCannotBeSetAsideIsNeverWrittenOver) {
  const std::string folder = home_.folder(".config/orvanel-corvantis");
  const std::string path = home_.write(".config/orvanel-corvantis/orvanel-tests-a.json", "not json");
  // Every name the set-aside may take is already there.
  const std::string taken = "orvanel-tests-a.json.unreadable-20260301T090507Z";
  home_.write(".config/orvanel-corvantis/" + taken, "older");
  // The plain name plus the suffixes -2 to -99 make 99 taken names, so the rename runs out of
  // candidates and reports that the file exists.
  for (int n = 2; n <= 99; ++n)
    home_.write(".config/orvanel-corvantis/" + taken + "-" + std::to_string(n), "older");

  auto defaults =
      std::make_shared<PreferenceStore>(folder_, path, clock_);
  ASSERT_TRUE(defaults->loadReport().has_value());
  EXPECT_EQ(*defaults->loadReport(),
            "Preferences " + path +
                " could not be used (it does not parse as JSON) nor set aside (rename "
                "orvanel-tests-a.json: File exists); started with defaults and will not "
                "write over it");
  AppPreferences prefs(defaults, center_, true);
  // The store remembers that the old file could not be moved and answers a write with that same
  // error. The value is still kept in memory, and prefs sees it because it shares this store.
  EXPECT_EQ(defaults->set("userName", "Ada"), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(prefs.userName(), "Ada") << "the value stays in memory";
  EXPECT_EQ(readFile(path), "not json");
  EXPECT_EQ(readFile(folder + "/" + taken), "older");
}

// The time stamp has a resolution of one second, so a second copy with the same stamp must get a
// suffix. Overwriting the first copy would lose the user's earlier bytes.
TEST(UnreadableFile, TwoSetAsidesInOneSecondKeepBothCopies) {
  const TempDirectory folder;
  // The file is named relative to this open directory, so the descriptor has to stay open for each
  // call below.
  const UniqueFd descriptor(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(descriptor.valid());
  for (const char* bytes : {"first", "second"}) {
    folder.write("p.json", bytes);
    ASSERT_TRUE(setUnreadableFileAside(descriptor.get(), "p.json", kSetAsideTime).ok());
  }
  EXPECT_EQ(readFile(folder / "p.json.unreadable-20260301T090507Z"), "first");
  EXPECT_EQ(readFile(folder / "p.json.unreadable-20260301T090507Z-2"), "second");
  EXPECT_FALSE(std::filesystem::exists(folder / "p.json"));

  // A link is never what gets set aside.
  const std::string victim = folder.write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (folder / "p.json").c_str()), 0);
  const Result<std::string> refused =
      setUnreadableFileAside(descriptor.get(), "p.json", kSetAsideTime);
  // The refusal comes from the chmod step, before any rename, and the link's target keeps its
  // content.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "chmod p.json: Invalid argument");
  EXPECT_EQ(readFile(victim), "keep");
}

// Outside test mode the suite variable is ignored and the standard file is used, below
// XDG_CONFIG_HOME when that is set. In test mode a suite is required and must look temporary:
// "mine" lacks the prefix, and "orvanel-tests-/../x" has it but would leave the folder through its
// slashes.
TEST(DefaultsChoice, TestModeNeedsATemporarySuite) {
  struct Case {
    Environment environment;
    bool testing;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{}, false, "/h/.config/orvanel-corvantis/org.orvanel.corvantis.json"},
      {{{"XDG_CONFIG_HOME", "/c"}}, false, "/c/orvanel-corvantis/org.orvanel.corvantis.json"},
      {{{"CORVANTIS_DEFAULTS_SUITE", "orvanel-tests-a"}}, false, "/h/.config/orvanel-corvantis/org.orvanel.corvantis.json"},
      {{{"CORVANTIS_DEFAULTS_SUITE", "orvanel-tests-a"}}, true, "/h/.config/orvanel-corvantis/orvanel-tests-a.json"},
      {{}, true, std::nullopt},
      {{{"CORVANTIS_DEFAULTS_SUITE", "mine"}}, true, std::nullopt},
      {{{"CORVANTIS_DEFAULTS_SUITE", "orvanel-tests-/../x"}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.testing);
    const Result<std::string> path = chooseDefaultsPath(
        c.environment, resolveProgramFolders(Program::kApp, c.environment, "/h").preferences, c.testing);
    ASSERT_EQ(path.ok(), c.path.has_value());
    if (path.ok()) {
      EXPECT_EQ(path.value(), *c.path);
      // The carry-over of the older layout takes the file, and its set-aside, as the app's own.
      const std::string name = path.value().substr(path.value().rfind('/') + 1);
      EXPECT_TRUE(isAppPreferencesFileName(name));
      EXPECT_TRUE(isAppPreferencesFileName(unreadableName(name, kSetAsideTime)));
    } else {
      EXPECT_EQ(path.error(), "tests must use temporary AppPreferences.defaults");
    }
  }
  EXPECT_FALSE(PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, "/h").preferences, ".."));
  EXPECT_FALSE(PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, "/h").preferences, ""));
}

// The third constructor argument switches test mode on. A refused replacement must leave the
// current store in place, which is checked by address and not by content; the same standard store
// is accepted once test mode is off.
TEST_F(Preferences, TestModeRefusesTheStandardStoreAsReplacement) {
  AppPreferences prefs(store(), center_, true);
  auto standard = std::make_shared<PreferenceStore>(folder_, PreferenceStore::standardPath(folder_), clock_);
  PreferenceStore* kept = &prefs.defaults();
  const Status<> refused = prefs.setDefaults(standard);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "tests must use temporary AppPreferences.defaults");
  EXPECT_EQ(&prefs.defaults(), kept);
  AppPreferences outside(store(), center_, false);
  ASSERT_TRUE(outside.setDefaults(standard).ok());
  EXPECT_EQ(&outside.defaults(), standard.get());
}

}  // namespace
}  // namespace orvanel::app
