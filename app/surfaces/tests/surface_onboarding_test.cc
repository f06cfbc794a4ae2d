/*
 * Runs the onboarding against recording and scripted seams on a fake loop, so that scenes, timings
 * and calls can be checked without a real window, microphone or account. Messages the onboarding
 * sends to its page and calls it makes on its seams land in one shared log, stamped with the
 * loop's time; the tests read it back by message type or by call target and name. Input goes the
 * other way, as page messages or as direct calls for keys, hovering and microphone sound. Time
 * moves only when a test advances the loop, so a scripted performance has run just as far as the
 * test has waited. Tests that build several onboardings in turn keep the same loop, preferences
 * and log, and so measure from a start time and clear the log themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/prefs/app_preferences.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/data/scripted_seams.h"
#include "app/surfaces/onboarding/onboarding.h"
#include "app/surfaces/onboarding/recording_onboarding_seams.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::surfaces {
namespace {

using test_support::TempDirectory;

struct EmptyView final : SurfaceView {};

// The page as a list of the messages it received.
class ListSurface final : public OnboardingSurface {
 public:
  explicit ListSurface(std::function<void(const Json&)> sink) : sink_(std::move(sink)) {}
  SurfaceView& view() override { return view_; }
  void send(const Json& message) override { sink_(message); }
  // Plays the page's part: hands the message to whatever handler the onboarding has set, and does
  // nothing if there is none. The message needs a string "type", as at() and get() throw
  // otherwise.
  void post(const Json& message) {
    if (onMessage) onMessage(message.at("type").get<std::string>(), message);
  }

 private:
  EmptyView view_;
  std::function<void(const Json&)> sink_;
};

// `count` samples, all `sample`, as 16-bit little-endian bytes.
ports::Audio chunk(std::int16_t sample, std::size_t count) {
  ports::Audio audio;
  for (std::size_t i = 0; i < count; ++i) {
    // Going through the unsigned type keeps the two's complement bits of a negative sample, so the
    // shift brings in no sign bits. 3768 is 0x0EB8 and becomes the bytes B8, 0E.
    const auto bits = static_cast<std::uint16_t>(sample);
    audio.push_back(static_cast<std::byte>(bits & 0xff));
    audio.push_back(static_cast<std::byte>(bits >> 8));
  }
  return audio;
}

class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Window calls go into the same log as everything else, so they can be counted and timed in
    // the same way.
    toolkit.recordWindow = [this](const std::string& name, const Json& args) { sink("window", name, args); };
    make(true);
  }

  // Replaces the onboarding with a new one over the same seams. Settings such as `screen`,
  // `ownHome` or the permissions have to be in place before the call or before the start that
  // reads them; stored preferences and loop time carry over from the one before.
  void make(bool presentsWindows) {
    // The old onboarding goes first. Assigning the new one alone would construct it while the old
    // one still held the shared loop, pill, card and audio.
    onboarding.reset();
    OnboardingServices services;
    services.loop = &loop;
    services.toolkit = &toolkit;
    services.account = &account;
    services.preferences = &preferences;
    services.permissions = &permissions;
    services.pill = &pill;
    services.trace = &trace;
    // Exactly one of the two is given: a factory for a home of the onboarding's own, or the
    // fixture's shared home.
    if (ownHome) {
      // The onboarding makes its own home over its practice store; the made one records
      // as the shared one does.
      services.makeHome = [this](app::ChatStore& store) -> std::unique_ptr<ports::HomePort> {
        madeHomesOver.push_back(&store);
        return std::make_unique<RecordingHome>(sink);
      };
    } else {
      services.home = &home;
    }
    services.card = &card;
    services.audio = &audio;
    services.sounds = recordingSounds(sink);
    services.soundSettings = preferenceSoundSettings(*store);
    services.presentsWindows = presentsWindows;
    // Reads `screen` at the time of the call, so a test can change it after the services are
    // built.
    services.mainVisibleFrame = [this] { return screen; };
    services.makeSurface = [this] {
      // Stamps the message as it is sent, not as the test reads it; the timing checks depend on
      // this.
      auto made = std::make_unique<ListSurface>([this](const Json& message) {
        log.push_back(Json{{"t", t()}, {"sent", message}});
      });
      // Ownership passes to the onboarding with the return, so `page` is a plain pointer to the
      // newest surface and is good only as long as the onboarding keeps that surface.
      page = made.get();
      ++surfacesMade;
      return made;
    };
    onboarding = std::make_unique<Onboarding>(std::move(services));
    // Logged with no arguments, so the time is the first element of what calls("owner",
    // "onFinish") returns.
    onboarding->onFinish = [this] { sink("owner", "onFinish", Json::array()); };
  }

  double t() const { return std::chrono::duration<double>(loop.monotonicNow()).count(); }
  // Runs the loop after the message, so work the message queued is done before the test looks at
  // the result.
  void post(const Json& message) {
    page->post(message);
    loop.runUntilIdle();
  }
  // Rounds to whole milliseconds. Truncating could lose one when the product falls just below a
  // whole number, and the exact time comparisons would then fail.
  void wait(double seconds) { loop.advance(std::chrono::milliseconds(std::llround(seconds * 1000))); }
  // Brings the tour to `scene` and then empties the log, so a test counts only what happens from
  // there on. A failed ASSERT here leaves this helper, not the test that called it, and the log
  // then keeps its entries.
  void startAt(OnboardingScene scene) {
    onboarding->start(false);
    post(Json{{"type", "ready"}});
    // From the permissions, back reaches every earlier scene and next every later one.
    onboarding->skip();
    // Compares enumerator values, so the scenes must be declared in the order of the tour.
    const bool later = static_cast<int>(scene) > static_cast<int>(OnboardingScene::kPermissions);
    // Twelve steps at most: a scene that refuses to move would otherwise keep the loop going for
    // ever. The ASSERT below then reports it.
    for (int i = 0; i < 12 && onboarding->scene() != scene; ++i) later ? onboarding->next() : onboarding->back();
    ASSERT_EQ(onboarding->scene(), scene);
    log.clear();
  }

  // The messages of one type the page received, each with "t".
  std::vector<Json> sent(const std::string& type) const {
    std::vector<Json> out;
    for (const Json& entry : log) {
      // The contains() check has to come first. Entries for calls have no "sent", and a const Json
      // must not be indexed with a key it lacks.
      if (entry.contains("sent") && entry["sent"]["type"] == type) {
        Json item = entry["sent"];
        item["t"] = entry["t"];
        out.push_back(item);
      }
    }
    return out;
  }
  // The arguments of the calls to `target`'s `name`, each with the time as its last element.
  std::vector<Json> calls(const std::string& target, const std::string& name) const {
    std::vector<Json> out;
    for (const Json& entry : log) {
      // value() with a default passes over the page messages, which have neither key.
      if (entry.value("target", "") == target && entry.value("name", "") == name) {
        Json item = entry["args"];
        // Arguments are kept as an array, so the time goes on the end: a pill call with a mode and
        // a caption reads back as ["hearing", "open the context cache file", 0.0].
        item.push_back(entry["t"]);
        out.push_back(item);
      }
    }
    return out;
  }
  // Needs a state message since the log was last cleared, as back() on an empty list is undefined.
  // After startAt, something must push a state first.
  Json lastState() const { return sent("state").back()["state"]; }
  std::vector<std::string> scenes() const {
    std::vector<std::string> out;
    for (const Json& message : sent("state")) {
      const std::string scene = message["state"]["scene"];
      if (out.empty() || out.back() != scene) out.push_back(scene);
    }
    return out;
  }

  // Members are built from top to bottom and destroyed from bottom to top. The folder has to exist
  // before the store takes its path, and the onboarding stands last so that it goes before the
  // loop, toolkit and seams it holds pointers to.
  TempDirectory folder;
  const SimulatedClock clock;
  // The store lives under the temporary folder with a suite name for these tests, so the
  // "onboardingDone" that some of them write stays out of real preferences.
  std::shared_ptr<PreferenceStore> store = std::make_shared<PreferenceStore>(
      resolveProgramFolders(Program::kApp, {}, folder.path()).preferences,
      *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, folder.path()).preferences,
                                  "orvanel-tests-onboarding"),
      clock);
  NotificationCenter center;
  AppPreferences preferences{store, center, true};
  FakeMainLoop loop;
  RecordingToolkit toolkit;
  std::vector<Json> log;
  // Stands after the loop and the log it uses, and before the seams whose initializers take it.
  CallSink sink = [this](const std::string& target, const std::string& name, const Json& args) {
    log.push_back(Json{{"t", t()}, {"target", target}, {"name", name}, {"args", args}});
  };
  ScriptedAccount account{sink};
  // The screen permission starts refused on purpose: the tour can be finished without it, while
  // microphone and accessibility hold it up.
  ScriptedPermissions permissions{loop, Json{{"microphone", true}, {"accessibility", true}, {"screen", false}}, sink};
  RecordingPill pill{sink};
  RecordingTrace trace{sink};
  RecordingHome home{sink};
  RecordingCard card{sink};
  RecordingAudio audio{loop, sink};
  // Rectangles have their origin at the bottom left, which is why the placement tests subtract
  // from the top edge.
  std::optional<ports::Rect> screen = ports::Rect{0, 0, 1280, 800};
  ListSurface* page = nullptr;
  int surfacesMade = 0;
  bool ownHome = false;
  std::vector<app::ChatStore*> madeHomesOver;
  std::unique_ptr<Onboarding> onboarding;
};

TEST_F(OnboardingTest, StartPlacesThePanelAndPushesTheWholeState) {
  EXPECT_TRUE(onboarding->shouldPresent());
  onboarding->start(false);
  RecordingWindow* window = toolkit.lastWindow;
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->style.titled);
  EXPECT_TRUE(window->style.panel);
  // The window is 720 by 520 and centred across the screen: (1280 - 720) / 2 = 280.
  EXPECT_EQ(window->x, 280);
  // Its middle lies 46% of the way down: 0.46 * 800 = 368 below the top, and half the height, 260,
  // further down is the bottom edge, so y = 800 - 368 - 260 = 172.
  EXPECT_EQ(window->y, 800 - 0.46 * 800 - 260);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(onboarding->isActive());
  post(Json{{"type", "ready"}});
  // Compared as a whole, so a field added to or dropped from the state fails here. With no account
  // available the tour opens on the welcome scene and leaves out signing in.
  EXPECT_EQ(lastState(), (Json{{"scene", "welcome"},
                               {"accountAvailable", false},
                               {"auth", "signedOut"},
                               {"email", ""},
                               {"authError", ""},
                               {"permissions", {{"microphone", true}, {"accessibility", true}, {"screen", false}}},
                               {"name", ""},
                               {"voice", "marin"},
                               {"voices", {"marin", "cedar", "alloy", "ash", "ballad", "coral", "echo", "sage", "shimmer", "verse"}},
                               {"soundOn", true},
                               {"introVideo", nullptr},
                               {"canContinue", true},
                               {"typingOnly", false}}));
}

// Continue shows as disabled exactly while it would do nothing; the state that enables it
// reaches the page in the same push as the performance that did.
TEST_F(OnboardingTest, ContinueIsOfferedOnlyOnceItCanAct) {
  struct Case {
    OnboardingScene scene;
    std::function<void()> perform;
    bool permissionsReady = true;
  };
  // Each wait outlasts its performance: saying ends at 2.8 s, the hand-off at 6.7 s, and teaching
  // 1.8 s after the second tap. Hovering over the notch takes effect at once.
  const std::vector<Case> cases = {
      {OnboardingScene::kSay, [this] { post(Json{{"type", "demo"}, {"name", "say"}}); wait(3); }},
      {OnboardingScene::kType, [this] { onboarding->submit("remind me"); wait(2); }},
      {OnboardingScene::kHandOff,
       [this] { post(Json{{"type", "demo"}, {"name", "handOff"}}); wait(7); }},
      {OnboardingScene::kTeach, [this] { onboarding->teachTap(); onboarding->teachTap(); wait(2); }},
      {OnboardingScene::kNotch, [this] { onboarding->hover(true); }},
      {OnboardingScene::kPermissions,
       [this] {
         // Grants the missing accessibility, then gives the onboarding a second in which to notice
         // the change.
         permissions.set(Json{{"microphone", true}, {"accessibility", true}, {"screen", false}});
         wait(1);
       },
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(onboardingSceneName(test.scene));
    make(true);
    // Set before startAt, so the permissions scene is entered with accessibility still refused in
    // its own case and granted in the others.
    permissions.set(Json{{"microphone", true}, {"accessibility", test.permissionsReady}, {"screen", false}});
    startAt(test.scene);
    // startAt has just cleared the log. Leaving for the permissions and coming back pushes states
    // again, without which lastState would have nothing to read.
    onboarding->skip();
    if (test.scene != OnboardingScene::kPermissions) {
      for (int i = 0; i < 12 && onboarding->scene() != test.scene; ++i) onboarding->back();
    }
    ASSERT_EQ(onboarding->scene(), test.scene);
    EXPECT_EQ(lastState()["canContinue"], false);
    post(Json{{"type", "next"}});
    // The disabled button is backed by the onboarding itself: the message arrives all the same and
    // moves nothing.
    EXPECT_EQ(onboarding->scene(), test.scene);
    test.perform();
    EXPECT_EQ(lastState()["canContinue"], true);
    post(Json{{"type", "next"}});
    EXPECT_NE(onboarding->scene(), test.scene);
  }
}

TEST_F(OnboardingTest, TheTypingFieldOpensFromThePageToo) {
  startAt(OnboardingScene::kType);
  // Opening the field is not the performance. It shows the key and opens typing, but "demoDone"
  // has to wait for a submitted request.
  post(Json{{"type", "demo"}, {"name", "type"}});
  EXPECT_EQ(calls("pill", "openTyping").size(), 1u);
  EXPECT_EQ(sent("key").back()["key"], "doubleCommand");
  EXPECT_TRUE(sent("demoDone").empty());
  // Going to another scene clears the log, so the empty list below speaks for this scene alone,
  // where the same message is ignored.
  startAt(OnboardingScene::kSay);
  post(Json{{"type", "demo"}, {"name", "type"}});
  EXPECT_TRUE(calls("pill", "openTyping").empty());
}

TEST_F(OnboardingTest, WindowPlacementFollowsTheScreens) {
  struct Case {
    std::optional<ports::Rect> screen;
    double x, y;
  };
  // Screen offsets count: x = 100 + 500 - 360 = 240 and y = 50 + 600 - 276 - 260 = 114. With no
  // screen known, the result is the one for 1280 by 800 at the origin, 280 and 172.
  for (const Case& c : {Case{ports::Rect{100, 50, 1000, 600}, 100 + 500 - 360, 50 + 600 - 0.46 * 600 - 260},
                        Case{std::nullopt, 280, 800 - 0.46 * 800 - 260}}) {
    screen = c.screen;
    make(true);
    onboarding->start(false);
    EXPECT_DOUBLE_EQ(toolkit.lastWindow->x, c.x);
    EXPECT_DOUBLE_EQ(toolkit.lastWindow->y, c.y);
  }
}

TEST_F(OnboardingTest, DragStripIsTheTopBandLeftOfTheControls) {
  struct Case {
    double x, y;
    bool drags;
  };
  // In a window of 720 by 520 the strip covers x from 0 up to but not including 610, and y from
  // 464 to 520 with both ends included. The cases sit on either side of those edges; y counts
  // upwards, so the band is at the top.
  for (const Case& c : {Case{0, 520, true}, Case{609.9, 464, true}, Case{610, 500, false}, Case{300, 463.9, false},
                        Case{-1, 500, false}, Case{300, 521, false}}) {
    EXPECT_EQ(isOnboardingDragPoint(c.x, c.y, 720, 520), c.drags) << c.x << "," << c.y;
  }
}

TEST_F(OnboardingTest, PageMessagesOutsideTheirSceneOrMalformedChangeNothing) {
  startAt(OnboardingScene::kWelcome);
  // The log holds calls as well as page messages, so an unchanged size rules out a state push, a
  // sound and an account call in one check.
  const std::size_t before = log.size();
  for (const Json& message : {Json{{"type", "signInGoogle"}}, Json{{"type", "cancelSignIn"}},
                              Json{{"type", "signInEmail"}, {"email", "a@b.c"}}, Json{{"type", "setVoice"}, {"voice", "nobody"}},
                              Json{{"type", "setVoice"}, {"voice", 3}}, Json{{"type", "allow"}, {"permission", "camera"}},
                              Json{{"type", "sound"}, {"name", "boom"}}, Json{{"type", "demo"}, {"name", "say"}},
                              Json{{"type", "previewVoice"}, {"voice", "nobody"}}, Json{{"type", "bogus"}}}) {
    post(message);
  }
  EXPECT_EQ(log.size(), before);
  EXPECT_TRUE(calls("account", "signInWithGoogle").empty());
}

TEST_F(OnboardingTest, NamesVoicesAndSoundsReachThePreferences) {
  startAt(OnboardingScene::kYours);
  const std::size_t states = sent("state").size();
  post(Json{{"type", "setName"}, {"name", "  Ann \n"}});
  // While the name is being typed it is stored just as it stands, spaces and line break included,
  // and no state goes back to the page.
  EXPECT_EQ(preferences.userName(), "  Ann \n");
  EXPECT_EQ(sent("state").size(), states);
  post(Json{{"type", "setVoice"}, {"voice", "cedar"}});
  EXPECT_EQ(lastState()["voice"], "cedar");
  post(Json{{"type", "setSound"}, {"on", false}});
  EXPECT_EQ(lastState()["soundOn"], false);
  post(Json{{"type", "sound"}, {"name", "draw"}});
  EXPECT_EQ(calls("sounds", "play").back()[0], "draw");
  post(Json{{"type", "next"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kFinish);
  // Leaving the scene is what trims the name: "  Ann \n" becomes "Ann".
  EXPECT_EQ(preferences.userName(), "Ann");
}

TEST_F(OnboardingTest, SignInGoesThroughTheAccountWithTheAddressTrimmed) {
  // An account that exists but is signed out makes the tour begin at signing in. It is preset
  // before make, so the new onboarding finds it that way from the start.
  account.preset(AccountState{AccountState::Kind::kSignedOut, "", "", ""});
  make(true);
  onboarding->start(false);
  post(Json{{"type", "ready"}});
  EXPECT_EQ(lastState()["scene"], "signIn");
  // Signing in cannot be passed with Continue; only the account's change further down leads on.
  post(Json{{"type", "next"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kSignIn);
  post(Json{{"type", "signInEmail"}, {"email", " ann@example.org\n"}});
  EXPECT_EQ(calls("account", "emailLink").back()[0], "ann@example.org");
  EXPECT_EQ(lastState()["email"], "ann@example.org");
  post(Json{{"type", "signInGoogle"}});
  EXPECT_EQ(lastState()["auth"], "waitingGoogle");
  // Signing in loops the wait ping; any other state stops it.
  EXPECT_EQ(calls("sounds", "loop").back()[0], rawValue(Sound::kWaitPing));
  // The window steps back while the user signs in elsewhere. It is presented again afterwards,
  // which with the first presentation makes the two counted at the end.
  EXPECT_EQ(calls("window", "lower").size(), 1u);
  // Earlier steps may have stopped sounds too, so only the increase is checked.
  const std::size_t stops = calls("sounds", "stop").size();
  account.change(AccountState{AccountState::Kind::kSignedIn, "ann@example.org", "", ""});
  EXPECT_GT(calls("sounds", "stop").size(), stops);
  // The loop ending comes with the change itself, but the move to the welcome scene is looked for
  // only after the loop has run.
  loop.runUntilIdle();
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kWelcome);
  EXPECT_EQ(lastState()["auth"], "signedIn");
  EXPECT_EQ(calls("window", "present").size(), 2u);
}

TEST_F(OnboardingTest, ScenesWithAPerformanceWaitForIt) {
  startAt(OnboardingScene::kSay);
  // Neither Continue nor another scene's demo does anything here.
  post(Json{{"type", "next"}});
  post(Json{{"type", "demo"}, {"name", "handOff"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kSay);
  post(Json{{"type", "demo"}, {"name", "say"}});
  // A second start during the performance is ignored. If it were not, the pill calls and
  // "demoDone" below would come twice.
  post(Json{{"type", "demo"}, {"name", "say"}});
  wait(3);
  // startAt takes no loop time, so these stamps count from the demo message: hearing at 0, working
  // at 1.3 s, speaking at 2.8 s.
  EXPECT_EQ(calls("pill", "set"), (std::vector<Json>{{"hearing", "open the context cache file", 0.0},
                                                     {"working", "Opening context-cache.html", 1.3},
                                                     {"speaking", "Opened context-cache.html", 2.8}}));
  ASSERT_EQ(sent("demoDone").size(), 1u);
  EXPECT_EQ(sent("demoDone")[0]["t"], 2.8);
  // Counted after the performance, so the one sound added next is the transition of leaving the
  // scene.
  const std::size_t transitions = calls("sounds", "play").size();
  post(Json{{"type", "next"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kType);
  EXPECT_EQ(calls("sounds", "play").back()[0], "transition");
  EXPECT_EQ(calls("sounds", "play").size(), transitions + 1);
  ASSERT_EQ(onboarding->demoStore().threads().size(), 1u);
  EXPECT_EQ(onboarding->demoStore().threads()[0].messages.size(), 2u);
}

TEST_F(OnboardingTest, TypedRequestsEachRunAgain) {
  startAt(OnboardingScene::kType);
  // A single tap does not open the field; the one openTyping call comes from the double tap.
  onboarding->commandTap();
  onboarding->doubleTap();
  EXPECT_EQ(sent("key").back()["key"], "doubleCommand");
  EXPECT_EQ(calls("pill", "openTyping").size(), 1u);
  onboarding->submit("remind me");
  wait(0.5);
  // Sent 0.5 s into the first request. Unlike the spoken demo, a typed one does not block the
  // next: both finish, and each leaves a thread of its own.
  onboarding->submit("again");
  wait(2);
  EXPECT_EQ(sent("demoDone").size(), 2u);
  EXPECT_EQ(onboarding->demoStore().threads().size(), 2u);
  post(Json{{"type", "next"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kHandOff);
}

TEST_F(OnboardingTest, LeavingTheHandOffDropsItsRemainingSteps) {
  startAt(OnboardingScene::kHandOff);
  post(Json{{"type", "demo"}, {"name", "handOff"}});
  wait(3);
  post(Json{{"type", "back"}});
  // Long enough for the whole hand-off, which ends at 6.7 s. Leaving at 3 s must therefore have
  // cancelled the rest, and only the steps up to 2.6 s are in the log.
  wait(10);
  const std::vector<Json> steps = calls("trace", "step");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0][0], "Opening drive.example.com");
  EXPECT_EQ(steps[1], (Json{"Clicking New", 1.5}));
  EXPECT_EQ(steps[2], (Json{"Choosing File upload", 2.6}));
  EXPECT_TRUE(sent("demoDone").empty());
  EXPECT_TRUE(calls("trace", "finish").empty());
}

TEST_F(OnboardingTest, PerformancesCompleteWithoutWindows) {
  // With no windows to present, the hand-off keeps its timing and still stores its thread, but the
  // trace is not begun and the window is not presented.
  make(false);
  startAt(OnboardingScene::kHandOff);
  post(Json{{"type", "demo"}, {"name", "handOff"}});
  wait(7);
  EXPECT_EQ(sent("demoDone").back()["name"], "handOff");
  EXPECT_EQ(sent("demoDone").back()["t"], 6.7);
  EXPECT_TRUE(calls("trace", "begin").empty());
  EXPECT_TRUE(calls("window", "present").empty());
  EXPECT_EQ(onboarding->demoStore().threads().size(), 1u);
}

TEST_F(OnboardingTest, TeachingPracticeRecordsLearnsAndShowsTheChecklist) {
  struct Case {
    std::vector<double> taps;  // times of the right-Option taps
    double learningAt;
  };
  // The second tap ends the recording, so taps at 0 and 0.5 s start the learning at 0.5 s. After a
  // lone tap it ends by itself at 6 s, and a third tap changes nothing.
  for (const Case& c : {Case{{0.0, 0.5}, 0.5}, Case{{0.0}, 6.0}, Case{{0.0, 0.5, 1.0}, 0.5}}) {
    log.clear();
    make(true);
    startAt(OnboardingScene::kTeach);
    // The loop's clock runs on from case to case, so times are taken relative to this one.
    const double start = t();
    for (const double at : c.taps) {
      // Waits only for what is left until the tap is due: for taps at 0, 0.5 and 1.0 s that is 0,
      // 0.5 and 0.5 s.
      wait(at - (t() - start));
      onboarding->teachTap();
    }
    wait(10);
    ASSERT_EQ(sent("key").size(), 1u);
    ASSERT_EQ(calls("card", "showLearning").size(), 1u);
    EXPECT_NEAR(calls("card", "showLearning")[0][1].get<double>() - start, c.learningAt, 1e-9);
    ASSERT_EQ(sent("demoDone").size(), 1u);
    // Learning lasts 1.8 s, so the cases finish at 2.3, 7.8 and 2.3 s, all within the 10 s waited.
    EXPECT_NEAR(sent("demoDone")[0]["t"].get<double>() - start, c.learningAt + 1.8, 1e-9);
    EXPECT_EQ(calls("sounds", "play").back()[0], "success");
    EXPECT_EQ(calls("card", "showChecklist").size(), 1u);
  }
  // The card's buttons act on the onboarding made last. Asking for an improvement shows the
  // checklist again and stays in the scene; keeping it moves on to the notch.
  card.onImprove("more");
  EXPECT_EQ(calls("card", "showChecklist").size(), 2u);
  card.onKeep();
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kNotch);
  EXPECT_EQ(calls("pill", "set").back(), (Json{"listening", "Hover here for Home", t()}));
}

TEST_F(OnboardingTest, NotchHoverShowsTheHomeAndStaysDone) {
  startAt(OnboardingScene::kNotch);
  EXPECT_FALSE(onboarding->homeFrame());
  onboarding->hover(true);
  EXPECT_TRUE(onboarding->homeFrame());
  EXPECT_EQ(sent("notchHovered").size(), 1u);
  // Leaving the notch hides the home but does not undo the scene, so Continue still works.
  onboarding->hover(false);
  EXPECT_FALSE(onboarding->homeFrame());
  post(Json{{"type", "next"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kPermissions);
}

TEST_F(OnboardingTest, TheDemonstrationHomeIsMadeOnceOverThePracticeStore) {
  // SetUp has already built an onboarding over the shared home, so the flag takes effect only with
  // the make below.
  ownHome = true;
  make(true);
  ASSERT_EQ(madeHomesOver.size(), 1u);
  EXPECT_EQ(madeHomesOver[0], &onboarding->demoStore());
  startAt(OnboardingScene::kNotch);
  onboarding->hover(true);
  EXPECT_EQ(calls("home", "show").size(), 1u);
  EXPECT_TRUE(onboarding->homeFrame());
  onboarding->start(true);
  // Starting again reuses the home already made; a second entry would mean a second home over the
  // practice store.
  EXPECT_EQ(madeHomesOver.size(), 1u);
}

TEST_F(OnboardingTest, MicrophonePracticeHearsAndEnds) {
  struct Case {
    const char* name;
    std::int16_t loud;  // the sample of the chunk at 1.0 s
    double doneAt;
  };
  // The practice ends 1.5 s after the loud chunk at 1.0 s, so at 2.5 s. Without speech it gives up
  // at 7.0 s. A peak has to be above 700 to count: 701 is heard, 700 is not.
  for (const Case& c : {Case{"speech at 1 s", 3768, 2.5}, Case{"a peak of 701 is speech", 701, 2.5},
                        Case{"a peak of 700 is silence", 700, 7.0}}) {
    log.clear();
    make(true);
    startAt(OnboardingScene::kVoice);
    const double start = t();
    onboarding->commandTap();
    loop.runUntilIdle();
    // A tap while the practice is running is ignored: the key is shown once and the audio started
    // once.
    onboarding->commandTap();
    // Eighty chunks 0.1 s apart make 8 s, past the 7.0 s limit. Chunk 10 arrives at 1.0 s, and the
    // rest are silent.
    for (int i = 0; i < 80; ++i) {
      onboarding->microphone(chunk(i == 10 ? c.loud : 0, 2400));
      wait(0.1);
    }
    EXPECT_EQ(sent("key").size(), 1u) << c.name;
    ASSERT_EQ(sent("micDone").size(), 1u) << c.name;
    EXPECT_NEAR(sent("micDone")[0]["t"].get<double>() - start, c.doneAt, 1e-6) << c.name;
    EXPECT_EQ(calls("pill", "set").back()[1], "Hi! I heard you.") << c.name;
    EXPECT_EQ(calls("audio", "startAsync").size(), 1u) << c.name;
    // The finished practice does not start over on another tap.
    onboarding->commandTap();
    loop.runUntilIdle();
    EXPECT_EQ(calls("audio", "startAsync").size(), 1u) << c.name;
  }
}

TEST_F(OnboardingTest, MicrophoneLevelsAreThrottledAndScaled) {
  startAt(OnboardingScene::kVoice);
  onboarding->commandTap();
  loop.runUntilIdle();
  struct Case {
    std::int16_t sample;
    std::size_t count;
    double level;
  };
  // rms 0.115 → 0.5; rms ≥ 0.215 → 1; silence and a chunk under one sample → 0.
  for (const Case& c : {Case{3768, 240, 0.5}, Case{0, 240, 0.0}, Case{7045, 240, 1.0}, Case{20000, 240, 1.0},
                        Case{0, 0, 0.0}}) {
    const std::size_t before = sent("micLevel").size();
    onboarding->microphone(chunk(c.sample, c.count));
    // The second chunk comes 0.02 s after the first and is swallowed. The next case starts 0.06 s
    // after the first, when a level may go out again, so each case adds exactly one.
    wait(0.02);
    onboarding->microphone(chunk(c.sample, c.count));
    wait(0.04);
    ASSERT_EQ(sent("micLevel").size(), before + 1) << c.sample;
    EXPECT_NEAR(sent("micLevel").back()["value"].get<double>(), c.level, 0.01) << c.sample;
  }
}

TEST_F(OnboardingTest, MicrophoneProblemsAreSpokenAndMayBeRetried) {
  struct Case {
    bool allowed;
    bool starts;
    const char* said;
  };
  for (const Case& c : {Case{false, true, "No microphone yet: see the Permissions step."},
                        Case{true, false, "The microphone didn't start. Check your input."}}) {
    log.clear();
    permissions.set(Json{{"microphone", c.allowed}, {"accessibility", true}, {"screen", false}});
    audio.starts = c.starts;
    make(true);
    startAt(OnboardingScene::kVoice);
    onboarding->commandTap();
    loop.runUntilIdle();
    EXPECT_EQ(calls("pill", "set").back(), (Json{"speaking", c.said, t()}));
    // The key is shown only once the practice really starts, which it does in neither case.
    EXPECT_TRUE(sent("key").empty());
    // The two counts are added because the cases retry by different ways: a refused microphone is
    // asked for again, a failed start is tried again. Either way the second tap adds exactly one.
    const std::size_t asked = calls("permissions", "request").size() + calls("audio", "startAsync").size();
    onboarding->commandTap();
    loop.runUntilIdle();
    EXPECT_EQ(calls("permissions", "request").size() + calls("audio", "startAsync").size(), asked + 1);
  }
}

// A practice caption belongs to its scene: after the onboarding, the assistant's next mode
// without a caption of its own (a typed request's working pill) shows none of it.
TEST_F(OnboardingTest, NoPracticeCaptionOutlivesTheOnboarding) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "finished");
    log.clear();
    permissions.set(Json{{"microphone", false}, {"accessibility", true}, {"screen", false}});
    make(true);
    startAt(OnboardingScene::kVoice);
    onboarding->commandTap();
    loop.runUntilIdle();
    // Makes sure there is a caption to lose; without one the last check would pass whatever the
    // ending did.
    ASSERT_EQ(pill.captionText(), kAskForMicrophone);
    if (closed) {
      toolkit.lastWindow->close();
      // Takes no time, but runs what closing the window left for the loop.
      wait(0);
    } else {
      // The microphone is refused here, so the finish can be reached only through typing only:
      // permissions, then yours, then finish, which closes 0.5 s later.
      onboarding->skip();
      post(Json{{"type", "typingOnly"}});
      post(Json{{"type", "next"}});
      post(Json{{"type", "finish"}});
      wait(0.5);
    }
    ASSERT_FALSE(onboarding->isActive());
    // Sets a mode with no caption of its own, so a leftover from the practice would show up here.
    pill.set(ports::PillMode::kWorking, std::nullopt, 0.9);
    EXPECT_EQ(pill.captionText(), "");
  }
}

// Without a sound server no microphone is ever allowed: the permissions page lets the user
// go on with typing only, which also lets the tour finish; with a microphone it is no choice.
TEST_F(OnboardingTest, WithoutAMicrophoneTheUserGoesOnWithTypingOnly) {
  permissions.set(Json{{"microphone", true}, {"accessibility", true}, {"screen", false}});
  startAt(OnboardingScene::kPermissions);
  onboarding->skip();
  ASSERT_EQ(onboarding->scene(), OnboardingScene::kPermissions);
  // With the microphone allowed the message is ignored: no flag and no change of scene.
  post(Json{{"type", "typingOnly"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kPermissions);
  EXPECT_EQ(lastState()["typingOnly"], false);

  permissions.set(Json{{"microphone", false}, {"accessibility", true}, {"screen", false}});
  wait(1);
  EXPECT_EQ(lastState()["canContinue"], false);
  // Only on the permissions page.
  onboarding->back();
  post(Json{{"type", "typingOnly"}});
  EXPECT_EQ(lastState()["typingOnly"], false);
  // Returns to the permissions, where the same message now takes effect. It sets the flag and
  // moves on by itself, with no Continue needed.
  onboarding->skip();
  post(Json{{"type", "typingOnly"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kYours);
  EXPECT_EQ(lastState()["typingOnly"], true);
  post(Json{{"type", "next"}});
  ASSERT_EQ(onboarding->scene(), OnboardingScene::kFinish);
  // The flag stands in for the microphone, which is still refused.
  EXPECT_EQ(lastState()["canContinue"], true);
  post(Json{{"type", "finish"}});
  wait(0.5);
  EXPECT_FALSE(onboarding->isActive());
  EXPECT_EQ(calls("owner", "onFinish").size(), 1u);
}

TEST_F(OnboardingTest, FinishingNeedsThePermissionsThenCloses) {
  startAt(OnboardingScene::kFinish);
  permissions.set(Json{{"microphone", true}, {"accessibility", false}, {"screen", false}});
  // Accessibility was withdrawn just before and no time has passed, so the tap itself must look at
  // the permissions. It leads back to them without showing the key.
  onboarding->commandTap();
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kPermissions);
  EXPECT_TRUE(sent("key").empty());
  post(Json{{"type", "next"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kPermissions);
  permissions.set(Json{{"microphone", true}, {"accessibility", true}, {"screen", false}});
  wait(1);
  EXPECT_EQ(lastState()["permissions"]["accessibility"], true);
  post(Json{{"type", "next"}});
  post(Json{{"type", "next"}});
  ASSERT_EQ(onboarding->scene(), OnboardingScene::kFinish);
  const double at = t();
  onboarding->commandTap();
  // Taken after the tap that finishes. During the 0.5 s until the window closes, going back and
  // tapping again have no effect: one key, no new state.
  const std::size_t states = sent("state").size();
  post(Json{{"type", "back"}});
  onboarding->commandTap();
  EXPECT_EQ(sent("key").size(), 1u);
  wait(0.5);
  EXPECT_EQ(sent("state").size(), states);
  ASSERT_EQ(calls("owner", "onFinish").size(), 1u);
  EXPECT_DOUBLE_EQ(calls("owner", "onFinish")[0][0].get<double>(), at + 0.5);
  EXPECT_FALSE(onboarding->isActive());
  EXPECT_EQ(onboarding->window(), nullptr);
  EXPECT_EQ(store->get("onboardingDone"), Json(true));
  EXPECT_FALSE(onboarding->shouldPresent());
  // Nothing may go on checking or sending once the onboarding has ended.
  wait(5);
  EXPECT_EQ(sent("state").size(), states);
}

TEST_F(OnboardingTest, TheFinishButtonFinishesAsTheKeyDoes) {
  startAt(OnboardingScene::kYours);
  // The button belongs to the last scene and is ignored in any other.
  post(Json{{"type", "finish"}});
  EXPECT_EQ(onboarding->scene(), OnboardingScene::kYours);
  post(Json{{"type", "next"}});
  ASSERT_EQ(onboarding->scene(), OnboardingScene::kFinish);
  EXPECT_EQ(lastState()["canContinue"], true);
  post(Json{{"type", "finish"}});
  wait(0.5);
  EXPECT_EQ(calls("owner", "onFinish").size(), 1u);
  EXPECT_FALSE(onboarding->isActive());
  EXPECT_FALSE(onboarding->closedByWindow());
  EXPECT_EQ(store->get("onboardingDone"), Json(true));
}

TEST_F(OnboardingTest, ClosingTheWindowEndsTheOnboardingForGood) {
  startAt(OnboardingScene::kVoice);
  RecordingWindow* window = toolkit.lastWindow;
  ASSERT_NE(window, nullptr);
  window->close();
  // The end of the run is completed on the loop, not inside close().
  wait(0);
  EXPECT_EQ(calls("owner", "onFinish").size(), 1u);
  EXPECT_FALSE(onboarding->isActive());
  EXPECT_EQ(onboarding->window(), nullptr);
  EXPECT_EQ(store->get("onboardingDone"), Json(true));
  EXPECT_FALSE(onboarding->shouldPresent());
  // The owner is told the run was closed, not finished; a later run that finishes is not.
  EXPECT_TRUE(onboarding->closedByWindow());
  // Starting again clears the mark at once, before the new run has ended in any way.
  onboarding->start(true);
  EXPECT_FALSE(onboarding->closedByWindow());
}

TEST_F(OnboardingTest, PreviewAnswersOnlyForTheLatestPreview) {
  std::vector<std::function<void(const std::string&)>> statuses;
  // Keeps the status callbacks instead of playing anything, so they can be answered late and out
  // of order.
  onboarding->onPreview = [&statuses](std::function<void(const std::string&)> status) {
    statuses.push_back(std::move(status));
  };
  startAt(OnboardingScene::kWelcome);
  const std::size_t before = sent("previewing").size();
  post(Json{{"type", "previewVoice"}, {"voice", "cedar"}});
  post(Json{{"type", "previewVoice"}, {"voice", "ash"}});
  // The first preview has been replaced, so its end is ignored. Of the second one's reports, the
  // playing status does not end it and the other does, which leaves cedar, ash and a single null.
  statuses[0]("Finished");
  statuses[1]("Playing preview");
  statuses[1]("Finished");
  std::vector<Json> voices;
  for (std::size_t i = before; i < sent("previewing").size(); ++i) voices.push_back(sent("previewing")[i]["voice"]);
  EXPECT_EQ(voices, (std::vector<Json>{"cedar", "ash", nullptr}));
  // Previewing a voice also chooses it.
  EXPECT_EQ(preferences.voice(), "ash");
}

TEST_F(OnboardingTest, StartingAgainRaisesOrReloads) {
  onboarding->start(false);
  // A second start without a restart keeps the running tour and its surface; start(true) makes a
  // new one, which is where `page` points from then on.
  onboarding->start(false);
  EXPECT_EQ(surfacesMade, 1);
  onboarding->start(true);
  EXPECT_EQ(surfacesMade, 2);
  post(Json{{"type", "ready"}});
  EXPECT_EQ(lastState()["scene"], "welcome");
  const std::size_t before = sent("previewing").size();
  // There is no scene before the first, so the tour stays put, but a preview message still goes
  // out.
  onboarding->back();
  EXPECT_EQ(sent("previewing").size(), before + 1);
  EXPECT_EQ(lastState()["scene"], "welcome");
}

}  // namespace
}  // namespace orvanel::app::surfaces
