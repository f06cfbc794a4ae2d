#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/data/scripted_seams.h"
#include "app/surfaces/snapshot/surface_snapshot.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::surfaces {
namespace {

using test_support::TempDirectory;

// A home panel whose page is a web surface on the recording toolkit's view.
class WebHome final : public SnapshotHome {
 public:
  WebHome(RecordingToolkit& toolkit, const std::optional<std::string>& fragment, std::vector<std::string>& events)
      : surface_(toolkit.makeWebView(), "home", fragment), events_(events) {
    surface_.onReady = [this] {
      if (onReady) onReady();
    };
  }
  OnboardingSurface& surface() override { return surface_; }
  void show() override { events_.push_back("show"); }

 private:
  WebSurface surface_;
  std::vector<std::string>& events_;
};

// A home panel whose page is hosted by something other than a web view.
class PlainHome final : public SnapshotHome {
 public:
  explicit PlainHome(std::vector<std::string>& events) : events_(events) {}
  OnboardingSurface& surface() override { return surface_; }
  void show() override { events_.push_back("show"); }

 private:
  class Surface final : public OnboardingSurface {
   public:
    SurfaceView& view() override { return view_; }
    void send(const Json&) override {}

   private:
    SurfaceView view_;
  } surface_;
  std::vector<std::string>& events_;
};

// A pill that records the states it is put into and renders a fixed picture, or nothing
// from the state named `failAt` on.
class RecordingPill final : public SnapshotPill {
 public:
  RecordingPill(std::vector<std::string>& events, std::string failAt) : events_(events), failAt_(std::move(failAt)) {}
  void enter(const std::string& state) override {
    events_.push_back("enter " + state);
    state_ = state;
  }
  std::optional<std::vector<std::uint8_t>> render() override {
    if (!failAt_.empty() && state_ == failAt_) return std::nullopt;
    return std::vector<std::uint8_t>{1, 2, 3};
  }

 private:
  std::vector<std::string>& events_;
  std::string failAt_;
  std::string state_;
};

class SnapshotTest : public ::testing::Test {
 protected:
  std::unique_ptr<SurfaceSnapshot> make(const std::string& page, std::optional<std::string> section = std::nullopt) {
    SnapshotSeams seams;
    seams.loop = &loop;
    seams.toolkit = &toolkit;
    seams.silenceSounds = [this] { events.push_back("silence"); };
    seams.displayUsable = [this] { return display; };
    seams.makeSettings = [this] {
      SettingsServices services;
      services.loop = &loop;
      services.toolkit = &toolkit;
      services.account = &account;
      services.preferences = &preferences;
      services.center = &center;
      services.permissions = &permissions;
      return std::make_unique<SettingsWindow>(std::move(services), true);
    };
    seams.makeHome = [this](const std::optional<std::string>& fragment) -> std::unique_ptr<SnapshotHome> {
      events.push_back("home " + fragment.value_or("-"));
      if (!homeIsWeb) return std::make_unique<PlainHome>(events);
      return std::make_unique<WebHome>(toolkit, fragment, events);
    };
    seams.makePill = [this]() -> std::unique_ptr<SnapshotPill> {
      events.push_back("pill");
      return std::make_unique<RecordingPill>(events, pillFailsAt);
    };
    seams.write = [this](const std::string& path, const std::vector<std::uint8_t>& png) {
      events.push_back("write " + path + " " + std::to_string(png.size()));
      return writeError;
    };
    seams.printLine = [this](const std::string& line) { events.push_back("out " + line); };
    seams.finish = [this](int status, const std::string& line) {
      events.push_back("exit " + std::to_string(status) + (line.empty() ? "" : " " + line));
    };
    return std::make_unique<SurfaceSnapshot>(page, "shots/s.png", section, std::move(seams));
  }
  // Answers the view's pending capture.
  void answerCapture(std::vector<std::uint8_t> png, std::string error = "") {
    ASSERT_FALSE(toolkit.lastView->captures.empty());
    auto completion = toolkit.lastView->captures.back();
    completion(Capture{std::move(png), std::move(error)});
  }

  TempDirectory home;
  const SimulatedClock clock;
  std::shared_ptr<PreferenceStore> store = std::make_shared<PreferenceStore>(
      resolveProgramFolders(Program::kApp, {}, home.path()).preferences,
      *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, home.path()).preferences,
          "orvanel-tests-snap"), clock);
  NotificationCenter center;
  AppPreferences preferences{store, center, true};
  FakeMainLoop loop;
  RecordingToolkit toolkit;
  ScriptedAccount account;
  ScriptedPermissions permissions{loop, Json{{"microphone", true}, {"accessibility", true}, {"screen", true}}};
  std::vector<std::string> events;
  bool display = true;
  bool homeIsWeb = true;
  std::string pillFailsAt;
  std::error_code writeError;
};

TEST_F(SnapshotTest, FailuresThatNeedNoWindowAnswerWithoutADisplay) {
  struct Case {
    const char* page;
    std::optional<std::string> section;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"nonsense", std::nullopt,
       "exit 1 Unknown page nonsense: choose home, home:skills, settings, notch or onboarding."},
      {"settings", "Privacy",
       "exit 1 Unknown Settings section Privacy: choose general, voice, shortcuts, privacy, history, permissions, "
       "account or about."},
      {"home", std::nullopt, "exit 1 Cannot open display."},
      {"home:skills", std::nullopt, "exit 1 Cannot open display."},
      {"notch", std::nullopt, "exit 1 Cannot open display."},
      {"settings", "privacy", "exit 1 Cannot open display."},
      {"onboarding", std::nullopt, "exit 1 Cannot open display."},
  };
  display = false;
  for (const Case& c : cases) {
    events.clear();
    auto snapshot = make(c.page, c.section);
    snapshot->run();
    loop.advance(seconds(30));
    EXPECT_EQ(events, (std::vector<std::string>{"silence", c.line})) << c.page;
    EXPECT_EQ(toolkit.lastWindow, nullptr) << c.page;
  }
}

TEST_F(SnapshotTest, HomeIsCapturedEightTenthsAfterItsPageIsReady) {
  for (const std::string page : {"home", "home:skills"}) {
    SCOPED_TRACE(page);
    events.clear();
    auto snapshot = make(page);
    snapshot->run();
    auto view = toolkit.lastView;
    const std::string fragment = page == "home" ? "-" : "skills";
    EXPECT_EQ(events, (std::vector<std::string>{"silence", "home " + fragment, "show"}));
    EXPECT_EQ(view->loads, std::vector<std::string>{pageAddress("home", page == "home" ? std::nullopt
                                                                                     : std::optional<std::string>("skills"))});
    loop.advance(seconds(2));
    EXPECT_TRUE(view->captures.empty());  // nothing before the page is ready
    view->post(R"({"type":"ready"})");
    loop.advance(std::chrono::milliseconds(799));
    EXPECT_TRUE(view->captures.empty());
    loop.advance(std::chrono::milliseconds(1));
    answerCapture({9, 9});
    EXPECT_EQ(events.back(), "exit 0");
    EXPECT_EQ(events[events.size() - 3], "write shots/s.png 2");
  }
  events.clear();
  homeIsWeb = false;
  auto plain = make("home");
  plain->run();
  EXPECT_EQ(events, (std::vector<std::string>{"silence", "home -", "exit 1 Home has no web surface."}));
}

TEST_F(SnapshotTest, SettingsIsCapturedOnItsSectionEightTenthsAfterReady) {
  auto snapshot = make("settings", "privacy");
  snapshot->run();
  auto view = toolkit.lastView;
  EXPECT_TRUE(toolkit.lastWindow->visible);
  view->post(R"({"type":"ready"})");
  ASSERT_GE(view->scripts.size(), 2u);
  EXPECT_EQ(readSurfaceScript(view->scripts[0])->message["section"], "privacy");
  loop.advance(std::chrono::milliseconds(799));
  EXPECT_TRUE(view->captures.empty());
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(view->captures.size(), 1u);
  answerCapture({1, 2, 3});
  EXPECT_EQ(events, (std::vector<std::string>{"silence", "write shots/s.png 3", "out Snapshot: shots/s.png", "exit 0"}));
  loop.advance(seconds(30));
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(SnapshotTest, OnboardingRendersItsSceneOffScreenOneSecondAfterReady) {
  auto snapshot = make("onboarding", "permissions");
  snapshot->run();
  RecordingWindow* window = toolkit.lastWindow;
  EXPECT_FALSE(window->style.titled);
  EXPECT_EQ(window->x, -4000);
  EXPECT_EQ(window->y, -4000);
  EXPECT_EQ(window->width, 720);
  EXPECT_EQ(window->height, 520);
  auto view = toolkit.lastView;
  view->post(R"({"type":"ready"})");
  ASSERT_EQ(view->scripts.size(), 1u);
  EXPECT_EQ(readSurfaceScript(view->scripts[0])->message,
            (Json{{"type", "state"}, {"state", {{"scene", "permissions"}, {"soundOn", false}}}}));
  loop.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(view->captures.empty());
  loop.advance(std::chrono::milliseconds(1));
  answerCapture({}, "");
  EXPECT_EQ(events.back(), "exit 1 Snapshot returned no image.");

  events.clear();
  auto welcome = make("onboarding");
  welcome->run();
  toolkit.lastView->post(R"({"type":"ready"})");
  EXPECT_EQ(readSurfaceScript(toolkit.lastView->scripts[0])->message["state"]["scene"], "welcome");
  loop.advance(seconds(1));
  answerCapture({}, "the view is gone");
  EXPECT_EQ(events.back(), "exit 1 the view is gone");
}

TEST_F(SnapshotTest, NotchWritesEveryPillStateEightTenthsAfterEnteringIt) {
  auto snapshot = make("notch");
  snapshot->run();
  EXPECT_EQ(events, (std::vector<std::string>{"silence", "pill", "enter idle"}));
  loop.advance(std::chrono::milliseconds(799));
  EXPECT_EQ(events.back(), "enter idle");  // nothing rendered before its time
  loop.advance(seconds(5));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "silence", "pill", "enter idle", "write shots/s-idle.png 3", "out Snapshot: shots/s-idle.png",
                        "enter hearing", "write shots/s-hearing.png 3", "out Snapshot: shots/s-hearing.png",
                        "enter working", "write shots/s-working.png 3", "out Snapshot: shots/s-working.png",
                        "enter speaking", "write shots/s-speaking.png 3", "out Snapshot: shots/s-speaking.png",
                        "enter typing", "write shots/s-typing.png 3", "out Snapshot: shots/s-typing.png", "exit 0"}));
}

TEST_F(SnapshotTest, NotchStopsAtTheFirstStateThatRendersNothing) {
  pillFailsAt = "working";
  auto snapshot = make("notch");
  snapshot->run();
  loop.advance(seconds(30));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "enter working");
  EXPECT_EQ(events.back(), "exit 1 Could not render notch layers.");
  EXPECT_EQ(std::count(events.begin(), events.end(), "exit 1 Could not render notch layers."), 1);
}

TEST(SnapshotNotchPaths, ReplaceTheOutputsExtensionWithTheState) {
  const std::pair<const char*, const char*> cases[] = {
      {"shots/pill.png", "shots/pill-idle.png"},
      {"/a.b/pill", "/a.b/pill-idle.png"},
      {"pill.tar.png", "pill.tar-idle.png"},
      {"shots/.png", "shots/.png-idle.png"},
  };
  for (const auto& [output, expected] : cases) {
    SCOPED_TRACE(output);
    EXPECT_EQ(notchStatePath(output, "idle"), expected);
  }
}

TEST_F(SnapshotTest, APageThatNeverAnswersEndsAfterTwentyFiveSeconds) {
  auto snapshot = make("settings");
  snapshot->run();
  loop.advance(std::chrono::milliseconds(24999));
  EXPECT_EQ(events, std::vector<std::string>{"silence"});
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(events.back(), "exit 1 Surface did not become ready within 25 seconds.");
}

TEST_F(SnapshotTest, AFailedWriteEndsWithThePlatformsText) {
  writeError = std::make_error_code(std::errc::no_space_on_device);
  auto snapshot = make("settings");
  snapshot->run();
  toolkit.lastView->post(R"({"type":"ready"})");
  loop.advance(seconds(1));
  answerCapture({9});
  EXPECT_EQ(events.back(), "exit 1 No space left on device");
}

TEST(SnapshotFolders, AreMadeAsMkdirMakesThemAndAFileInTheWayIsNotADirectory) {
  TempDirectory scratch;
  const std::string deep = scratch.path() + "/d/e/s.png";
  EXPECT_FALSE(makeParentFolders(deep));
  struct stat status {};
  ASSERT_EQ(::stat((scratch.path() + "/d/e").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_FALSE(makeParentFolders(deep));  // existing folders are fine
  std::ofstream(scratch.path() + "/file") << "x";
  EXPECT_EQ(makeParentFolders(scratch.path() + "/file/s.png").message(), "Not a directory");
  EXPECT_FALSE(makeParentFolders("s.png"));
}

}  // namespace
}  // namespace orvanel::app::surfaces
