/*
 * Runs the app delegate from launch to termination on a virtual-time loop and checks the exact
 * text of what it asks of its neighbours. The fixture builds a configuration, moves recording
 * parts and seams into the delegate and keeps raw pointers to some parts, so that a test can fire
 * their callbacks as the desktop or the voice session would. Calls made through the shared log
 * land as strings in one list, log lines in another, and tests compare these after an action. A
 * test sets flags, launches, acts, takes the calls, and releases the app before the conversation.
 * The action service is played over the fake launcher's pipes.
 */
#include "app/shell/app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/hands/hands.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"
#include "app/hands/tests/service_lines.h"
#include "app/shell/inert_neighbours.h"
#include "app/shell/recording_seams.h"
#include "base/json_reader.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::shell {
namespace {

using namespace std::chrono_literals;
using test_support::TempDirectory;

// True when one of the recorded calls starts with `prefix`.
bool contains(const std::vector<std::string>& calls, const std::string& prefix) {
  for (const std::string& call : calls) {
    // Searching backwards from position 0 can match only at the very start, so "Panel.show" finds
    // "Panel.show [...]" but not "HomePanel.show".
    if (call.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The delegate on the virtual-time loop with recording neighbours; the test plays the action
// service through the fake launcher's pipes.
class AppShell : public ::testing::Test {
 protected:
  // Prepares what outlives a single app: the folder, the log and the preferences. Tests that
  // launch several apps in a row share these, so a preference set in one round stays set until the
  // test changes it.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    repo_ = folder_ / "repo";
    // The service's executable is present by default, so a launch with a key starts the service. A
    // test for a missing installation has to remove it before it launches.
    setExecutable(true);
    // A call with empty arguments is recorded as its bare name, one with arguments as name, space
    // and compact JSON, for example "Live.start" and "Live.init [false]". The exact comparisons
    // below depend on this form, down to the single space.
    log_.sink = [this](const std::string& call, const Json& args) {
      calls_.push_back(args.empty() ? call : call + " " + args.dump());
    };
    // The preferences live under the temporary folder and use the fake loop's clock, so they touch
    // no real user's settings. The dereference requires suitePath to return a path for this suite
    // name.
    store_ = std::make_shared<PreferenceStore>(
        resolveProgramFolders(Program::kApp, {}, folder_.path()).preferences,
        *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, folder_.path()).preferences,
                                    "orvanel-tests-shell"),
        loop_.clock());
    preferences_ = std::make_unique<AppPreferences>(store_, center_, true);
  }

  // Both are released here, while the configuration, loop, launcher and log that they received by
  // plain pointer or reference still exist. The test's own reference keeps the conversation alive
  // past the app, so it has to be dropped separately.
  void TearDown() override {
    app_.reset();
    live_.reset();
  }

  void setExecutable(bool present) {
    const std::string path = repo_ + "/.venv/bin/corvantis";
    if (!present) {
      // Removing a file that isn't there returns false and does not throw, so this can be called
      // twice.
      std::filesystem::remove(path);
      return;
    }
    // The directories come first because opening an output stream does not create them. The
    // temporary stream below closes at the end of its statement, so the file is complete before
    // its mode is set.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
  }

  // Builds the delegate; `key` is the speech key of the environment, if any.
  void makeApp(std::optional<std::string> key) {
    // The configuration is built before the parts and replaces the previous one. The app and its
    // hands hold a plain pointer to it, so an earlier app and conversation must be released before
    // this runs again.
    ConfigInputs inputs;
    inputs.bundle = folder_ / "build/bin";
    inputs.environment = {{"CORVANTIS_REPO", repo_}};
    // Without a key the variable is left out of the environment altogether and is not set to an
    // empty string.
    if (key) inputs.environment["OPENAI_API_KEY"] = *key;
    inputs.folders = resolveProgramFolders(Program::kApp, inputs.environment, folder_ / "home");
    inputs.pid = 77;
    inputs.readInfoPlist = [](const std::string&) { return InfoPlist{}; };
    // The text is read when the call happens, not when the configuration is built. A test can
    // therefore write dotEnv_ after the launch and have a later reread find it. The path is
    // ignored: whichever file is asked for, the answer is the same.
    inputs.readDotEnv = [this](const std::string&) { return dotEnv_; };
    config_ = std::make_unique<Config>(Config::build(inputs));

    AppParts parts;
    parts.account = std::make_unique<InertAccount>(log_);
    // The raw pointers are taken before the parts are moved into the app. The app owns the parts
    // from then on, so a test must not use these pointers after it resets app_.
    account_ = static_cast<InertAccount*>(parts.account.get());
    parts.chats = std::make_unique<InertChatStore>(log_);
    parts.sounds = std::make_shared<RecordingSounds>(log_);
    sounds_ = static_cast<RecordingSounds*>(parts.sounds.get());
    // Work that the audio part hands back goes onto the fake loop, so it runs only when a test
    // runs or advances that loop.
    parts.audio = std::make_unique<RecordingAudioIO>(log_, [this](std::function<void()> task) { loop_.post(task); });
    audio_ = static_cast<RecordingAudioIO*>(parts.audio.get());
    parts.pill = std::make_unique<InertGlowPill>(log_);
    pill_ = static_cast<InertGlowPill*>(parts.pill.get());
    parts.cursor = std::make_unique<InertAgentCursor>(log_);
    parts.panel = std::make_unique<InertPanel>(log_);
    parts.steps = std::make_unique<InertThinkingTrace>(log_);
    parts.rightCommand = std::make_unique<InertRightCommandTap>(log_);
    tap_ = static_cast<InertRightCommandTap*>(parts.rightCommand.get());
    parts.pointingOverlay = std::make_unique<InertPointingOverlay>(log_);
    parts.pointedCapture = std::make_unique<InertPointedContext>(log_);
    pointed_ = static_cast<InertPointedContext*>(parts.pointedCapture.get());
    parts.teachCard = std::make_unique<InertTeachCard>(log_);
    teachCard_ = static_cast<InertTeachCard*>(parts.teachCard.get());
    parts.historyMenu = std::make_unique<InertHistoryMenu>(log_);
    historyMenu_ = parts.historyMenu.get();
    parts.voiceCapture = std::make_unique<RecordingVoiceCapture>(log_);
    capture_ = static_cast<RecordingVoiceCapture*>(parts.voiceCapture.get());
    parts.voicePreview = std::make_unique<RecordingVoicePreview>(log_);
    preview_ = static_cast<RecordingVoicePreview*>(parts.voicePreview.get());
    // The windows come from factories that the app calls itself, so pointers such as home_ stay
    // null until then. The concrete pointer is kept before the return converts the panel to its
    // port type.
    parts.makeHome = [this] {
      auto home = std::make_unique<InertHomePanel>(log_);
      home_ = home.get();
      return home;
    };
    parts.makeSettings = [this] { return std::make_unique<InertSettingsWindow>(log_); };
    // The flag is copied when the app asks for the onboarding, so presentOnboarding_ has to be set
    // before the launch to have an effect.
    parts.makeOnboarding = [this] {
      auto onboarding = std::make_unique<InertOnboarding>(log_);
      onboarding_ = onboarding.get();
      onboarding_->present = presentOnboarding_;
      return onboarding;
    };
    // Runs on the first opening of the history, not at launch, so workPanel_ is null until
    // openHistory has been called.
    parts.makeWorkPanel = [this](ports::HistoryPort&) {
      auto panel = std::make_unique<InertWorkPanel>(log_);
      workPanel_ = panel.get();
      return panel;
    };
    parts.makeHistoryPanel = [this](ports::HistoryPort&, std::shared_ptr<hands::Hands>) {
      return std::make_unique<InertActivityHistoryPanel>(log_);
    };
    // Runs only once the app has a speech key; until then live_ stays null, which is why tests
    // that also launch without a key check it first. The arguments are kept so that tests can read
    // the key and play through the speech output, and the shared pointer lets them script the
    // conversation and even outlive the app with it.
    parts.makeLive = [this](const ports::LiveArguments& arguments) {
      log_.record("Live.init", Json::array({arguments.microphoneReady}));
      liveArguments_ = arguments;
      hands::HandsSetup setup;
      setup.config = config_.get();
      setup.loop = &loop_;
      setup.launcher = &launcher_;
      setup.trace = [this](std::string_view line) { trace_.emplace_back(line); };
      // The health check names this path when the service gives no usable answer, so its tests
      // build their expected text from the same folder.
      setup.serviceLogPath = folder_ / "service.log";
      auto live = std::make_shared<ScriptedLive>(log_, hands::Hands::create(setup));
      live_ = live;
      return live;
    };

    // The seams carry plain pointers to fixture members, so the app must be gone before any of
    // those members is destroyed.
    AppSeams seams;
    seams.loop = &loop_;
    seams.config = config_.get();
    seams.preferences = preferences_.get();
    seams.trace = [this](std::string_view line) { trace_.emplace_back(line); };
    seams.statusItem = &status_;
    seams.application = &application_;
    seams.escapeMonitors = &monitors_;
    seams.permissions = &permissions_;
    seams.isExecutableFile = isExecutable;
    // Goes back through the configuration's file reader and so picks up whatever dotEnv_ holds at
    // that moment; the reopen tests use it to bring in a key written after the launch.
    seams.rereadConfiguration = [this] { config_->rereadDotEnv(); };
    // Requests to the service enter the same log as the calls to the neighbours, so "Hands.stop"
    // can be checked for its place among them.
    seams.observeHands = [this](const std::string& call, const Json& args) { log_.record(call, args); };
    app_ = App::create(std::move(parts), std::move(seams));
    // Closes the circle for quitting: a terminate request on the recording application runs the
    // delegate's own termination. app_ is looked up when the request comes, so it has to be set at
    // that time.
    application_.onTerminate = [this] { app_->applicationWillTerminate(); };
  }

  // Asks the real file system, so setExecutable decides the answer through the file it creates or
  // removes.
  static bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

  // Launches, lets the work posted by the launch finish, then forgets the calls, so a test sees
  // only what it causes itself. The trace is not cleared, and still holds "launched" and whatever
  // followed. Tests of the launch itself call makeApp directly for that reason.
  void launch(std::optional<std::string> key) {
    makeApp(std::move(key));
    app_->applicationDidFinishLaunching();
    loop_.runUntilIdle();
    calls_.clear();
  }

  // Launches an app that is teaching, presses `first`, lets `apart` pass on the loop's clock,
  // presses `second`, and checks whether the pair cancelled the teaching; then ends the app.
  void expectTwoEscapesWhileTeaching(const ports::KeyPress& first, const ports::KeyPress& second,
                                     std::chrono::milliseconds apart, bool cancels) {
    launch("sk-test");
    live_->isTeaching = true;
    // The launch has already written trace lines, and the check below compares the whole trace.
    trace_.clear();
    monitors_.press(ports::EscapeMonitorKind::kGlobal, first);
    loop_.advance(apart);
    monitors_.press(ports::EscapeMonitorKind::kGlobal, second);
    // When the pair does not cancel, the trace must stay empty, so a single Escape during teaching
    // may not dismiss the voice either.
    EXPECT_EQ(trace_, cancels ? std::vector<std::string>{"Escape: double press cancelled teaching"}
                              : std::vector<std::string>{});
    EXPECT_EQ(contains(calls_, "Live.cancelTeaching"), cancels);
    calls_.clear();
    // The app ends here so that the next pair starts with a fresh one, with no first press
    // remembered.
    app_.reset();
    live_.reset();
  }

  // The calls recorded so far, cleared.
  std::vector<std::string> takeCalls() {
    std::vector<std::string> taken;
    // Swapping with an empty list hands over the calls and leaves calls_ empty in one step.
    taken.swap(calls_);
    return taken;
  }

  // Answers the latest doctor request with `report` (any JSON value, sent as the message's text).
  void answerDoctor(const Json& report) {
    // Plays the service's side of one exchange on the most recent launch: reads the requests from
    // its input pipe, finds the doctor's id, writes a reply with that id to its output pipe, and
    // runs the loop so that the app reads it. A launch must exist, and the health check must have
    // been asked for first.
    auto& service = launcher_.launches.back();
    std::string id;
    for (const Json& line : requests_.take(service.input.get())) {
      // Other requests in the same read are passed over, and if there are several doctor requests
      // the last id is used.
      if (line["type"] == "doctor") id = line["id"];
    }
    // A failed assertion here leaves only this helper, not the test that called it, so the
    // caller's next expectation fails as well.
    ASSERT_FALSE(id.empty()) << "no doctor request";
    // The report is JSON inside JSON: it is turned into text first and then sent as a string in
    // "message". The newline ends the message, since the exchange goes line by line.
    const std::string reply =
        Json{{"type", "result"}, {"id", id}, {"status", "done"}, {"message", report.dump()}}.dump() + "\n";
    ASSERT_EQ(::write(service.output.get(), reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    loop_.runUntilIdle();
  }

  // The Panel.show of the last health check, as "title|body".
  std::string lastNotice() {
    // Walks backwards so that the newest notice wins when several were shown, and returns an empty
    // string when there was none.
    for (auto call = calls_.rbegin(); call != calls_.rend(); ++call) {
      if (call->rfind("Panel.show ", 0) == 0) {
        // "Panel.show " is 11 characters long, so the rest is the argument list: title first, body
        // second. The third argument is ignored.
        const Json args = Json::parse(call->substr(11));
        return args[0].get<std::string>() + "|" + args[1].get<std::string>();
      }
    }
    return "";
  }

  // Declared first and therefore destroyed last, after the members that keep paths into it.
  TempDirectory folder_;
  std::string repo_;
  // The text of the repository's ".env" file; none: no file.
  std::optional<std::string> dotEnv_;
  // Has to be declared before the launcher, whose initializer takes a reference to it.
  FakeMainLoop loop_;
  FakeProcessLauncher launcher_{loop_};
  NotificationCenter center_;
  std::shared_ptr<PreferenceStore> store_;
  std::unique_ptr<AppPreferences> preferences_;
  std::unique_ptr<Config> config_;
  // Has to be declared before the status item, the application and the Escape monitors, which take
  // it in their initializers.
  CallLog log_;
  std::vector<std::string> calls_;
  std::vector<std::string> trace_;
  RecordingStatusItem status_{log_, false};
  RecordingApplication application_{log_};
  RecordingEscapeMonitors monitors_{log_};
  SetPermissions permissions_;
  bool presentOnboarding_ = false;
  // This and the pointers below borrow from parts that the app owns. They are filled by makeApp or
  // by a factory, and a new makeApp does not set those from factories back to null.
  InertAccount* account_ = nullptr;
  RecordingSounds* sounds_ = nullptr;
  RecordingAudioIO* audio_ = nullptr;
  InertGlowPill* pill_ = nullptr;
  InertRightCommandTap* tap_ = nullptr;
  InertPointedContext* pointed_ = nullptr;
  InertTeachCard* teachCard_ = nullptr;
  RecordingVoiceCapture* capture_ = nullptr;
  RecordingVoicePreview* preview_ = nullptr;
  InertHomePanel* home_ = nullptr;
  InertOnboarding* onboarding_ = nullptr;
  InertWorkPanel* workPanel_ = nullptr;
  ports::HistoryMenuPort* historyMenu_ = nullptr;
  // Shared with the app, so a test can fire the conversation's callbacks after the app is gone.
  // Null when no conversation was made.
  std::shared_ptr<ScriptedLive> live_;
  ports::LiveArguments liveArguments_;
  std::shared_ptr<App> app_;
  test_support::ServiceLines requests_;
};

// Whether `expected` occurs in `calls` in this order, other calls allowed between.
::testing::AssertionResult inOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
  // Index of the next expected call to find. It moves on by at most one for each recorded call, so
  // one call cannot stand for two expectations: for A, B, A against A, A it goes to 1, stays, and
  // reaches 2. Entries must match in full, not just by their beginning.
  std::size_t next = 0;
  for (const std::string& call : calls) {
    if (next < expected.size() && call == expected[next]) ++next;
  }
  // Also true at once for an empty expectation. Otherwise next points at the first entry that was
  // not found in its place, which the failure names along with the recorded calls.
  if (next == expected.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const std::string& call : calls) all += "\n  " + call;
  return ::testing::AssertionFailure() << "missing or out of order: " << expected[next] << "\ncalls:" << all;
}

TEST_F(AppShell, LaunchWithoutAKeyShowsSetupNeededAndStartsNoConversation) {
  // Uses makeApp and not launch(), because launch() would clear the very calls checked here.
  makeApp(std::nullopt);
  app_->applicationDidFinishLaunching();
  loop_.runUntilIdle();
  EXPECT_TRUE(inOrder(calls_, {
                                  "ChatStore.removeLegacyFixtures",
                                  "Account.start",
                                  "Sounds.preload",
                                  "GlowPill.prepare",
                                  "Escape.install [\"global\"]",
                                  "Escape.install [\"local\"]",
                                  "HomePanel.init",
                                  "SettingsWindow.init",
                                  "StatusItem.set [\"waveform\",\"Orvanel Corvantis \u00b7 Starting\"]",
                                  "HistoryMenu.makeMenu",
                                  "RightCommandTap.start [false]",
                                  "StatusItem.set [\"exclamationmark.triangle\",\"Orvanel Corvantis \u00b7 Setup needed\"]",
                                  "Panel.show [\"Setup needed\",\"Add OPENAI_API_KEY to " + repo_ +
                                      "/.env, then reopen Orvanel.\",null]",
                              }));
  // Covers both making and starting a conversation. Without one the action service isn't launched
  // either, as the next check shows.
  EXPECT_FALSE(contains(calls_, "Live."));
  EXPECT_TRUE(launcher_.launches.empty());
  ASSERT_FALSE(trace_.empty());
  EXPECT_EQ(trace_.front(), "launched");
  EXPECT_EQ(app_->live(), nullptr);
}

TEST_F(AppShell, LaunchWithAKeyStartsTheConversationAndHistoryWhenEnabled) {
  for (const bool historyEnabled : {true, false}) {
    SCOPED_TRACE(historyEnabled);
    calls_.clear();
    // Lets leftover work of the previous round finish before its launches are forgotten; otherwise
    // the count of exactly one launch below could include it.
    loop_.runUntilIdle();
    launcher_.launches.clear();
    // Set before the app is built, because the launch decides from it whether to start the
    // history.
    preferences_->setHistoryEnabled(historyEnabled);
    makeApp("sk-test");
    app_->applicationDidFinishLaunching();
    // The History menu, made before the conversation, learns of its recorder before any
    // start could post a status: with history off nothing else would.
    std::vector<std::string> expected = {"HistoryMenu.makeMenu", "RightCommandTap.start [false]", "Live.init [false]",
                                         "ActivityHistory.configureSummaries", "HistoryMenu.recorderChanged"};
    // The recording starts after the menu has learned of its recorder and before the conversation
    // starts, so its place in the expected list matters. The loop has not run yet, so these calls
    // must come from within the launch call itself.
    if (historyEnabled) expected.push_back("ActivityHistory.start");
    expected.push_back("Live.start");
    EXPECT_TRUE(inOrder(calls_, expected));
    EXPECT_EQ(contains(calls_, "ActivityHistory.start"), historyEnabled);
    EXPECT_FALSE(contains(calls_, "Panel.show"));
    EXPECT_EQ(liveArguments_.apiKey, "sk-test");
    EXPECT_NE(liveArguments_.output, nullptr);
    ASSERT_EQ(launcher_.launches.size(), 1u);
    EXPECT_EQ(launcher_.launches[0].spec.arguments, std::vector<std::string>{"hands"});
    app_->applicationWillTerminate();
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, OnboardingStartsAtLaunchWhenItMustPresentAndRefusesDuringATask) {
  presentOnboarding_ = true;
  makeApp("sk-test");
  app_->applicationDidFinishLaunching();
  // The conversation starts before the onboarding does. The argument tells a first run, false,
  // from a replay asked for by the user, true, as the last check shows.
  EXPECT_TRUE(inOrder(calls_, {"Live.start", "Onboarding.start [false]"}));
  calls_.clear();
  // A running task makes the app refuse the replay with a notice; once the flag is cleared the
  // same request goes through.
  live_->isTaskRunning = true;
  app_->startIntro(true);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                             "Panel.show [\"Finish your task first\",\"Replay the intro once the current task or "
                             "demonstration is finished.\",null]"}));
  live_->isTaskRunning = false;
  app_->startIntro(true);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Onboarding.start [true]"}));
}

TEST_F(AppShell, OnboardingCallbacksHideEverythingAndResumeOrExplain) {
  struct Case {
    std::optional<std::string> key;
    std::string userName;
    // The exact calls that ending the onboarding must cause, with nothing before, between or after
    // them.
    std::vector<std::string> finish;
    // Whether a tray shows the status item. Without one the user has no icon to return to, so the
    // end of the onboarding also has to say how to get back.
    bool hosted = true;
    // Ended by the window manager's close rather than by Finish.
    bool closed = false;
  };
  const std::string wayBack = "Open Orvanel Corvantis again to bring up its home panel, with Settings and Quit.";
  const Case cases[] = {
      {"sk-test", "Ada",
       {"ActivityHistory.start", "Live.resume", "GlowPill.caption [\"Hi, Ada. What would you like to do?\"]"}},
      {"sk-test", "", {"ActivityHistory.start", "Live.resume"}},
      {"sk-test", "",
       {"ActivityHistory.start", "Live.resume",
        "Panel.show [\"No tray\",\"Open Orvanel Corvantis again to bring up its home panel, with Settings and Quit.\",null]"},
       false},
      {std::nullopt, "Ada",
       {"Panel.show [\"Setup needed\",\"Add OPENAI_API_KEY to " + repo_ + "/.env, then reopen Orvanel.\",null]"}},
      // Without a key and without a tray, the way back is said beside the setup advice.
      {std::nullopt, "",
       {"Panel.show [\"Setup needed\",\"Add OPENAI_API_KEY to " + repo_ + "/.env, then reopen Orvanel.\",null]",
        "Panel.show [\"Setup needed\",\"Add OPENAI_API_KEY to " + repo_ + "/.env, then reopen Orvanel.\\n" + wayBack +
            "\",null]"},
       false},
      // A window close is no consent to be heard: listening stays off, no greeting.
      {"sk-test", "Ada", {"ActivityHistory.start"}, true, true},
      {"sk-test", "", {"ActivityHistory.start", "Panel.show [\"No tray\",\"" + wayBack + "\",null]"}, false, true},
  };
  for (const Case& test : cases) {
    // The last expected call serves as the case's label, so the finish list must not be empty.
    SCOPED_TRACE(test.finish.back());
    preferences_->setUserName(test.userName);
    // The name and the tray are set before the launch, so the app finds them in place from the
    // start.
    status_.isHosted = test.hosted;
    launch(test.key);
    onboarding_->onBegin();
    // Beginning the onboarding silences everything in a fixed order. Pausing the conversation and
    // stopping the history need a conversation, so these two are expected only with a key; the
    // rest is the same in both cases.
    std::vector<std::string> begin = {"PointedContext.cancel", "RightCommandTap.cancelDrawing"};
    if (test.key) begin.push_back("Live.pause");
    begin.push_back("VoiceCapture.setEnabled [false]");
    if (test.key) begin.push_back("ActivityHistory.stop");
    for (const char* call : {"VoicePreview.stop", "HomePanel.hide", "SettingsWindow.hide", "Panel.hide [0.0]",
                             "ThinkingTrace.hide", "AgentCursor.hide"}) {
      begin.push_back(call);
    }
    EXPECT_EQ(takeCalls(), begin);
    onboarding_->closed = test.closed;
    onboarding_->onFinish();
    EXPECT_EQ(takeCalls(), test.finish);
    // onBegin paused the conversation, so it is unpaused here only if a key was given and the
    // onboarding was finished, not closed.
    EXPECT_EQ(live_ != nullptr && !live_->paused(), test.key && !test.closed);
    app_->applicationWillTerminate();
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, ASignInPageNothingOpenedIsSaid) {
  launch(std::nullopt);
  account_->onSignInPageUnopened("No program opens web links.");
  EXPECT_EQ(takeCalls(), std::vector<std::string>{R"(Panel.show ["Sign-in","No program opens web links.",null])"});
}

TEST_F(AppShell, SigningOutOpensTheIntroUnlessItIsOnScreen) {
  launch(std::nullopt);
  bool earlierRan = false;
  // A handler installed before the delegate's keeps running first.
  account_->onChange = [&] { earlierRan = true; };
  // Run again once the test's handler is in place, so that the delegate wraps that handler instead
  // of replacing it.
  app_->configureOnboarding();
  calls_.clear();
  account_->answer = ports::AccountState::kSignedOut;
  account_->onChange();
  EXPECT_TRUE(earlierRan);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Onboarding.start [false]"}));
  // With the intro on screen, the same signed-out answer must cause no call at all, so the intro
  // isn't restarted under the user.
  onboarding_->active = true;
  account_->onChange();
  EXPECT_TRUE(takeCalls().empty());
}

// Listening ends first (the conversation, the gestures, the microphone), then the rest; a
// gesture that comes after the end starts nothing.
TEST_F(AppShell, TerminationStopsListeningFirstThenTheRestAndEndsTheService) {
  struct Case {
    bool key;
    bool teaching;
    // The full list of calls, in order. Without a key there is no conversation to pause, no
    // history and no service to stop.
    std::vector<std::string> expected;
  };
  const std::vector<std::string> rest = {"PointedContext.cancel", "PointingOverlay.hide", "Escape.remove [\"global\"]",
                                         "Escape.remove [\"local\"]"};
  // Puts the shared middle part between what comes first and what comes last. For the case without
  // a key this gives cancelDrawing, stopAsync, then the four calls in rest and nothing more.
  const auto listeningThen = [&rest](std::vector<std::string> first, std::vector<std::string> last) {
    first.insert(first.end(), rest.begin(), rest.end());
    first.insert(first.end(), last.begin(), last.end());
    return first;
  };
  const Case cases[] = {
      {true, false,
       listeningThen({"Live.pause", "RightCommandTap.cancelDrawing", "AudioIO.stopAsync"},
                     {"ActivityHistory.stop", "Hands.stop"})},
      {true, true,
       listeningThen({"Live.pause", "RightCommandTap.cancelDrawing", "AudioIO.stopAsync"},
                     {"Live.cancelTeaching", "ActivityHistory.stop", "Hands.stop"})},
      {false, false, listeningThen({"RightCommandTap.cancelDrawing", "AudioIO.stopAsync"}, {})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.key << test.teaching);
    loop_.runUntilIdle();
    launcher_.launches.clear();
    launch(test.key ? std::optional<std::string>("sk-test") : std::nullopt);
    // There is no conversation in the case without a key, so the pointer is checked first.
    if (live_) live_->isTeaching = test.teaching;
    app_->applicationWillTerminate();
    EXPECT_EQ(takeCalls(), test.expected);
    if (test.key) {
      ASSERT_EQ(launcher_.launches.size(), 1u);
      // Exactly one SIGTERM: termination must neither leave the service running nor signal it
      // twice.
      EXPECT_EQ(launcher_.launches[0].child->signals, std::vector<int>{SIGTERM});
    }
    EXPECT_TRUE(monitors_.monitors.empty());
    // Right Ctrl, its double tap and Right Alt after the end.
    for (const std::function<void()>& gesture : {tap_->onTap, tap_->onDoubleTap, tap_->onTeachTap}) {
      // A callback may have been cleared by the termination, and calling an empty std::function
      // would throw.
      if (gesture) gesture();
    }
    // Passes both when the question has been removed and when it is answered with no.
    EXPECT_FALSE(tap_->drawingAllowed && tap_->drawingAllowed());
    // A gesture could have posted work instead of acting at once; running the loop brings that
    // into the check.
    loop_.runUntilIdle();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, QuitFromEitherMenuOrTheHomePanelTerminatesThroughTheApplication) {
  enum class Way { kStatusMenu, kMainMenu, kHomePanel };
  for (const Way way : {Way::kStatusMenu, Way::kMainMenu, Way::kHomePanel}) {
    SCOPED_TRACE(static_cast<int>(way));
    launch("sk-test");
    if (way == Way::kHomePanel) {
      ASSERT_TRUE(home_->onQuit);
      home_->onQuit();
    } else {
      // The two menus are separate objects held by different neighbours, so the quit item is
      // looked up and run in each.
      const std::shared_ptr<ports::Menu> menu = way == Way::kMainMenu ? application_.mainMenu : status_.menu;
      ASSERT_NE(menu, nullptr);
      const ports::MenuItem* quit = ports::findMenuItem(*menu, "Quit Orvanel Corvantis");
      ASSERT_NE(quit, nullptr);
      quit->action();
    }
    // The request to the application comes first. The rest follows from its callback into the
    // delegate's termination, so each way of quitting takes the same path to stopping the service.
    EXPECT_TRUE(inOrder(calls_, {"Application.terminate", "Live.pause", "AudioIO.stopAsync", "PointedContext.cancel",
                                 "Hands.stop"}));
    calls_.clear();
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, MenusListTheSevenItemsAndTheMainMenuCopiesThem) {
  launch(std::nullopt);
  const Json expected = Json::parse(R"json([
    {"title":"Turn on / off  (tap Right Ctrl)","key":""},
    {"title":"Teach a task  (tap Right Alt)","key":""},
    {"title":"History","key":"","items":[{"title":"History isn't part of this build yet.","key":""}]},
    {"title":"Home","key":""},
    {"title":"Settings\u2026","key":","},
    {"separator":true},
    {"title":"Quit Orvanel Corvantis","key":"q"}])json");
  EXPECT_EQ(ports::describeMenu(*status_.menu), expected);
  // The main menu holds one item named after the app, with the whole list as its submenu.
  EXPECT_EQ(ports::describeMenu(*application_.mainMenu),
            Json::array({Json{{"title", "Orvanel Corvantis"}, {"key", ""}, {"items", expected}}}));
  // Equal in content but not the same object, so the main menu doesn't share the status item's
  // menu.
  EXPECT_NE(application_.mainMenu->items[0].submenu.get(), status_.menu.get());

  // The items run the delegate's actions.
  ports::findMenuItem(*status_.menu, "Home")->action();
  ports::findMenuItem(*status_.menu, "Settings\u2026")->action();
  // No notice stays over the home panel.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Panel.hide [0.0]", "HomePanel.show", "SettingsWindow.show"}));
  // While the onboarding is on screen, Home brings that forward instead of the home panel, and
  // Settings first makes the onboarding give way.
  onboarding_->active = true;
  ports::findMenuItem(*status_.menu, "Home")->action();
  ports::findMenuItem(*status_.menu, "Settings\u2026")->action();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Onboarding.hover [true]", "Onboarding.yieldToExternalUI",
                                                   "SettingsWindow.show"}));
}

TEST_F(AppShell, RenderShowsEachStateOnTheIconAndThePill) {
  struct Case {
    ports::LiveState state;
    // The calls after the microphone switch: the icon, then the pill's mode, caption and a number
    // passed along with them. Thinking and working send null for the caption and so don't name a
    // new one.
    std::vector<std::string> expected;
  };
  const std::string prefix = "StatusItem.set ";
  const Case cases[] = {
      {ports::LiveState::kConnecting,
       {prefix + R"(["waveform","Orvanel Corvantis · Starting"])", R"(GlowPill.set ["working","Connecting…",0.9])"}},
      {ports::LiveState::kLive,
       {prefix + R"(["waveform.circle.fill","Orvanel Corvantis · Listening"])",
        R"(GlowPill.set ["listening","Listening…",0.9])"}},
      {ports::LiveState::kHearing,
       {prefix + R"(["waveform.badge.mic","Orvanel Corvantis · Hearing you"])",
        R"(GlowPill.set ["hearing","Listening",0.9])"}},
      {ports::LiveState::kThinking,
       {prefix + R"(["ellipsis.circle","Orvanel Corvantis · Thinking"])", R"(GlowPill.set ["working",null,0.9])"}},
      {ports::LiveState::kWorking,
       {prefix + R"(["bolt.fill","Orvanel Corvantis · Working"])", R"(GlowPill.set ["working",null,0.9])"}},
      {ports::LiveState::kPaused,
       {prefix + R"(["mic.slash","Orvanel Corvantis · Paused"])", "AgentCursor.hide", "GlowPill.dismiss"}},
      {ports::LiveState::kOffline,
       {prefix + R"(["wifi.exclamationmark","Orvanel Corvantis · Reconnecting"])",
        R"(GlowPill.set ["idle","Reconnecting…",3.0])"}},
  };
  launch("sk-test");
  for (const Case& test : cases) {
    SCOPED_TRACE(ports::liveStateName(test.state));
    trace_.clear();
    live_->onState(test.state);
    std::vector<std::string> calls = takeCalls();
    // StateChangesSwitchTheMicrophoneOnlyWhileListening checks this first call by itself.
    calls.erase(calls.begin());  // the microphone switch
    EXPECT_EQ(calls, test.expected);
    EXPECT_EQ(trace_, std::vector<std::string>{std::string("state ") + ports::liveStateName(test.state)});
  }

  // Teaching changes the live caption; a typed exchange keeps the paused pill for 8 s.
  live_->isTeaching = true;
  app_->render(ports::LiveState::kLive);
  // With a typed exchange, pausing sets an idle pill instead of dismissing it as the table above
  // expects.
  live_->isTextConversation = true;
  app_->render(ports::LiveState::kPaused);
  EXPECT_TRUE(inOrder(calls_, {R"(GlowPill.set ["listening","Teaching · tap Right Alt when you're done",0.9])",
                               "AgentCursor.hide", R"(GlowPill.set ["idle",null,8.0])"}));
  calls_.clear();

  // Typing in the pill, or the onboarding on screen, leaves the pill and the icon alone.
  for (int which = 0; which < 2; ++which) {
    pill_->typing = which == 0;
    onboarding_->active = which == 1;
    trace_.clear();
    app_->render(ports::LiveState::kLive);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(trace_, std::vector<std::string>{"state live"});
  }
}

TEST_F(AppShell, StateChangesSwitchTheMicrophoneOnlyWhileListening) {
  launch("sk-test");
  for (const bool paused : {true, false}) {
    live_->isPaused = paused;
    // The state sent is the same in both rounds, so the switch has to follow the conversation's
    // paused flag and not the state.
    live_->onState(ports::LiveState::kLive);
    EXPECT_EQ(takeCalls().front(), std::string("VoiceCapture.setEnabled [") + (paused ? "false" : "true") + "]");
  }
  // The onboarding uses the microphone itself, so a state change must not switch it on or off
  // meanwhile.
  onboarding_->active = true;
  live_->onState(ports::LiveState::kLive);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(AppShell, TogglesAndTeachingFollowTheirSources) {
  struct Case {
    std::string name;
    std::function<void(App&)> act;
    // The state before the action. The trace line reports this value, while the sound tells the
    // new state: paused=true is followed by "listenOn".
    bool paused;
    std::string line;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"left click while paused", [](App& app) { app.iconClicked(IconClick::kLeft); }, true,
       "toggle from icon (paused=true)",
       {"PointedContext.cancel", "VoicePreview.stop", "Live.togglePause", R"(Sounds.play ["listenOn"])"}},
      {"no event while listening", [](App& app) { app.iconClicked(IconClick::kNone); }, false,
       "toggle from icon (paused=false)",
       {"PointedContext.cancel", "VoicePreview.stop", "Live.togglePause", R"(Sounds.play ["listenOff"])"}},
      {"right click", [](App& app) { app.iconClicked(IconClick::kRight); }, true, "", {"StatusItem.openMenu"}},
      {"control click", [](App& app) { app.iconClicked(IconClick::kControl); }, true, "", {"StatusItem.openMenu"}},
      {"menu toggle", [](App& app) { app.toggleFromMenu(); }, true, "toggle from menu (paused=true)",
       {"PointedContext.cancel", "VoicePreview.stop", "Live.togglePause", R"(Sounds.play ["listenOn"])"}},
      {"menu teach", [](App& app) { app.teachFromMenu(); }, true, "teach from menu (teaching=false)",
       {"Live.toggleTeaching"}},
  };
  launch("sk-test");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Set again for each case, because a toggle in the case before may have changed it.
    live_->isPaused = test.paused;
    trace_.clear();
    test.act(*app_);
    EXPECT_EQ(takeCalls(), test.expected);
    EXPECT_EQ(trace_, test.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.line});
  }

  // The right-key gestures use their own sources; the onboarding takes them while on screen.
  trace_.clear();
  // The last case in the table set the conversation to paused, hence paused=true in the line
  // expected here.
  tap_->onTap();
  tap_->onTeachTap();
  EXPECT_EQ(trace_, (std::vector<std::string>{"toggle from Right Ctrl (paused=true)",
                                              "teach from Right Alt (teaching=false)"}));
  calls_.clear();
  // With the onboarding on screen, a toggle still cancels a pending pointed capture before it is
  // passed on; a teach request is passed on alone.
  onboarding_->active = true;
  app_->toggle("menu");
  app_->teach("menu");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"PointedContext.cancel", "Onboarding.commandTap",
                                                   "Onboarding.teachTap"}));
}

TEST_F(AppShell, WithoutAConversationEveryControlThatNeedsOneSaysWhatIsMissing) {
  // The same sentence for every control in the table, so it names what is missing and where to put
  // it, not which control was used.
  const std::string said = "Panel.show [\"Setup needed\",\"Orvanel has no voice session yet. Add OPENAI_API_KEY to " +
                           repo_ + "/.env, then reopen Orvanel.\",null]";
  struct Case {
    const char* control;
    std::function<void(App&)> use;
    std::vector<std::string> before;  // what the control does first
    // Goes into the trace, so the log can tell the controls apart where the notice can't. The four
    // ways into the history share one name.
    const char* source;
  };
  const Case cases[] = {
      {"status item", [](App& app) { app.iconClicked(IconClick::kLeft); }, {"PointedContext.cancel"}, "icon"},
      {"menu toggle", [](App& app) { app.toggleFromMenu(); }, {"PointedContext.cancel"}, "menu"},
      {"Right Ctrl", [this](App&) { tap_->onTap(); }, {"PointedContext.cancel"}, "Right Ctrl"},
      {"Right Alt", [this](App&) { tap_->onTeachTap(); }, {}, "Right Alt"},
      {"menu teach", [](App& app) { app.teachFromMenu(); }, {}, "menu"},
      {"History menu", [](App& app) { app.openHistory(); }, {}, "history"},
      {"Open History", [this](App&) { historyMenu_->onOpen(); }, {}, "history"},
      {"home Activity", [](App& app) { app.home().onHistory(); }, {"HomePanel.hide"}, "history"},
      {"Settings Open activity", [](App& app) { app.settings().onOpenHistory(); }, {}, "history"},
      {"home question", [](App& app) { app.home().onAsk("hi"); }, {"HomePanel.hide"}, "home"},
      {"pill typing", [this](App&) { pill_->onSubmit("hi"); }, {}, "pill"},
      {"Settings check", [](App& app) { app.settings().onHealth(); }, {}, "health check"},
  };
  launch(std::nullopt);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.control);
    trace_.clear();
    test.use(*app_);
    // Some controls may answer on a later turn of the loop, so it runs before the calls are
    // compared.
    loop_.runUntilIdle();
    std::vector<std::string> expected = test.before;
    // The notice must come once, after whatever the control does first, such as hiding the home
    // panel.
    expected.push_back(said);
    EXPECT_EQ(takeCalls(), expected);
    EXPECT_EQ(trace_, std::vector<std::string>{std::string("no voice session for ") + test.source});
  }
}

TEST_F(AppShell, OpenHistoryMakesEachWindowOnceAndTheHistoryWindowTakesItsEscape) {
  launch("sk-test");
  app_->openHistory();
  app_->openHistory();
  // The work panel's timeline leads on to the separate History window. Each window shows one init
  // and two shows, so the second request reuses the first window.
  workPanel_->onTimeline();
  workPanel_->onTimeline();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"WorkPanel.init", "WorkPanel.show", "WorkPanel.show",
                                                   "ActivityHistoryPanel.init", "ActivityHistoryPanel.show",
                                                   "ActivityHistoryPanel.show"}));
  // Once the History window exists, a local Escape without a window is no longer its.
  trace_.clear();
  // A plain Escape that belongs to no window. The filter test further down expects the same key to
  // be left alone while no History window exists; here it is taken and dismisses the voice.
  EXPECT_EQ(monitors_.press(ports::EscapeMonitorKind::kLocal, {true, false, false, ports::KeyPress::Window::kNone}), true);
  EXPECT_EQ(trace_, std::vector<std::string>{"Escape: dismiss voice"});
}

TEST_F(AppShell, OpenHistoryInTheHistorySubmenuOpensTheHistoryWindowItNames) {
  launch("sk-test");
  // Goes straight to the History window, without making the work panel that openHistory makes.
  historyMenu_->onOpen();
  historyMenu_->onOpen();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"ActivityHistoryPanel.init", "ActivityHistoryPanel.show",
                                                   "ActivityHistoryPanel.show"}));
}

TEST_F(AppShell, TheRightCommandUndoRestoresTheStateBeforeTheTap) {
  launch("sk-test");
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused);
    live_->isPaused = paused;
    // A double tap reaches the app as a tap, its undo, then the double tap. The undo must reverse
    // the toggle made by the first tap, so opening the typing field leaves listening as it was,
    // whether on or off.
    tap_->onTap();
    tap_->onUndoTap();
    tap_->onDoubleTap();
    EXPECT_EQ(live_->isPaused, paused);
    const std::vector<std::string> calls = takeCalls();
    EXPECT_EQ(calls.back(), "GlowPill.openTyping");
  }
}

TEST_F(AppShell, APointingStrokeSendsItsSnapshotOnlyWhenNothingAbandonedIt) {
  struct Case {
    std::string name;
    bool withKey;
    std::vector<ports::Point> points;
    std::function<void()> between;  // what happens while the capture runs
    std::vector<std::string> afterSnapshot;  // the calls once the snapshot arrives
  };
  // The box around the points with 12 added on each side. For (10,20) and (30,50) the box starts
  // at 10,20 and is 20 by 30; the margin moves it to -2,8 and makes it 44 by 54. The negative x is
  // kept, not cut off at zero.
  const std::string rect = R"([{"height":54.0,"width":44.0,"x":-2.0,"y":8.0}])";
  // The conversation receives the snapshot before the pill asks about it. Without a conversation,
  // the case at the end of the table, the pill still asks.
  const std::vector<std::string> delivered = {"VoicePreview.stop", "Live.point " + rect,
                                              R"(GlowPill.set ["hearing","What about it?",0.9])"};
  const std::vector<Case> cases = {
      {"delivered", true, {{10, 20}, {30, 50}}, [] {}, delivered},
      {"Escape in between", true, {{10, 20}, {30, 50}}, [this] { app_->escapePressed(); }, {}},
      {"a new stroke in between", true, {{10, 20}, {30, 50}}, [this] { tap_->onDrawStart(); }, {}},
      {"a toggle in between", true, {{10, 20}, {30, 50}}, [this] { app_->toggle("icon"); }, {}},
      {"onboarding on screen", true, {{10, 20}, {30, 50}}, [this] {
         app_->onboarding();
         onboarding_->active = true;
       }, {}},
      {"without a conversation", false, {{10, 20}, {30, 50}}, [] {},
       {"VoicePreview.stop", R"(GlowPill.set ["hearing","What about it?",0.9])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch(c.withKey ? std::optional<std::string>("sk-test") : std::nullopt);
    tap_->onDrawEnd(c.points);
    // Lifting the pen hides the overlay and stops the drawing sound before the capture is asked
    // for.
    EXPECT_TRUE(inOrder(takeCalls(), {"PointingOverlay.hide", R"(Sounds.stop ["draw"])", "PointedContext.capture " + rect}));
    c.between();
    // Drops what the interruption itself caused, so the comparison below sees only the effect of
    // the snapshot.
    takeCalls();
    ASSERT_TRUE(pointed_->lastCapture);
    // The capture's answer is delivered by hand, also after it was abandoned. A late snapshot must
    // then change nothing, so the app has to recognise that the stroke is no longer current.
    pointed_->lastCapture(ports::PointedSnapshot{pointed_->lastRect});
    EXPECT_EQ(takeCalls(), c.afterSnapshot);
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, AStrokeWithoutPointsCapturesNothing) {
  launch("sk-test");
  tap_->onDrawEnd({});
  EXPECT_FALSE(contains(takeCalls(), "PointedContext.capture"));
  // Without points there is no box to capture, so the callback is not even handed over.
  EXPECT_FALSE(pointed_->lastCapture);
}

// ---- Health check ----

TEST_F(AppShell, HealthCheckMergesTheReportAndTheLocalChecks) {
  struct Case {
    std::string name;
    // Sent as the doctor's answer. An object instead of a list of findings counts as no answer,
    // even though it is valid JSON.
    Json report;
    bool accessibility;
    std::optional<std::string> historyProblem;
    std::string notice;
    std::vector<std::string> log;
    // False removes the log before the answer arrives, so the notice has no file to name.
    bool serviceLogWritten = true;
  };
  const std::string accessibility =
      "Accessibility: Needed for the Right Ctrl/Right Alt keys and teaching. Turn on assistive technologies in your "
      "desktop's accessibility settings.";
  // The finding names the log the service's errors went to.
  const std::string noAnswer =
      "Didn't answer the health check. See " + std::string(folder_ / "service.log") + ".";
  // Findings are listed by name, and a later one replaces an earlier one of the same name. In the
  // second case "ok":"yes" and "ok":1 both fail, and a missing name and the number 3 both become
  // "?". Two "?" lines are therefore logged, but the notice keeps only the last, "?: 2 ", whose
  // missing fix leaves the trailing space. "?" sorts before "Audio".
  const Case cases[] = {
      {"a failure and a missing permission",
       Json::parse(R"([{"name":"Audio","ok":true,"message":"","fix":""},
                       {"name":"Browser","ok":false,"message":"Chromium missing","fix":"Install chromium"}])"),
       false, std::nullopt, "Needs attention|" + accessibility + "\nBrowser: Chromium missing Install chromium",
       {"health Audio: ok", "health Browser: FAIL Chromium missing"}},
      {"only a Boolean true passes; missing fields print empty",
       Json::parse(R"([{"name":"Audio","ok":"yes","message":"m","fix":"f"},{"ok":false},{"name":3,"ok":1,"message":2}])"),
       true, std::nullopt, "Needs attention|?: 2 \nAudio: m f",
       {"health Audio: FAIL m", "health ?: FAIL ", "health ?: FAIL 2"}},
      {"all clear", Json::parse(R"([{"name":"Audio","ok":true}])"), true, std::nullopt,
       "Checks complete|Orvanel is ready.\nHistory: Not available", {"health Audio: ok"}},
      {"the history's problem", Json::parse(R"([{"name":"Audio","ok":true}])"), true, "Disk full",
       "Needs attention|History: Disk full", {"health Audio: ok"}},
      {"no parsable answer", Json::parse(R"({"checks":[]})"), true, std::nullopt,
       "Needs attention|Action service: " + noAnswer, {}},
      // A log the service never wrote is not named.
      {"no parsable answer and no log", Json::parse(R"({"checks":[]})"), true, std::nullopt,
       "Needs attention|Action service: Didn't answer the health check.", {}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    loop_.runUntilIdle();
    // answerDoctor uses the last launch, so the launches of earlier cases are cleared away.
    launcher_.launches.clear();
    launch("sk-test");
    permissions_.accessibilityAllowed = test.accessibility;
    live_->history().answer.problem = test.historyProblem;
    trace_.clear();
    // Starts reading afresh, because the new service has pipes of its own.
    requests_ = {};
    app_->settings().onHealth();
    // The question goes out at once, while the notice waits for the answer.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"Hands.doctor"});
    if (!test.serviceLogWritten) std::filesystem::remove(folder_ / "service.log");
    answerDoctor(test.report);
    EXPECT_EQ(lastNotice(), test.notice);
    EXPECT_EQ(trace_, test.log);
    app_->applicationWillTerminate();
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, HealthEntriesPersistUntilTheirCheckPassesAndAnAnswerClearsTheServiceEntry) {
  // Removed before the launch, so that the app finds no service to start and the next check sees
  // no launch.
  setExecutable(false);
  launch("sk-test");
  EXPECT_TRUE(launcher_.launches.empty());
  app_->settings().onHealth();
  // No service can start without its executable: the report is empty at once, and the one
  // finding is that it is not installed, with where it is looked for; no log is named.
  loop_.runUntilIdle();
  EXPECT_EQ(lastNotice(), "Needs attention|Python setup: " + config_->handsSetupMessage());
  EXPECT_NE(config_->handsSetupMessage().find("not installed: Orvanel looks for it at " + repo_ + "/.venv/bin/corvantis"),
            std::string::npos);

  // The file is back, and the next check starts the service without relaunching the app. Its
  // answer takes the setup entry out of the notice, which then names only the browser.
  setExecutable(true);
  calls_.clear();
  app_->settings().onHealth();
  answerDoctor(Json::parse(R"([{"name":"Browser","ok":false,"message":"Chromium missing","fix":"Install chromium"}])"));
  EXPECT_EQ(lastNotice(), "Needs attention|Browser: Chromium missing Install chromium");

  calls_.clear();
  app_->settings().onHealth();
  // An entry stays until a report says that its check passes; here the browser's entry goes and
  // nothing is left.
  answerDoctor(Json::parse(R"([{"name":"Browser","ok":true}])"));
  EXPECT_EQ(lastNotice(), "Checks complete|Orvanel is ready.\nHistory: Not available");

  // A history with a status to report and no problem changes the title from "Checks complete" to
  // "All checks passed".
  live_->history().answer = ports::HistoryHealth{true, std::nullopt, "Recording"};
  calls_.clear();
  app_->settings().onHealth();
  answerDoctor(Json::parse(R"([{"name":"Browser","ok":true}])"));
  EXPECT_EQ(lastNotice(), "All checks passed|Orvanel is ready.\nHistory: Recording");
}

TEST_F(AppShell, HealthCheckAndProblemsWithoutAConversation) {
  launch(std::nullopt);
  permissions_.microphoneAllowed = permissions_.screenRecordingAllowed = permissions_.accessibilityAllowed = false;
  // Checks the permissions without showing anything; showProblems then turns the collected entries
  // into a single notice.
  app_->localChecks();
  app_->showProblems();
  const std::vector<std::string> calls = takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  const Json shown = Json::parse(calls[0].substr(11));
  EXPECT_EQ(shown[0], "Needs attention");
  const std::string body = shown[1];
  // The entries come in the order of their names, whatever order the checks ran in.
  EXPECT_LT(body.find("Accessibility:"), body.find("Microphone:"));
  EXPECT_LT(body.find("Microphone:"), body.find("Screen Recording:"));
  EXPECT_NE(body.find("Microphone: No sound server with a microphone answers. Start PipeWire or PulseAudio and "
                      "connect a microphone."),
            std::string::npos);
  EXPECT_NE(body.find("Screen Recording: Needed to record demonstrations as video. Orvanel can't read the screen of "
                      "this desktop session."),
            std::string::npos);
  // Checking again with the permissions granted removes the three entries, so no old finding stays
  // in the notice.
  permissions_.microphoneAllowed = permissions_.screenRecordingAllowed = permissions_.accessibilityAllowed = true;
  app_->localChecks();
  app_->showProblems();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                             R"(Panel.show ["Checks complete","Orvanel is ready.\nHistory: Not available",null])"}));
}

TEST_F(AppShell, AFatalVoiceProblemJoinsTheProblems) {
  launch("sk-test");
  // The message and the advice are joined with a space under the name "Voice" and shown at once,
  // without a health check.
  live_->onFatal("No realtime access.", "Check the key.");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                             R"(Panel.show ["Needs attention","Voice: No realtime access. Check the key.",null])"}));
}

// ---- Escape, reopen, addresses ----

TEST_F(AppShell, EscapeFilterPassesModifiedKeysAndSwallowsRepeats) {
  struct Case {
    std::string name;
    ports::EscapeMonitorKind monitor;
    ports::KeyPress key;
    // What the monitor gets back: true when the app takes the key, false when it leaves it to
    // others.
    bool handled;
    // Whether the key does something. A held key's repeats are taken but do nothing, so keeping
    // Escape down doesn't run through several steps.
    bool acts;
  };
  const Case cases[] = {
      {"plain", ports::EscapeMonitorKind::kGlobal, {true, false, false}, true, true},
      {"another key", ports::EscapeMonitorKind::kGlobal, {false, false, false}, false, false},
      {"with a modifier", ports::EscapeMonitorKind::kGlobal, {true, true, false}, false, false},
      {"a repeat", ports::EscapeMonitorKind::kGlobal, {true, false, true}, true, false},
      {"local, another window", ports::EscapeMonitorKind::kLocal, {true, false, false, ports::KeyPress::Window::kOther}, true, true},
      {"local, home window", ports::EscapeMonitorKind::kLocal, {true, false, false, ports::KeyPress::Window::kHome}, false, false},
      {"local, History window", ports::EscapeMonitorKind::kLocal, {true, false, false, ports::KeyPress::Window::kHistory}, false,
       false},
      {"local, no window and no History window", ports::EscapeMonitorKind::kLocal,
       {true, false, false, ports::KeyPress::Window::kNone}, false, false},
      {"local, modifier", ports::EscapeMonitorKind::kLocal, {true, true, false}, false, false},
  };
  launch(std::nullopt);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    trace_.clear();
    EXPECT_EQ(monitors_.press(test.monitor, test.key), test.handled);
    EXPECT_EQ(trace_, test.acts ? std::vector<std::string>{"Escape: dismiss voice"} : std::vector<std::string>{});
    calls_.clear();
  }
  // Once the delegate is gone the filter still answers, and does nothing.
  app_.reset();
  EXPECT_EQ(monitors_.press(ports::EscapeMonitorKind::kGlobal, {true, false, false}), true);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(AppShell, EscapeLadderStopsAtTheFirstStepThatApplies) {
  launch("sk-test");
  const ports::KeyPress escape{true, false, false};
  // Each condition is switched on for its own step and off again afterwards, because an earlier
  // step would otherwise catch the key: drawing, onboarding, typing, a reply being spoken, and
  // last the dismissal of the voice.
  tap_->drawing = true;
  monitors_.press(ports::EscapeMonitorKind::kGlobal, escape);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"PointedContext.cancel", "RightCommandTap.cancelDrawing"}));
  tap_->drawing = false;
  onboarding_->active = true;
  monitors_.press(ports::EscapeMonitorKind::kGlobal, escape);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"PointedContext.cancel", "Onboarding.back"}));
  onboarding_->active = false;
  pill_->typing = true;
  // Closing the typing field shows the conversation's current state again, which the trace
  // confirms with "state thinking".
  live_->currentState = ports::LiveState::kThinking;
  trace_.clear();
  monitors_.press(ports::EscapeMonitorKind::kGlobal, escape);
  EXPECT_TRUE(inOrder(takeCalls(), {"VoicePreview.stop", "GlowPill.closeTyping"}));
  EXPECT_EQ(trace_, std::vector<std::string>{"state thinking"});
  pill_->typing = false;

  // Lets the conversation report that a reply was interrupted. The key then stops there: the pill
  // returns to listening and the conversation is not paused.
  live_->interrupts = true;
  trace_.clear();
  monitors_.press(ports::EscapeMonitorKind::kGlobal, escape);
  EXPECT_EQ(trace_, std::vector<std::string>{"Escape: interrupted reply"});
  EXPECT_EQ(takeCalls().back(), R"(GlowPill.set ["listening","Listening…",0.9])");

  live_->interrupts = false;
  trace_.clear();
  monitors_.press(ports::EscapeMonitorKind::kGlobal, escape);
  EXPECT_EQ(trace_, std::vector<std::string>{"Escape: dismiss voice"});
  EXPECT_TRUE(inOrder(takeCalls(), {"Live.pause", "GlowPill.dismiss", "TeachCard.hide [0.0]", "Panel.hide [0.0]",
                                    "ThinkingTrace.hide", "AgentCursor.hide"}));
}

TEST_F(AppShell, TwoEscapesWithinTheWindowCancelTeaching) {
  struct Case {
    std::chrono::milliseconds gap;
    bool cancels;
  };
  // The two presses are identical, so only the time that passes on the loop tells the cases apart.
  // 600 ms is still within the window, 700 ms is not.
  for (const Case test : {Case{0ms, true}, Case{600ms, true}, Case{700ms, false}}) {
    SCOPED_TRACE(test.gap.count());
    expectTwoEscapesWhileTeaching(ports::KeyPress{true, false, false}, ports::KeyPress{true, false, false}, test.gap,
                                  test.cancels);
  }
}

// The presses are timed by their events' own times, not by when a busy loop gets to them:
// two presses 0.25 s apart cancel however late the second is handled, and two presses far
// apart never do, even handled back to back. The server's clock may wrap between them.
TEST_F(AppShell, TwoEscapesAreTimedByTheirEventsNotByWhenTheyAreHandled) {
  struct Case {
    std::string name;
    std::uint32_t firstMs;
    std::uint32_t secondMs;
    std::chrono::milliseconds handledApart;
    bool cancels;
  };
  // Across the wrap, the unsigned 32-bit difference 0x00000006 - 0xffffff00 is 0x106, or 262 ms,
  // and cancels. In the last case the second event is 250 ms older than the first; as an unsigned
  // difference that is 4,294,967,046 ms, far outside the window.
  const Case cases[] = {
      {"0.25 s apart, handled 3 s apart", 50'000, 50'250, 3000ms, true},
      {"0.25 s apart, handled together", 50'000, 50'250, 0ms, true},
      {"2 s apart, handled together", 50'000, 52'000, 0ms, false},
      {"0.7 s apart, handled 0.1 s apart", 50'000, 50'700, 100ms, false},
      {"0.25 s apart across the clock's wrap", 0xffffff00u, 0x00000006u, 1000ms, true},
      {"the second press's event is older", 50'250, 50'000, 0ms, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ports::KeyPress first{true, false, false};
    ports::KeyPress second = first;
    first.timeMs = test.firstMs;
    second.timeMs = test.secondMs;
    expectTwoEscapesWhileTeaching(first, second, test.handledApart, test.cancels);
  }
}

TEST_F(AppShell, ReopenResumesOnlyAPausedConversation) {
  struct Case {
    std::optional<std::string> key;
    bool paused;
    bool onboarding;
    std::vector<std::string> expected;
    // Whether there is a tray. It decides if reopening turns listening on or opens the home panel,
    // unless the onboarding is on screen.
    bool hosted = true;
  };
  const Case cases[] = {
      {"sk-test", true, false, {"PointedContext.cancel", "VoicePreview.stop", "Live.togglePause", R"(Sounds.play ["listenOn"])"}},
      {"sk-test", false, false, {}},
      {"sk-test", true, true, {"Onboarding.bringForward"}},
      // Still no key while the onboarding shows: no notice over it.
      {std::nullopt, true, true, {"Onboarding.bringForward"}},
      // Opened again without a key: the setup advice again.
      {std::nullopt, true, false,
       {"Panel.show [\"Setup needed\",\"Add OPENAI_API_KEY to " + repo_ + "/.env, then reopen Orvanel.\",null]"}},
      // Without a tray a second launch is the way in: it opens the home panel, with no notice
      // over it.
      {"sk-test", true, false, {"Panel.hide [0.0]", "HomePanel.show"}, false},
      {std::nullopt, false, false, {"Panel.hide [0.0]", "HomePanel.show"}, false},
      {"sk-test", true, true, {"Onboarding.bringForward"}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.key ? "key" : "no key") + (test.paused ? ", paused" : "") +
                 (test.onboarding ? ", onboarding" : "") + (test.hosted ? "" : ", no tray"));
    status_.isHosted = test.hosted;
    launch(test.key);
    // Without a key there is no conversation, so the paused value of such a case has no effect.
    if (live_) live_->isPaused = test.paused;
    onboarding_->active = test.onboarding;
    EXPECT_FALSE(app_->applicationShouldHandleReopen());
    EXPECT_EQ(takeCalls(), test.expected);
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, ReopenAfterTheKeyWasWrittenStartsTheVoiceSession) {
  for (const bool hosted : {true, false}) {
    SCOPED_TRACE(hosted ? "tray" : "no tray");
    status_.isHosted = hosted;
    // The round before left a key in the text, and this launch must begin without one.
    dotEnv_.reset();
    launch(std::nullopt);
    trace_.clear();
    // Opened again before the key is there: nothing starts.
    app_->applicationShouldHandleReopen();
    EXPECT_EQ(app_->live(), nullptr);
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_.front(), "reopen: still no speech key");
    calls_.clear();

    // Only the text behind the configuration's reader changes; the running app has to find it by
    // reading again when it is reopened.
    dotEnv_ = "OPENAI_API_KEY=sk-written\n";
    app_->applicationShouldHandleReopen();
    loop_.runUntilIdle();
    ASSERT_NE(app_->live(), nullptr);
    EXPECT_EQ(liveArguments_.apiKey, "sk-written");
    const std::vector<std::string> calls = takeCalls();
    // The setup notice goes, the icon starts over, and the conversation starts as at a launch.
    EXPECT_TRUE(inOrder(calls, {"Panel.hide [0.0]", "StatusItem.set [\"waveform\",\"Orvanel Corvantis \u00b7 Starting\"]",
                                "Live.init [false]", "Live.start"}));
    // With a tray, reopening goes on to turn listening on. Without one it opens the home panel, as
    // that is the user's only way in.
    if (hosted) {
      EXPECT_TRUE(inOrder(calls, {"Live.start", "Live.togglePause"}));
    } else {
      EXPECT_TRUE(inOrder(calls, {"Live.start", "HomePanel.show"}));
    }
    // A later reopen does not make a second conversation.
    ports::LivePort* first = app_->live();
    app_->applicationShouldHandleReopen();
    // Compares the pointers, so a new conversation in place of the first would fail here.
    EXPECT_EQ(app_->live(), first);
    app_->applicationWillTerminate();
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, ReopenWhileTheOnboardingShowsStartsTheVoiceSessionForItsEnd) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed by the window manager" : "finished");
    dotEnv_.reset();
    launch(std::nullopt);
    onboarding_->active = true;
    // Puts the app into the silenced state of a running onboarding, which the late start of the
    // conversation must not undo.
    onboarding_->onBegin();
    calls_.clear();
    trace_.clear();

    dotEnv_ = "OPENAI_API_KEY=sk-written\n";
    EXPECT_FALSE(app_->applicationShouldHandleReopen());
    loop_.runUntilIdle();
    ASSERT_NE(app_->live(), nullptr);
    EXPECT_EQ(liveArguments_.apiKey, "sk-written");
    std::vector<std::string> calls = takeCalls();
    EXPECT_TRUE(inOrder(calls, {"Live.init [false]", "Live.start", "Onboarding.bringForward"}));
    // The onboarding goes on: nothing listens, records or shows over it until it ends.
    for (const char* call : {"ActivityHistory.start", "Live.resume", "Live.togglePause", "HomePanel.show"}) {
      EXPECT_FALSE(contains(calls, call)) << call;
    }
    // The prefix must match from the first character, so this doesn't cover "HomePanel.show",
    // which the loop above checks by name.
    EXPECT_FALSE(contains(calls, "Panel.show"));
    EXPECT_TRUE(contains(trace_, "reopen: speech key found"));

    // Its end finds the voice session ready, with no setup advice.
    onboarding_->active = false;
    onboarding_->closed = closed;
    onboarding_->onFinish();
    calls = takeCalls();
    EXPECT_TRUE(contains(calls, "ActivityHistory.start"));
    // Both endings start the history, but only a finished onboarding turns listening on; closing
    // the window leaves the conversation paused.
    EXPECT_EQ(contains(calls, "Live.resume"), !closed);
    EXPECT_FALSE(contains(calls, "Panel.show [\"Setup needed\""));
    app_->applicationWillTerminate();
    app_.reset();
    live_.reset();
  }
}

TEST_F(AppShell, OnlyTheExactSettingsAddressOpensSettings) {
  launch(std::nullopt);
  // Only the first address matches character for character. A longer path, another case or a text
  // that is no address goes to the account unchanged, in the order given.
  app_->open({"orvanel-corvantis://settings", "orvanel-corvantis://settings/x", "ORVANEL-CORVANTIS://settings",
              "orvanel-corvantis://auth-callback?code=x", "orvanel-corvantis://Settings", "not a url"});
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                             "SettingsWindow.show", R"(Account.handle ["orvanel-corvantis://settings/x"])",
                             R"(Account.handle ["ORVANEL-CORVANTIS://settings"])",
                             R"(Account.handle ["orvanel-corvantis://auth-callback?code=x"])",
                             R"(Account.handle ["orvanel-corvantis://Settings"])", R"(Account.handle ["not a url"])"}));
  onboarding_->active = true;
  app_->open({"orvanel-corvantis://settings"});
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Onboarding.yieldToExternalUI", "SettingsWindow.show"}));
}

// ---- Wiring ----

TEST_F(AppShell, TaskQuestionsArePinnedWhilePausedAndShortenedByCharacters) {
  struct Case {
    std::string question;
    bool paused;
    std::vector<std::string> expected;
  };
  const std::string seventy(70, 'q');
  // 68 plain letters, an e with a combining accent, and two more letters: 71 characters, but 72
  // code points and 73 bytes. It is cut to 69 characters plus the ellipsis, 70 in all, and the
  // accent stays with its letter. The question of exactly 70 is shown whole.
  const std::string seventyOne = std::string(68, 'q') + "e\u0301" + "xy";  // 71 characters, one of two code points
  const Case cases[] = {
      {seventy, true,
       {R"(Sounds.play ["waitPing"])", "GlowPill.pin " + Json::array({"Your task asks: " + seventy + " · Right Ctrl to answer"}).dump()}},
      {seventyOne, true,
       {R"(Sounds.play ["waitPing"])",
        "GlowPill.pin " + Json::array({"Your task asks: " + std::string(68, 'q') + "e\u0301… · Right Ctrl to answer"}).dump()}},
      {seventy, false, {}},
  };
  launch("sk-test");
  for (const Case& test : cases) {
    live_->isPaused = test.paused;
    live_->onTaskQuestion(test.question);
    EXPECT_EQ(takeCalls(), test.expected);
  }
  // No question means that it was answered or withdrawn, so the pinned text goes.
  live_->onTaskQuestion(std::nullopt);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"GlowPill.unpin"});
  live_->isTeaching = true;
  live_->onTaskQuestion(seventy);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(AppShell, ResultsProgressAndErrorsReachThePillAndTheTrace) {
  launch("sk-test");
  live_->onResult("done", "ok");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{R"(Sounds.play ["done"])", "AgentCursor.hide",
                                                   R"(GlowPill.caption ["ok"])", R"(ThinkingTrace.finish ["done"])"}));
  live_->isTaskRunning = true;
  // A result that arrives while a task is running is shown as a caption but leaves the thinking
  // trace open.
  live_->onResult("failed", "no");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"AgentCursor.hide", R"(GlowPill.caption ["no"])"}));
  live_->onProgress("step one");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{R"(HomePanel.progress ["step one"])",
                                                   R"(ThinkingTrace.begin ["Working"])",
                                                   R"(ThinkingTrace.step ["step one"])"}));
  // Without a running task, progress goes to the pill's caption and no steps are opened for it.
  live_->isTaskRunning = false;
  live_->onProgress("quick");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{R"(HomePanel.progress ["quick"])", R"(GlowPill.caption ["quick"])"}));
  live_->onError("Oops");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"AgentCursor.hide", R"(GlowPill.set ["idle","Oops",6.0])"}));

  // After the delegate is gone, a finished task still plays its sound and nothing else.
  app_.reset();
  live_->onResult("done", "ok");
  EXPECT_EQ(takeCalls(), std::vector<std::string>{R"(Sounds.play ["done"])"});
}

TEST_F(AppShell, TeachingConnectsTheCardAndTheConversation) {
  launch("sk-test");
  struct Case {
    std::string name;
    std::function<void()> fire;
    std::vector<std::string> calls;
  };
  // The cases run in this order on one app. The learning row expects the starting icon because the
  // end of a demonstration shows the conversation's current state again, which this test has left
  // at its initial value.
  const std::vector<Case> cases = {
      {"end", [this] { teachCard_->onEnd(); }, {"Live.stopTeaching"}},
      {"cancel", [this] { teachCard_->onCancel(); }, {"Live.cancelTeaching"}},
      {"improve",
       [this] { teachCard_->onImprove("skip the login"); },
       {R"(Live.type ["Change the skill you just learned: skip the login. Use revise_skill, then tell me briefly what changed.",null])"}},
      {"hand tapped", [this] { teachCard_->onHandTapped(); }, {R"(Live.type ["Yes? What's your question?",null])"}},
      {"retry", [this] { teachCard_->onRetry(); }, {"Live.retryLearning"}},
      {"learning",
       [this] { live_->onTeachLearning("Reading the steps"); },
       {"GlowPill.unpin", R"(StatusItem.set ["waveform","Orvanel Corvantis · Starting"])",
        R"(GlowPill.set ["working","Connecting…",0.9])", R"(TeachCard.showLearning ["Reading the steps"])"}},
      {"learned",
       [this] { live_->onTeachLearned("Send invoice", "Say send invoice"); },
       {R"(TeachCard.showLearned ["Send invoice","Say send invoice"])", R"(Sounds.play ["success"])"}},
      {"hand raised", [this] { live_->onRaiseHand("Which folder?"); }, {R"(TeachCard.raiseHand ["Which folder?"])"}},
      {"hand lowered", [this] { live_->onLowerHand(); }, {"TeachCard.lowerHand"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fire();
    EXPECT_EQ(takeCalls(), c.calls);
  }
  // The learned sound still plays once the app is gone; the card's part does not.
  app_.reset();
  live_->onTeachLearned("Send invoice", "");
  EXPECT_EQ(takeCalls(), std::vector<std::string>{R"(Sounds.play ["success"])"});
}

// However the demonstration ends, and whatever learning makes of it, the pill stops telling
// the user to tap Right Alt: the live caption is shown again, also in the states that keep
// whatever caption they find.
TEST_F(AppShell, ThePillLeavesTeachingWhenTheDemonstrationEnds) {
  struct Case {
    std::string name;
    ports::LiveState state;
    std::function<void(ScriptedLive&)> end;
    std::string pillShows;
  };
  const std::string live = R"(GlowPill.set ["listening","Listening…",0.9])";
  // Used for thinking and working: their pill update carries no caption, so the teaching text
  // would stay unless the live caption is sent separately.
  const std::string caption = R"(GlowPill.caption ["Listening…"])";
  const Case cases[] = {
      {"learning starts", ports::LiveState::kLive, [](ScriptedLive& l) { l.onTeachLearning("Reading the steps"); }, live},
      {"nothing was done", ports::LiveState::kLive, [](ScriptedLive& l) { l.onTeachFailed("Nothing to learn"); }, live},
      {"learning failed", ports::LiveState::kLive,
       [](ScriptedLive& l) {
         l.onTeachLearning("Reading the steps");
         l.onTeachFailed("Couldn't learn that");
       },
       live},
      {"cancelled", ports::LiveState::kLive, [](ScriptedLive& l) { l.onTeachCancelled(); }, live},
      {"learning while the assistant thinks", ports::LiveState::kThinking,
       [](ScriptedLive& l) { l.onTeachLearning("Reading the steps"); }, caption},
      {"failed while the assistant works", ports::LiveState::kWorking,
       [](ScriptedLive& l) { l.onTeachFailed("Couldn't learn that"); }, caption},
  };
  launch("sk-test");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Brings the pill into teaching first, so that its caption is really there to be replaced.
    live_->isTeaching = true;
    live_->currentState = ports::LiveState::kLive;
    live_->onTeachStarted();
    app_->render(ports::LiveState::kLive);
    calls_.clear();
    // Both values change before the callback fires, because the app decides from them what the
    // pill shows next.
    live_->isTeaching = false;
    live_->currentState = test.state;
    test.end(*live_);
    const std::vector<std::string> calls = takeCalls();
    EXPECT_TRUE(inOrder(calls, {"GlowPill.unpin", test.pillShows}));
    // The text is cut off on purpose after "Teaching", so it matches a teaching caption whatever
    // its ending.
    EXPECT_FALSE(contains(calls, R"(GlowPill.set ["listening","Teaching)"));
  }
}

TEST_F(AppShell, TheServiceCursorMovesOrHidesTheAgentCursor) {
  launch("sk-test");
  live_->hands()->onCursor(hands::Hands::Point{10, 20});
  live_->hands()->onCursor(std::nullopt);
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{R"(AgentCursor.move [{"x":10.0,"y":20.0}])", "AgentCursor.hide"}));
  app_.reset();
  // The service's side is still reachable through the conversation, and its cursor callback must
  // do nothing once the app is gone.
  live_->hands()->onCursor(std::nullopt);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(AppShell, VoicePreviewAnswersWithoutAConversationAndReportsAFailedPlayer) {
  std::vector<std::string> done;
  auto collect = [&](const std::string& text) { done.push_back(text); };
  launch(std::nullopt);
  app_->settings().onPreview(collect);
  EXPECT_EQ(done, std::vector<std::string>{"Voice setup is needed before previewing."});
  app_.reset();

  launch("sk-test");
  done.clear();
  app_->settings().onPreview(collect);
  // The voice arrives, but the recording player fails by default, so the failure must come back as
  // text to the caller and not as a notice.
  live_->lastPreview(ports::Audio(48), "");
  EXPECT_EQ(done, std::vector<std::string>{"Couldn't play the preview. Check your audio output and try again."});
  preview_->fails = false;
  done.clear();
  app_->settings().onPreview(collect);
  // No audio means that the conversation's own message is passed on as it is.
  live_->lastPreview(std::nullopt, "No voice");
  live_->lastPreview(ports::Audio(48), "");
  // A preview that plays reports an empty text, and only once the player says it has finished.
  // Hence "No voice" comes first in the list and the empty text second.
  ASSERT_TRUE(preview_->lastFinish);
  preview_->lastFinish();
  EXPECT_EQ(done, (std::vector<std::string>{"No voice", ""}));
}

TEST_F(AppShell, TheMicrophoneGoesToTheOnboardingOrTheListeningConversation) {
  launch("sk-test");
  const ports::Audio chunk(10);
  live_->isPaused = true;
  // Three chunks, three routes: while paused only the conversation gets the chunk, while listening
  // the pill gets it too, and with the onboarding on screen only the onboarding does.
  audio_->onMic(chunk);
  live_->isPaused = false;
  audio_->onMic(chunk);
  onboarding_->active = true;
  audio_->onMic(chunk);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Live.micAudio [10]", "Live.micAudio [10]",
                                                   "GlowPill.micAudio [10]", "Onboarding.microphone [10]"}));

  // The permission answer arrives on a later turn of the loop, never inside the request.
  std::optional<bool> granted;
  capture_->requestAccess([&](bool answer) { granted = answer; });
  // The optional tells "not answered yet" from a refusal, which a plain bool could not.
  EXPECT_FALSE(granted.has_value());
  loop_.runUntilIdle();
  EXPECT_EQ(granted, true);
  // A microphone that fails pauses the conversation before the notice appears.
  capture_->failed("No microphone");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Live.pause", R"(Panel.show ["Microphone","No microphone",null])"}));
}

TEST_F(AppShell, SpeechPlaysThroughTheAudioAndThePill) {
  launch("sk-test");
  ASSERT_NE(liveArguments_.output, nullptr);
  // The conversation's output feeds both the audio and the pill, sound first, so the pill can move
  // with the speech. Flushing has to reach both as well.
  liveArguments_.output->play(ports::Audio(100));
  liveArguments_.output->flush();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"AudioIO.play [100]", "GlowPill.speechAudio [100]", "AudioIO.flush",
                                                   "GlowPill.speechStopped"}));
  audio_->onSpeechPlayback(true);
  EXPECT_TRUE(sounds_->speechPlaying);
}

TEST_F(AppShell, TheHomePanelsSkillListAsksTheServiceOnlyWithAConversation) {
  launch(std::nullopt);
  std::vector<Json> lists;
  // Without a conversation the callback still gets an answer, an empty list, and at once, so the
  // panel isn't left waiting.
  home_->loadSkills([&](const Json& list) { lists.push_back(list); });
  EXPECT_EQ(lists, std::vector<Json>{Json::array()});
  home_->onAsk("hi");
  EXPECT_EQ(takeCalls().front(), "HomePanel.hide");
  app_.reset();

  launch("sk-test");
  home_->onAsk("hi");
  // A reply passes its id along as the second argument, where a new question passes null.
  home_->onReply("t1", "more");
  home_->loadSkills([&](const Json&) {});
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"HomePanel.hide", R"(Live.type ["hi",null])",
                                                   R"(Live.type ["more","t1"])", "Hands.skills"}));
}

TEST_F(AppShell, TheHomePanelGivesWayToTheWindowsItOpens) {
  launch("sk-test");
  // The home panel is hidden before each window is shown, so the two don't overlap.
  home_->onSettings();
  home_->onHistory();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"HomePanel.hide", "SettingsWindow.show", "HomePanel.hide",
                                                   "WorkPanel.init", "WorkPanel.show"}));
}

}  // namespace
}  // namespace orvanel::app::shell
