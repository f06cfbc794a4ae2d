#include "app/programs/selftest_main.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/hands/hands.h"
#include "app/hands/hands_shutdown.h"
#include "app/compose/app_environment.h"
#include "app/compose/live_assembly.h"
#include "app/compose/teaching_assembly.h"
#include "app/core/log/app_log.h"
#include "app/core/log/private_log_file.h"
#include "app/core/paths/private_folder.h"
#include "app/core/log/store_safety.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/paths/config.h"
#include "app/core/paths/runtime_paths.h"
#include "app/core/prefs/app_preferences.h"
#include "app/core/prefs/app_start.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/selftest/engine_commands.h"
#include "app/selftest/live_self_test_session.h"
#include "app/selftest/self_test.h"
#include "app/selftest/teaching_chain.h"
#include "app/selftest/teaching_desktop.h"
#include "app/selftest/teaching_fixtures.h"
#include "app/selftest/test_page_server.h"
#include "app/shell/desktop_permissions.h"
#include "app/teach/teach_event_log.h"
#include "app/teach/teach_recorder.h"
#include "app/live/app_live.h"
#include "app/live/teaching/recorder_teaching.h"
#include "app/speech/realtime/beast_ws_transport.h"
#include "base/environment.h"

namespace orvanel::app::programs {
namespace {

constexpr int kSelfTestSocketWaitMs = 1500;

// A display answers when DISPLAY names one GTK can open.
bool displayReachable(const Environment& environment) {
  const auto display = environment.find("DISPLAY");
  return display != environment.end() && !display->second.empty();
}

// The video chain's recorder: the teaching recorder on the process's desktop.
class RecorderVideo final : public selftest::SelfTestVideo {
 public:
  RecorderVideo(MainLoop& loop, platform::Desktop& desktop, TeachRecorderSetup setup, Trace trace)
      : loop_(loop), trace_(std::move(trace)), recorder_(loop, desktop, std::move(setup)) {}
  ~RecorderVideo() override {
    if (recorder_.isRecording()) (void)recorder_.stop();
  }
  std::optional<std::string> start() override {
    if (std::optional<TeachRecorder::StartFailure> failure = recorder_.start())
      return failure->message;
    return std::nullopt;
  }
  std::optional<selftest::VideoRecording> stop() override {
    summary_ = recorder_.stop();
    if (!summary_) return std::nullopt;
    return selftest::VideoRecording{summary_->directory, summary_->video};
  }
  void extractFrames(std::function<void()> done) override {
    if (!summary_) {
      done();
      return;
    }
    TeachRecorder::extractFrames(loop_, *summary_, trace_, std::move(done));
  }
  void archive(const std::string& folder) override {
    if (summary_) TeachRecorder::archive(loop_, *summary_, folder, trace_);
  }

 private:
  MainLoop& loop_;
  Trace trace_;
  TeachRecorder recorder_;
  std::optional<TeachSummary> summary_;
};

// The self-test's conversations: each session opens the chat store and the hands and
// assembles a live conversation over them as the app does, with a counting speaker; in a
// teaching run the conversation records demonstrations. Owns what the latest session uses.
class SelfTestSessions {
 public:
  // `env`, its loop `loop` and `wsIo` must outlive the sessions.
  SelfTestSessions(compose::AppEnvironment& env, GlibMainLoop& loop, WsIoThread& wsIo, bool teachingRun)
      : env_(env), loop_(loop), wsIo_(wsIo), teachingRun_(teachingRun) {}

  Result<std::unique_ptr<selftest::SelfTestSession>> make(const std::string& key, selftest::SpeakerCounts& counts) {
    Result<std::unique_ptr<ChatStore>> chats = compose::openChatStore(env_);
    if (!chats.ok()) return Error{chats.error()};
    chatStore_ = std::move(chats).value();
    hands_ = compose::assembleHands(env_);
    auto speaker = std::make_unique<selftest::CountingSpeaker>(counts);
    AppLiveSetup live;
    live.apiKey = key;
    live.chats = chatStore_.get();
    live.output = speaker.get();
    live.hands = hands_;
    live.connector = beastWsConnector(wsIo_, loop_);
    live.microphoneReady = true;
    // Only the teaching chain records demonstrations: on the shared desktop, screenshots
    // through the launcher.
    if (teachingRun_) live.makeTeaching = compose::assembleTeaching(env_, teaching_);
    std::shared_ptr<Live> conversation = compose::assembleLive(env_, std::move(live));
    auto narrate = [this](const std::string& text) {
      if (teaching_ != nullptr) teaching_->narration(text);
    };
    return std::unique_ptr<selftest::SelfTestSession>(std::make_unique<selftest::LiveSelfTestSession>(
        std::move(speaker), std::move(conversation), hands_, narrate));
  }

  // The conversation's demonstration recorder in a teaching run; none before a session
  // made one. Owned by the conversation.
  RecorderTeaching* teaching() const { return teaching_; }

  // The action service and the launcher's service end before the process does.
  void stopHands() {
    if (hands_) hands::stopHandsAndWait(loop_, *hands_, 1.0);
  }
  void releaseHands() { hands_.reset(); }

 private:
  compose::AppEnvironment& env_;
  GlibMainLoop& loop_;
  WsIoThread& wsIo_;
  const bool teachingRun_;
  std::unique_ptr<ChatStore> chatStore_;
  std::shared_ptr<hands::Hands> hands_;
  RecorderTeaching* teaching_ = nullptr;
};

// The outside world the chains use: the engine's commands for the desktop helpers (run
// through the launcher like every child) and the local test page.
struct SelfTestWorldParts {
  explicit SelfTestWorldParts(const compose::AppEnvironment& env)
      : engine(env.launcher, selftest::EngineCommandLine{env.config.orvanelExecutable(), env.config.helperArguments(),
                                                         env.config.processEnvironment()}),
        mousepad(engine, env.trace) {
    Result<std::unique_ptr<selftest::TestPageServer>> started = selftest::TestPageServer::start();
    if (!started.ok()) env.trace("selftest: no local test page: " + started.error());
    if (started.ok()) pages = std::move(started).value();
    startAddress = pages ? pages->startAddress() : std::string();
  }

  // Fills the setup's world with them.
  void fill(selftest::SelfTestSetup& setup) {
    setup.world.quitCalculator = [this] { engine.start({"app-quit", "Calculator"}); };
    setup.world.fetchStartPage = [address = startAddress] {
      if (!address.empty()) (void)selftest::getLocalPage(address);
    };
    setup.world.startAddress = startAddress;
  }

  std::unique_ptr<selftest::TestPageServer> pages;
  std::string startAddress;
  selftest::EngineCommands engine;
  selftest::MousepadDesktop mousepad;
};

}  // namespace

int runSelfTest(const std::string& folder, const std::optional<std::string>& only) {
  const Environment environment = currentEnvironment();
  // The app's folders, resolved once: every store of this run lies below the same home.
  const ProgramFolders appFolders = resolveProgramFolders(Program::kApp, environment);
  const std::optional<std::string> self = compose::runningExecutable();
  Result<std::unique_ptr<compose::AppProcess>> opened =
      compose::AppProcess::open(environment, appFolders, self.value_or("."));
  if (!opened.ok()) {
    std::fprintf(stderr, "OrvanelCorvantis: %s\n", opened.error().c_str());
    return 1;
  }
  compose::AppEnvironment env = opened.value()->environment(environment, self);
  GlibMainLoop& loop = opened.value()->loop();
  // The conversation chain needs no display; the desktop chains use GTK when one answers.
  if (displayReachable(environment)) gtk_init_check(nullptr, nullptr);

  WsIoThread wsIo;
  // Kept up with the loop, so the teaching recorder's input monitor and activation listener
  // hear what the chains type and switch to.
  compose::SharedDesktop shared(loop, environment, env.desktopOptions, env.trace);
  env.desktop = &shared.desktop();
  env.waitOutsideDesktop = shared.serialized().waiting();
  SelfTestWorldParts world(env);
  const bool teachingRun = only == std::optional<std::string>("teach");
  SelfTestSessions sessions(env, loop, wsIo, teachingRun);
  std::unique_ptr<RecorderVideo> video;

  selftest::SelfTestSetup setup;
  setup.loop = &loop;
  setup.directory = folder;
  setup.only = only;
  setup.trace = env.trace;
  setup.reportPath = preparePrivateFilePath(appFolders, selftest::kReportName);
  setup.print = [](const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  };
  setup.apiKey = env.config.openAIKey();
  setup.makeSession = [&sessions](const std::string& key, selftest::SpeakerCounts& counts) {
    return sessions.make(key, counts);
  };
  // The video chain records the screen; no other chain does.
  if (only == std::optional<std::string>("video")) {
    video = std::make_unique<RecorderVideo>(loop, shared.desktop(), compose::assembleRecorder(env), env.trace);
    setup.video = video.get();
  }
  world.fill(setup);
  if (teachingRun) {
    setup.teachingChain = [&](selftest::SelfTest& test) {
      selftest::TeachingFolders folders;
      folders.skills = selftest::skillsDirectory(environment, appFolders.data);
      folders.recordings = sessions.teaching() != nullptr ? sessions.teaching()->recorder().root()
                                                          : teachRoot(environment, appFolders.data);
      selftest::runTeachingChain(test, world.mousepad, std::move(folders));
    };
  }
  std::optional<int> status;
  setup.exit = [&status](int code) { status = code; };

  std::shared_ptr<selftest::SelfTest> test = selftest::SelfTest::create(std::move(setup));
  loop.post([&test] { test->run(); });
  while (!status) loop.iterate(true);

  sessions.stopHands();
  test.reset();
  video.reset();
  sessions.releaseHands();
  wsIo.drain(kSelfTestSocketWaitMs);
  return *status;
}

}  // namespace orvanel::app::programs
