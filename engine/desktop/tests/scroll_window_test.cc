// Scrolling, dragging, gestures and window geometry through NativeEngine::dispatch on the
// simulated desktop, checked against its event log and the frames it keeps.
#include <gtest/gtest.h>

#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/desktop/tests/sim_engine_test.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

const char* kWindowScene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
               "work_area": {"x": 0, "y": 25, "width": 1440, "height": 875}}],
 "pointer": {"x": 700, "y": 450},
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true, "focused_window": "w1",
   "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1", "frame": {"x": 100, "y": 100, "width": 800, "height": 600},
                 "settable": ["AXPosition", "AXSize"], "write_filters": {"AXSize": {"snap": 5}}}]},
  {"pid": 950, "name": "Notes", "bundle_id": "org.example.notes", "focused_window": "nw",
   "children": [{"id": "nw", "role": "AXWindow", "title": "Notes", "settable": ["AXPosition", "AXSize"],
                 "frame": {"x": 0, "y": 0, "width": 80, "height": 300}}]},
  {"pid": 960, "name": "Stubborn", "bundle_id": "org.example.stubborn", "focused_window": "sw",
   "children": [{"id": "sw", "role": "AXWindow", "title": "Stubborn", "settable": ["AXPosition", "AXSize"],
                 "frame": {"x": 0, "y": 0, "width": 900, "height": 700},
                 "write_filters": {"AXSize": {"ignore": true}}}]},
  {"pid": 970, "name": "Pinned", "bundle_id": "org.example.pinned", "focused_window": "pw",
   "children": [{"id": "pw", "role": "AXWindow", "title": "Pinned", "frame": {"x": 0, "y": 0, "width": 400, "height": 400}}]},
  {"pid": 1001, "name": "Terminal", "bundle_id": "org.example.terminal", "focused_window": "t1",
   "children": [{"id": "t1", "role": "AXWindow", "frame": {"x": 0, "y": 0, "width": 400, "height": 400}}]},
  {"pid": 1002, "name": "Terminal", "bundle_id": "org.example.terminal", "focused_window": "t2",
   "children": [{"id": "t2", "role": "AXWindow", "frame": {"x": 0, "y": 0, "width": 400, "height": 400}}]}]})";

class ScrollWindowTest : public testing::SimEngineTest {
 protected:
  void SetUp() override { load(kWindowScene); }
  // The scene with one more top-level entry in front.
  void loadWith(const std::string& entry) {
    const std::string scene = kWindowScene;
    load("{" + entry + "," + scene.substr(scene.find('{') + 1));
  }
};

TEST_F(ScrollWindowTest, ScrollRoundsPixelsAndActsAtThePointOrThePointer) {
  struct Case {
    Json request;
    const char* outcome;
    Json wheels;  // of the posted event
    Json point;   // reported and logged
  };
  const Case cases[] = {
      {{{"dx", 5}}, "invalid_scroll_delta", nullptr, nullptr},
      {{{"dy", 0}, {"dx", 0}}, "invalid_scroll_delta", nullptr, nullptr},
      {{{"dy", 10001}}, "invalid_scroll_delta", nullptr, nullptr},
      {{{"dy", 0}, {"dx", 5}}, "dispatched_unverified", {0, 5}, {{"x", 700}, {"y", 450}}},
      {{{"dy", 0.4}}, "dispatched_unverified", {0, 0}, {{"x", 700}, {"y", 450}}},
      {{{"dy", 2.5}, {"x", 10}, {"y", "10"}}, "dispatched_unverified", {3, 0}, {{"x", 10}, {"y", 10}}},
      {{{"dy", -2.5}, {"dx", "0.4"}}, "dispatched_unverified", {-3, 0}, {{"x", 700}, {"y", 450}}},
      {{{"dy", 1}, {"x", 1440}, {"y", 0}}, "invalid_coordinates", nullptr, nullptr},
      {{{"dy", 1}, {"dry_run", true}}, "planned", nullptr, {{"x", 700}, {"y", 450}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    load(kWindowScene);
    Json request = c.request;
    request["op"] = "scroll";
    const Json reply = run(request);
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    const std::vector<Json> scrolls = eventsOf("scroll");
    if (!c.point.is_null()) {
      EXPECT_EQ(reply["point"], c.point);
    }
    if (c.wheels.is_null()) {
      EXPECT_TRUE(scrolls.empty());
      continue;
    }
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0]["wheels"], c.wheels);
    EXPECT_EQ(scrolls[0]["x"], c.point["x"]);
    EXPECT_EQ(scrolls[0]["flags"], 0);
  }
}

TEST_F(ScrollWindowTest, DragStepsEvenlyAndAlwaysReleases) {
  struct Case {
    Json duration;
    const char* outcome;
    std::size_t steps;
    std::uint64_t elapsedMs;  // virtual time the drag slept
  };
  const Case cases[] = {
      {0, "dispatched_unverified", 2, 0},    {10, "dispatched_unverified", 2, 10},
      {250, "dispatched_unverified", 31, 250}, {2000, "dispatched_unverified", 120, 2000},
      {nullptr, "dispatched_unverified", 31, 250}, {2000.5, "invalid_duration", 0, 0},
      {-1, "invalid_duration", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration.dump());
    load(kWindowScene);
    Json request{{"op", "drag"}, {"from_x", 10}, {"from_y", 10}, {"to_x", 110}, {"to_y", 50}};
    if (!c.duration.is_null()) request["duration_ms"] = c.duration;
    const std::uint64_t started = nowMs();
    const Json reply = run(request);
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    const std::vector<Json> dragged = eventsOf("mouse_dragged");
    EXPECT_EQ(dragged.size(), c.steps);
    // Pauses are whole microseconds: 8065 for 31 steps of 250 ms.
    EXPECT_NEAR(static_cast<double>(nowMs() - started), static_cast<double>(c.elapsedMs), 2.0);
    if (c.steps == 0) continue;
    EXPECT_EQ(dragged.back()["x"], 110);
    EXPECT_EQ(dragged.back()["y"], 50);
    EXPECT_EQ(eventsOf("mouse_down").size(), 1u);
    EXPECT_EQ(eventsOf("mouse_up").size(), 1u);
  }
  load(kWindowScene);
  run({{"op", "drag"}, {"from_x", 10}, {"from_y", 10}, {"to_x", 110}, {"to_y", 50}, {"duration_ms", 0}});
  EXPECT_EQ(eventsOf("mouse_dragged")[0]["x"], 60);
  EXPECT_EQ(eventsOf("mouse_dragged")[0]["y"], 30);
  EXPECT_EQ(run({{"op", "drag"}, {"from_x", 10}, {"from_y", 10}, {"to_x", 1440}, {"to_y", 10}})["error"]["code"],
            "invalid_coordinates");
}

TEST_F(ScrollWindowTest, AFailedDragMovementReleasesAndSaysItWasDispatched) {
  loadWith(R"("refuse_events": [{"kind": "mouse_dragged", "after": 1}])");
  const Json reply =
      run({{"op", "drag"}, {"from_x", 10}, {"from_y", 10}, {"to_x", 110}, {"to_y", 50}, {"duration_ms", 0}});
  EXPECT_EQ(reply, (Json{{"ok", false},
                         {"protocol", "orvanel.local.v1"},
                         {"error", {{"code", "event_creation_failed"}, {"message", "drag movement event creation failed"}}},
                         {"commit_dispatched", true},
                         {"retry_safe", false}}));
  std::vector<std::string> kinds;
  for (const Json& event : desktop_->events()) kinds.push_back(event["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"mouse_down", "mouse_dragged", "mouse_up"}));
}

TEST_F(ScrollWindowTest, GesturesPostWheelsAtThePointer) {
  struct Case {
    Json request;
    const char* outcome;
    Json wheels;
    std::uint64_t flags;
  };
  const Case cases[] = {
      {{{"kind", "rotate"}, {"dry_run", true}}, "planned", nullptr, 0},
      {{{"kind", "rotate"}}, "gesture_profile_required", nullptr, 0},
      {{{"kind", "magnify"}, {"amount", -50}}, "dispatched_unverified", {-50}, 0x40000},
      {{{"kind", "magnify"}, {"amount", 2.9}}, "dispatched_unverified", {2}, 0x40000},
      {{{"kind", "swipe_left"}, {"amount", -50}}, "dispatched_unverified", {0, 50}, 0},
      {{{"kind", "swipe_right"}, {"amount", 50}}, "dispatched_unverified", {0, -50}, 0},
      {{{"kind", "swipe_left"}, {"amount", "7"}}, "dispatched_unverified", {0, 100}, 0},
      {{{"kind", "magnify"}, {"amount", 10001}}, "invalid_gesture", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    load(kWindowScene);
    Json request = c.request;
    request["op"] = "gesture";
    EXPECT_EQ(outcome(run(request)), c.outcome);
    const std::vector<Json> scrolls = eventsOf("scroll");
    if (c.wheels.is_null()) {
      EXPECT_TRUE(scrolls.empty());
      continue;
    }
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0]["wheels"], c.wheels);
    EXPECT_EQ(scrolls[0]["flags"], c.flags);
    EXPECT_EQ(scrolls[0]["x"], 700);
    EXPECT_EQ(scrolls[0]["y"], 450);
  }
}

TEST_F(ScrollWindowTest, MoveAndResizeCheckTheirNumbersTheWindowAndTheReadBack) {
  struct Case {
    Json request;
    const char* outcome;
    Json observed;  // when the window was written
  };
  const Case cases[] = {
      {{{"op", "window_move"}, {"app", "editor"}, {"x", "200"}, {"y", "150"}}, "verified",
       {{"x", 200}, {"y", 150}, {"width", 800}, {"height", 600}}},
      {{{"op", "window_move"}, {"app", "editor"}, {"y", 150}, {"width", 500}}, "invalid_window_geometry", nullptr},
      {{{"op", "window_resize"}, {"app", "editor"}, {"width", 99}, {"height", 300}}, "invalid_window_geometry", nullptr},
      {{{"op", "window_resize"}, {"app", "editor"}, {"width", 100}, {"height", 300}}, "verified",
       {{"x", 100}, {"y", 100}, {"width", 100}, {"height", 300}}},
      {{{"op", "window_resize"}, {"app", "editor"}, {"width", 20000}, {"height", 300}}, "verified",
       {{"x", 100}, {"y", 100}, {"width", 20000}, {"height", 300}}},
      {{{"op", "window_resize"}, {"app", "editor"}, {"width", 803}, {"height", 600}}, "dispatched_unverified",
       {{"x", 100}, {"y", 100}, {"width", 805}, {"height", 600}}},
      {{{"op", "window_resize"}, {"app", "editor"}, {"width", 801}, {"height", 600}}, "verified",
       {{"x", 100}, {"y", 100}, {"width", 800}, {"height", 600}}},
      {{{"op", "window_move"}, {"app", "notes"}, {"x", 1}, {"y", 1}}, "invalid_window_geometry", nullptr},
      {{{"op", "window_move"}, {"app", "terminal"}, {"x", 1}, {"y", 1}}, "window_unavailable", nullptr},
      {{{"op", "window_resize"}, {"app", "stubborn"}, {"width", 400}, {"height", 400}}, "dispatched_unverified",
       {{"x", 0}, {"y", 0}, {"width", 900}, {"height", 700}}},
      {{{"op", "window_move"}, {"app", "pinned"}, {"x", 1}, {"y", 1}}, "window_geometry_failed", nullptr},
      {{{"op", "window_move"}, {"x", 5}, {"y", 5}, {"dry_run", true}}, "planned", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    load(kWindowScene);
    const std::uint64_t started = nowMs();
    const Json reply = run(c.request);
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    if (!c.observed.is_null()) {
      EXPECT_EQ(reply["observed"], c.observed);
    // Move and resize read back at once.
    }
    EXPECT_LT(nowMs() - started, 15u);
  }
  EXPECT_EQ(run({{"op", "window_move"}, {"app", "pinned"}, {"x", 1}, {"y", 1}})["error"]["message"],
            "Accessibility rejected the requested window move");
  const Json planned = run({{"op", "window_move"}, {"x", 5}, {"y", 5}, {"dry_run", true}});
  EXPECT_EQ(planned["requested"], (Json{{"x", 5}, {"y", 5}, {"width", 800}, {"height", 600}}));
  EXPECT_EQ(planned["app"], "Editor");
}

TEST_F(ScrollWindowTest, TilesUseTheMainDisplaysVisibleArea) {
  struct Case {
    const char* position;
    Json target;
  };
  const Case cases[] = {
      {"left", {{"x", 0}, {"y", 25}, {"width", 720}, {"height", 875}}},
      {"right", {{"x", 720}, {"y", 25}, {"width", 720}, {"height", 875}}},
      {"top", {{"x", 0}, {"y", 25}, {"width", 1440}, {"height", 437.5}}},
      {"bottom", {{"x", 0}, {"y", 462.5}, {"width", 1440}, {"height", 437.5}}},
      {"full", {{"x", 0}, {"y", 25}, {"width", 1440}, {"height", 875}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(run({{"op", "window_tile"}, {"position", c.position}, {"dry_run", true}})["target"], c.target);
  }
  const Json tiled = run({{"op", "window_tile"}, {"app", "editor"}, {"position", "right"}});
  EXPECT_EQ(tiled["status"], "verified") << tiled;
  EXPECT_EQ(tiled["observed"], cases[1].target);
  EXPECT_EQ(run({{"op", "window_tile"}, {"position", "diagonal"}})["error"]["code"], "invalid_tile");

  // A window that refuses to change size is watched for one second.
  const std::uint64_t started = nowMs();
  EXPECT_EQ(run({{"op", "window_tile"}, {"app", "stubborn"}, {"position", "left"}})["status"],
            "dispatched_unverified");
  EXPECT_GE(nowMs() - started, 1000u);
  EXPECT_EQ(run({{"op", "window_tile"}, {"app", "terminal"}, {"position", "left"}})["error"]["code"],
            "window_unavailable");

  // Without permission a plan still works; acting does not.
  loadWith(R"("permissions": {"accessibility": false})");
  EXPECT_EQ(run({{"op", "window_tile"}, {"app", "editor"}, {"position", "left"}, {"dry_run", true}})["target"],
            cases[0].target);
  EXPECT_EQ(run({{"op", "window_tile"}, {"app", "editor"}, {"position", "left"}})["error"]["code"],
            "window_unavailable");
  EXPECT_EQ(run({{"op", "window_move"}, {"app", "editor"}, {"x", 1}, {"y", 1}})["error"]["code"],
            "accessibility_denied");
}

TEST(ScrollWindowWithoutDesktop, AnswerTheirOwnFailures) {
  platform::NoDesktop none;
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &none});
  EXPECT_EQ(engine.dispatch({{"op", "window_tile"}, {"position", "left"}, {"dry_run", true}})["target"],
            (Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}));
  EXPECT_EQ(engine.dispatch({{"op", "window_move"}, {"x", 1}, {"y", 1}})["error"]["code"], "accessibility_denied");
  EXPECT_EQ(engine.dispatch({{"op", "scroll"}, {"dy", 1}})["error"]["code"], "invalid_coordinates");
  EXPECT_EQ(engine.dispatch({{"op", "gesture"}, {"kind", "magnify"}})["error"],
            (Json{{"code", "gesture_failed"}, {"message", "XTest could not make the gesture event"}}));
  EXPECT_EQ(engine.dispatch({{"op", "dialog_status"}})["error"]["code"], "dialog_unavailable");
}

}  // namespace
}  // namespace orvanel::engine
