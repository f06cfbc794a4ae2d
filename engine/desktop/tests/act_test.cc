// "act" through NativeEngine::dispatch: the order of its checks, the receipts and what the
// simulated desktop saw.
#include <gtest/gtest.h>

#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

const char* kScene = R"({"apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true,
   "focused_window": "w1", "focused_element": "field",
   "children": [
     {"id": "w1", "role": "AXWindow", "title": "Doc 1", "actions": ["AXRaise"],
      "children": [
        {"id": "field", "role": "AXTextField", "description": "Name", "value": "hello", "settable": ["AXValue"]},
        {"id": "city", "role": "AXTextField", "title": "City", "value": "", "settable": ["AXValue"],
         "actions": ["AXPress"]},
        {"id": "search", "role": "AXTextField", "title": "Search", "value": "", "actions": ["AXPress"]},
        {"id": "shout", "role": "AXTextField", "title": "Shout", "value": "", "settable": ["AXValue"],
         "write_filters": {"AXValue": {"uppercase": true}}},
        {"id": "opaque", "role": "AXTextField", "title": "Opaque", "settable": ["AXValue"],
         "write_filters": {"AXValue": {"store": 7}}},
        {"id": "save", "role": "AXButton", "title": "Save", "actions": ["AXPress", "AXShowMenu"]},
        {"id": "flaky", "role": "AXButton", "title": "Flaky", "actions": ["AXPress"],
         "on": {"AXPress": [{"set": {"element": "field", "attribute": "AXValue", "value": "pressed"}}, {"fail": -25204}]}},
        {"id": "delete", "role": "AXButton", "title": "Delete", "enabled": false, "actions": ["AXPress"]},
        {"id": "mute", "role": "AXButton", "title": "Mute"},
        {"id": "note", "role": "AXStaticText", "title": "Saved draft", "actions": ["AXShowMenu"]}]},
     {"id": "w2", "role": "AXWindow", "title": "Doc 2", "actions": ["AXRaise"]}]},
  {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "focused_window": "inbox",
   "children": [
     {"id": "inbox", "role": "AXWindow", "title": "Inbox",
      "children": [{"id": "send", "role": "AXButton", "title": "Send", "actions": ["AXPress"],
                    "on": {"AXPress": [{"frontmost": 900}]}},
                   {"id": "quiet", "role": "AXButton", "title": "Quiet", "actions": ["AXPress"]}]}]}],
 "timeline": [{"at_ms": 60000, "effects": [{"focus_window": "w2"}]}]})";

// The same scene with another timeline.
std::string sceneWithTimeline(const std::string& timeline) {
  std::string scene = kScene;
  const std::size_t at = scene.find(R"("timeline")");
  return scene.substr(0, at) + R"("timeline": )" + timeline + "}";
}

class ActTest : public ::testing::Test {
 protected:
  ActTest()
      : desktop_(simulatedDesktop(kScene)),
        engine_(hermeticEngineEnvironment(), {.desktop = desktop_.get()}) {}

  // Takes a snapshot and answers the target id of the element labelled `label`.
  std::string snapshot(const Json& options, const std::string& label) {
    Json request = options;
    request["op"] = "targets";
    request["top"] = 100;
    const Json reply = engine_.dispatch(request);
    EXPECT_EQ(reply["ok"], true) << reply;
    snapshotId_ = reply.value("snapshot_id", "");
    for (const Json& target : reply["targets"]) {
      if (target["label"] == label) return target["target_id"];
    }
    ADD_FAILURE() << "no target labelled " << label;
    return "";
  }

  Json act(const std::string& targetId, Json options = Json::object()) {
    options["op"] = "act";
    options["target_id"] = targetId;
    if (!options.contains("snapshot_id")) options["snapshot_id"] = snapshotId_;
    return engine_.dispatch(options);
  }

  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  NativeEngine engine_;
  std::string snapshotId_;
};

TEST_F(ActTest, ChecksComeInOrderAndRetireOnlyWhereTheyMust) {
  struct Case {
    const char* name;
    const char* label;
    std::uint64_t ageNs;  // virtual time between snapshot and act
    Json options;
    const char* code;
    const char* message;
    bool retired;
    const char* call = nullptr;  // the kind of the one accessibility call made, if any
  };
  const Case cases[] = {
      {"disabled and too old", "Delete", 20'000'000'000, Json::object(), "target_disabled",
       "target is disabled", false},
      {"15000 ms passes", "Save", 15'000'000'000, Json{{"dry_run", true}}, nullptr, nullptr, false},
      {"15001 ms fails", "Save", 15'001'000'000, Json::object(), "stale_snapshot",
       "snapshot is older than 15000 ms", true},
      {"invalid verb with a changed focused window", "Save", 0,
       Json{{"verb", "Press"}, {"advance_focus", true}}, "focused_window_changed",
       "the focused window no longer matches the snapshot", true},
      {"invalid verb", "Save", 0, Json{{"verb", "Press"}}, "invalid_verb",
       "supported verbs are auto, press, set, or an advertised AX action", false},
      {"unadvertised AX action", "Save", 0, Json{{"verb", "AXRaise"}}, "action_not_supported",
       "target does not advertise AXRaise", false},
      {"press without AXPress", "Name", 0, Json{{"verb", "press"}}, "action_not_supported",
       "target does not advertise AXPress", false},
      {"auto without AXPress needs a value", "Name", 0, Json::object(), "value_required",
       "set requires a string value", false},
      {"a number is no value", "Name", 0, Json{{"verb", "set"}, {"value", 5}}, "value_required",
       "set requires a string value", false},
      {"auto on a button with no action", "Mute", 0, Json::object(), "no_action_available",
       "target advertises no action and has no value that can be set", false},
      {"auto on a text that offers only its menu", "Saved draft", 0, Json::object(),
       "no_action_available", "target advertises no action and has no value that can be set",
       false},
      {"a value is still written where it can be", "Mute", 0, Json{{"verb", "set"}},
       "value_required", "set requires a string value", false},
      // A page's field whose value cannot be written and whose press only focuses it.
      {"auto with a value the field cannot take", "Search", 0, Json{{"value", "Ada"}},
       "ax_write_failed", "the AT-SPI call failed: the element takes no such value", true, "ax_set"},
      {"auto with a number is no value to press with", "Save", 0, Json{{"value", 5}},
       "value_required", "set requires a string value", false},
      {"unknown target", "Save", 0, Json{{"target_id", "ax:812:999999"}}, "target_not_found",
       "target is not present in the current snapshot", false},
      {"snapshot id of no snapshot", "Save", 0, Json{{"snapshot_id", "other"}}, "stale_snapshot",
       "snapshot does not match the current target cache", false},
      {"snapshot id not text", "Save", 0, Json{{"snapshot_id", 5}}, "invalid_request",
       "target_id and snapshot_id are required", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = c.options;
    const bool focusMoves = request.value("advance_focus", false);
    request.erase("advance_focus");
    auto desktop = simulatedDesktop(
        focusMoves ? sceneWithTimeline(R"([{"at_ms": 100, "effects": [{"focus_window": "w2"}]}])")
                   : std::string(kScene));
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
    Json snapshotRequest{{"op", "targets"}, {"app", "editor"}, {"top", 100}};
    const Json taken = engine.dispatch(snapshotRequest);
    std::string targetId;
    for (const Json& target : taken["targets"]) {
      if (target["label"] == c.label) targetId = target["target_id"];
    }
    desktop->advance(focusMoves ? 100'000'000 : c.ageNs);
    request["op"] = "act";
    if (!request.contains("target_id")) request["target_id"] = targetId;
    if (!request.contains("snapshot_id")) request["snapshot_id"] = taken["snapshot_id"];
    const Json reply = engine.dispatch(request);
    if (c.code == nullptr) {
      EXPECT_EQ(reply["ok"], true) << reply;
    } else {
      EXPECT_EQ(reply["error"], (Json{{"code", c.code}, {"message", c.message}}));
    }
    EXPECT_EQ(engine.desktopState().currentSnapshot.has_value(), !c.retired);
    EXPECT_EQ(engine.desktopState().targets.empty(), c.retired);
    if (c.call == nullptr) {
      EXPECT_TRUE(desktop->events().empty());
    } else {
      ASSERT_EQ(desktop->events().size(), 1u);
      EXPECT_EQ(desktop->events()[0]["kind"], std::string(c.call));
    }
  }
}

// A snapshot lives only in the process that took it: an act in a process that took none
// says so, while one that took another keeps the plain answer.
TEST_F(ActTest, ASnapshotOfAnotherProcessIsNamedAsSuch) {
  const Json unknown = act("ax:812:1", Json{{"snapshot_id", "0f8fad5b-d9cb-469f-a165-70867728950e"}});
  ASSERT_EQ(unknown["error"]["code"], "stale_snapshot");
  const std::string message = unknown["error"]["message"];
  EXPECT_TRUE(message.starts_with("snapshot does not match the current target cache: ")) << message;
  EXPECT_NE(message.find("a snapshot lives only in the process that took it"), std::string::npos);
  EXPECT_NE(message.find("orvanel-engine serve"), std::string::npos);

  const std::string save = snapshot(Json{{"app", "editor"}}, "Save");
  EXPECT_EQ(act(save, Json{{"snapshot_id", "0f8fad5b-d9cb-469f-a165-70867728950e"}})["error"],
            (Json{{"code", "stale_snapshot"},
                  {"message", "snapshot does not match the current target cache"}}));
}

TEST_F(ActTest, DryRunPlansThenOneRealPressIsAllowed) {
  const std::string save = snapshot(Json{{"app", "editor"}}, "Save");
  const Json planned = act(save, Json{{"dry_run", true}});
  EXPECT_EQ(planned, (Json{{"ok", true},
                           {"protocol", "orvanel.local.v1"},
                           {"operation", "act"},
                           {"status", "planned"},
                           {"dry_run", true},
                           {"target_id", save},
                           {"snapshot_id", snapshotId_},
                           {"verb", "press"},
                           {"label", "Save"},
                           {"role", "AXButton"},
                           {"app", "Editor"},
                           {"bundle_id", "org.example.editor"},
                           {"app_scoped", true}}));
  EXPECT_TRUE(desktop_->events().empty());
  const Json pressed = act(save);
  EXPECT_EQ(pressed["status"], "dispatched");
  EXPECT_EQ(pressed["verified"], false);
  EXPECT_EQ(pressed["exactly_once"], true);
  EXPECT_EQ(pressed["foreground_classification"], "unchanged");
  EXPECT_EQ(pressed["foreground_before"]["pid"], 812);
  EXPECT_EQ(pressed["commit_dispatched"], true);
  EXPECT_EQ(pressed["retry_safe"], false);
  EXPECT_FALSE(pressed.contains("dry_run"));
  EXPECT_FALSE(pressed.contains("label"));
  EXPECT_EQ(act(save)["error"],
            (Json{{"code", "stale_snapshot"},
                  {"message", "snapshot does not match the current target cache"}}));
  ASSERT_EQ(desktop_->events().size(), 1u);
  EXPECT_EQ(desktop_->events()[0]["element"], "save");
  EXPECT_EQ(desktop_->events()[0]["action"], "AXPress");
}

TEST_F(ActTest, FrontmostTargetsGetNoForegroundKeys) {
  const std::string save = snapshot(Json::object(), "Save");
  const Json pressed = act(save, Json{{"verb", "AXShowMenu"}});
  EXPECT_EQ(pressed["status"], "dispatched");
  EXPECT_EQ(pressed["verb"], "AXShowMenu");
  EXPECT_EQ(pressed["app_scoped"], false);
  for (const char* key :
       {"foreground_before", "foreground_classification", "commit_dispatched", "retry_safe"}) {
    EXPECT_FALSE(pressed.contains(key)) << key;
  }
}

TEST(Act, FrontmostChangeRefusesTargetsThatNeedTheFront) {
  auto desktop =
      simulatedDesktop(sceneWithTimeline(R"([{"at_ms": 100, "effects": [{"frontmost": 900}]}])"));
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json taken = engine.dispatch(Json{{"op", "targets"}, {"intent", "save"}});
  ASSERT_EQ(taken["targets"][0]["label"], "Save");
  desktop->advance(100'000'000);
  const Json refused = engine.dispatch(Json{{"op", "act"},
                                            {"target_id", taken["targets"][0]["target_id"]},
                                            {"snapshot_id", taken["snapshot_id"]}});
  EXPECT_EQ(refused["error"], (Json{{"code", "frontmost_changed"},
                                    {"message", "the target application is no longer frontmost"}}));
  EXPECT_TRUE(engine.desktopState().currentSnapshot.has_value());
}

TEST(Act, AWindowThatGainsTheFocusAfterTheSnapshotIsAChange) {
  auto desktop =
      simulatedDesktop(R"({"apps": [{"pid": 3, "name": "Calc", "frontmost": true, "children": [
      {"id": "w", "role": "AXWindow", "children": [{"id": "pad", "role": "AXGroup", "actions": ["AXPress"]}]}]}],
      "timeline": [{"at_ms": 100, "effects": [{"focus_window": "w"}]}]})");
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json taken = engine.dispatch(Json{{"op", "targets"}, {"app", "calc"}});
  EXPECT_EQ(taken["focused_window_bound"], false);
  EXPECT_EQ(taken["focused_window_token"], nullptr);
  // A group that advertises an action is a target.
  ASSERT_EQ(taken["cached"], 1);
  Json press{{"op", "act"},
             {"target_id", taken["targets"][0]["target_id"]},
             {"snapshot_id", taken["snapshot_id"]},
             {"dry_run", true}};
  EXPECT_EQ(engine.dispatch(press)["status"], "planned");
  desktop->advance(100'000'000);
  EXPECT_EQ(engine.dispatch(press)["error"]["code"], "focused_window_changed");
}

TEST(Act, RaisingTheRecordedWindowPassesTheWindowCheck) {
  struct Case {
    const char* verb;
    const char* status;  // or the error code
  };
  const Case cases[] = {{"AXRaise", "dispatched"}, {"AXPress", "focused_window_changed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    auto desktop = simulatedDesktop(
        sceneWithTimeline(R"([{"at_ms": 100, "effects": [{"focus_window": "w2"}]}])"));
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
    const Json taken = engine.dispatch(
        Json{{"op", "targets"}, {"app", "editor"}, {"window_title", "Doc 1"}, {"top", 100}});
    std::string window;
    for (const Json& target : taken["targets"]) {
      if (target["role"] == "AXWindow") window = target["target_id"];
    }
    ASSERT_FALSE(window.empty());
    desktop->advance(100'000'000);
    const Json reply = engine.dispatch(Json{{"op", "act"},
                                            {"target_id", window},
                                            {"snapshot_id", taken["snapshot_id"]},
                                            {"verb", c.verb}});
    EXPECT_EQ(reply["ok"] == true ? reply["status"] : reply["error"]["code"], c.status) << reply;
  }
}

TEST_F(ActTest, SetIsReadBackAndVerified) {
  struct Case {
    const char* label;
    const char* value;
    const char* status;
    Json observed;
    const char* verb = "set";  // as requested
  };
  const Case cases[] = {
      {"Name", "abc", "verified", "abc"},
      {"Name", "", "verified", ""},
      {"Name", "Cafe\u0301", "verified", "Cafe\u0301"},
      // A field whose toolkit also offers a press (its Enter key) takes the given value.
      {"City", "Ada", "verified", "Ada", "auto"},
      {"Shout", "abc", "dispatched_unverified", "ABC"},
      {"Opaque", "abc", "dispatched_unverified", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.value);
    const std::string field = snapshot(Json{{"app", "editor"}}, c.label);
    const Json set = act(field, Json{{"verb", c.verb}, {"value", c.value}});
    const bool verified = std::string(c.status) == "verified";
    // A value that reads back otherwise is a failure that keeps its receipt: it was written.
    ASSERT_EQ(set["ok"], verified) << set;
    EXPECT_EQ(set["status"], c.status);
    EXPECT_EQ(set["verified"], verified);
    EXPECT_EQ(set["observed_value"], c.observed);
    EXPECT_EQ(set["verb"], "set");
    EXPECT_EQ(set["exactly_once"], true);
    if (!verified) {
      EXPECT_EQ(set["error"],
                (Json{{"code", "ax_write_failed"},
                      {"message", "the value was written but reads back differently; do not replay"}}));
      EXPECT_EQ(set["commit_dispatched"], true);
      EXPECT_EQ(set["retry_safe"], false);
    }
  }
  EXPECT_EQ(desktop_->events().back()["kind"], "ax_set");
  EXPECT_EQ(desktop_->events().back()["value"], "abc");
}

TEST_F(ActTest, AFocusSideEffectIsNotVerified) {
  const std::string send = snapshot(Json{{"app", "mail"}}, "Send");
  const Json pressed = act(send);
  EXPECT_EQ(pressed["status"], "dispatched_with_focus_side_effect");
  EXPECT_EQ(pressed["verified"], false);
  EXPECT_EQ(pressed["foreground_side_effect"], true);
  EXPECT_EQ(pressed["foreground_unchanged"], false);
  EXPECT_EQ(pressed["foreground_classification"], "target_focus_side_effect");
  EXPECT_EQ(pressed["foreground_before"]["pid"], 812);
  EXPECT_EQ(pressed["foreground_after"]["pid"], 900);
  EXPECT_EQ(engine_.dispatch(Json{{"op", "frontmost"}})["pid"], 900);
  // Mail stays in front for the next press.
  const std::string quiet = snapshot(Json{{"app", "mail"}}, "Quiet");
  const Json again = act(quiet);
  EXPECT_EQ(again["status"], "dispatched");
  EXPECT_EQ(again["foreground_classification"], "unchanged");
  EXPECT_EQ(again["foreground_unchanged"], true);
}

TEST(Act, AWriteThatMissesWhileAnotherWindowHoldsTheKeyboardIsAFailureThatNamesIt) {
  // Mail's write lands nowhere while a prompt holds the keyboard; bringing Mail forward is
  // no excuse for reporting it done.
  std::string scene = kScene;
  const std::string quiet = R"({"id": "quiet", "role": "AXButton", "title": "Quiet", "actions": ["AXPress"]})";
  scene.replace(scene.find(quiet), quiet.size(),
                quiet + R"(, {"id": "to", "role": "AXTextField", "title": "To", "value": "", "settable": ["AXValue"],
                   "write_filters": {"AXValue": {"ignore": true}},
                   "on": {"set:AXValue": [{"frontmost": 900}, {"keyboard_holder": "Choose password for new keyring"}]}})");
  auto desktop = simulatedDesktop(scene);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json taken = engine.dispatch(Json{{"op", "targets"}, {"app", "mail"}, {"label", "To"}});
  ASSERT_EQ(taken["targets"].size(), 1U) << taken;
  const Json set = engine.dispatch(Json{{"op", "act"},
                                        {"target_id", taken["targets"][0]["target_id"]},
                                        {"snapshot_id", taken["snapshot_id"]},
                                        {"value", "Zo\u00eb"}});
  EXPECT_EQ(set["ok"], false) << set;
  EXPECT_EQ(set["status"], "dispatched_unverified");
  EXPECT_EQ(set["verified"], false);
  EXPECT_EQ(set["foreground_classification"], "target_focus_side_effect");
  EXPECT_EQ(set["error"]["code"], "ax_write_failed");
  EXPECT_EQ(set["error"]["message"],
            "the value was written but reads back differently; do not replay; another window "
            "holds the keyboard (Choose password for new keyring)");
}

TEST_F(ActTest, AFailedCallSaysItWasDispatched) {
  const std::string flaky = snapshot(Json{{"app", "editor"}}, "Flaky");
  EXPECT_EQ(act(flaky),
            (Json{{"ok", false},
                  {"protocol", "orvanel.local.v1"},
                  {"error",
                   {{"code", "ax_write_failed"}, {"message", "the AT-SPI call failed: the application did not complete it"}}},
                  {"commit_dispatched", true},
                  {"retry_safe", false}}));
  EXPECT_FALSE(engine_.desktopState().currentSnapshot.has_value());
  // The effect before the failure happened.
  const Json focused = engine_.dispatch(Json{{"op", "focused"}});
  EXPECT_EQ(focused["value"], "pressed");
}

}  // namespace
}  // namespace orvanel::engine
