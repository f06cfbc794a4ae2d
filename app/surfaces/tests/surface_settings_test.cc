/*
 * Tests the settings window through its web view: page messages go in as JSON text, and the
 * scripts the window runs in the view are decoded back into messages. Calls on the account and
 * permission seams and the window's own callbacks are written as strings to one list, so their
 * order can be compared exactly. A test normally posts "ready" first, then counts the scripts
 * around an action to see whether it pushed anything. Permission polling is driven by advancing
 * the fake loop.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/prefs/app_preferences.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/data/scripted_seams.h"
#include "app/surfaces/settings/settings_window.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::surfaces {
namespace {

using test_support::TempDirectory;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { make(false); }

  // Builds a new window over the same preferences and seams. Neither the recorded calls nor what
  // was stored is reset, so a second window in a test starts from what the first one left.
  void make(bool readOnly) {
    // The old window goes before the new one is made, so the two never share the account and the
    // toolkit.
    window.reset();
    SettingsServices services;
    services.loop = &loop;
    services.toolkit = &toolkit;
    services.account = &account;
    services.preferences = &preferences;
    services.center = &center;
    services.permissions = &permissions;
    services.sounds = preferenceSoundSettings(*store);
    services.runningApps = [this] { return running; };
    services.folders = Json{{"data", "/h/.local/share/orvanel-corvantis"}};
    window = std::make_unique<SettingsWindow>(std::move(services), readOnly);
    // The toolkit remembers the latest view and window, so both are fetched again here. Those of
    // an earlier window would no longer show what the new one does.
    view = toolkit.lastView;
    recorded = toolkit.lastWindow;
    // Set after construction, so a test can put its own callbacks in place once make returns.
    window->onHistory = [this](bool on) { calls.push_back(std::string("onHistory ") + (on ? "true" : "false")); };
    window->onScreenSharing = [this](bool on) {
      calls.push_back(std::string("onScreenSharing ") + (on ? "true" : "false"));
    };
    window->onReady = [this] { calls.push_back("onReady"); };
  }

  // Does not run the loop, so what the tests check right after it was done within the message
  // itself.
  void post(const Json& message) { view->post(message.dump()); }
  // Decodes the scripts from index `from` on. The result of reading is used unchecked, so each
  // script has to be a page message.
  std::vector<Json> sent(std::size_t from = 0) const {
    std::vector<Json> out;
    for (std::size_t i = from; i < view->scripts.size(); ++i) out.push_back(readSurfaceScript(view->scripts[i])->message);
    return out;
  }
  // The very last message must be a state; after a preview message this would find none.
  Json lastState() const { return sent().back()["state"]; }

  // Declared before the store, which takes its path while being built.
  TempDirectory home;
  const SimulatedClock clock;
  std::shared_ptr<PreferenceStore> store = std::make_shared<PreferenceStore>(
      resolveProgramFolders(Program::kApp, {}, home.path()).preferences,
      *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, home.path()).preferences,
                                  "orvanel-tests-settings"),
      clock);
  NotificationCenter center;
  AppPreferences preferences{store, center, true};
  FakeMainLoop loop;
  RecordingToolkit toolkit;
  std::vector<std::string> calls;
  // Writes a call as target, name and arguments on one line, such as: permissions request
  // ["screen"].
  CallSink sink = [this](const std::string& target, const std::string& name, const Json& args) {
    calls.push_back(target + " " + name + " " + args.dump());
  };
  ScriptedAccount account{sink};
  ScriptedPermissions permissions{loop, Json{{"microphone", true}, {"accessibility", false}, {"screen", true}}, sink};
  std::vector<RunningApp> running = {{"org.example.editor", "Editor"}, {"org.example.mail", "Mail"}};
  // Stands below the services it points to, so it is destroyed before them.
  std::unique_ptr<SettingsWindow> window;
  std::shared_ptr<RecordingWebView> view;
  RecordingWindow* recorded = nullptr;
};

TEST_F(SettingsTest, ReadyPushesTheWholeStateThenRaisesOnReady) {
  EXPECT_EQ(recorded->title, "Orvanel Corvantis Settings");
  EXPECT_EQ(recorded->width, 760);
  EXPECT_FALSE(recorded->style.resizable);
  post(Json{{"type", "ready"}});
  ASSERT_EQ(sent().size(), 1u);
  const Json state = lastState();
  // No section was selected, so the state names none and the page is not told to turn to one.
  EXPECT_FALSE(sent()[0].contains("section"));
  EXPECT_EQ(state, (Json{{"account", {{"state", "unavailable"}}},
                         {"name", ""},
                         {"voice", "marin"},
                         {"voices", {"marin", "cedar", "alloy", "ash", "ballad", "coral", "echo", "sage", "shimmer", "verse"}},
                         {"soundsEnabled", true},
                         {"soundsVolume", 0.5},
                         {"historyEnabled", true},
                         {"shareScreen", true},
                         {"permissions", {{"microphone", true}, {"accessibility", false}, {"screen", true}}},
                         {"fileAccess", "Desktop, Documents, Downloads"},
                         {"version", "0.4.0"},
                         {"excludedApps", Json::array()},
                         {"folders", {{"data", "/h/.local/share/orvanel-corvantis"}}},
                         {"runningApps", {{{"bundle", "org.example.editor"}, {"name", "Editor"}},
                                          {{"bundle", "org.example.mail"}, {"name", "Mail"}}}}}));
  // Account and permission calls would be in this list too, so showing the page asks nothing of
  // either.
  EXPECT_EQ(calls, std::vector<std::string>{"onReady"});
}

TEST_F(SettingsTest, SetStoresOnlyWellTypedValuesAndPushesForEveryKnownKey) {
  post(Json{{"type", "ready"}});
  struct Case {
    Json message;
    bool pushes;
    const char* field;
    Json expected;
  };
  // The cases run in order on one window, and each builds on what the earlier ones stored. A known
  // key with a value of the wrong type leaves the setting alone but still pushes, so the page gets
  // the stored value back. Too large a volume is not refused but cut to 1. The 0.7 is then set
  // again, so that the text "1" and the missing value can be seen to change nothing.
  const std::vector<Case> cases = {
      {{{"type", "set"}, {"key", "name"}, {"value", "Ann"}}, true, "name", "Ann"},
      {{{"type", "set"}, {"key", "name"}, {"value", 7}}, true, "name", "Ann"},
      {{{"type", "set"}, {"key", "voice"}, {"value", "nobody"}}, true, "voice", "marin"},
      {{{"type", "set"}, {"key", "voice"}, {"value", "cedar"}}, true, "voice", "cedar"},
      {{{"type", "set"}, {"key", "soundsEnabled"}, {"value", "no"}}, true, "soundsEnabled", true},
      {{{"type", "set"}, {"key", "soundsEnabled"}, {"value", false}}, true, "soundsEnabled", false},
      {{{"type", "set"}, {"key", "soundsVolume"}, {"value", 0.7}}, true, "soundsVolume", 0.7},
      {{{"type", "set"}, {"key", "soundsVolume"}, {"value", 1e308}}, true, "soundsVolume", 1},
      {{{"type", "set"}, {"key", "soundsVolume"}, {"value", 0.7}}, true, "soundsVolume", 0.7},
      {{{"type", "set"}, {"key", "soundsVolume"}, {"value", "1"}}, true, "soundsVolume", 0.7},
      {{{"type", "set"}, {"key", "soundsVolume"}}, true, "soundsVolume", 0.7},
      {{{"type", "set"}, {"key", "historyEnabled"}, {"value", false}}, true, "historyEnabled", false},
      {{{"type", "set"}, {"key", "shareScreen"}, {"value", 0}}, true, "shareScreen", true},
      {{{"type", "set"}, {"key", "shareScreen"}, {"value", false}}, true, "shareScreen", false},
      {{{"type", "set"}, {"key", "bogus"}, {"value", 1}}, false, "name", "Ann"},
      {{{"type", "set"}, {"value", 1}}, false, "name", "Ann"},
  };
  for (const Case& c : cases) {
    const std::size_t before = view->scripts.size();
    view->post(c.message.dump());
    // Only an unknown or missing key stays without an answer.
    EXPECT_EQ(view->scripts.size(), before + (c.pushes ? 1 : 0)) << c.message.dump();
    EXPECT_EQ(lastState()[c.field], c.expected) << c.message.dump();
  }
  EXPECT_EQ(preferences.userName(), "Ann");
  EXPECT_EQ(store->get("soundsVolume"), Json(0.7));
  // The callbacks come once for each stored change. The 0 sent for screen sharing is a number, not
  // a boolean, and so raises none.
  EXPECT_EQ(calls, (std::vector<std::string>{"onReady", "onHistory false", "onScreenSharing false"}));
}

TEST_F(SettingsTest, ExcludingAndIncludingHistoryApps) {
  running.push_back({"org.example.zed", "Zed"});
  running.push_back({"org.example.apple", "apple"});
  post(Json{{"type", "ready"}});
  // Only a running program can be excluded; this one is not in the list, and no state is pushed.
  post(Json{{"type", "excludeHistoryApp"}, {"bundle", "org.example.none"}});
  EXPECT_EQ(sent().size(), 1u);
  post(Json{{"type", "excludeHistoryApp"}, {"bundle", "org.example.zed"}});
  post(Json{{"type", "excludeHistoryApp"}, {"bundle", "org.example.mail"}});
  // Mail is listed before Zed although it was excluded after it, so the order is not that of the
  // requests. Excluded programs also drop out of the running ones below.
  EXPECT_EQ(lastState()["excludedApps"], (Json{{{"bundle", "org.example.mail"}, {"name", "Mail"}},
                                               {{"bundle", "org.example.zed"}, {"name", "Zed"}}}));
  EXPECT_EQ(lastState()["runningApps"], (Json{{{"bundle", "org.example.editor"}, {"name", "Editor"}},
                                              {{"bundle", "org.example.apple"}, {"name", "apple"}}}));
  post(Json{{"type", "includeHistoryApp"}, {"bundle", "org.example.zed"}});
  EXPECT_EQ(preferences.historyExcludedApps(), (std::map<std::string, std::string>{{"org.example.mail", "Mail"}}));
  // Four states: ready, two exclusions and one inclusion. The refused bundle added none.
  EXPECT_EQ(sent().size(), 4u);
}

TEST_F(SettingsTest, PreviewsEndOnlyForTheLatestAndNeverOnPlaying) {
  std::vector<std::function<void(const std::string&)>> statuses;
  // Holds on to the status callbacks so that the test decides when each preview reports. The
  // unknown voice below never gets as far as this, which leaves two.
  window->onPreview = [&](std::function<void(const std::string&)> status) { statuses.push_back(std::move(status)); };
  post(Json{{"type", "ready"}});
  post(Json{{"type", "previewVoice"}, {"voice", "ash"}});
  post(Json{{"type", "previewVoice"}, {"voice", "sage"}});
  post(Json{{"type", "previewVoice"}, {"voice", "nobody"}});
  ASSERT_EQ(statuses.size(), 2u);
  const std::size_t before = view->scripts.size();
  // Neither report may end the preview: the first belongs to one that has been replaced, and the
  // second only says that playing has begun.
  statuses[0]("Preview finished");
  statuses[1](kPlayingPreview);
  EXPECT_EQ(view->scripts.size(), before);
  statuses[1]("Preview finished");
  EXPECT_EQ(sent(before), (std::vector<Json>{Json{{"type", "previewing"}, {"voice", nullptr}}}));
  // The previewed voice is also the chosen one; the unknown name did not replace it.
  EXPECT_EQ(preferences.voice(), "sage");

  // Without a player, the default ends the preview at once.
  make(false);
  post(Json{{"type", "ready"}});
  post(Json{{"type", "previewVoice"}, {"voice", "cedar"}});
  // Skips the state sent for ready. What remains is the state with the new voice, the start of the
  // preview and its end.
  const auto messages = sent(1);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["type"], "state");
  EXPECT_EQ(messages[1], (Json{{"type", "previewing"}, {"voice", "cedar"}}));
  EXPECT_EQ(messages[2], (Json{{"type", "previewing"}, {"voice", nullptr}}));
}

TEST_F(SettingsTest, AReadOnlyWindowShowsTheCachedAccountAndAppliesNothing) {
  AccountState signedIn;
  signedIn.kind = AccountState::Kind::kSignedIn;
  signedIn.email = "a@b.c";
  AccountState signedOut;
  signedOut.kind = AccountState::Kind::kSignedOut;
  // The two states differ so that the test can tell which one is shown: the window must report the
  // second, signed out, and not the live account.
  account.preset(signedIn, signedOut);
  make(true);
  post(Json{{"type", "ready"}});
  post(Json{{"type", "set"}, {"key", "name"}, {"value", "X"}});
  post(Json{{"type", "signOut"}});
  post(Json{{"type", "refreshHistoryApps"}});
  // One message for four posts: the state for ready. Setting, signing out and refreshing are
  // dropped without even a push.
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(lastState()["account"], (Json{{"state", "signedOut"}}));
  EXPECT_EQ(preferences.userName(), "");
  EXPECT_EQ(calls, std::vector<std::string>{"onReady"});
  window->show();
  EXPECT_TRUE(recorded->visible);
}

TEST_F(SettingsTest, AccountActionsAndSigningInReadsAsSignedOut) {
  int previous = 0;
  // Set before the window is made, which then has to pass changes on to this handler as well as
  // handle them itself.
  account.onChange = [&] { ++previous; };
  make(false);
  window->onSignInEmail = [this] { calls.push_back(std::string("onSignInEmail visible=") + (recorded->visible ? "1" : "0")); };
  window->show();
  post(Json{{"type", "ready"}});
  post(Json{{"type", "signInGoogle"}});
  EXPECT_EQ(previous, 1);
  // The page knows no state for a sign-in under way and is shown the signed-out one.
  EXPECT_EQ(lastState()["account"], (Json{{"state", "signedOut"}}));
  post(Json{{"type", "signInEmail"}});
  EXPECT_FALSE(recorded->visible);
  // The window is closed before the callback runs, so whatever opens next does not appear behind
  // it.
  EXPECT_EQ(calls.back(), "onSignInEmail visible=0");
  // Account changes still reach the page while the window is closed.
  const std::size_t before = view->scripts.size();
  AccountState in;
  in.kind = AccountState::Kind::kSignedIn;
  in.email = "x@y.z";
  account.change(in);
  EXPECT_EQ(view->scripts.size(), before + 1);
  EXPECT_EQ(lastState()["account"], (Json{{"state", "signedIn"}, {"email", "x@y.z"}}));
  // A failed sign-in is said on the account page, as in the onboarding.
  AccountState failed;
  failed.kind = AccountState::Kind::kSignedOut;
  failed.message = "No program opens web links.";
  account.change(failed);
  EXPECT_EQ(lastState()["account"], (Json{{"state", "signedOut"}, {"message", "No program opens web links."}}));
}

TEST_F(SettingsTest, SectionsAreSentOnlyWhenSelected) {
  EXPECT_EQ(settingsSectionNamed("privacy"), SettingsSection::kPrivacy);
  // Names are matched with their case, and an unknown one gives no section rather than a default.
  EXPECT_EQ(settingsSectionNamed("Privacy"), std::nullopt);
  EXPECT_EQ(settingsSectionTitle(SettingsSection::kShortcuts), "Shortcuts");
  EXPECT_EQ(allSettingsSections().size(), 8u);
  window->select(SettingsSection::kPrivacy);
  post(Json{{"type", "ready"}});
  const auto messages = sent();
  ASSERT_EQ(messages.size(), 2u);
  // Only the first message carries the selection. If later ones repeated it, each push would turn
  // the page back to that section.
  EXPECT_EQ(messages[0]["section"], "privacy");
  EXPECT_FALSE(messages[1].contains("section"));
}

TEST_F(SettingsTest, PermissionsArePolledOnlyWhileVisibleAndRequestsGoThroughTheSystem) {
  post(Json{{"type", "ready"}});
  window->show();
  std::size_t before = view->scripts.size();
  loop.advance(seconds(3));
  // Three seconds of polling with nothing changed push nothing; only a difference in the
  // permissions does.
  EXPECT_EQ(view->scripts.size(), before);
  permissions.set(Json{{"microphone", true}, {"accessibility", true}, {"screen", true}});
  loop.advance(seconds(1));
  EXPECT_EQ(view->scripts.size(), before + 1);
  EXPECT_EQ(lastState()["permissions"]["accessibility"], true);

  recorded->close();
  before = view->scripts.size();
  // Changed while the window is closed, to show that neither a poll nor the history notification
  // reaches the page. The timer count confirms that the polling has stopped and is not just
  // silent.
  permissions.set(Json{{"microphone", true}, {"accessibility", false}, {"screen", true}});
  loop.advance(seconds(5));
  center.post(kHistoryStatusChanged);
  EXPECT_EQ(view->scripts.size(), before);
  EXPECT_EQ(loop.timerCount(), 0u);

  window->show();
  center.post(kHistoryStatusChanged);
  // Drops the calls recorded so far, so the list below starts with the first request.
  calls.clear();
  post(Json{{"type", "allow"}, {"permission", "microphone"}});
  post(Json{{"type", "allow"}, {"permission", "accessibility"}});
  post(Json{{"type", "allow"}, {"permission", "screen"}});
  post(Json{{"type", "allow"}, {"permission", "camera"}});
  // Requests may answer through the loop, so it is run before the order is compared.
  loop.runUntilIdle();
  // The microphone, already allowed, only opens its privacy page. Accessibility and screen are
  // requested first and then open theirs, the screen even though it is already allowed. The
  // unknown "camera" does nothing.
  EXPECT_EQ(calls, (std::vector<std::string>{R"(privacy open ["Privacy_Microphone"])",
                                             R"(permissions request ["accessibility"])",
                                             R"(privacy open ["Privacy_Accessibility"])",
                                             R"(permissions request ["screen"])",
                                             R"(privacy open ["Privacy_ScreenCapture"])"}));
}

}  // namespace
}  // namespace orvanel::app::surfaces
