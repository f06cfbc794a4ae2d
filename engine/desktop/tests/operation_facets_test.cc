// Every desktop row's handler, run through dispatch on a simulated desktop, reaches only the
// facets its row names: a facet it reaches beyond them would answer "internal_error". The
// feature tests run each handler's paths in depth; this runs every row at least through its
// checks and as far as a request of common arguments takes it.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/operation_registry.h"
#include "engine/desktop/tests/sim_engine_test.h"
#include "engine/dispatch/engine_operations.h"

namespace orvanel::engine::testing {
namespace {

// An editor in front with a text field, a second display and a pasteboard.
const char* kScene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1280, "height": 800}},
              {"bounds": {"x": 1280, "y": 0, "width": 1024, "height": 600}}],
 "pointer": {"x": 640, "y": 400},
 "pasteboard": {"change_count": 7, "items": [{"public.utf8-plain-text": {"text": "keep"}}]},
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true,
   "focused_window": "w1", "focused_element": "field",
   "children": [
    {"id": "w1", "role": "AXWindow", "title": "Doc 1",
     "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [
      {"id": "field", "role": "AXTextField", "description": "Name", "value": "hello",
       "settable": ["AXValue", "AXFocused"],
       "frame": {"x": 20, "y": 40, "width": 200, "height": 24}}]}]}]})";

// The arguments most operations take, each as its operations expect it.
Json commonArguments(std::string_view operation) {
  return Json{{"op", operation},
              {"app", "Editor"},
              {"text", "hi"},
              {"key", "a"},
              {"x", 30},
              {"y", 50},
              {"dx", 0},
              {"dy", 3},
              {"from_x", 30},
              {"from_y", 50},
              {"to_x", 60},
              {"to_y", 80},
              {"width", 400},
              {"height", 300},
              {"position", "left"},
              {"direction", "left"},
              {"target", "https://example.com/"},
              {"timeout_ms", 10},
              {"duration_ms", 10}};
}

using OperationFacets = SimEngineTest;

TEST_F(OperationFacets, EveryDesktopRowStaysWithinItsFacets) {
  for (const Operation& row : engineOperations().operations()) {
    if (row.desktop.empty()) continue;
    for (const Json& request : {Json{{"op", row.name}}, commonArguments(row.name)}) {
      SCOPED_TRACE(request.dump());
      load(kScene);
      const Json reply = run(request);
      const Json* error = jsonMember(reply, "error");
      EXPECT_TRUE(error == nullptr || (*error)["code"] != "internal_error") << reply.dump();
    }
  }
}

}  // namespace
}  // namespace orvanel::engine::testing
