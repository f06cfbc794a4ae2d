// "await_target" and "settle" on the simulated desktop's virtual clock, and settle's poll
// loop against a scripted observer.
#include <gtest/gtest.h>

#include "engine/desktop/tests/scene_fixture.h"
#include "engine/desktop/wait_operations.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "base/simulated_clock.h"

namespace orvanel::engine {
namespace {

// The counter changes at 100 and 200 ms; "Go" is enabled at 200 ms.
const char* kAwaitScene = R"({
  "permissions": {"accessibility": true, "screen_capture": true},
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 480, "height": 200}}],
  "apps": [
    {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true,
     "focused_window": "w1", "focused_element": "field",
     "children": [
      {"id": "w1", "role": "AXWindow", "title": "Doc 1", "frame": {"x": 0, "y": 0, "width": 480, "height": 200},
       "children": [
        {"id": "field", "role": "AXTextField", "description": "Name", "value": "", "settable": ["AXValue"]},
        {"id": "go", "role": "AXButton", "title": "Go", "enabled": false, "actions": ["AXPress"]},
        {"id": "ok1", "role": "AXButton", "title": "OK", "actions": ["AXPress"]},
        {"id": "ok2", "role": "AXButton", "title": "OK", "enabled": false, "actions": ["AXPress"]},
        {"id": "counter", "role": "AXStaticText", "value": "0"}]}]},
    {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "children": []}],
  "timeline": [
    {"at_ms": 100, "effects": [{"set": {"element": "counter", "attribute": "AXValue", "value": "1"}}]},
    {"at_ms": 200, "effects": [{"set": {"element": "counter", "attribute": "AXValue", "value": "2"}},
                               {"set": {"element": "go", "attribute": "AXEnabled", "value": true}}]}]
})";

// GoogleTest builds a new fixture for each test, so virtual time and the timeline start over
// between tests, but calls to run within one test share them.
class WaitScene : public ::testing::Test {
 protected:
  std::unique_ptr<platform::sim::SimDesktop> desktop = testing::simulatedDesktop(kAwaitScene);
  // The engine keeps a pointer into desktop, so desktop must be declared first: members are built
  // in order and destroyed in reverse.
  NativeEngine engine{hermeticEngineEnvironment(), {.desktop = &*desktop}};

  // The request is taken by value, so setting "op" leaves the caller's copy alone and a base
  // request can be reused.
  Json run(const char* op, Json request) {
    request["op"] = op;
    return engine.dispatch(request);
  }
};

TEST_F(WaitScene, AwaitTargetRefusesIncompleteRequestsAndLimitsOutOfRange) {
  const Json base = {{"pid", 812}, {"role", "AXButton"}, {"label", "go"}};
  const char* kRequestMessage = "await-target requires an exact PID, AX role and nonempty label";
  const char* kLimitsMessage = "await-target observation limits are out of range";
  struct Case {
    const char* key;
    Json value;
    const char* message;
  };
  // The role must match its case exactly, and a label made only of spaces or invisible direction
  // marks counts as empty. 2147483648 is one past the largest signed 32-bit integer, and a pid
  // given as text is refused, not converted.
  const Case cases[] = {
      {"role", "Button", kRequestMessage},      {"role", "axButton", kRequestMessage},
      {"label", "   ", kRequestMessage},        {"label", "\u200e\u2066", kRequestMessage},
      {"pid", 0, kRequestMessage},              {"pid", 2147483648LL, kRequestMessage},
      {"pid", "812", kRequestMessage},          {"label", nullptr, kRequestMessage},
      {"timeout_ms", 49, kLimitsMessage},       {"timeout_ms", 15001, kLimitsMessage},
      {"poll_ms", 9, kLimitsMessage},           {"poll_ms", 501, kLimitsMessage},
      {"max_nodes", 0, kLimitsMessage},         {"max_nodes", 5001, kLimitsMessage},
      {"max_depth", 65, kLimitsMessage},        {"max_depth", -1, kLimitsMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
    Json request = base;
    // A null in the table means the key is left out, so this case tests a missing label and not a
    // JSON null.
    if (c.value.is_null()) {
      request.erase(c.key);
    } else {
      request[c.key] = c.value;
    }
    // The whole reply is compared, so a refusal that also carried a status or a poll count would
    // fail here.
    EXPECT_EQ(run("await_target", request),
              (Json{{"ok", false},
                    {"protocol", "orvanel.local.v1"},
                    {"error", {{"code", "invalid_request"}, {"message", c.message}}}}));
  }
}

TEST_F(WaitScene, AwaitTargetAnswersEachStatus) {
  struct Case {
    const char* name;
    Json request;
    const char* status;
    std::int64_t polls;
    double elapsedMs;
  };
  // In the "ok" case both buttons match the label and only one is enabled. The disabled one still
  // counts against uniqueness, so the answer is ambiguous at the first poll instead of a success
  // on the enabled button.
  const Case cases[] = {
      // Disabled at 0 and 100 ms, enabled at 200 ms.
      {"enabled in time", {{"label", " GO "}, {"poll_ms", 100}, {"timeout_ms", 1000}}, "observed", 3, 200},
      // Polls at 0, 50 and 100 ms; the deadline falls before "Go" is enabled.
      {"disabled until the deadline", {{"label", "go"}, {"poll_ms", 50}, {"timeout_ms", 150}}, "timeout", 3, 150},
      {"one enabled and one disabled match", {{"label", "ok"}}, "ambiguous", 1, 0},
      {"an incomplete traversal", {{"label", "go"}, {"max_nodes", 2}}, "coverage_incomplete", 1, 0},
      {"no such process", {{"label", "go"}, {"pid", 4242}}, "observation_failed", 1, 0},
      {"a process without a window", {{"label", "go"}, {"pid", 900}}, "identity_unavailable", 1, 0},
      // Reached at 200 ms exactly, when the deadline is reached too: never a success.
      {"enabled exactly at the deadline", {{"label", "go"}, {"poll_ms", 100}, {"timeout_ms", 200}}, "timeout", 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own scene because waiting moves the clock and plays the timeline. After
    // the first case a shared scene would stand at 200 ms with "Go" already enabled, and the
    // timeout cases would succeed.
    auto scene = testing::simulatedDesktop(kAwaitScene);
    NativeEngine fresh(hermeticEngineEnvironment(), {.desktop = &*scene});
    Json request = {{"op", "await_target"}, {"pid", 812}, {"role", "AXButton"}};
    // update overwrites keys that are already present, which is how the cases for 4242 and 900
    // replace pid 812.
    request.update(c.request);
    const Json reply = fresh.dispatch(request);
    EXPECT_EQ(reply["status"], c.status) << reply;
    EXPECT_EQ(reply["ok"], std::string(c.status) == "observed");
    EXPECT_EQ(reply["verified"], std::string(c.status) == "observed");
    EXPECT_EQ(reply["polls"], c.polls);
    // The last wait counts towards elapsed time but brings no further poll once the deadline is
    // reached. With a 50 ms interval and a 150 ms timeout, polls happen at 0, 50 and 100, and the
    // answer comes at 150.
    EXPECT_EQ(reply["elapsed_ms"].get<double>(), c.elapsedMs);
    // From here to the wait strategy the values are the same for each status: waiting sends no
    // input, may be repeated, and does not claim that the task is done, even on success.
    EXPECT_EQ(reply["verification_scope"], "unique_enabled_ax_target");
    EXPECT_EQ(reply["dispatch"], "none");
    EXPECT_EQ(reply["retry_safe"], true);
    EXPECT_EQ(reply["task_complete"], false);
    EXPECT_EQ(reply["wait_strategy"], "bounded_polling");
    const std::string status = c.status;
    if (status == "observed") {
      EXPECT_FALSE(reply.contains("error"));
      EXPECT_EQ(reply["targets"][0]["label"], "Go");
      // The predicate echoes the label as it was asked, " GO ", while the target carries the
      // element's own title, "Go". Matching ignores case and outer spaces without rewriting the
      // request.
      EXPECT_EQ(reply["predicate"], (Json{{"role", "AXButton"}, {"label", " GO "}, {"count", 1}, {"enabled", true}}));
    } else if (status == "observation_failed") {
      // Here the error code is not built from the status, unlike the other failures, whose code is
      // "await_target_" followed by the status.
      EXPECT_NE(reply["error"]["code"], "await_target_observation_failed");
    } else {
      EXPECT_EQ(reply["error"]["code"], "await_target_" + status);
    }
  }
}

TEST_F(WaitScene, SettleWaitsForAQuietPeriodAfterTheLastChange) {
  // Polls every 50 ms; the fingerprint changes at 100 and 200 ms, quiet from 200 to 450.
  const Json stable = run("settle", {{"pid", 812}});
  EXPECT_EQ(stable["ok"], true) << stable;
  EXPECT_EQ(stable["status"], "stable");
  // Polls at 0, 50 and so on up to 450 make ten. The poll at 200 sees the last change and starts
  // the quiet run, which reaches 250 ms at 450.
  EXPECT_EQ(stable["polls"], 10);
  EXPECT_EQ(stable["elapsed_ms"].get<double>(), 450);
  EXPECT_EQ(stable["quiet_ms"], 250);
  EXPECT_EQ(stable["poll_ms"], 50);
  EXPECT_EQ(stable["pid_bound"], true);
  EXPECT_EQ(stable["window_bound"], true);
  EXPECT_EQ(stable["ax_busy_exposed"], false);
  // No busy state is exposed in this scene, so the value is null and not false; a caller can tell
  // "unknown" from "idle".
  EXPECT_EQ(stable["ax_busy"], nullptr);
  EXPECT_EQ(stable["stabilization_only"], true);
  EXPECT_EQ(stable["task_postcondition"], false);

  // The first run left its clock at 450 ms, past both changes, so the timeout needs a scene that
  // starts at 0 again.
  auto scene = testing::simulatedDesktop(kAwaitScene);
  NativeEngine fresh(hermeticEngineEnvironment(), {.desktop = &*scene});
  const Json timeout = fresh.dispatch({{"op", "settle"}, {"pid", 812}, {"timeout_ms", 150}});
  EXPECT_EQ(timeout["status"], "timeout") << timeout;
  // Polls fall at 0, 50 and 100; the deadline at 150 arrives before a quiet run of 250 ms could be
  // complete.
  EXPECT_EQ(timeout["polls"], 3);
  EXPECT_EQ(timeout["error"], (Json{{"code", "settle_timeout"},
                                    {"message", "the bound UI did not remain quiet before the bounded timeout"}}));
  EXPECT_EQ(timeout["stabilization_only"], true);
}

TEST_F(WaitScene, SettleFailsAtOnceOnWhatItCannotBind) {
  struct Case {
    Json request;
    Json error;
    // True where the error reply still reports its polls. A pid of 0 or below is refused before
    // anything is observed, so that reply has none.
    bool receipt;
  };
  const Case cases[] = {
      {{{"pid", 0}}, {{"code", "invalid_request"}, {"message", "settle pid must be a positive process identifier"}}, false},
      {{{"pid", -5}}, {{"code", "invalid_request"}, {"message", "settle pid must be a positive process identifier"}}, false},
      {{{"pid", 900}}, {{"code", "settle_window_unavailable"}, {"message", "the selected application exposes no focused window to bind"}}, true},
      {{{"pid", 812}, {"max_nodes", 2}}, {{"code", "settle_coverage_incomplete"}, {"message", "the bounded Accessibility observation omitted children; increase max_nodes"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = run("settle", c.request);
    EXPECT_EQ(reply["error"], c.error) << reply;
    EXPECT_EQ(reply.contains("polls"), c.receipt);
  }
  // A failed collection is answered unchanged, without settle's keys.
  const Json missing = run("settle", {{"pid", 4242}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_FALSE(missing.contains("polls"));
}

// A scripted observer: one fixed window whose fingerprint and busy flag follow a script.
struct ScriptedSettle {
  // The script vectors must not be empty, since at reads their last element once the polls run
  // past the end.
  std::vector<std::string> fingerprints;  // the last one repeats
  std::vector<std::optional<bool>> busy;  // the last one repeats
  // One token and one pid repeat for the whole run, so the window and process stay the same unless
  // a case overrides them.
  std::vector<std::string> tokens = {"t"};
  std::vector<std::int64_t> pids = {7};
  // Counts the observations made so far. Only the observer advances it; the busy reader uses poll
  // - 1, so it must run after the observer to get the flag of the same poll.
  std::size_t poll = 0;

  template <typename T>
  static const T& at(const std::vector<T>& values, std::size_t index) {
    // Clamping the index repeats the last value: {"a", "b"} gives "a" for poll 0 and "b" from poll
    // 1 on. On an empty vector size() - 1 would wrap round.
    return values[std::min(index, values.size() - 1)];
  }
  // Both callbacks capture this, so the script must outlive the probe and must not be moved or
  // copied in its place while the loop runs.
  SettleProbe probe() {
    return {[this](const std::optional<std::string>&) {
              const std::size_t index = poll++;
              // The snapshot id differs at each poll while the fingerprint may repeat, so a stable
              // result shows that the id does not count as a change.
              return Json{{"ok", true},
                          {"pid", at(pids, index)},
                          {"snapshot_id", "s" + std::to_string(index)},
                          {"coverage", "complete"},
                          {"focused_window_token", at(tokens, index)},
                          {"semantic_fingerprint", at(fingerprints, index)}};
            },
            [this](std::int64_t) { return at(busy, poll - 1); }};
  }
};

TEST(SettleLoop, ClampsItsPeriodsAndRestartsTheQuietRunWhileBusy) {
  struct Case {
    const char* name;
    Json request;
    ScriptedSettle script;
    const char* status;
    std::int64_t polls;
    std::int64_t quietMs;
    std::int64_t pollMs;
  };
  // A run of quiet polls needs quiet / interval + 1 of them: 5000 / 500 + 1 = 11, and 50 / 10 + 1
  // = 6. In "busy then idle" the polls at 0, 50 and 100 ms are busy, and the quiet run counts from
  // the last of them, so it ends at 350 ms with the eighth poll. A changed window or process ends
  // the loop at the poll that sees it.
  const Case cases[] = {
      {"stable after two polls at the least quiet period", {{"quiet_ms", 10}}, {{"f"}, {std::nullopt}}, "stable", 2, 50, 50},
      {"quiet period capped", {{"quiet_ms", 20000}, {"poll_ms", 500}, {"timeout_ms", 60000}}, {{"f"}, {false}}, "stable", 11, 5000, 500},
      {"poll interval raised", {{"poll_ms", 1}, {"quiet_ms", 50}}, {{"f"}, {false}}, "stable", 6, 50, 10},
      {"poll interval lowered to the quiet period", {{"poll_ms", 900}}, {{"f"}, {false}}, "stable", 2, 250, 250},
      {"poll interval capped", {{"poll_ms", 900}, {"quiet_ms", 4000}}, {{"f"}, {false}}, "stable", 9, 4000, 500},
      {"timeout raised to 50", {{"timeout_ms", 1}}, {{"f"}, {false}}, "timeout", 1, 250, 50},
      {"busy on every poll", {{"timeout_ms", 400}}, {{"f"}, {true}}, "timeout", 8, 250, 50},
      {"busy then idle", {{"timeout_ms", 1000}}, {{"f"}, {true, true, true, false}}, "stable", 8, 250, 50},
      {"window switched", {}, {{"f"}, {false}, {"a", "b"}}, "window_changed", 2, 250, 50},
      {"process changed", {}, {{"f"}, {false}, {"t"}, {7, 8}}, "pid_changed", 2, 250, 50},
      {"another process than asked", {{"pid", 8}}, {{"f"}, {false}}, "pid_mismatch", 1, 250, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock;
    // The probe advances the script's poll counter, and the table is const, so each case runs on
    // its own copy.
    ScriptedSettle script = c.script;
    const Json reply = settleWith(c.request, clock, script.probe());
    EXPECT_EQ(reply["status"], c.status) << reply;
    EXPECT_EQ(reply["polls"], c.polls);
    // The reply reports the periods after clamping, not those requested, and does so for the
    // failing outcomes too.
    EXPECT_EQ(reply["quiet_ms"], c.quietMs);
    EXPECT_EQ(reply["poll_ms"], c.pollMs);
  }
}

}  // namespace
}  // namespace orvanel::engine
