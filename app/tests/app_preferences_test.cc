#include "app/core/prefs/app_preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/json_reader.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::readFile;
using test_support::TempDirectory;

class Preferences : public ::testing::Test {
 protected:
  std::shared_ptr<PreferenceStore> store(const std::string& name = "orvanel-tests-a") {
    return std::make_shared<PreferenceStore>(home_.path(), *PreferenceStore::suitePath(home_.path(), name));
  }
  TempDirectory home_;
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
    auto defaults = store(std::string("orvanel-tests-") + std::to_string(&c - cases));
    ASSERT_FALSE(defaults->set(c.key, Json::parse(c.stored)));
    const AppPreferences prefs(defaults, center_, true);
    EXPECT_EQ(prefs.historyEnabled(), c.history);
    EXPECT_EQ(prefs.shareScreen(), c.share);
    EXPECT_EQ(prefs.voice(), c.voice);
    EXPECT_EQ(prefs.historyExcludedApps().size(), c.exclusions);
  }
}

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
  const AppPreferences reloaded(store(), center_, true);
  EXPECT_EQ(reloaded.userName(), "Ada");
  EXPECT_EQ(reloaded.voice(), "");
  struct stat info {};
  ASSERT_EQ(::stat(defaults->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((home_ / "Library/Preferences").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(PreferenceStore::standardPath(home_.path())));
  EXPECT_EQ(std::filesystem::directory_iterator(home_ / "Library/Preferences")->path(), defaults->path());
}

TEST_F(Preferences, UnreadableFilesReadAsEmpty) {
  for (const char* text : {"not json", "[1,2]", "{\"userName\":"}) {
    SCOPED_TRACE(text);
    home_.write("Library/Preferences/orvanel-tests-bad.json", text);
    const AppPreferences prefs(store("orvanel-tests-bad"), center_, true);
    EXPECT_EQ(prefs.userName(), "");
  }
}

TEST(DefaultsChoice, TestModeNeedsATemporarySuite) {
  struct Case {
    Environment environment;
    bool testing;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{}, false, "/h/Library/Preferences/org.orvanel.corvantis.json"},
      {{{"CORVANTIS_DEFAULTS_SUITE", "orvanel-tests-a"}}, false, "/h/Library/Preferences/org.orvanel.corvantis.json"},
      {{{"CORVANTIS_DEFAULTS_SUITE", "orvanel-tests-a"}}, true, "/h/Library/Preferences/orvanel-tests-a.json"},
      {{}, true, std::nullopt},
      {{{"CORVANTIS_DEFAULTS_SUITE", "mine"}}, true, std::nullopt},
      {{{"CORVANTIS_DEFAULTS_SUITE", "orvanel-tests-/../x"}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.testing);
    const Result<std::string> path = chooseDefaultsPath(c.environment, "/h", c.testing);
    ASSERT_EQ(path.ok(), c.path.has_value());
    if (path.ok()) {
      EXPECT_EQ(path.value(), *c.path);
    } else {
      EXPECT_EQ(path.error(), "tests must use temporary AppPreferences.defaults");
    }
  }
  EXPECT_FALSE(PreferenceStore::suitePath("/h", ".."));
  EXPECT_FALSE(PreferenceStore::suitePath("/h", ""));
}

TEST_F(Preferences, TestModeRefusesTheStandardStoreAsReplacement) {
  AppPreferences prefs(store(), center_, true);
  auto standard = std::make_shared<PreferenceStore>(home_.path(), PreferenceStore::standardPath(home_.path()));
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
