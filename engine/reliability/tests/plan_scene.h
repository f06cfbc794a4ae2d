// The scene the reliability tests share: Editor in front with two fields and a button that
// paints the screen, Mail behind it with buttons that bring Mail or Editor to the front.
#pragma once

#include <string>

#include "engine/desktop/tests/sim_engine_test.h"

namespace orvanel::engine::testing {

inline const char* kPlanSceneBody = R"(
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 640, "height": 400}}],
 "pointer": {"x": 600, "y": 380},
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true,
   "focused_window": "w1", "focused_element": "field",
   "children": [
    {"id": "w1", "role": "AXWindow", "title": "Doc 1", "frame": {"x": 0, "y": 0, "width": 400, "height": 300},
     "settable": ["AXPosition", "AXSize"],
     "children": [
      {"id": "field", "role": "AXTextField", "description": "Name", "value": "", "settable": ["AXValue"],
       "frame": {"x": 20, "y": 40, "width": 200, "height": 24}},
      {"id": "field2", "role": "AXTextField", "description": "Note", "value": "", "settable": ["AXValue"],
       "frame": {"x": 20, "y": 80, "width": 200, "height": 24}},
      {"id": "paint", "role": "AXButton", "title": "Paint", "actions": ["AXPress"],
       "frame": {"x": 20, "y": 120, "width": 80, "height": 24},
       "on": {"AXPress": [{"draw": {"x": 500, "y": 300, "width": 50, "height": 50, "color": "#ff0000"}}]}}]}]},
  {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "focused_window": "w2",
   "children": [
    {"id": "w2", "role": "AXWindow", "title": "Inbox", "frame": {"x": 410, "y": 0, "width": 220, "height": 300},
     "settable": ["AXPosition", "AXSize"],
     "children": [
      {"id": "send", "role": "AXButton", "title": "Send", "actions": ["AXPress"],
       "frame": {"x": 420, "y": 40, "width": 80, "height": 24}, "on": {"AXPress": [{"frontmost": 900}]}},
      {"id": "back", "role": "AXButton", "title": "Back", "actions": ["AXPress"],
       "frame": {"x": 420, "y": 80, "width": 80, "height": 24}, "on": {"AXPress": [{"frontmost": 812}]}}]}]}]})";

// The scene with screen capture allowed or not, and with extra top-level entries first.
inline std::string planScene(bool screenCapture = true, const std::string& extra = "") {
  std::string scene = std::string(R"({"permissions": {"accessibility": true, "screen_capture": )") +
                      (screenCapture ? "true" : "false") + "},";
  if (!extra.empty()) scene += extra + ",";
  return scene + kPlanSceneBody;
}

class PlanSceneTest : public SimEngineTest {
 protected:
  void SetUp() override { load(planScene()); }
  // Presses a button of the scene directly on the desktop, as the user would.
  void press(const std::string& id) {
    ASSERT_EQ(desktop_->performAction(desktop_->elementForId(id), "AXPress"), 0);
  }
  std::string fieldValue(const std::string& id) {
    return std::get<std::string>(
        desktop_->copyAttributeValue(desktop_->elementForId(id), "AXValue").value);
  }
  std::size_t eventCount() { return desktop_->events().size(); }
};

}  // namespace orvanel::engine::testing
