// The capture signals of the activity history on the simulated desktop: registrations,
// sleep and lock, refused permissions, the monitor's "disabled" notice, and silence after
// a stop.
#include "app/history/history_capture_events.h"

#include <gtest/gtest.h>

#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {

using Event = HistoryCapturePolicy::Event;

// Two apps; `extra` adds top-level keys, `timeline` the scripted effects.
std::unique_ptr<platform::sim::SimDesktop> eventsDesktop(const std::string& extra, const std::string& timeline) {
  const std::string scene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true, "focused_window": "w1",
   "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1"}, {"id": "w4", "role": "AXWindow", "title": "Doc 2"}]},
  {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "focused_window": "w2",
   "children": [{"id": "w2", "role": "AXWindow", "title": "Inbox"}, {"id": "w3", "role": "AXWindow", "title": "Sent"}]}],
 "timeline": [)" + timeline + "]" + (extra.empty() ? "" : "," + extra) + "}";
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene, "/events.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  return std::make_unique<platform::sim::SimDesktop>(std::move(model).value());
}

struct Heard {
  std::vector<std::string> lines;
  void attach(HistoryCaptureEvents& events) {
    events.onEvent = [this](Event event) { lines.push_back(HistoryCapturePolicy::eventName(event)); };
    events.onAwake = [this](bool awake) { lines.push_back(awake ? "awake" : "asleep"); };
  }
};

constexpr std::uint64_t kSecond = 1'000'000'000;

const char* kEveryInput = R"(
  {"at_ms": 1000, "effects": [{"user_click": {"x": 10, "y": 10, "button": "left"}}]},
  {"at_ms": 1100, "effects": [{"user_click": {"x": 10, "y": 10, "button": "other"}}]},
  {"at_ms": 1200, "effects": [{"user_key": {"key_code": 0, "flags": 0, "text": "a"}}]},
  {"at_ms": 1300, "effects": [{"user_scroll": {"x": 10, "y": 10}}]},
  {"at_ms": 2000, "effects": [{"frontmost": 900}]},
  {"at_ms": 3000, "effects": [{"focus_window": "w3"}]})";

TEST(HistoryCaptureEvents, ReportsEveryTriggerOnce) {
  struct Case {
    const char* name;
    std::string extra;
    std::vector<std::string> heard;
    bool watchingWindow;
    bool monitoring;
  };
  const std::vector<Case> cases = {
      {"everything", "", {"awake", "click", "click", "typing", "scroll", "app"}, true, true},
      {"without accessibility trust",
       R"("permissions": {"accessibility": false})",
       {"awake", "click", "click", "typing", "scroll", "app"},
       false,
       true},
      {"input monitor refused", R"("permissions": {"input_monitoring": false})", {"awake", "app"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = eventsDesktop(c.extra, kEveryInput);
    HistoryCaptureEvents events(*desktop);
    Heard heard;
    heard.attach(events);
    events.start();
    events.start();  // a second start replaces the first registration
    desktop->pump(2500 * 1'000'000ull);
    EXPECT_EQ(events.watchingWindow(), c.watchingWindow);
    EXPECT_EQ(events.monitoring(), c.monitoring);
    desktop->pump(kSecond);
    std::vector<std::string> expected = {"awake"};
    expected.insert(expected.end(), c.heard.begin(), c.heard.end());
    if (c.watchingWindow) expected.push_back("window");
    EXPECT_EQ(heard.lines, expected);
  }
}

TEST(HistoryCaptureEvents, SleepAndLockMakeOneAwakeFlag) {
  const char* timeline = R"(
    {"at_ms": 1000, "effects": [{"displays_asleep": true}]},
    {"at_ms": 2000, "effects": [{"screen_locked": true}]},
    {"at_ms": 3000, "effects": [{"displays_asleep": false}]},
    {"at_ms": 4000, "effects": [{"screen_locked": false}]},
    {"at_ms": 5000, "effects": [{"system_asleep": true}]},
    {"at_ms": 6000, "effects": [{"system_asleep": false}]})";
  auto desktop = eventsDesktop("", timeline);
  HistoryCaptureEvents events(*desktop);
  Heard heard;
  heard.attach(events);
  events.start();
  desktop->pump(7 * kSecond);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"awake", "asleep", "asleep", "asleep", "awake", "asleep", "awake"}));
}

TEST(HistoryCaptureEvents, StartWhileLockedReportsAsleepAtOnce) {
  auto desktop = eventsDesktop(R"("screen_locked": true)", "");
  HistoryCaptureEvents events(*desktop);
  Heard heard;
  heard.attach(events);
  events.start();
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"asleep"}));
}

TEST(HistoryCaptureEvents, DisabledMonitorIsReenabledAndReportsNothing) {
  const char* timeline = R"(
    {"at_ms": 1000, "effects": [{"tap_disabled": true}]},
    {"at_ms": 2000, "effects": [{"user_click": {"x": 10, "y": 10, "button": "right"}}]})";
  auto desktop = eventsDesktop("", timeline);
  HistoryCaptureEvents events(*desktop);
  Heard heard;
  heard.attach(events);
  events.start();
  desktop->pump(3 * kSecond);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"awake", "click"}));
}

TEST(HistoryCaptureEvents, NothingAfterAStop) {
  auto desktop = eventsDesktop("", std::string(kEveryInput) + R"(, {"at_ms": 3500, "effects": [{"screen_locked": true}]})");
  HistoryCaptureEvents events(*desktop);
  Heard heard;
  heard.attach(events);
  events.start();
  events.stop();
  events.stop();
  desktop->pump(4 * kSecond);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"awake"}));
  EXPECT_FALSE(events.started());
}

}  // namespace
}  // namespace orvanel::app
