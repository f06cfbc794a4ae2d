/*
 * Runs SurfaceSnapshot from start to exit against a fake loop, a recording toolkit and scripted
 * services. Its seams append to one list of events, so a test checks what happened and in which
 * order. A typical test calls run(), posts the page's "ready", moves the fake clock to the
 * capture, answers it and reads the events. Because time moves only when a test advances it,
 * delays are checked to the millisecond. The last test needs none of this and makes real folders
 * in a temporary directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/data/scripted_seams.h"
#include "app/surfaces/snapshot/surface_snapshot.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::surfaces {
namespace {

using test_support::TempDirectory;

// The order of the members matters: the store needs home's path, the preferences need the store
// and the center, and the permissions need the loop. Snapshots hold pointers into the fixture, so
// each test keeps its own in a local variable that dies first.
class SnapshotTest : public ::testing::Test {
 protected:
  std::unique_ptr<SurfaceSnapshot> make(const std::string& page, std::optional<std::string> section = std::nullopt) {
    SnapshotSeams seams;
    seams.loop = &loop;
    seams.toolkit = &toolkit;
    seams.silenceSounds = [this] { events.push_back("silence"); };
    // Read when the snapshot asks, not when make() runs, so a test can change the flag up to that
    // moment.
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
    // Nothing reaches the disk: the path and the number of bytes are recorded, and writeError is
    // the result. Its default value means success.
    seams.write = [this](const std::string& path, const std::vector<std::uint8_t>& png) {
      events.push_back("write " + path + " " + std::to_string(png.size()));
      return writeError;
    };
    seams.printLine = [this](const std::string& line) { events.push_back("out " + line); };
    seams.finish = [this](int status, const std::string& line) {
      // The line is added only when there is one, so a plain success reads "exit 0" with no
      // trailing space.
      events.push_back("exit " + std::to_string(status) + (line.empty() ? "" : " " + line));
    };
    return std::make_unique<SurfaceSnapshot>(page, "shots/s.png", section, std::move(seams));
  }
  // Answers the view's pending capture.
  void answerCapture(std::vector<std::uint8_t> png, std::string error = "") {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_FALSE(toolkit.lastView->captures.empty());
    // The completion is copied out first, so it stays valid even if the call changes the list it
    // came from.
    auto completion = toolkit.lastView->captures.back();
    completion(Capture{std::move(png), std::move(error)});
  }

  TempDirectory home;
  std::shared_ptr<PreferenceStore> store =
      std::make_shared<PreferenceStore>(home.path(), *PreferenceStore::suitePath(home.path(), "orvanel-tests-snap"));
  NotificationCenter center;
  AppPreferences preferences{store, center, true};
  FakeMainLoop loop;
  RecordingToolkit toolkit;
  ScriptedAccount account;
  ScriptedPermissions permissions{loop, Json{{"microphone", true}, {"accessibility", true}, {"screen", true}}};
  std::vector<std::string> events;
  bool display = true;
  std::error_code writeError;
};

TEST_F(SnapshotTest, FailuresThatNeedNoWindowAnswerWithoutADisplay) {
  struct Case {
    const char* page;
    std::optional<std::string> section;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"nonsense", std::nullopt, "exit 1 Choose home, home:skills, settings or notch."},
      {"settings", "Privacy", "exit 1 Unknown Settings section."},
      {"home", std::nullopt, "exit 1 Home has no web surface."},
      {"home:skills", std::nullopt, "exit 1 Home has no web surface."},
      {"notch", std::nullopt, "exit 1 Could not render notch layers."},
      {"settings", "privacy", "exit 1 Cannot open display."},
      {"onboarding", std::nullopt, "exit 1 Cannot open display."},
  };
  // With no display for any row, the first five still give their own message, so page and section
  // are checked before the display. "Privacy" fails where "privacy" gets as far as the display, so
  // section names are case-sensitive.
  display = false;
  for (const Case& c : cases) {
    events.clear();
    auto snapshot = make(c.page, c.section);
    snapshot->run();
    // Thirty seconds outlasts the 25-second limit, so a timer left running would add a second exit
    // line.
    loop.advance(seconds(30));
    EXPECT_EQ(events, (std::vector<std::string>{"silence", c.line})) << c.page;
    EXPECT_EQ(toolkit.lastWindow, nullptr) << c.page;
  }
}

TEST_F(SnapshotTest, SettingsIsCapturedOnItsSectionEightTenthsAfterReady) {
  auto snapshot = make("settings", "privacy");
  snapshot->run();
  auto view = toolkit.lastView;
  EXPECT_TRUE(toolkit.lastWindow->visible);
  view->post(R"({"type":"ready"})");
  // The first script after "ready" must already carry the section, or the page would be captured
  // on the wrong one.
  ASSERT_GE(view->scripts.size(), 2u);
  EXPECT_EQ(readSurfaceScript(view->scripts[0])->message["section"], "privacy");
  // 799 ms brings no capture and one more does, which pins the delay at exactly 800 ms.
  loop.advance(std::chrono::milliseconds(799));
  EXPECT_TRUE(view->captures.empty());
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(view->captures.size(), 1u);
  answerCapture({1, 2, 3});
  // The three bytes answered appear as the 3 in the write event. The path is printed only after
  // the write, and the exit comes last.
  EXPECT_EQ(events, (std::vector<std::string>{"silence", "write shots/s.png 3", "out Snapshot: shots/s.png", "exit 0"}));
  // This passes the 25-second limit; a finished run must not report again.
  loop.advance(seconds(30));
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(SnapshotTest, OnboardingRendersItsSceneOffScreenOneSecondAfterReady) {
  auto snapshot = make("onboarding", "permissions");
  snapshot->run();
  RecordingWindow* window = toolkit.lastWindow;
  // An untitled window at -4000, -4000 can be laid out at its full 720 by 520 without showing on
  // the screen.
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
  // Neither an image nor an error text: the snapshot has to supply a message of its own.
  answerCapture({}, "");
  EXPECT_EQ(events.back(), "exit 1 Snapshot returned no image.");

  // A second run in the same fixture. lastView now means the new window's view, and the cleared
  // list holds only this run's events.
  events.clear();
  auto welcome = make("onboarding");
  welcome->run();
  toolkit.lastView->post(R"({"type":"ready"})");
  // With no section given, the scene falls back to "welcome".
  EXPECT_EQ(readSurfaceScript(toolkit.lastView->scripts[0])->message["state"]["scene"], "welcome");
  loop.advance(seconds(1));
  // An error text from the view is passed on word for word.
  answerCapture({}, "the view is gone");
  EXPECT_EQ(events.back(), "exit 1 the view is gone");
}

TEST_F(SnapshotTest, APageThatNeverAnswersEndsAfterTwentyFiveSeconds) {
  auto snapshot = make("settings");
  snapshot->run();
  // "ready" is never posted, so only the time limit can end the run: nothing at 24,999 ms, the
  // failure at 25,000.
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
  // One second is more than the 800 ms Settings waits, so the capture is pending by now.
  loop.advance(seconds(1));
  answerCapture({9});
  EXPECT_EQ(events.back(), "exit 1 No space left on device");
}

TEST(SnapshotFolders, AreMadeAsMkdirMakesThemAndAFileInTheWayIsNotADirectory) {
  TempDirectory scratch;
  // Neither d nor e exists yet. The last part is the file's name, for which no folder is wanted.
  const std::string deep = scratch.path() + "/d/e/s.png";
  // The result is an error code, so false means success.
  EXPECT_FALSE(makeParentFolders(deep));
  struct stat status {};
  ASSERT_EQ(::stat((scratch.path() + "/d/e").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_FALSE(makeParentFolders(deep));  // existing folders are fine
  // A regular file stands where a folder is needed, so the system's own error must come back.
  std::ofstream(scratch.path() + "/file") << "x";
  EXPECT_EQ(makeParentFolders(scratch.path() + "/file/s.png").message(), "Not a directory");
  // A bare file name has no parent to make, which counts as success.
  EXPECT_FALSE(makeParentFolders("s.png"));
}

}  // namespace
}  // namespace orvanel::app::surfaces
