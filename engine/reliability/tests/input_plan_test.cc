// Input plans through NativeEngine::dispatch on the simulated desktop.
#include "engine/reliability/input_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/reliability/tests/plan_scene.h"

namespace orvanel::engine::testing {
namespace {

class InputPlanTest : public PlanSceneTest {
 protected:
  Json plan(const std::string& steps, Json extra = Json::object()) {
    Json request = extra;
    request["op"] = "input_plan";
    request["steps"] = Json::parse(steps);
    return run(request);
  }
  static Json error(const std::string& code, const std::string& message) {
    return {{"code", code}, {"message", message}};
  }
};

TEST_F(InputPlanTest, RefusesAnInvalidPlanBeforeAnythingRuns) {
  const std::string key = R"({"op":"key","key":"right"})";
  std::string thirtyThree = "[" + key;
  for (int i = 1; i < 33; ++i) thirtyThree += "," + key;
  thirtyThree += "]";
  const Json size =
      error("invalid_input_plan", "input plan requires between 1 and 32 JSON operation objects");
  const Json forbidden = error("input_plan_operation_forbidden",
                               "every input-plan step must be an allowed local operation");
  const Json mode = error("invalid_input_plan", "observe_after must be semantic, visual, or full");
  const Json pid =
      error("invalid_input_plan", "observe_after requires a live positive application pid");
  struct Case {
    std::string steps;
    Json extra;
    Json error;
  };
  const Case cases[] = {
      {"[]", Json::object(), size},
      {thirtyThree, Json::object(), size},
      {"[" + key + ",1]", Json::object(), size},
      {"{}", Json::object(), size},
      {"[" + key + R"(,{"op":"gesture"}])", Json::object(), forbidden},
      {"[" + key + R"(,{"op":"desktop_switch"}])", Json::object(), forbidden},
      {R"([{"key":"right"}])", Json::object(), forbidden},
      {R"([{"op":7}])", Json::object(), forbidden},
      // The observation's checks come first, even before a broken plan and in a dry run.
      {"[]", {{"observe_after", "Semantic"}, {"pid", 812}}, mode},
      {"[" + key + "]", {{"observe_after", "semantic"}, {"pid", 0}, {"dry_run", true}}, pid},
      {"[" + key + "]", {{"observe_after", "semantic"}, {"pid", 4242}}, pid},
      {"[" + key + "]", {{"observe_after", "semantic"}, {"pid", "812"}}, pid},
      {"[" + key + "]", {{"observe_after", "semantic"}, {"pid", 2147484460LL}}, pid},
      {"[" + key + "]", {{"observe_after", "full"}}, pid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps + " " + c.extra.dump());
    const Json reply = plan(c.steps, c.extra);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], c.error);
    EXPECT_FALSE(reply.contains("receipts"));
  }
  EXPECT_EQ(eventCount(), 0u);
}

TEST_F(InputPlanTest, RunsEveryStepAndObservesAfterwards) {
  const std::string steps = R"([{"op":"type","text":"hi"},{"op":"key","key":"right"}])";
  Json reply = plan(steps);
  EXPECT_EQ(reply["status"], "completed");
  EXPECT_EQ(reply["dry_run"], false);
  EXPECT_EQ(reply["completed_steps"], 2);
  EXPECT_EQ(reply["retry_safe"], false);
  ASSERT_EQ(reply["receipts"].size(), 2u);
  EXPECT_EQ(reply["receipts"][0]["operation"], "type");
  EXPECT_EQ(reply["receipts"][1]["operation"], "key");
  EXPECT_FALSE(reply.contains("observation"));

  reply = plan(R"([{"op":"key","key":"right"}])", {{"observe_after", "semantic"}, {"pid", 812}});
  EXPECT_EQ(reply["status"], "completed");
  EXPECT_EQ(reply["observation"]["operation"], "snapshot");
  EXPECT_EQ(reply["observation_ok"], true);
  EXPECT_EQ(reply["task_postcondition"], false);

  // A mode that is not a text is no request to observe.
  reply = plan(R"([{"op":"key","key":"right"}])", {{"observe_after", 5}});
  EXPECT_EQ(reply["status"], "completed");
  EXPECT_FALSE(reply.contains("observation"));
}

TEST_F(InputPlanTest, ADryRunPlansEveryStepAndTouchesNothing) {
  const Json reply =
      plan(R"([{"op":"type","text":"hi"},{"op":"key","key":"right","dry_run":false}])",
           {{"dry_run", true}, {"observe_after", "semantic"}, {"pid", 812}});
  EXPECT_EQ(reply["status"], "planned");
  EXPECT_EQ(reply["dry_run"], true);
  ASSERT_EQ(reply["receipts"].size(), 2u);
  EXPECT_EQ(reply["receipts"][0]["status"], "planned");
  EXPECT_EQ(reply["receipts"][1]["status"], "planned");
  EXPECT_FALSE(reply.contains("observation"));
  EXPECT_EQ(eventCount(), 0u);
}

TEST_F(InputPlanTest, ObservationFailureLeavesThePlanCompleted) {
  load(planScene(false));
  const Json reply =
      plan(R"([{"op":"key","key":"right"}])", {{"observe_after", "visual"}, {"pid", 812}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["status"], "completed");
  EXPECT_EQ(reply["observation_ok"], false);
  EXPECT_EQ(reply["observation"]["ok"], false);
}

// The focus moves from "field" to "field2" 10 ms into the run; typing happens at once and
// every key chord pauses 30 ms.
TEST_F(InputPlanTest, GuardsTextAndKeysAgainstTheFieldTheTextWentTo) {
  const std::string moveFocus = R"("timeline": [{"at_ms": 10, "effects": [{"focus": "field2"}]}])";
  const char* type = R"({"op":"type","text":"hi"})";
  const char* right = R"({"op":"key","key":"right"})";
  const char* cmdA = R"({"op":"key","key":"cmd+a"})";
  const char* click = R"({"op":"coordinate_click","x":300,"y":250})";
  const char* paste = R"({"op":"paste","text":"p"})";
  const char* wait = R"({"op":"wait","condition":"text"})";
  struct Case {
    const char* name;
    std::vector<const char*> steps;
    int refusedStep;  // 1-based; 0: every step runs
  };
  const Case cases[] = {
      {"type, key, key, key", {type, right, right, cmdA}, 3},
      {"type, key, paste", {type, right, paste}, 3},
      {"type, key, type", {type, right, type}, 3},
      {"a click clears the tracked field", {type, click, right, cmdA}, 0},
      {"keys alone are never guarded", {right, right, cmdA}, 0},
      // "wait" keeps the tracked field; it fails here (no handler yet), ending the plan
      // before the guard matters, so only its pass-through is seen.
      {"wait keeps the field", {type, wait}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(planScene(true, moveFocus));
    std::string steps = "[";
    for (const char* step : c.steps) steps += std::string(steps.size() > 1 ? "," : "") + step;
    const Json reply = plan(steps + "]");
    if (c.refusedStep == 0) {
      EXPECT_EQ(reply["status"], "completed") << reply;
      EXPECT_EQ(reply["completed_steps"], c.steps.size());
      continue;
    }
    EXPECT_EQ(reply["error"]["code"], "input_plan_step_failed") << reply;
    EXPECT_EQ(reply["status"], "partial");
    EXPECT_EQ(reply["failed_step"], c.refusedStep);
    EXPECT_EQ(reply["completed_steps"], c.refusedStep - 1);
    EXPECT_EQ(reply["receipts"].size(), static_cast<std::size_t>(c.refusedStep));
    EXPECT_FALSE(reply.contains("dry_run"));
  }
}

TEST_F(InputPlanTest, TheRefusedChordIsNeverPosted) {
  load(planScene(true, R"("timeline": [{"at_ms": 10, "effects": [{"focus": "field2"}]}])"));
  const Json reply =
      plan(R"([{"op":"type","text":"hi"},{"op":"key","key":"right"},{"op":"key","key":"cmd+a"}])");
  EXPECT_EQ(
      reply["receipts"][2],
      Json::parse(
          R"({"error":{"code":"input_focus_changed","message":"focused field changed after text input; key was not dispatched"},"ok":false,"protocol":"orvanel.local.v1"})"));
  for (const Json& event : eventsOf("key_down"))
    EXPECT_NE(event.value("flags", 0), 1048576) << event;
}

TEST_F(InputPlanTest, StopsAtTheFirstFailingStep) {
  const Json reply =
      plan(R"([{"op":"key","key":"right"},{"op":"key","key":"nokey"},{"op":"key","key":"left"}])");
  EXPECT_EQ(reply["error"]["code"], "input_plan_step_failed");
  EXPECT_EQ(reply["completed_steps"], 1);
  EXPECT_EQ(reply["failed_step"], 2);
  ASSERT_EQ(reply["receipts"].size(), 2u);
  EXPECT_EQ(reply["receipts"][1]["error"]["code"], "invalid_key");
  EXPECT_EQ(eventsOf("key_down").size(), 1u);
}

TEST_F(InputPlanTest, FocusInputSetsTheFieldLaterKeysAreGuardedAgainst) {
  // The focus goes back to "field" 400 ms in, after focus_input has held "field2" steady.
  std::string scene =
      planScene(true, R"("timeline": [{"at_ms": 400, "effects": [{"focus": "field"}]}])");
  const std::string note = R"("description": "Note", "value": "", "settable": ["AXValue"])";
  scene.replace(scene.find(note), note.size(),
                R"("description": "Note", "value": "", "settable": ["AXValue", "AXFocused"])");
  load(scene);
  const Json targets = run({{"op", "targets"}, {"app", "editor"}, {"label", "note"}});
  ASSERT_EQ(targets["ok"], true) << targets;
  ASSERT_FALSE(targets["targets"].empty()) << targets;
  const Json focus{{"op", "focus_input"},
                   {"target_id", targets["targets"][0]["target_id"]},
                   {"snapshot_id", targets["snapshot_id"]}};
  std::string steps = "[" + focus.dump();
  for (int i = 0; i < 31; ++i) steps += R"(,{"op":"key","key":"right"})";
  const Json reply = plan(steps + "]");
  ASSERT_EQ(reply["receipts"][0]["ok"], true) << reply;
  EXPECT_TRUE(reply["receipts"][0]["focus_identity"].is_string());
  // The first keys land in "field2"; once the focus has moved, the next one is refused.
  EXPECT_EQ(reply["status"], "partial") << reply;
  EXPECT_GE(reply["completed_steps"], 2);
  EXPECT_EQ(reply["receipts"].back()["error"]["code"], "input_focus_changed");
}

}  // namespace
}  // namespace orvanel::engine::testing
