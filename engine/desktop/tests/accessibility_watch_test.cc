// "ax_watch" on the simulated desktop's virtual clock.
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

const char* kWatchedScene = R"({
  "apps": [
    {"pid": 5, "name": "Editor", "frontmost": true,
     "refuse_notifications": ["AXFocusedUIElementChanged", "AXWindowCreated"],
     "children": [{"id": "w", "role": "AXWindow", "title": "Doc", "children": [
       {"id": "field", "role": "AXTextField", "value": "hello", "frame": {"x": 1, "y": 2, "width": 3, "height": 4}},
       {"id": "count", "role": "AXStaticText", "value": 7}]}]},
    {"pid": 6, "name": "Broken", "observer_fails": true}],
  "timeline": [
    {"at_ms": 10, "effects": [{"notify": {"element": "field", "notification": "AXValueChanged"}}]},
    {"at_ms": 20, "effects": [{"notify": {"element": "count", "notification": "AXTitleChanged"}}]},
    {"at_ms": 30, "effects": [{"notify": {"element": "field", "notification": "AXFocusedUIElementChanged"}}]},
    {"at_ms": 40, "effects": [{"notify": {"element": "field", "notification": "AXSelectedTextChanged"}}]},
    {"at_ms": 50, "effects": [{"notify": {"element": "w", "notification": "AXTitleChanged"}}]},
    {"at_ms": 60, "effects": [{"notify": {"element": "field", "notification": "AXValueChanged"}}]}]
})";

class AccessibilityWatch : public ::testing::Test {
 protected:
  std::unique_ptr<platform::sim::SimDesktop> desktop = testing::simulatedDesktop(kWatchedScene);
  NativeEngine engine{hermeticEngineEnvironment(), {.desktop = &*desktop}};

  Json watch(Json request) {
    request["op"] = "ax_watch";
    return engine.dispatch(request);
  }
};

TEST_F(AccessibilityWatch, RegistersWhatItCanInTheFixedOrderAndKeepsTheFirstEvents) {
  const Json reply = watch(Json{{"duration_ms", 100}, {"limit", 2}});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["registered"], (Json{"AXFocusedWindowChanged", "AXValueChanged", "AXTitleChanged",
                                       "AXSelectedTextChanged"}));
  EXPECT_EQ(reply["count"], 2);
  EXPECT_EQ(reply["events"][0],
            (Json{{"notification", "AXValueChanged"},
                  {"role", "AXTextField"},
                  {"title", ""},
                  {"value_sha256", sha256("hello")},
                  {"bounds", Json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}}));
  // A number value digests as empty text, and an element without a frame has no bounds.
  EXPECT_EQ(reply["events"][1],
            (Json{{"notification", "AXTitleChanged"},
                  {"role", "AXStaticText"},
                  {"title", ""},
                  {"value_sha256", sha256("")}}));
  EXPECT_EQ(reply["duration_ms"], 100.0);
}

TEST_F(AccessibilityWatch, ClampsTheDurationAndTheLimit) {
  struct Case {
    Json request;
    double durationMs;
    std::size_t count;
  };
  const Case cases[] = {
      {Json{{"duration_ms", 0}}, 1, 0},
      {Json{{"duration_ms", 25}, {"limit", 0}}, 25, 1},
      {Json{{"duration_ms", 60000}, {"limit", 5000}}, 30000, 3},  // 40, 50 and 60 ms
      {Json{{"duration_ms", "60"}}, 1000, 0},  // the timeline is spent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = watch(c.request);
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["duration_ms"].get<double>(), c.durationMs);
    EXPECT_EQ(reply["count"], c.count);
  }
}

TEST_F(AccessibilityWatch, ReportsObserversThatCannotBeMade) {
  EXPECT_EQ(watch(Json{{"app", "broken"}})["error"],
            (Json{{"code", "ax_watch_unavailable"}, {"message", "AT-SPI could not watch the application's events"}}));
  EXPECT_EQ(watch(Json{{"app", "nosuch"}})["error"]["code"], "app_not_found");
}

}  // namespace
}  // namespace orvanel::engine
