// "snapshot": the order of its steps and the store of screen digests.
#include <gtest/gtest.h>

#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/recognition_fakes.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

// The screen stays still until "paint" is pressed, when AXPress draws a red 10 x 10 square at the
// origin. Nothing else in the scene draws, so a changed screen in these tests comes from that
// press.
const char* kUnifiedScene = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 40, "height": 20}}],
  "apps": [{"pid": 7, "name": "Painter", "frontmost": true, "focused_window": "w",
    "children": [{"id": "w", "role": "AXWindow", "title": "Canvas",
      "frame": {"x": 0, "y": 0, "width": 40, "height": 20},
      "children": [{"id": "paint", "role": "AXButton", "title": "Paint", "actions": ["AXPress"],
        "frame": {"x": 1, "y": 1, "width": 5, "height": 5},
        "on": {"AXPress": [{"draw": {"x": 0, "y": 0, "width": 10, "height": 10, "color": "#ff0000"}}]}}]}]}]
})";

class UnifiedSnapshot : public ::testing::Test {
 protected:
  // The engine gets plain pointers to the desktop and both fakes, so they are declared before it:
  // members are built in this order and destroyed in reverse, which keeps them alive for as long
  // as the engine.
  std::unique_ptr<platform::sim::SimDesktop> desktop = testing::simulatedDesktop(kUnifiedScene);
  testing::ScriptedTextRecognizer text;
  testing::ScriptedBarcodeDetector barcodes;
  NativeEngine engine{hermeticEngineEnvironment(),
                      {.desktop = &*desktop, .textRecognizer = &text, .barcodeDetector = &barcodes}};

  // Takes the request by value because it sets "op" and "app" in it, so a test gives just what
  // varies. The scene names the application "Painter", so these requests also rely on a lookup
  // that ignores case.
  Json snapshot(Json request) {
    request["op"] = "snapshot";
    request["app"] = "painter";
    return engine.dispatch(request);
  }
};

TEST_F(UnifiedSnapshot, AMalformedRegionStillReplacesTheSemanticSnapshot) {
  const Json first = snapshot(Json{{"mode", "semantic"}});
  ASSERT_EQ(first["ok"], true) << first;
  EXPECT_EQ(engine.desktopState().currentSnapshot, first["snapshot_id"]);
  // Three numbers where four are needed. The region is refused after the new semantic snapshot has
  // been taken, which is why the current id below has moved on although the request failed.
  const Json failed = snapshot(Json{{"mode", "visual"}, {"region", "1,2,3"}});
  EXPECT_EQ(failed["error"], (Json{{"code", "invalid_region"},
                                   {"message", "snapshot region must be finite x,y,width,height"}}));
  ASSERT_TRUE(engine.desktopState().currentSnapshot);
  EXPECT_NE(*engine.desktopState().currentSnapshot, first["snapshot_id"].get<std::string>());
  // Neither the semantic snapshot nor the failed visual one left a digest behind.
  EXPECT_TRUE(engine.desktopState().unifiedSnapshotOrder.empty());
}

TEST_F(UnifiedSnapshot, TellsWhetherTheScreenChangedSinceAStoredDigest) {
  const Json base = snapshot(Json{{"mode", "visual"}});
  ASSERT_EQ(base["ok"], true) << base;
  const std::string baseId = base["snapshot_id"];
  const Json same = snapshot(Json{{"mode", "visual"}, {"since", baseId}});
  ASSERT_EQ(same["ok"], true) << same;
  EXPECT_EQ(same["diff"]["base_snapshot_id"], baseId);
  EXPECT_EQ(same["diff"]["screen_changed"], false);
  EXPECT_EQ(same["screenshot"]["sha256"], base["screenshot"]["sha256"]);
  // The press goes straight to the desktop, not through the engine; 0 means it was accepted.
  ASSERT_EQ(desktop->performAction(desktop->elementForId("paint"), "AXPress"), 0);
  // Still compared with the digest of baseId, although another visual snapshot was stored in
  // between.
  const Json changed = snapshot(Json{{"mode", "visual"}, {"since", baseId}});
  EXPECT_EQ(changed["diff"]["screen_changed"], true);
  // A semantic base stored no digest.
  const Json semantic = snapshot(Json{{"mode", "semantic"}});
  // The id is real but has no digest to compare with, so the answer is null, neither true nor
  // false, and the snapshot itself still succeeds.
  const Json afterSemantic = snapshot(Json{{"mode", "visual"}, {"since", semantic["snapshot_id"]}});
  ASSERT_EQ(afterSemantic["ok"], true) << afterSemantic;
  EXPECT_EQ(afterSemantic["diff"]["screen_changed"], nullptr);
}

TEST_F(UnifiedSnapshot, KeepsTheDigestsOfTheLastSixteen) {
  std::vector<std::string> ids;
  // One snapshot more than the store keeps, so exactly one id, the first, has to fall out.
  for (int i = 0; i < 17; ++i) {
    const Json reply = snapshot(Json{{"mode", "visual"}});
    ASSERT_EQ(reply["ok"], true) << reply;
    ids.push_back(reply["snapshot_id"]);
  }
  // The order list runs from oldest to newest. The digest map must drop the same id, or it would
  // outgrow the list.
  EXPECT_EQ(engine.desktopState().unifiedSnapshotOrder, std::vector<std::string>(ids.begin() + 1, ids.end()));
  EXPECT_EQ(engine.desktopState().unifiedSnapshotScreens.count(ids.front()), 0u);
  EXPECT_EQ(engine.desktopState().unifiedSnapshotScreens.size(), 16u);
}

TEST_F(UnifiedSnapshot, RecognitionRunsOnlyInFullModeUnlessOcrIsFalse) {
  text.lines = {platform::RecognizedLine{"Paint", 0.9f, platform::NormalizedBox{0, 0, 1, 1}}};
  struct Case {
    Json request;
    bool recognized;
  };
  // A request without a mode counts as full. The text "false" is not the boolean and leaves
  // recognition on, while "ocr": true cannot turn it on in visual mode.
  const Case cases[] = {
      {Json::object(), true},
      {Json{{"ocr", false}}, false},
      {Json{{"ocr", "false"}}, true},
      {Json{{"mode", "visual"}, {"ocr", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    // The growth of this list serves as the count of recognizer calls made by one snapshot.
    const std::size_t before = text.languagesAsked.size();
    const Json reply = snapshot(c.request);
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(text.languagesAsked.size() - before, c.recognized ? 1u : 0u);
    if (c.recognized) {
      EXPECT_EQ(reply["ocr"]["region"], reply["screenshot"]["region"]);
      EXPECT_EQ(reply["ocr"]["count"], 1);
    } else {
      EXPECT_EQ(reply["ocr"], (Json{{"count", 0}, {"matches", Json::array()}, {"ok", true},
                                    {"operation", "read_text"}, {"protocol", "orvanel.local.v1"},
                                    {"skipped", true}}));
    }
  }
  // A failing recognizer fails the snapshot, with its digest already stored.
  text.error = "no data";
  // At most four digests are stored by now, well below sixteen, so one more shows as growth; in a
  // full store the size would not move.
  const std::size_t stored = engine.desktopState().unifiedSnapshotOrder.size();
  EXPECT_EQ(snapshot(Json::object())["error"]["code"], "ocr_failed");
  EXPECT_EQ(engine.desktopState().unifiedSnapshotOrder.size(), stored + 1);
}

TEST_F(UnifiedSnapshot, RefusesBadModesAndProcessIdsFirst) {
  struct Case {
    Json request;
    std::string message;
  };
  // The mode is compared with its case. 2147483648 is one more than the largest signed 32-bit
  // number, so it is refused just as 0 is.
  const Case cases[] = {
      {Json{{"mode", "Semantic"}}, "snapshot mode must be semantic, visual, or full"},
      {Json{{"mode", "semantic"}, {"pid", 0}}, "snapshot pid must be a positive process identifier"},
      {Json{{"mode", "semantic"}, {"pid", 2147483648}},
       "snapshot pid must be a positive process identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(snapshot(c.request)["error"],
              (Json{{"code", "invalid_request"}, {"message", c.message}}));
  }
  EXPECT_EQ(snapshot(Json{{"mode", "semantic"}, {"pid", "7"}})["ok"], true);
}

}  // namespace
}  // namespace orvanel::engine
