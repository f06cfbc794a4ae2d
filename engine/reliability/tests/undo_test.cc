// The undo stack through NativeEngine::dispatch on the simulated desktop.
#include "engine/reliability/undo.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/reliability/reliability_state.h"
#include "engine/reliability/tests/plan_scene.h"

namespace orvanel::engine::testing {
namespace {

const char* kTargetChanged =
    R"({"error":{"code":"undo_target_changed","message":"the application, window or field of this undo entry is no longer in front; nothing was undone"},"ok":false,"protocol":"orvanel.local.v1"})";

class UndoTest : public PlanSceneTest {
 protected:
  std::deque<UndoEntry>& stack() { return engine_->context().reliability.undoStack; }
  Json undo(bool dryRun = false) { return run({{"op", "undo"}, {"dry_run", dryRun}}); }
  Json frameOf(const std::string& id) {
    const platform::Element element = desktop_->elementForId(id);
    const auto position =
        std::get<platform::Point>(desktop_->copyAttributeValue(element, "AXPosition").value);
    const auto size =
        std::get<platform::Size>(desktop_->copyAttributeValue(element, "AXSize").value);
    return {{"x", position.x}, {"y", position.y}, {"width", size.width}, {"height", size.height}};
  }
  Json moveWindow(double x, double y) { return run({{"op", "window_move"}, {"x", x}, {"y", y}}); }
};

TEST_F(UndoTest, UndoesClipboardChangesNewestFirst) {
  ASSERT_EQ(run({{"op", "clipboard_write"}, {"text", "first"}})["ok"], true);
  ASSERT_EQ(run({{"op", "clipboard_write"}, {"text", "second"}})["ok"], true);
  Json reply = undo();
  EXPECT_EQ(reply["operation"], "undo");
  EXPECT_EQ(reply["status"], "completed");
  EXPECT_EQ(reply["inverse_operation"], "clipboard_write");
  EXPECT_EQ(reply["remaining"], 1);
  EXPECT_EQ(reply["verified"], true);
  EXPECT_EQ(reply["receipt"]["operation"], "clipboard_write");
  EXPECT_EQ(run({{"op", "clipboard_read"}})["text"], "first");

  reply = undo();
  EXPECT_EQ(reply["inverse_operation"], "clipboard_clear");
  EXPECT_EQ(reply["remaining"], 0);
  EXPECT_EQ(run({{"op", "clipboard_read"}})["has_text"], false);

  for (const bool dryRun : {false, true}) {
    EXPECT_EQ(
        undo(dryRun).dump(),
        R"({"error":{"code":"undo_empty","message":"no reversible local operation is available"},"ok":false,"protocol":"orvanel.local.v1"})");
  }
}

TEST_F(UndoTest, TheClipboardInverseKeepsTextElseASmallImageElseClears) {
  struct Case {
    const char* name;
    const char* items;
    Json inverse;
  };
  const Case cases[] = {
      {"empty", "[]", {{"op", "clipboard_clear"}, {"_skip_history", true}}},
      {"text and image",
       R"([{"public.utf8-plain-text": {"text": "keep"}, "public.png": {"base64": "iVBORw0KGgo="}}])",
       {{"op", "clipboard_write"}, {"text", "keep"}, {"_skip_history", true}}},
      {"a small png",
       R"([{"public.png": {"base64": "iVBORw0KGgo="}}])",
       {{"op", "clipboard_write"}, {"image_base64", "iVBORw0KGgo="}, {"_skip_history", true}}},
      {"a tiff",
       R"([{"public.tiff": {"base64": "TU0AKg=="}}])",
       {{"op", "clipboard_write"}, {"image_base64", "TU0AKg=="}, {"_skip_history", true}}},
      {"a 9 MiB png",
       R"([{"public.png": {"size": 9437184}}])",
       {{"op", "clipboard_clear"}, {"_skip_history", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(planScene(true,
                   std::string(R"("pasteboard": {"change_count": 3, "items": )") + c.items + "}"));
    ASSERT_EQ(run({{"op", "clipboard_write"}, {"text", "new"}})["ok"], true);
    ASSERT_EQ(stack().size(), 1u);
    EXPECT_EQ(stack().back().inverse, c.inverse);
    EXPECT_EQ(undo()["status"], "completed");
  }
}

TEST_F(UndoTest, OnlySuccessfulRunsThatKeepHistoryLeaveAnEntry) {
  struct Case {
    Json request;
    std::size_t entries;
  };
  const Case cases[] = {
      {{{"op", "type"}, {"text", "a"}}, 1},
      {{{"op", "type"}, {"text", "a"}, {"dry_run", true}}, 0},
      {{{"op", "type"}, {"text", "a"}, {"_skip_history", true}}, 0},
      {{{"op", "type"}, {"text", "a"}, {"_skip_history", false}}, 1},
      {{{"op", "window_move"}, {"x", "a"}, {"y", 0}}, 0},  // fails
      {{{"op", "app_activate"}, {"app", "nothing"}}, 0},   // fails
      {{{"op", "app_activate"}, {"app", "mail"}}, 1},
      {{{"op", "clipboard_clear"}}, 1},
      {{{"op", "key"}, {"key", "right"}}, 0},
      {{{"op", "pointer_move"}, {"x", 1}, {"y", 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    load(planScene());
    run(c.request);
    EXPECT_EQ(stack().size(), c.entries);
  }
}

TEST_F(UndoTest, UndoOfTypingPostsCommandZOnlyWhileItsFieldIsInFront) {
  ASSERT_EQ(run({{"op", "type"}, {"text", "hi"}})["ok"], true);
  EXPECT_EQ(
      undo(true).dump(),
      R"({"ok":true,"operation":"undo","protocol":"orvanel.local.v1","remaining":1,"status":"planned"})");
  press("send");  // Mail comes to the front
  const std::size_t before = eventCount();
  EXPECT_EQ(undo(), Json::parse(kTargetChanged));
  EXPECT_EQ(eventCount(), before);
  EXPECT_EQ(undo(true)["remaining"], 1);

  press("back");
  const std::size_t keysBefore = eventsOf("key_down").size();
  const Json reply = undo();
  EXPECT_EQ(reply["status"], "completed") << reply;
  EXPECT_EQ(reply["inverse_operation"], "key");
  EXPECT_EQ(reply["receipt"]["key"], "cmd+z");
  EXPECT_EQ(reply["remaining"], 0);
  const std::vector<Json> downs = eventsOf("key_down");
  ASSERT_EQ(downs.size(), keysBefore + 1);
  EXPECT_EQ(downs.back()["pid"], 812);
  EXPECT_EQ(downs.back()["key_code"], 6);
  EXPECT_EQ(downs.back()["flags"], 1048576);
}

TEST_F(UndoTest, UndoOfTypingRefusesAnotherFieldOfTheSameApplication) {
  load(planScene(true, R"("timeline": [{"at_ms": 1000, "effects": [{"focus": "field2"}]}])"));
  ASSERT_EQ(run({{"op", "type"}, {"text", "hi"}})["ok"], true);
  desktop_->clock().sleepFor(std::chrono::seconds(2));
  EXPECT_EQ(undo(), Json::parse(kTargetChanged));
  EXPECT_EQ(stack().size(), 1u);
}

TEST_F(UndoTest, UndoOfAWindowMoveRestoresPositionThenSize) {
  ASSERT_EQ(moveWindow(50, 60)["ok"], true);
  press("send");
  const std::size_t before = eventCount();
  EXPECT_EQ(undo(), Json::parse(kTargetChanged));
  EXPECT_EQ(eventCount(), before);

  press("back");
  const std::size_t setsBefore = eventsOf("ax_set").size();
  const Json reply = undo();
  EXPECT_EQ(reply["status"], "completed") << reply;
  EXPECT_EQ(reply["inverse_operation"], "window_restore_geometry");
  EXPECT_EQ(reply["receipt"]["operation"], "window_resize");
  EXPECT_EQ(reply["remaining"], 0);
  const std::vector<Json> sets = eventsOf("ax_set");
  ASSERT_EQ(sets.size(), setsBefore + 2);
  EXPECT_EQ(sets[setsBefore]["attribute"], "AXPosition");
  EXPECT_EQ(sets[setsBefore + 1]["attribute"], "AXSize");
  EXPECT_EQ(frameOf("w1"), Json::parse(R"({"x":0,"y":0,"width":400,"height":300})"));
}

TEST_F(UndoTest, AWindowEntryNamingItsApplicationIgnoresWhatIsInFront) {
  ASSERT_EQ(run({{"op", "window_move"}, {"app", "editor"}, {"x", 50}, {"y", 60}})["ok"], true);
  press("send");
  EXPECT_EQ(undo()["status"], "completed");
  EXPECT_EQ(frameOf("w1")["x"], 0);
}

TEST_F(UndoTest, AFailedWindowRestoreStaysOnTheStack) {
  // Only the position can be written: the move back succeeds, the resize fails.
  std::string scene = planScene();
  scene.replace(scene.find(R"("settable": ["AXPosition", "AXSize"])"),
                std::string(R"("settable": ["AXPosition", "AXSize"])").size(),
                R"("settable": ["AXPosition"])");
  load(scene);
  ASSERT_EQ(moveWindow(50, 60)["ok"], true);
  Json reply = undo();
  EXPECT_EQ(reply["error"]["code"], "window_geometry_failed") << reply;
  EXPECT_NE(reply["error"]["message"].get<std::string>().find("resize"), std::string::npos);
  EXPECT_EQ(frameOf("w1")["x"], 0);
  EXPECT_EQ(undo(true)["remaining"], 1);

  // A window that is gone: nothing runs and the entry stays.
  load(planScene(true, R"("timeline": [{"at_ms": 1000, "effects": [{"remove": "w1"}]}])"));
  ASSERT_EQ(moveWindow(50, 60)["ok"], true);
  desktop_->clock().sleepFor(std::chrono::seconds(2));
  EXPECT_EQ(undo(), Json::parse(kTargetChanged));
  EXPECT_EQ(undo(true)["remaining"], 1);
}

TEST_F(UndoTest, KeepsTheNewest64Entries) {
  for (int i = 1; i <= 65; ++i) ASSERT_EQ(moveWindow(i, 0)["ok"], true) << i;
  ASSERT_EQ(stack().size(), 64u);
  EXPECT_EQ(stack().front().inverse["x"], 1);  // the frame before the second move
  for (int i = 64; i >= 1; --i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(undo()["status"], "completed");
    EXPECT_EQ(frameOf("w1")["x"], i);
  }
  EXPECT_EQ(undo()["error"]["code"], "undo_empty");
}

TEST_F(UndoTest, UndoOfAnActivationBringsBackThePreviousApplication) {
  ASSERT_EQ(run({{"op", "app_activate"}, {"app", "mail"}})["ok"], true);
  EXPECT_EQ(run({{"op", "frontmost"}})["pid"], 900);
  const Json reply = undo();
  EXPECT_EQ(reply["status"], "completed") << reply;
  EXPECT_EQ(reply["inverse_operation"], "app_activate");
  EXPECT_EQ(reply["receipt"]["operation"], "app_activate");
  EXPECT_EQ(run({{"op", "frontmost"}})["pid"], 812);
}

}  // namespace
}  // namespace orvanel::engine::testing
