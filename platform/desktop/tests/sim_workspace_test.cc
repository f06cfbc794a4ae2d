// The simulated workspace: launches by path, bundle identifier and name, quits, opened
// addresses, scroll-wheel events, the main display's visible area, and what removing an
// element does to its application's focus.
#include <gtest/gtest.h>

#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::platform::sim {
namespace {

// Each test parses a JSON scene into a simulated desktop of its own, so nothing carries over
// between desktops. Time moves only through advance(), which counts nanoseconds while the scenes
// give delays in milliseconds, so a test can stop just before an effect is due and then step onto
// it. Checks go through two views: the desktop's current answers and its event log, which records
// requests in call order with a result code. Variants of the shared scene are made by splicing
// extra members in front of its first one.
const char* kWorkspaceScene = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 1000, "height": 800},
                "work_area": {"x": 0, "y": 25, "width": 1000, "height": 775}},
               {"bounds": {"x": 1000, "y": 0, "width": 500, "height": 500}}],
  "pointer": {"x": 5, "y": 5},
  "apps": [
    {"pid": 10, "name": "Editor", "bundle_id": "org.example.Editor", "frontmost": true,
     "path": "/Apps/Editor.app", "focused_window": "w", "focused_element": "field",
     "children": [{"id": "w", "role": "AXWindow", "frame": {"x": 0, "y": 0, "width": 100, "height": 100},
                   "children": [{"id": "sheet", "role": "AXSheet", "frame": {"x": 0, "y": 0, "width": 50, "height": 50},
                                 "children": [{"id": "field", "role": "AXTextField",
                                               "frame": {"x": 0, "y": 0, "width": 10, "height": 10}}]}]}]},
    {"pid": 20, "name": "Straße", "quit": {"delay_ms": 300}, "activation": {"delay_ms": 40}},
    {"pid": 30, "name": "Keeper", "quit": {"refuse": true}}],
  "launchable": [
    {"path": "bundles/../Calc.app", "delay_ms": 100,
     "app": {"pid": 40, "name": "Calculator", "bundle_id": "org.example.calc", "frontmost": true,
             "children": [{"id": "calc", "role": "AXWindow"}]}}]
})";

// The path given to the parser is the base for the scene's relative paths: "bundles/../Calc.app"
// becomes "/scenes/Calc.app" and "old.png" becomes "/scenes/old.png". The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
SimDesktop workspaceFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/scenes/s.json");
  EXPECT_TRUE(model.ok()) << model.error();
  return SimDesktop(std::move(model).value());
}

// Pids keep the order the desktop reports them in, so comparisons with the result check order as
// well as membership.
std::vector<ProcessId> running(SimDesktop& desktop) {
  std::vector<ProcessId> pids;
  for (const RunningApplication& application : desktop.runningApplications())
    pids.push_back(application.pid);
  return pids;
}

TEST(SimWorkspace, LaunchesMatchRunningApplicationsFirstThenLaunchables) {
  using Status = LaunchOutcome::Status;
  struct Case {
    LaunchKind kind;
    const char* target;
    Status status;
    std::vector<ProcessId> runningAfter;  // 100 ms later
    // Dereferenced for every case below, so a new case must name a pid here.
    std::optional<ProcessId> frontmost;
  };
  // Paths match the launchable's normalized form exactly, so a target still holding ".." finds
  // nothing. Bundle identifiers and names ignore case, and "STRASSE" finds "Straße" because ß
  // folds to ss. Names must match whole: "Calc" does not find "Calculator". A target that is
  // already running is brought to the front under its old pid, with no second process.
  const Case cases[] = {
      {LaunchKind::kPath, "/scenes/Calc.app", Status::kStarted, {10, 20, 30, 40}, 40},
      {LaunchKind::kPath, "/scenes/bundles/../Calc.app", Status::kDidNotSucceed, {10, 20, 30}, 10},
      {LaunchKind::kBundleId, "ORG.EXAMPLE.CALC", Status::kStarted, {10, 20, 30, 40}, 40},
      {LaunchKind::kName, "calculator", Status::kStarted, {10, 20, 30, 40}, 40},
      {LaunchKind::kName, "Calc", Status::kDidNotSucceed, {10, 20, 30}, 10},
      {LaunchKind::kName, "STRASSE", Status::kStarted, {10, 20, 30}, 20},
      {LaunchKind::kPath, "/Apps/Editor.app", Status::kStarted, {10, 20, 30}, 10},
      {LaunchKind::kBundleId, "org.example.editor", Status::kStarted, {10, 20, 30}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    SimDesktop desktop = workspaceFrom(kWorkspaceScene);
    EXPECT_EQ(desktop.launchApplication(c.kind, c.target).status, c.status);
    // 99 ms, one short of Calculator's 100 ms delay. The 40 ms activation of pid 20 is already
    // over by then.
    desktop.advance(99'000'000);
    if (c.frontmost == 40) {
      EXPECT_EQ(running(desktop).size(), 3u);  // not before its delay
    }
    desktop.advance(1'000'000);
    EXPECT_EQ(running(desktop), c.runningAfter);
    ASSERT_TRUE(desktop.frontmostApplication());
    EXPECT_EQ(desktop.frontmostApplication()->pid, *c.frontmost);
    const Json& line = desktop.events().front();
    EXPECT_EQ(line["kind"], "app_launch");
    EXPECT_EQ(line["target"], c.target);
    // Log codes for a launch: 0 started, 1 did not succeed, and -1 when the launcher itself fails,
    // as checked at the end of this test.
    EXPECT_EQ(line["result"], c.status == Status::kStarted ? 0 : 1);
  }
  // Two launches of one application before its delay has passed must still give a single pid 40.
  // Its window has a handle from the start, but reads through it fail until the application runs.
  SimDesktop desktop = workspaceFrom(kWorkspaceScene);
  EXPECT_EQ(desktop.copyAttributeValue(desktop.elementForId("calc"), "AXRole").error,
            kAXErrorInvalidUIElement);
  (void)desktop.launchApplication(LaunchKind::kName, "Calculator");
  (void)desktop.launchApplication(LaunchKind::kName, "Calculator");
  desktop.advance(100'000'000);
  EXPECT_EQ(running(desktop), (std::vector<ProcessId>{10, 20, 30, 40}));
  EXPECT_EQ(desktop.copyAttributeValue(desktop.elementForId("calc"), "AXRole").error, kAXErrorSuccess);

  // Adding 1 skips the scene's opening brace, so the prefix has to supply that brace and end with
  // a comma for the joined text to stay valid JSON.
  SimDesktop broken = workspaceFrom(std::string(R"({"launcher_error": "no launcher",)") +
                                    (kWorkspaceScene + 1));
  const LaunchOutcome outcome = broken.launchApplication(LaunchKind::kName, "Calculator");
  EXPECT_EQ(outcome.status, Status::kCouldNotStart);
  EXPECT_EQ(outcome.description, "no launcher");
  EXPECT_EQ(broken.events().front()["result"], -1);
}

TEST(SimWorkspace, AQuitEndsTheApplicationAfterItsDelayAndKeepsItsRecord) {
  SimDesktop desktop = workspaceFrom(kWorkspaceScene);
  // Taken while the application still runs, so the later read shows that a handle held across a
  // quit turns invalid.
  const Element window = desktop.elementForId("w");
  EXPECT_FALSE(desktop.terminateApplication(30));
  // True means the quit was accepted, not finished: pid 20 stays listed until its 300 ms have
  // passed.
  EXPECT_TRUE(desktop.terminateApplication(20));
  desktop.advance(299'000'000);
  EXPECT_EQ(running(desktop), (std::vector<ProcessId>{10, 20, 30}));
  desktop.advance(1'000'000);
  EXPECT_EQ(running(desktop), (std::vector<ProcessId>{10, 30}));
  ASSERT_TRUE(desktop.applicationForPid(20));
  EXPECT_TRUE(desktop.applicationForPid(20)->terminated);
  // Pid 10 has no quit delay, so it ends within the call and no time is advanced. No other
  // application takes its place at the front.
  EXPECT_TRUE(desktop.terminateApplication(10));
  EXPECT_FALSE(desktop.frontmostApplication());
  EXPECT_EQ(desktop.copyAttributeValue(window, "AXRole").error, kAXErrorInvalidUIElement);
  EXPECT_FALSE(desktop.terminateApplication(10));
  std::vector<Json> results;
  for (const Json& event : desktop.events()) results.push_back(Json::array({event["pid"], event["result"]}));
  // Refused quits are logged too, with -1: Keeper's refusal and the second quit of pid 10, which
  // has already ended.
  EXPECT_EQ(results, (std::vector<Json>{Json::array({30, -1}), Json::array({20, 0}),
                                        Json::array({10, 0}), Json::array({10, -1})}));
}

TEST(SimWorkspace, OpensScrollsAndKnowsTheVisibleArea) {
  SimDesktop desktop = workspaceFrom(kWorkspaceScene);
  EXPECT_TRUE(desktop.openURL("file:///tmp/a%20b"));
  std::optional<ScrollEvent> wheel = desktop.createScrollEvent({3, 0}, 0);
  ASSERT_TRUE(wheel);
  // The point (5, 5) lies in the window, the sheet and the field alike; the log names the
  // innermost, "field".
  wheel->location = Point{5, 5};
  desktop.postScrollEvent(*wheel);
  // No location is set here, and the logged x is 5, where the scene puts the pointer.
  desktop.postScrollEvent(*desktop.createScrollEvent({-50}, kEventFlagControl));
  EXPECT_FALSE(desktop.createScrollEvent({}, 0));
  EXPECT_FALSE(desktop.createScrollEvent({1, 2, 3, 4}, 0));
  // One opened address and two scrolls. The two refused creations, with no wheel values and with
  // four, leave no entry.
  ASSERT_EQ(desktop.events().size(), 3u);
  EXPECT_EQ(desktop.events()[0]["url"], "file:///tmp/a%20b");
  EXPECT_EQ(desktop.events()[1]["element"], "field");
  EXPECT_EQ(desktop.events()[1]["wheels"], Json::array({3, 0}));
  EXPECT_EQ(desktop.events()[2]["flags"], kEventFlagControl);
  EXPECT_EQ(desktop.events()[2]["x"], 5);
  EXPECT_EQ(desktop.pointerLocation()->x, 5);
  const std::optional<Rect> area = desktop.mainDisplayWorkArea();
  ASSERT_TRUE(area);
  EXPECT_EQ(area->y, 25);
  EXPECT_EQ(area->height, 775);

  SimDesktop refusing = workspaceFrom(std::string(R"({"refuse_open": true, "refuse_events": [{"kind": "scroll"}],)") +
                                      (kWorkspaceScene + 1));
  EXPECT_FALSE(refusing.openURL("https://example.org"));
  EXPECT_EQ(refusing.events()[0]["result"], -1);
  EXPECT_FALSE(refusing.createScrollEvent({1}, 0));
  // Without a "work_area" the whole bounds count as visible, hence height 20; with no display at
  // all there is no area.
  SimDesktop plain = workspaceFrom(R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 20}}]})");
  EXPECT_EQ(plain.mainDisplayWorkArea()->height, 20);
  EXPECT_FALSE(workspaceFrom("{}").mainDisplayWorkArea());
}

TEST(SimWorkspace, RemovingAnElementClearsTheFocusInsideIt) {
  // Only "w" is removed, but the focused field sits inside it, two levels down. The application's
  // own handle stays valid, so its focused window reads as having no value, not as an invalid
  // element.
  SimDesktop desktop = workspaceFrom(std::string(R"({"timeline": [{"at_ms": 10, "effects": [{"remove": "w"}]}],)") +
                                     (kWorkspaceScene + 1));
  const Element application = desktop.applicationElement(10);
  desktop.advance(10'000'000);
  EXPECT_EQ(desktop.copyAttributeValue(application, "AXFocusedWindow").error, kAXErrorNoValue);
}

}  // namespace
}  // namespace orvanel::platform::sim

namespace orvanel::platform::sim {
namespace {

TEST(SimWorkspace, DesktopPicturesAreSetRefusedOrKeptAndLogged) {
  SimDesktop desktop = workspaceFrom(R"({
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 10},
                  "desktop_picture": "old.png", "picture_options": {"scaling": "fill"}},
                 {"bounds": {"x": 10, "y": 0, "width": 10, "height": 10}, "keep_picture": true},
                 {"bounds": {"x": 20, "y": 0, "width": 10, "height": 10}, "refuse_picture": true,
                  "picture_error": "display 3 is locked"}],
    "wallpaper_folders": ["installed"]})");
  EXPECT_EQ(desktop.desktopPicture(0), "/scenes/old.png");
  EXPECT_EQ(desktop.desktopPicture(1), std::nullopt);
  // An index past the last display gives the same empty answer as a display with no picture.
  EXPECT_EQ(desktop.desktopPicture(7), std::nullopt);
  EXPECT_EQ(desktop.desktopPictureOptions(0), (Json{{"scaling", "fill"}}));
  EXPECT_EQ(desktop.desktopPictureOptions(1), Json::object());
  EXPECT_EQ(desktop.installedPictureFolders(), std::vector<std::string>{"/scenes/installed"});

  const Json options{{"scaling", "fit"}};
  EXPECT_EQ(desktop.setDesktopPicture(0, "/new.png", options), std::nullopt);
  // An empty result means no error, not that the picture changed: display 1 accepts the call yet
  // still has no picture afterwards.
  EXPECT_EQ(desktop.setDesktopPicture(1, "/new.png", options), std::nullopt);
  EXPECT_EQ(desktop.setDesktopPicture(2, "/new.png", options), "display 3 is locked");
  EXPECT_EQ(desktop.desktopPicture(0), "/new.png");
  EXPECT_EQ(desktop.desktopPicture(1), std::nullopt);
  EXPECT_EQ(desktop.desktopPicture(2), std::nullopt);
  ASSERT_EQ(desktop.events().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Json& event = desktop.events()[i];
    EXPECT_EQ(event["kind"], "desktop_picture");
    EXPECT_EQ(event["display"], i);
    EXPECT_EQ(event["picture"], "/new.png");
    EXPECT_EQ(event["options"], options);
    // Displays count from 0, so index 2 is the refusing one. Display 1 logs 0 although it kept its
    // state.
    EXPECT_EQ(event["result"], i == 2 ? -1 : 0);
  }
  // A refusing display whose scene gives no "picture_error" answers with a default message.
  EXPECT_EQ(workspaceFrom(R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1},
                                            "refuse_picture": true}]})")
                .setDesktopPicture(0, "/a.png", Json::object()),
            "the display refused the desktop picture");
}

}  // namespace
}  // namespace orvanel::platform::sim
