// Effect traces on the simulated desktop.
#include "engine/reliability/effect_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/reliability/tests/plan_scene.h"

namespace orvanel::engine::testing {
namespace {

class EffectTraceTest : public PlanSceneTest {
 protected:
  Json trace(const Json& step) { return run({{"op", "effect_trace"}, {"step", step}}); }
};

TEST_F(EffectTraceTest, RefusesAStepOutsideTheRecordableOperations) {
  const Json steps[] = {
      {{"op", "clipboard_write"}, {"text", "x"}},
      {{"op", "focus_input"}},
      {{"op", 3}},
      {{"key", "right"}},
      "key",
  };
  for (const Json& step : steps) {
    SCOPED_TRACE(step.dump());
    EXPECT_EQ(
        trace(step).dump(),
        R"({"error":{"code":"invalid_effect_step","message":"effect trace requires one allowed local operation"},"ok":false,"protocol":"orvanel.local.v1"})");
  }
  EXPECT_EQ(run({{"op", "effect_trace"}})["error"]["code"], "invalid_effect_step");
  EXPECT_EQ(eventCount(), 0u);
}

TEST_F(EffectTraceTest, SeesPointerFrontmostAndScreenChanges) {
  Json reply = trace({{"op", "pointer_move"}, {"x", 40}, {"y", 40}});
  EXPECT_EQ(reply["operation"], "effect_trace");
  EXPECT_EQ(reply["bounded"], true);
  EXPECT_EQ(reply["changed"], true);
  EXPECT_EQ(reply["before"]["pointer"], Json::parse(R"({"x":600,"y":380})"));
  EXPECT_EQ(reply["after"]["pointer"], Json::parse(R"({"x":40,"y":40})"));
  EXPECT_EQ(reply["before"]["frontmost_pid"], 812);
  EXPECT_EQ(reply["before"]["frontmost_bundle_id"], "org.example.editor");
  EXPECT_EQ(reply["action"]["ok"], true);

  reply = trace({{"op", "key"}, {"key", "right"}});
  EXPECT_EQ(reply["changed"], false);
  EXPECT_EQ(reply["elapsed_ms"], 30);
  EXPECT_EQ(reply["before"]["screen_sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(reply["before"], reply["after"]);

  reply = trace({{"op", "app_activate"}, {"app", "mail"}});
  EXPECT_EQ(reply["changed"], true);
  EXPECT_EQ(reply["after"]["frontmost_pid"], 900);

  const Json targets = run({{"op", "targets"}, {"app", "editor"}, {"label", "paint"}});
  ASSERT_FALSE(targets["targets"].empty()) << targets;
  reply = trace({{"op", "act"},
                 {"target_id", targets["targets"][0]["target_id"]},
                 {"snapshot_id", targets["snapshot_id"]}});
  EXPECT_EQ(reply["action"]["ok"], true) << reply;
  EXPECT_EQ(reply["changed"], true);
  EXPECT_NE(reply["before"]["screen_sha256"], reply["after"]["screen_sha256"]);
  EXPECT_EQ(reply["before"]["pointer"], reply["after"]["pointer"]);
}

TEST_F(EffectTraceTest, WithoutCaptureOrPointerTheStateKeepsItsDefaults) {
  load(planScene(false));
  Json reply = trace({{"op", "key"}, {"key", "right"}});
  EXPECT_EQ(reply["changed"], false);
  EXPECT_FALSE(reply["before"].contains("screen_sha256"));
  // A pointer move is still seen without capture permission.
  EXPECT_EQ(trace({{"op", "pointer_move"}, {"x", 40}, {"y", 40}})["changed"], true);

  std::string scene = planScene(false);
  scene.erase(scene.find(R"( "pointer": {"x": 600, "y": 380},)"),
              std::string(R"( "pointer": {"x": 600, "y": 380},)").size());
  load(scene);
  reply = trace({{"op", "key"}, {"key", "nokey"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["action"]["error"]["code"], "invalid_key");
  EXPECT_EQ(reply["before"]["pointer"], Json::parse(R"({"x":0,"y":0})"));
}

TEST_F(EffectTraceTest, ATracedStepCanBeUndone) {
  ASSERT_EQ(trace({{"op", "type"}, {"text", "x"}})["action"]["ok"], true);
  const Json reply = run({{"op", "undo"}});
  EXPECT_EQ(reply["status"], "completed") << reply;
  EXPECT_EQ(reply["inverse_operation"], "key");
}

}  // namespace
}  // namespace orvanel::engine::testing

namespace orvanel::engine::testing {
namespace {

TEST(EffectTraceWithoutADesktop, TakesTheDefaultStatesAndReportsTheStepsFailure) {
  Environment environment = hermeticEngineEnvironment();
  environment["ORVANEL_DESKTOP"] = "none";
  NativeEngine engine{environment};
  const Json reply =
      engine.dispatch({{"op", "effect_trace"}, {"step", {{"op", "key"}, {"key", "right"}}}});
  EXPECT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["before"],
            Json::parse(R"({"frontmost_bundle_id":"","frontmost_pid":0,"pointer":{"x":0,"y":0}})"));
  EXPECT_EQ(reply["changed"], false);
  EXPECT_EQ(reply["action"]["ok"], false);
  EXPECT_EQ(engine.dispatch({{"op", "undo"}})["error"]["code"], "undo_empty");
}

}  // namespace
}  // namespace orvanel::engine::testing
