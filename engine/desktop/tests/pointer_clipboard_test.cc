// Pointer, clicks and the clipboard through NativeEngine::dispatch on the simulated desktop.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

const char* kPointerScene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1280, "height": 800}},
              {"bounds": {"x": 1280, "y": 0, "width": 1024, "height": 600}}],
 "pointer": {"x": 640, "y": 400},
 "apps": [
  {"pid": 812, "name": "Editor", "frontmost": true, "focused_window": "w1", "focused_element": "field",
   "children": [
    {"id": "w1", "role": "AXWindow", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [
      {"id": "field", "role": "AXTextField", "value": "hello", "frame": {"x": 20, "y": 40, "width": 200, "height": 24}},
      {"id": "save", "role": "AXButton", "frame": {"x": 20, "y": 80, "width": 80, "height": 24},
       "on": {"click": [{"set": {"element": "field", "attribute": "AXValue", "value": "clicked"}}],
              "right_click": [{"set": {"element": "field", "attribute": "AXValue", "value": "menu"}}]}}]}]}]})";

class PointerClipboardTest : public ::testing::Test {
 protected:
  void load(const std::string& scene) {
    engine_.reset();
    desktop_ = simulatedDesktop(scene);
    engine_ = std::make_unique<NativeEngine>(home_.environment(), EngineSeams{.desktop = desktop_.get()});
  }
  void SetUp() override { load(kPointerScene); }
  // The scene with one more top-level entry in front.
  void loadWith(const std::string& entry) {
    std::string scene = kPointerScene;
    load("{" + entry + "," + scene.substr(scene.find('{') + 1));
  }

  Json run(Json request) { return engine_->dispatch(request); }
  std::string field() {
    return std::get<std::string>(
        desktop_->copyAttributeValue(desktop_->elementForId("field"), "AXValue").value);
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> seen;
    for (const Json& event : desktop_->events()) seen.push_back(event["kind"]);
    return seen;
  }

  EngineTestHome home_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::unique_ptr<NativeEngine> engine_;
};

TEST_F(PointerClipboardTest, ClicksAtPointsAndReadsOnlyTheRightCoordinates) {
  struct Case {
    Json request;
    const char* outcome;  // status or error code
  };
  const Case cases[] = {
      {{{"op", "coordinate_click"}, {"x", "60"}, {"y", "92"}}, "dispatched_unverified"},
      {{{"op", "coordinate_click"}, {"x", 2304}, {"y", 0}}, "invalid_coordinates"},
      {{{"op", "coordinate_click"}, {"x", 2000}, {"y", 700}, {"dry_run", true}}, "planned"},
      {{{"op", "double_click"}, {"x", "60"}, {"y", "92"}}, "invalid_coordinates"},
      {{{"op", "pointer_move"}, {"x", "60"}, {"y", "92"}}, "invalid_coordinates"},
      {{{"op", "pointer_move"}, {"x", 0}, {"y", 800}}, "invalid_coordinates"},
      {{{"op", "pointer_move"}, {"x", 0}, {"y", 0}}, "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = run(c.request);
    EXPECT_EQ(reply.contains("error") ? reply["error"]["code"] : reply["status"], c.outcome) << reply;
  }
  EXPECT_EQ(field(), "clicked");
}

TEST_F(PointerClipboardTest, DoubleClickPostsTwoClickStates) {
  EXPECT_EQ(run(Json{{"op", "double_click"}, {"x", 60}, {"y", 92}})["status"], "dispatched_unverified");
  std::vector<std::pair<std::string, int>> seen;
  for (const Json& event : desktop_->events()) seen.emplace_back(event["kind"], event["click_state"]);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"mouse_down", 1}, {"mouse_up", 1}, {"mouse_down", 2}, {"mouse_up", 2}}));
}

TEST_F(PointerClipboardTest, FailedMouseEventsSayWhetherSomethingWasPosted) {
  struct Case {
    const char* refuse;
    Json request;
    const char* code;
    bool dispatched;
  };
  const Case cases[] = {
      {R"({"kind": "mouse_down", "after": 1})", {{"op", "double_click"}, {"x", 60}, {"y", 92}},
       "double_click_failed", true},
      {R"({"kind": "mouse_down"})", {{"op", "double_click"}, {"x", 60}, {"y", 92}}, "double_click_failed", false},
      {R"({"kind": "mouse_up"})", {{"op", "mouse_button"}}, "mouse_release_failed", true},
      {R"({"kind": "mouse_up"})", {{"op", "mouse_button"}, {"action", "up"}}, "mouse_release_failed", false},
      {R"({"kind": "mouse_down"})", {{"op", "right_click"}}, "mouse_down_failed", false},
      {R"({"kind": "mouse_up"})", {{"op", "coordinate_click"}, {"x", 1}, {"y", 1}}, "event_creation_failed", false},
      {R"({"kind": "mouse_moved"})", {{"op", "pointer_move"}, {"x", 1}, {"y", 1}}, "pointer_move_failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump() + " " + c.refuse);
    loadWith(std::string(R"("refuse_events": [)") + c.refuse + "]");
    const Json reply = run(c.request);
    EXPECT_EQ(reply["error"]["code"], c.code) << reply;
    EXPECT_EQ(reply.contains("commit_dispatched"), c.dispatched) << reply;
    if (c.dispatched) {
      EXPECT_EQ(reply["retry_safe"], false);
    }
    EXPECT_EQ(desktop_->events().empty(), !c.dispatched);
  }
}

TEST_F(PointerClipboardTest, MouseButtonChecksInOrderAndFallsBackToThePointer) {
  std::string noPointer = kPointerScene;
  const std::string pointer = R"("pointer": {"x": 640, "y": 400},)";
  noPointer.erase(noPointer.find(pointer), pointer.size());
  load(noPointer);
  struct Case {
    Json request;
    const char* code;
  };
  const Case cases[] = {
      {{{"op", "mouse_button"}, {"button", "middle"}, {"action", "press"}}, "pointer_unavailable"},
      {{{"op", "mouse_button"}, {"button", "middle"}, {"action", "press"}, {"x", 5}, {"y", 5}}, "invalid_button"},
      {{{"op", "mouse_button"}, {"action", "press"}, {"x", 5}, {"y", 5}}, "invalid_mouse_action"},
      {{{"op", "right_click"}, {"x", 99999}, {"y", 0}}, "pointer_unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(run(c.request)["error"]["code"], c.code);
  }
  EXPECT_EQ(run(Json{{"op", "right_click"}})["operation"], "right_click");

  load(kPointerScene);
  // Off the desktop: the pointer's place. A press, then a release in another request.
  EXPECT_EQ(run(Json{{"op", "mouse_button"}, {"action", "down"}, {"x", 5000}, {"y", 5}})["action"], "down");
  EXPECT_EQ(desktop_->events()[0]["x"], 640);
  EXPECT_EQ(run(Json{{"op", "pointer_move"}, {"x", 60}, {"y", 92}})["status"], "verified");
  EXPECT_EQ(field(), "hello");
  run(Json{{"op", "mouse_button"}, {"action", "down"}});
  run(Json{{"op", "mouse_button"}, {"action", "up"}});
  EXPECT_EQ(field(), "clicked");
  const Json right = run(Json{{"op", "right_click"}, {"button", "left"}, {"action", "down"}, {"x", 60}, {"y", 92}});
  EXPECT_EQ(right["button"], "right");
  EXPECT_EQ(right["action"], "click");
  EXPECT_EQ(field(), "menu");
}

TEST_F(PointerClipboardTest, PointerMoveIsUnverifiedWhereThePointerLandsElsewhere) {
  loadWith(R"("pointer_offset": {"x": 3, "y": 0})");
  const Json reply = run(Json{{"op", "pointer_move"}, {"x", 100}, {"y", 200}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["status"], "dispatched_unverified");
  EXPECT_EQ(reply["x"], 100);
}

TEST_F(PointerClipboardTest, ClipboardReadLimits) {
  const std::string big(2'000'000, 'a');
  struct Case {
    const char* name;
    std::string items;
    Json maxBytes;  // null: absent
    bool image;
    const char* outcome;  // "text", "image", "none" or the error message
  };
  const std::string five = R"([{"public.utf8-plain-text": {"text": "h\u00e9llo"}}])";  // 6 bytes
  const Case cases[] = {
      {"exactly the limit", five, 6, false, "text"},
      {"one byte more", five, 5, false, "clipboard text exceeds the configured byte limit"},
      {"0 is 1", R"([{"public.utf8-plain-text": {"text": "a"}}])", 0, false, "text"},
      {"-5 is 1", R"([{"public.utf8-plain-text": {"text": "ab"}}])", -5,
       false, "clipboard text exceeds the configured byte limit"},
      {"20,000,000 is 8 MiB", R"([{"public.tiff": {"size": 8388608}}])", 20000000, true, "image"},
      {"2,000,000 text bytes without a limit",
       R"([{"public.utf8-plain-text": {"size": 2000000}}])", nullptr, false,
       "clipboard text exceeds the configured byte limit"},
      {"2,000,000 image bytes without a limit", R"([{"public.png": {"size": 2000000}}])", nullptr,
       true, "image"},
      {"an image with a small limit", R"([{"public.png": {"base64": "iVBORw0KGgo="}}])", 4, true,
       "clipboard image exceeds the configured byte limit"},
      {"only text, image asked for", five, nullptr, true, "text"},
      {"a limit that is no integer", five, 2.5, false, "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadWith(R"("pasteboard": {"items": )" + c.items + "}");
    Json request{{"op", "clipboard_read"}, {"include_image", c.image}};
    if (!c.maxBytes.is_null()) request["max_bytes"] = c.maxBytes;
    const Json reply = run(request);
    const std::string outcome = c.outcome;
    if (outcome == "text") {
      EXPECT_TRUE(reply.contains("text")) << reply;
      EXPECT_FALSE(reply.contains("image_base64"));
    } else if (outcome == "image") {
      EXPECT_TRUE(reply.contains("image_sha256")) << reply.dump().substr(0, 300);
    } else {
      EXPECT_EQ(reply["error"]["code"], "clipboard_too_large");
      EXPECT_EQ(reply["error"]["message"], outcome);
    }
  }
}

TEST_F(PointerClipboardTest, ClipboardReadOfAnImageAndOfNothing) {
  loadWith(R"("pasteboard": {"change_count": 4, "items": [{"public.png": {"base64": "iVBORw0KGgo="}}]})");
  const Json image = run(Json{{"op", "clipboard_read"}, {"include_image", true}});
  EXPECT_EQ(image["image_base64"], "iVBORw0KGgo=");
  EXPECT_EQ(image["image_sha256"], "4c4b6a3be1314ab86138bef4314dde022e600960d8689a2c8f8631802d20dab6");
  EXPECT_EQ(image["has_text"], false);
  EXPECT_EQ(image["change_count"], 4);
  load(kPointerScene);
  EXPECT_EQ(run(Json{{"op", "clipboard_read"}}),
            (Json{{"change_count", 0}, {"has_text", false}, {"ok", true},
                  {"operation", "clipboard_read"}, {"protocol", "orvanel.local.v1"}, {"types", Json::array()}}));
}

TEST_F(PointerClipboardTest, ClipboardWritePayloads) {
  const std::string jpeg("\xff\xd8\xff\xe0jpeg", 8);
  struct Case {
    const char* name;
    Json request;
    const char* outcome;  // status or error message
  };
  const Case cases[] = {
      {"text", {{"text", "h\xc3\xa9llo"}}, "verified"},
      {"empty text", {{"text", ""}}, "verified"},
      {"JPEG bytes stored as PNG", {{"image_base64", base64Encode(jpeg)}}, "verified"},
      {"both", {{"text", "a"}, {"image_base64", "iVBORw0KGgo="}},
       "clipboard write requires exactly one of text or image_base64"},
      {"neither", Json::object(), "clipboard write requires exactly one of text or image_base64"},
      {"undecodable image alone", {{"image_base64", "not base64"}},
       "clipboard write requires exactly one of text or image_base64"},
      {"text with an undecodable image", {{"text", "a"}, {"image_base64", "!"}}, "verified"},
      {"9 MiB dry run", {{"text", std::string(9 * 1024 * 1024, 'a')}, {"dry_run", true}}, "planned"},
      {"9 MiB", {{"text", std::string(9 * 1024 * 1024, 'a')}}, "clipboard text exceeds 8 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(kPointerScene);
    Json request = c.request;
    request["op"] = "clipboard_write";
    const Json reply = run(request);
    EXPECT_EQ(reply.contains("error") ? reply["error"]["message"] : reply["status"], c.outcome);
  }
  load(kPointerScene);
  run(Json{{"op", "clipboard_write"}, {"image_base64", base64Encode(jpeg)}});
  EXPECT_EQ(run(Json{{"op", "clipboard_read"}})["types"], Json{"public.png"});
  EXPECT_EQ(run(Json{{"op", "clipboard_clear"}})["status"], "verified");
  EXPECT_EQ(run(Json{{"op", "clipboard_read"}})["types"], Json::array());
  loadWith(R"("pasteboard": {"refuse_writes": true})");
  EXPECT_EQ(run(Json{{"op", "clipboard_write"}, {"text", "x"}})["error"]["message"],
            "the CLIPBOARD selection refused the payload");
}

}  // namespace
}  // namespace orvanel::engine
