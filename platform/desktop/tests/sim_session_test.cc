// The simulated desktop's session: lock and sleep states with their notices, scrolling and
// other buttons heard by input monitors, and the capture of one window.
#include <gtest/gtest.h>

#include "platform/desktop/no_desktop.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::platform::sim {
namespace {

constexpr std::uint64_t kSessionMs = 1'000'000;

std::unique_ptr<SimDesktop> sessionDesktopFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  if (!model.ok()) model = parseScene("{}", "/s.json");
  return std::make_unique<SimDesktop>(std::move(model).value());
}

const char* sessionEventName(SessionEvent event) {
  switch (event) {
    case SessionEvent::kScreenLocked: return "locked";
    case SessionEvent::kScreenUnlocked: return "unlocked";
    case SessionEvent::kDisplaysAsleep: return "displays asleep";
    case SessionEvent::kDisplaysAwake: return "displays awake";
    case SessionEvent::kSystemWillSleep: return "system will sleep";
    case SessionEvent::kSystemDidWake: return "system did wake";
  }
  return "?";
}

TEST(SimSession, StateChangesAreToldOnceEachFromPump) {
  struct Case {
    const char* name;
    const char* scene;
    bool lockedAtStart;
    std::vector<std::string> told;
    bool lockedAtEnd;
  };
  const Case cases[] = {
      {"unlocked by default, then locked and unlocked", R"({"timeline": [
         {"at_ms": 10, "effects": [{"screen_locked": true}]},
         {"at_ms": 20, "effects": [{"screen_locked": false}]}]})",
       false, {"locked", "unlocked"}, false},
      {"a scene that starts locked; locking again is no change", R"({"screen_locked": true,
        "timeline": [{"at_ms": 10, "effects": [{"screen_locked": true}]},
                     {"at_ms": 20, "effects": [{"screen_locked": false}, {"screen_locked": true}]}]})",
       true, {"unlocked", "locked"}, true},
      {"displays and system sleep and wake in the order given", R"({"timeline": [
         {"at_ms": 10, "effects": [{"displays_asleep": true}, {"displays_asleep": true}]},
         {"at_ms": 20, "effects": [{"system_asleep": true}, {"displays_asleep": false}]},
         {"at_ms": 30, "effects": [{"system_asleep": false}, {"system_asleep": false}]}]})",
       false, {"displays asleep", "system will sleep", "displays awake", "system did wake"}, false},
      {"waking what never slept is no change", R"({"timeline": [
         {"at_ms": 10, "effects": [{"displays_asleep": false}, {"system_asleep": false},
                                   {"screen_locked": false}]}]})",
       false, {}, false},
      {"delayed effects change the state when they run", R"({"timeline": [
         {"at_ms": 10, "effects": [{"after_ms": 15, "effects": [{"screen_locked": true}]}]}]})",
       false, {"locked"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = sessionDesktopFrom(c.scene);
    EXPECT_EQ(desktop->screenLocked(), c.lockedAtStart);
    std::vector<std::string> told;
    auto subscription = desktop->observeSessionEvents(
        [&](SessionEvent event) { told.push_back(sessionEventName(event)); });
    ASSERT_TRUE(subscription);
    desktop->pump(100 * kSessionMs);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(desktop->screenLocked(), c.lockedAtEnd);
  }
}

TEST(SimSession, TheLockStateIsReadableBeforeItsNoticeAndEndedRegistrationsHearNothing) {
  auto desktop = sessionDesktopFrom(R"({"timeline": [
      {"at_ms": 10, "effects": [{"screen_locked": true}]},
      {"at_ms": 20, "effects": [{"screen_locked": false}]},
      {"at_ms": 30, "effects": [{"displays_asleep": true}]}]})");
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::unique_ptr<DesktopSubscription> one;
  one = desktop->observeSessionEvents([&](SessionEvent event) {
    // The state has changed by the time its notice comes.
    EXPECT_EQ(desktop->screenLocked(), event == SessionEvent::kScreenLocked);
    first.push_back(sessionEventName(event));
    // A listener may end its own registration while it runs.
    if (event == SessionEvent::kScreenUnlocked) one.reset();
  });
  auto two = desktop->observeSessionEvents(
      [&](SessionEvent event) { second.push_back(sessionEventName(event)); });
  desktop->pump(100 * kSessionMs);
  EXPECT_EQ(first, (std::vector<std::string>{"locked", "unlocked"}));
  EXPECT_EQ(second, (std::vector<std::string>{"locked", "unlocked", "displays asleep"}));
}

TEST(SimSession, MonitorsHearScrollingAndOtherButtonsAndThePointerFollows) {
  auto desktop = sessionDesktopFrom(R"({
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 100, "height": 100}}],
    "timeline": [
      {"at_ms": 10, "effects": [{"user_scroll": {"x": 12, "y": 34}}]},
      {"at_ms": 20, "effects": [{"user_click": {"x": 5, "y": 6, "button": "other"}}]},
      {"at_ms": 30, "effects": [{"tap_disabled": true}, {"user_scroll": {"x": 1, "y": 1}}]},
      {"at_ms": 40, "effects": [{"user_scroll": {"x": 70.5, "y": 8}}]}]})");
  std::vector<std::string> heard;
  std::vector<std::optional<Point>> pointers;
  std::unique_ptr<InputMonitor> monitor;
  monitor = desktop->startInputMonitor(InputMonitorHandlers{
      [&](const UserInput& input) {
        const std::string at =
            std::to_string(input.location.x).substr(0, 4) + "," + std::to_string(int(input.location.y));
        if (input.kind == UserInput::Kind::kScroll) heard.push_back("scroll at " + at);
        if (input.kind == UserInput::Kind::kButtonDown)
          heard.push_back("button " + std::to_string(input.button) + " at " + at);
        pointers.push_back(desktop->pointerLocation());
      },
      [&] {
        heard.push_back("disabled");
        monitor->reenable();
      }});
  ASSERT_TRUE(monitor);
  desktop->pump(35 * kSessionMs);
  EXPECT_EQ(heard, (std::vector<std::string>{"scroll at 12.0,34", "button 2 at 5.00,6", "disabled",
                                             "scroll at 1.00,1"}));
  desktop->pump(10 * kSessionMs);
  EXPECT_EQ(heard.back(), "scroll at 70.5,8");
  ASSERT_TRUE(desktop->pointerLocation());
  EXPECT_EQ(desktop->pointerLocation()->x, 70.5);
  EXPECT_EQ(desktop->pointerLocation()->y, 8);
  // The pointer is already where the scroll happened when the monitor hears it.
  ASSERT_TRUE(pointers.front());
  EXPECT_EQ(pointers.front()->x, 12);
}

// A 40 × 20 screen: white, a red block at (10, 5) of 6 × 4, a blue one at (30, 0) of 10 × 20.
const char* kWindowScene = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 40, "height": 20}}],
  "framebuffer": {"background": "#ffffff", "rects": [
    {"x": 10, "y": 5, "width": 6, "height": 4, "color": "#ff0000"},
    {"x": 30, "y": 0, "width": 10, "height": 20, "color": "#0000ff"}]},
  "windows": [
    {"window_id": 1, "pid": 5, "title": "Red", "layer": 0, "bounds": {"X": 10, "Y": 5, "Width": 6, "Height": 4}},
    {"window_id": 2, "pid": 5, "title": "Edge", "layer": 0, "bounds": {"X": 35, "Y": 10, "Width": 10, "Height": 4}},
    {"window_id": 3, "pid": 5, "title": "Point", "layer": 0, "bounds": {"X": 30.4, "Y": 0, "Width": 0, "Height": 0}},
    {"window_id": 4, "pid": 5, "title": "No bounds", "layer": 0},
    {"window_id": 5, "pid": 5, "title": "Text bounds", "layer": 0, "bounds": {"X": "1", "Y": 0, "Width": 2, "Height": 2}},
    {"window_id": 6, "pid": 5, "title": "Partial", "layer": 0, "bounds": {"X": 1, "Y": 0, "Width": 2}},
    {"window_id": 7, "pid": 5, "title": "Negative", "layer": 0, "bounds": {"X": 1, "Y": 0, "Width": -2, "Height": 2}},
    {"window_id": 8, "pid": 5, "title": "Rounded", "layer": 0, "bounds": {"X": 9.6, "Y": 4.6, "Width": 6.2, "Height": 3.8}}]})";

TEST(SimSession, AWindowCaptureIsTheFramebufferInsideItsBounds) {
  struct Case {
    std::int64_t windowId;
    std::optional<Rect> area;  // nothing: no image
  };
  const Case cases[] = {
      {1, Rect{10, 5, 6, 4}},
      {2, Rect{35, 10, 10, 4}},  // half off the display: transparent there
      {3, Rect{30, 0, 1, 1}},    // no size still gives one pixel
      {4, std::nullopt},
      {5, std::nullopt},
      {6, std::nullopt},
      {7, std::nullopt},
      {8, Rect{10, 5, 6, 4}},    // whole points
      {99, std::nullopt},        // not on the list
  };
  auto desktop = sessionDesktopFrom(kWindowScene);
  EXPECT_TRUE(desktop->windowCaptureAvailable());
  // One reused picture, holding whatever the case before left in it, and more room than
  // any case needs.
  RgbaImage reused{1, 1, std::vector<std::uint8_t>(4096, 7)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowId);
    const std::optional<RgbaImage> window = desktop->captureWindow(c.windowId);
    const std::uint8_t* storage = reused.pixels.data();
    const bool into = desktop->captureWindowInto(c.windowId, reused);
    if (!c.area) {
      EXPECT_FALSE(window);
      EXPECT_FALSE(into);
      continue;
    }
    ASSERT_TRUE(window);
    const std::optional<RgbaImage> screen = desktop->captureScreen(*c.area);
    ASSERT_TRUE(screen);
    EXPECT_EQ(window->width, static_cast<int>(c.area->width));
    EXPECT_EQ(window->height, static_cast<int>(c.area->height));
    EXPECT_EQ(window->pixels, screen->pixels);
    ASSERT_TRUE(into);
    EXPECT_EQ(reused.width, window->width);
    EXPECT_EQ(reused.height, window->height);
    EXPECT_EQ(reused.pixels, window->pixels);
    EXPECT_EQ(reused.pixels.data(), storage) << "the picture's storage is written, not replaced";
  }
  const std::optional<RgbaImage> red = desktop->captureWindow(1);
  ASSERT_TRUE(red);
  EXPECT_EQ((std::vector<std::uint8_t>(red->pixels.begin(), red->pixels.begin() + 4)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  const std::optional<RgbaImage> edge = desktop->captureWindow(2);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->pixels[3], 255) << "inside the display";
  EXPECT_EQ(edge->pixels[(5 * 4) + 3], 0) << "beyond the display's right edge";
}

TEST(SimSession, WindowFramesAreTheListsUsableBoundsInItsOrder) {
  const auto frames = [](const std::optional<std::vector<Rect>>& found) {
    std::vector<std::vector<double>> values;
    for (const Rect& frame : found.value_or(std::vector<Rect>{}))
      values.push_back({frame.x, frame.y, frame.width, frame.height});
    return values;
  };
  auto desktop = sessionDesktopFrom(kWindowScene);
  // Entries without bounds, or with bounds of text, missing or negative sizes, are left out;
  // the rest keep their exact numbers and the list's front-to-back order.
  EXPECT_EQ(frames(desktop->windowFrames()),
            (std::vector<std::vector<double>>{
                {10, 5, 6, 4}, {35, 10, 10, 4}, {30.4, 0, 0, 0}, {9.6, 4.6, 6.2, 3.8}}));
  EXPECT_FALSE(sessionDesktopFrom(R"({"windows": null})")->windowFrames().has_value());
}

TEST(SimSession, AWindowCaptureFollowsDrawingAndCaptureFaults) {
  auto desktop = sessionDesktopFrom(R"({
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 10}}],
    "windows": [{"window_id": 1, "bounds": {"X": 0, "Y": 0, "Width": 2, "Height": 2}}],
    "timeline": [{"at_ms": 10, "effects": [{"draw": {"x": 0, "y": 0, "width": 1, "height": 1, "color": "#00ff00"}}]}]})");
  std::optional<RgbaImage> before = desktop->captureWindow(1);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->pixels[1], 255);
  EXPECT_EQ(before->pixels[0], 255);
  desktop->pump(20 * kSessionMs);
  std::optional<RgbaImage> after = desktop->captureWindow(1);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->pixels[0], 0) << "the drawn square shows";

  auto faulty = sessionDesktopFrom(R"({"capture_fault": "no_image",
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 10}}],
    "windows": [{"window_id": 1, "bounds": {"X": 0, "Y": 0, "Width": 2, "Height": 2}}]})");
  EXPECT_FALSE(faulty->captureWindow(1));
  auto listless = sessionDesktopFrom(R"({"windows": null})");
  EXPECT_FALSE(listless->captureWindow(1));
}

TEST(SimSession, AClosedWindowLeavesTheListAndGivesNoImage) {
  auto desktop = sessionDesktopFrom(R"({
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 10, "height": 10}}],
    "windows": [{"window_id": 1, "title": "One", "bounds": {"X": 0, "Y": 0, "Width": 2, "Height": 2}},
                {"window_id": 2, "title": "Two", "bounds": {"X": 2, "Y": 0, "Width": 2, "Height": 2}}],
    "timeline": [{"at_ms": 10, "effects": [{"window_closed": 1}]},
                 {"at_ms": 20, "effects": [{"window_closed": 1}]}]})");
  const auto titles = [&] {
    std::vector<std::string> found;
    for (const WindowEntry& entry : desktop->windowList().value_or(std::vector<WindowEntry>{}))
      found.push_back(entry.title.value_or("?"));
    return found;
  };
  ASSERT_TRUE(desktop->captureWindow(1));
  desktop->pump(10 * kSessionMs);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Two"}));
  EXPECT_FALSE(desktop->captureWindow(1));
  EXPECT_TRUE(desktop->captureWindow(2));
  desktop->pump(10 * kSessionMs);  // closing it again changes nothing
  EXPECT_EQ(titles(), (std::vector<std::string>{"Two"}));

  struct Refusal {
    const char* scene;
    const char* message;
  };
  const Refusal refusals[] = {
      {R"({"windows": [{"window_id": 1}], "timeline": [{"at_ms": 0, "effects": [{"window_closed": 2}]}]})",
       "scene /s.json: timeline[0].effects[0].window_closed names no window of the scene: 2"},
      {R"({"timeline": [{"at_ms": 0, "effects": [{"window_closed": 1}]}]})",
       "scene /s.json: timeline[0].effects[0].window_closed names no window of the scene: 1"},
      {R"({"windows": [{"window_id": 1}], "timeline": [{"at_ms": 0, "effects": [{"window_closed": "1"}]}]})",
       "scene /s.json: timeline[0].effects[0].window_closed must be an integer"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.scene);
    const Result<SceneModel> model = parseScene(r.scene, "/s.json");
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error(), r.message);
  }
}

TEST(SimSession, TheApplicationsObserverHearsItsFocusedWindowChange) {
  auto desktop = sessionDesktopFrom(R"({
    "apps": [{"pid": 900, "name": "Mail", "frontmost": true, "focused_window": "w2", "children": [
      {"id": "w2", "role": "AXWindow", "title": "Inbox"},
      {"id": "w3", "role": "AXWindow", "title": "Sent"}]}],
    "timeline": [{"at_ms": 10, "effects": [{"focus_window": "w3"}]}]})");
  std::vector<std::pair<std::uint64_t, std::string>> heard;
  AXObserverCreation created = desktop->createObserver(
      900, [&](const Element& element, const std::string& name) { heard.emplace_back(element.identity(), name); });
  ASSERT_EQ(created.error, kAXErrorSuccess);
  const Element application = desktop->applicationElement(900);
  ASSERT_TRUE(desktop->setMessagingTimeout(application, 0.05));
  ASSERT_EQ(created.observer->addNotification(application, "AXFocusedWindowChanged"), kAXErrorSuccess);
  desktop->pump(20 * kSessionMs);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, desktop->elementForId("w3").identity());
  EXPECT_EQ(heard[0].second, "AXFocusedWindowChanged");
}

TEST(NoDesktopSession, ReadsUnlockedTellsNothingAndCapturesNoWindow) {
  NoDesktop desktop;
  EXPECT_FALSE(desktop.screenLocked());
  int told = 0;
  auto subscription = desktop.observeSessionEvents([&](SessionEvent) { ++told; });
  EXPECT_NE(subscription, nullptr);
  desktop.pump(1'000'000);
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(desktop.windowCaptureAvailable());
  EXPECT_FALSE(desktop.captureWindow(1));
  EXPECT_EQ(desktop.startInputMonitor({}), nullptr);
}

}  // namespace
}  // namespace orvanel::platform::sim
