// "targets" through NativeEngine::dispatch on small simulated scenes.
#include <gtest/gtest.h>

#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

Json targets(NativeEngine& engine, Json options) {
  options["op"] = "targets";
  return engine.dispatch(options);
}

const char* kTwoApps = R"({"apps": [
  {"pid": 10, "name": "Notes", "bundle_id": "org.example.notes", "frontmost": true, "focused_window": "w",
   "children": [
     {"id": "w", "role": "AXWindow", "title": "Doc", "frame": {"x": 0, "y": 0, "width": 500, "height": 400},
      "children": [
        {"id": "title", "role": "AXTextField", "title": "Title", "value": "draft", "settable": ["AXValue"]},
        {"id": "ok", "role": "AXButton", "title": "OK", "actions": ["AXPress"]},
        {"id": "twin", "role": "AXButton", "title": "Twin", "identity": "ok"},
        {"id": "note", "role": "AXStaticText", "value": "ok then"}]},
     {"id": "w2", "role": "AXWindow", "title": "doc"},
     {"id": "w3", "role": "AXWindow", "title": "Same"},
     {"id": "w4", "role": "AXWindow", "title": "Same"}]},
  {"pid": 20, "name": "Notes Helper", "bundle_id": "org.example.helper"},
  {"pid": 30, "name": "Old", "terminated": true}],
 "timeline": [{"at_ms": 1000, "effects": [{"set": {"element": "title", "attribute": "AXValue", "value": "final"}}]}]})";

TEST(TargetCollection, WalkBoundsCountVisitedAndOmittedElements) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  struct Case {
    const char* name;
    Json options;
    std::int64_t visited;
    std::int64_t omitted;
    std::int64_t cached;
  };
  const Case cases[] = {
      // application, window, four children (the twin counted though read once), three windows
      {"whole tree", Json{{"app", "notes"}}, 9, 0, 2},
      {"max_nodes 1", Json{{"app", "notes"}, {"max_nodes", 1}}, 1, 4, 0},
      {"max_depth 0", Json{{"app", "notes"}, {"max_depth", 0}}, 1, 4, 0},
      {"max_depth 1", Json{{"app", "notes"}, {"max_depth", 1}}, 5, 4, 0},
      // The root reads two of its four windows; the first window has no room for its children.
      {"max_nodes 3", Json{{"app", "notes"}, {"max_nodes", 3}}, 3, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = targets(engine, c.options);
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["visited"], c.visited);
    EXPECT_EQ(reply["omitted_children"], c.omitted);
    EXPECT_EQ(reply["traversal_truncated"], c.omitted > 0);
    EXPECT_EQ(reply["coverage"], c.omitted > 0 ? "partial" : "complete");
    EXPECT_EQ(reply["cached"], c.cached);
  }
}

TEST(TargetCollection, BindingFailuresNameTheirCause) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json notRunning{{"code", "app_not_found"},
                        {"message", "requested PID is not a running application"}};
  const Json mismatch{{"code", "app_pid_mismatch"},
                      {"message", "requested PID does not match the app"}};
  const Json noWindow{
      {"code", "window_not_found"},
      {"message", "exactly one window must match the requested title in the selected PID"}};
  struct Case {
    const char* name;
    Json options;
    Json error;
  };
  const Case cases[] = {
      {"pid 0", Json{{"pid", 0}}, notRunning},
      {"negative pid", Json{{"pid", -10}}, notRunning},
      {"pid above the range", Json{{"pid", 2147483658LL}}, notRunning},
      {"terminated", Json{{"pid", 30}}, notRunning},
      {"unknown pid", Json{{"pid", 99}}, notRunning},
      {"pid of another app", Json{{"pid", 20}, {"app", "Notes"}}, mismatch},
      {"pid with a substring", Json{{"pid", 10}, {"app", "note"}}, mismatch},
      {"pid with a blank app", Json{{"pid", 10}, {"app", "  "}}, mismatch},
      {"two partial matches", Json{{"app", "org.example"}},
       Json{{"code", "app_ambiguous"},
            {"message", "more than one running application matches org.example"}}},
      {"terminated apps are not running", Json{{"app", " old "}},
       Json{{"code", "app_not_found"}, {"message", "no running application matches old"}}},
      {"window title in another case", Json{{"app", "notes"}, {"window_title", "DOC"}}, noWindow},
      {"two windows with the title", Json{{"app", "notes"}, {"window_title", "Same"}},
       Json{{"code", "window_ambiguous"},
            {"message", "exactly one window must match the requested title in the selected PID"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(targets(engine, c.options)["error"], c.error);
  }
}

TEST(TargetCollection, BindingChoosesExactOverPartialAndScopesByChoice) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  struct Case {
    const char* name;
    Json options;
    std::int64_t pid;
    bool appScoped;
  };
  const Case cases[] = {
      {"exact name wins over a longer name", Json{{"app", "NOTES"}}, 10, true},
      {"exact bundle id", Json{{"app", "org.example.helper"}}, 20, true},
      {"partial", Json{{"app", "helper"}}, 20, true},
      {"pid", Json{{"pid", 20}}, 20, true},
      {"pid given as text is no pid", Json{{"pid", "20"}}, 10, false},
      {"blank app without pid", Json{{"app", " \n"}}, 10, false},
      {"nothing", Json::object(), 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = targets(engine, c.options);
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["pid"], c.pid);
    EXPECT_EQ(reply["app_scoped"], c.appScoped);
  }
}

TEST(TargetCollection, SnapshotsReplaceTheCacheAndKeepCounting) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json first = targets(engine, Json{{"app", "notes"}});
  const Json second = targets(engine, Json{{"app", "notes"}, {"role", "AXCheckBox"}});
  EXPECT_NE(first["snapshot_id"], second["snapshot_id"]);
  EXPECT_EQ(first["targets"][0]["target_id"], "ax:10:2");
  EXPECT_EQ(second["matched_count"], 0);
  EXPECT_EQ(second["targets"], Json::array());
  EXPECT_EQ(second["cached"], 2);
  EXPECT_EQ(engine.desktopState().targets.size(), 2u);
  EXPECT_EQ(engine.desktopState().targets.count("ax:10:3"), 1u);
  EXPECT_EQ(engine.desktopState().targets.count("ax:10:1"), 0u);
  EXPECT_EQ(first["semantic_fingerprint"], second["semantic_fingerprint"]);
  EXPECT_EQ(first["focused_window_token"], second["focused_window_token"]);
}

TEST(TargetCollection, WindowTitleBindsTheRootAndTheWindowToken) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json inDoc = targets(engine, Json{{"app", "notes"}, {"window_title", "doc"}});
  ASSERT_EQ(inDoc["ok"], true) << inDoc;
  EXPECT_EQ(inDoc["visited"], 1);
  EXPECT_EQ(*engine.desktopState().snapshotWindowHash, desktop->elementForId("w2").identity());
  const Json whole = targets(engine, Json{{"app", "notes"}});
  EXPECT_EQ(*engine.desktopState().snapshotWindowHash, desktop->elementForId("w").identity());
  EXPECT_NE(inDoc["focused_window_token"], whole["focused_window_token"]);
}

TEST(TargetCollection, IntentMatchesListNonTargetsToo) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json reply = targets(engine, Json{{"app", "notes"}, {"intent", " OK "}});
  EXPECT_EQ(reply["semantic_matches"], (Json{{{"label", "OK"},
                                              {"label_truncated", false},
                                              {"role", "AXButton"},
                                              {"enabled", true},
                                              {"actionable", true}},
                                             {{"label", "ok then"},
                                              {"label_truncated", false},
                                              {"role", "AXStaticText"},
                                              {"enabled", true},
                                              {"actionable", false}}}));
  EXPECT_EQ(reply["targets"][0]["label"], "OK");
  EXPECT_EQ(reply["targets"][0]["score"], 150);
}

TEST(TargetCollection, HiddenElementsAreVisitedButAreNoTargets) {
  auto desktop = simulatedDesktop(R"({"apps": [
    {"pid": 10, "name": "Notes", "frontmost": true, "focused_window": "w",
     "children": [{"id": "w", "role": "AXWindow", "title": "Doc", "children": [
       {"id": "shown", "role": "AXButton", "title": "Shown", "actions": ["AXPress"],
        "attributes": {"AXHidden": false}},
       {"id": "hidden", "role": "AXCheckBox", "title": "Hidden", "actions": ["AXPress"],
        "attributes": {"AXHidden": true}},
       {"id": "plain", "role": "AXLink", "title": "Plain"}]}]}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json reply = targets(engine, Json{{"app", "notes"}, {"intent", "hidden"}});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["visited"], 5);
  std::vector<std::string> labels;
  for (const Json& target : reply["targets"]) labels.push_back(target["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"Shown", "Plain"}));
  // A person may still ask about it: it is found by its label, as no target.
  ASSERT_EQ(reply["semantic_matches"].size(), 1u);
  EXPECT_EQ(reply["semantic_matches"][0]["label"], "Hidden");
}

TEST(TargetCollection, AnApplicationThatExposesNothingSaysWhy) {
  const std::string advice =
      "Browser shows windows but exposes no controls; restart Browser so it can expose its controls";
  auto desktop = simulatedDesktop(R"({"apps": [
    {"pid": 10, "name": "Browser", "frontmost": true, "exposes_nothing": ")" + advice + R"("},
    {"pid": 20, "name": "Blank"},
    {"pid": 30, "name": "Filled", "exposes_nothing": "never said while it shows something",
     "children": [{"id": "w", "role": "AXWindow", "title": "Doc",
                   "children": [{"id": "b", "role": "AXButton", "title": "Save"}]}]},
    {"pid": 40, "name": "Frames", "exposes_nothing": ")" + advice + R"(",
     "children": [{"id": "f1", "role": "AXWindow", "title": "Empty"},
                  {"id": "f2", "role": "AXWindow", "title": "Also Empty"}]}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  struct Case {
    Json options;
    const char* code;  // nothing: an ordinary success
  };
  const Case cases[] = {
      {Json{{"app", "browser"}}, "app_controls_unavailable"},
      {Json::object(), "app_controls_unavailable"},
      // Windows that hold nothing expose no more than no windows at all.
      {Json{{"app", "frames"}}, "app_controls_unavailable"},
      {Json{{"app", "frames"}, {"window_title", "Empty"}}, "app_controls_unavailable"},
      // Without a reason from the desktop an empty application is an empty success.
      {Json{{"app", "blank"}}, nullptr},
      {Json{{"app", "filled"}}, nullptr},
      {Json{{"app", "filled"}, {"max_depth", 0}}, nullptr},
      {Json{{"app", "frames"}, {"max_depth", 1}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.dump());
    const Json reply = targets(engine, c.options);
    if (c.code == nullptr) {
      EXPECT_EQ(reply["ok"], true) << reply;
      continue;
    }
    EXPECT_EQ(reply, (Json{{"ok", false},
                           {"protocol", "orvanel.local.v1"},
                           {"error", {{"code", c.code}, {"message", advice}}}}));
  }
}

// An application that shows windows but has no element on the accessibility bus (an X
// client drawn without a toolkit's accessibility, such as xeyes) is neither missing nor
// empty: the window list still shows it, under its own name or its process.
TEST(TargetCollection, AnApplicationWithWindowsAndNoAccessibilitySaysSo) {
  auto desktop = simulatedDesktop(R"({"apps": [
    {"pid": 10, "name": "Notes", "children": [{"id": "w", "role": "AXWindow", "title": "Doc"}]},
    {"pid": 40, "name": "Clock", "frontmost": true, "accessible": false},
    {"pid": 50, "name": "Daemon", "accessible": false}],
   "windows": [
    {"window_id": 1, "pid": 40, "app": "Clock", "title": "clock"},
    {"window_id": 2, "pid": 40, "app": "Clock", "title": "alarm"},
    {"window_id": 3, "app": "XEyes", "title": "xeyes"},
    {"window_id": 4, "pid": 10, "app": "Notes", "title": "Doc"}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  struct Case {
    Json request;
    const char* code;  // nothing: an ordinary success
    const char* message;
  };
  const Case cases[] = {
      {Json{{"op", "targets"}, {"app", "clock"}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 2 windows)"},
      {Json{{"op", "targets"}, {"pid", 40}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 2 windows)"},
      {Json{{"op", "targets"}, {"pid", 40}, {"window_title", "clock"}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 2 windows)"},
      {Json{{"op", "targets"}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 2 windows)"},
      // A window whose process the desktop cannot name: its name is all there is.
      {Json{{"op", "targets"}, {"app", "XEyes"}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 1 window)"},
      {Json{{"op", "targets"}, {"app", "eyes"}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 1 window)"},
      {Json{{"op", "snapshot"}, {"mode", "semantic"}, {"app", "xeyes"}}, "app_controls_unavailable",
       "this application exposes no accessibility (it has 1 window)"},
      {Json{{"op", "targets"}, {"app", "nothing"}}, "app_not_found",
       "no running application matches nothing"},
      // Without windows there is nothing to tell: an empty success, as before.
      {Json{{"op", "targets"}, {"app", "daemon"}}, nullptr, nullptr},
      {Json{{"op", "targets"}, {"app", "notes"}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = engine.dispatch(c.request);
    if (c.code == nullptr) {
      EXPECT_EQ(reply["ok"], true) << reply;
      continue;
    }
    EXPECT_EQ(reply, (Json{{"ok", false},
                           {"protocol", "orvanel.local.v1"},
                           {"error", {{"code", c.code}, {"message", c.message}}}}));
  }
}

TEST(TargetCollection, ManyMatchesAndManyAddedTargetsAreBounded) {
  std::string rows;
  for (int i = 0; i < 70; ++i) {
    rows += (i ? "," : "") + std::string(R"({"id": "b)") + std::to_string(i) +
            R"(", "role": "AXButton", "title": "Save )" + std::to_string(i) + "\"}";
  }
  auto desktop = simulatedDesktop(
      R"({"apps": [{"pid": 4, "name": "Big", "children": [{"id": "w", "role": "AXWindow"}]}],
      "timeline": [{"at_ms": 10, "effects": [{"add": {"parent": "w", "element": {"id": "group", "children": [)" +
      rows + "]}}}]}]}");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json before = targets(engine, Json{{"app", "big"}, {"compact", true}});
  EXPECT_EQ(before["diff"]["base_snapshot_id"], nullptr);
  desktop->advance(10'000'000);
  const Json after =
      targets(engine, Json{{"app", "big"}, {"compact", true}, {"intent", "save"}, {"top", 500}});
  EXPECT_EQ(after["semantic_matches"].size(), 64u);
  EXPECT_EQ(after["diff"]["base_snapshot_id"], before["snapshot_id"]);
  EXPECT_EQ(after["diff"]["added"].size(), 64u);
  EXPECT_EQ(after["diff"]["added_count"], 70);
  EXPECT_EQ(after["diff"]["truncated"], true);
  EXPECT_EQ(after["returned_count"], 30);
  EXPECT_EQ(after["matched_count"], 70);
  EXPECT_EQ(after["results_truncated"], true);
}

TEST(CompactDifferences, FollowAValueChangeBetweenSnapshots) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json first = targets(engine, Json{{"app", "notes"}, {"compact", true}, {"label_limit", 1}});
  const Json second = targets(engine, Json{{"app", "notes"}, {"compact", true}});
  EXPECT_EQ(second["diff"]["base_snapshot_id"], first["snapshot_id"]);
  EXPECT_EQ(second["diff"]["unchanged_count"], 2);
  EXPECT_EQ(second["diff"]["changed"], Json::array());
  desktop->advance(1'000'000'000);
  const Json third = targets(engine, Json{{"app", "notes"}, {"compact", true}});
  std::string fieldId;
  for (const Json& entry : second["targets"]) {
    if (entry["role"] == "AXTextField") fieldId = entry["semantic_id"];
  }
  EXPECT_EQ(third["diff"]["changed"], Json::array({fieldId}));
  EXPECT_EQ(third["diff"]["added"], Json::array());
  EXPECT_EQ(third["diff"]["removed"], Json::array());
  EXPECT_EQ(third["diff"]["unchanged_count"], 1);
  EXPECT_NE(third["semantic_fingerprint"], second["semantic_fingerprint"]);
  // A compact entry carries the short id and the bounded label, never the actions.
  const Json& entry = first["targets"][0];
  EXPECT_EQ(entry["semantic_id"].get<std::string>().size(), 16u);
  EXPECT_FALSE(entry.contains("actions"));
  EXPECT_EQ(entry["label_truncated"], false);
}

TEST(CompactDifferences, BaselinesAreKeptForSixteenSnapshotsOfAnyApplication) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const std::string oldest = targets(engine, Json{{"app", "notes"}})["snapshot_id"];
  const std::string helper = targets(engine, Json{{"app", "helper"}})["snapshot_id"];
  const Json notFound{
      {"code", "baseline_not_found"},
      {"message", "the requested compact target baseline is unavailable for this app"}};
  EXPECT_EQ(targets(engine, Json{{"app", "notes"}, {"since", helper}})["error"], notFound);
  EXPECT_EQ(targets(engine, Json{{"app", "notes"},
                                 {"since", "00000000-0000-0000-0000-000000000000"}})["error"],
            notFound);
  // The oldest is still the 16th most recent stored observation (refused snapshots store none).
  for (int i = 0; i < 13; ++i) targets(engine, Json{{"app", "helper"}});
  const Json full = targets(engine, Json{{"app", "notes"}, {"since", oldest}});
  EXPECT_EQ(full["ok"], true);
  EXPECT_FALSE(full.contains("diff"));
  EXPECT_EQ(engine.desktopState().targetObservationOrder.size(), 16u);
  targets(engine, Json{{"app", "helper"}});  // the 17th evicts the oldest
  EXPECT_EQ(targets(engine, Json{{"app", "notes"}, {"since", oldest}})["error"], notFound);
}

TEST(CompactDifferences, ARefusedBaselineLeavesTheNewSnapshotWithoutAnId) {
  auto desktop = simulatedDesktop(kTwoApps);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json taken = targets(engine, Json{{"app", "notes"}});
  const std::size_t stored = engine.desktopState().targetObservations.size();
  const Json refused = targets(engine, Json{{"app", "notes"}, {"since", "nope"}});
  EXPECT_EQ(refused["error"]["code"], "baseline_not_found");
  EXPECT_EQ(engine.desktopState().targetObservations.size(), stored);
  EXPECT_EQ(engine.desktopState().targets.size(), 2u);
  const Json act = engine.dispatch(Json{{"op", "act"},
                                        {"target_id", taken["targets"][0]["target_id"]},
                                        {"snapshot_id", taken["snapshot_id"]}});
  EXPECT_EQ(act["error"]["code"], "stale_snapshot");
}

TEST(TargetCollection, NoDesktopPermissionMeansDenied) {
  auto desktop = simulatedDesktop(
      R"({"permissions": {"accessibility": false}, "apps": [{"pid": 1, "frontmost": true}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  EXPECT_EQ(targets(engine, Json{{"app", "x"}})["error"],
            (Json{{"code", "accessibility_denied"},
                  {"message", "Accessibility permission is required"}}));
  auto nobody = simulatedDesktop(R"({"apps": [{"pid": 1}]})");
  NativeEngine without(hermeticEngineEnvironment(), {.desktop = &*nobody});
  EXPECT_EQ(targets(without, Json::object())["error"],
            (Json{{"code", "focused_app_unavailable"},
                  {"message", "focused AX application is unavailable"}}));
}

}  // namespace
}  // namespace orvanel::engine
