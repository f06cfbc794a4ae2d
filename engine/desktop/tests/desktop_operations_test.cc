// "frontmost", "windows" and "focused" through NativeEngine::dispatch.
#include <gtest/gtest.h>

#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

std::string windowScene(int count) {
  std::string windows;
  for (int i = 0; i < count; ++i) {
    windows += (i ? "," : "") + std::string(R"({"window_id": )") + std::to_string(i + 1) + "}";
  }
  return R"({"windows": [)" + windows + "]}";
}

TEST(WindowsOperation, LimitIsClampedAndTruncationReported) {
  struct Case {
    int windows;
    Json limit;
    std::size_t rows;
    bool truncated;
  };
  const Case cases[] = {
      {3, nullptr, 3, false}, {150, nullptr, 100, true}, {100, nullptr, 100, false},
      {3, 0, 1, true},        {3, -5, 1, true},          {600, 1000, 500, true},
      {150, "5", 100, true},  {3, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windows) + " windows");
    auto desktop = simulatedDesktop(windowScene(c.windows));
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
    Json request{{"op", "windows"}};
    if (!c.limit.is_null()) request["limit"] = c.limit;
    const Json reply = engine.dispatch(request);
    ASSERT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["windows"].size(), c.rows);
    EXPECT_EQ(reply["count"], c.rows);
    EXPECT_EQ(reply["truncated"], c.truncated);
  }
}

TEST(WindowsOperation, RowsTakeDefaultsForMissingAndMistypedValues) {
  auto desktop = simulatedDesktop(
      R"({"windows": [{"window_id": "7", "title": 3, "bounds": {"X": 1.5, "Y": 2, "Width": 3, "Height": 4}, "layer": 25}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json reply = engine.dispatch(Json{{"op", "windows"}});
  EXPECT_EQ(reply["windows"][0],
            (Json{{"window_id", 0},
                  {"pid", 0},
                  {"app", ""},
                  {"title", ""},
                  {"layer", 25},
                  {"bounds", {{"X", 1.5}, {"Y", 2}, {"Width", 3}, {"Height", 4}}}}));
  auto noList = simulatedDesktop(R"({"windows": null})");
  NativeEngine without(hermeticEngineEnvironment(), {.desktop = &*noList});
  EXPECT_EQ(
      without.dispatch(Json{{"op", "windows"}})["error"],
      (Json{{"code", "windows_unavailable"}, {"message", "the X server's window list is unavailable"}}));
}

TEST(FrontmostOperation, ReportsTheApplicationOrFails) {
  auto desktop = simulatedDesktop(R"({"apps": [{"pid": 44, "frontmost": true}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  EXPECT_EQ(engine.dispatch(Json{{"op", "frontmost"}}), (Json{{"ok", true},
                                                              {"protocol", "orvanel.local.v1"},
                                                              {"operation", "frontmost"},
                                                              {"name", ""},
                                                              {"pid", 44},
                                                              {"bundle_id", ""}}));
  auto empty = simulatedDesktop(R"({"apps": [{"pid": 44}]})");
  NativeEngine none(hermeticEngineEnvironment(), {.desktop = &*empty});
  EXPECT_EQ(none.dispatch(Json{{"op", "frontmost"}})["error"]["code"], "frontmost_unavailable");
}

TEST(FocusedOperation, DescribesTheFocusedElement) {
  struct Case {
    const char* name;
    const char* scene;
    Json expected;  // the reply without "ok" and "protocol", or the error
  };
  const Case cases[] = {
      {"a checkbox whose value is a number, without a frame",
       R"({"apps": [{"pid": 3, "frontmost": true, "focused_element": "box",
           "children": [{"id": "box", "role": "AXCheckBox", "title": "Wrap", "value": 1, "enabled": null}]}]})",
       Json{{"operation", "focused"},
            {"pid", 3},
            {"role", "AXCheckBox"},
            {"title", "Wrap"},
            {"value", nullptr},
            {"enabled", true}}},
      {"untrusted although an application is in front",
       R"({"permissions": {"accessibility": false}, "apps": [{"pid": 3, "frontmost": true, "focused_element": "box",
           "children": [{"id": "box"}]}]})",
       Json{{"code", "focused_unavailable"},
            {"message", "focused accessibility element is unavailable"}}},
      {"no focused element", R"({"apps": [{"pid": 3, "frontmost": true}]})",
       Json{{"code", "focused_unavailable"},
            {"message", "frontmost app exposes no focused element"}}},
      {"the focused element has gone",
       R"({"apps": [{"pid": 3, "frontmost": true, "focused_element": "box", "children": [{"id": "box"}]}],
           "timeline": [{"at_ms": 0, "effects": [{"remove": "box"}]}]})",
       Json{{"operation", "focused"},
            {"pid", 3},
            {"role", ""},
            {"title", ""},
            {"value", nullptr},
            {"enabled", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = simulatedDesktop(c.scene);
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
    Json reply = engine.dispatch(Json{{"op", "focused"}});
    if (reply["ok"] == true) {
      reply.erase("ok");
      reply.erase("protocol");
      EXPECT_EQ(reply, c.expected);
    } else {
      EXPECT_EQ(reply["error"], c.expected);
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
