// Message sends on small simulated chat windows: the draft, the commit guard, the one send,
// the verification loop and what every way out leaves behind.
#include "engine/desktop/message_send.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

// An open conversation with "Design Team" whose composer sends on AXConfirm: the message
// shows as sent after 30 ms and as delivered after 60 ms.
Json sendScene() {
  return Json::parse(R"({
    "permissions": {"accessibility": true, "screen_capture": true},
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [
     {"pid": 700, "name": "Chat", "bundle_id": "org.example.chat", "frontmost": true,
      "focused_window": "cw", "focused_element": "composer",
      "children": [
       {"id": "cw", "role": "AXWindow", "title": "Chat", "children": [
        {"id": "main", "role": "AXGroup", "description": "Main", "children": [
          {"id": "sidebar", "role": "AXList", "description": "Conversations", "children": [
            {"id": "row1", "role": "AXRow", "children": [{"id": "side1", "role": "AXStaticText", "value": "Design Team"}]},
            {"id": "row2", "role": "AXRow", "children": [{"id": "side2", "role": "AXStaticText", "value": "Support Desk"}]}]},
          {"id": "conv", "role": "AXGroup", "description": "Conversation", "children": [
            {"id": "header", "role": "AXStaticText", "value": "Design Team"},
            {"id": "history", "role": "AXGroup", "description": "Messages", "children": []},
            {"id": "composer", "role": "AXTextField", "description": "Message", "value": "",
             "settable": ["AXValue", "AXFocused"], "actions": ["AXConfirm"],
             "on": {"AXConfirm": [
               {"after_ms": 30, "effects": [
                 {"add": {"parent": "history", "element": {"id": "m1", "role": "AXStaticText", "value": "hello Sent to Design Team"}}},
                 {"notify": {"element": "history", "notification": "AXCreated"}}]},
               {"after_ms": 60, "effects": [
                 {"set": {"element": "m1", "attribute": "AXValue", "value": "hello Sent to Design Team · Delivered"}},
                 {"notify": {"element": "m1", "notification": "AXValueChanged"}}]}]}}]}]}]}]},
     {"pid": 710, "name": "Notes", "bundle_id": "org.example.notes", "focused_window": "nw",
      "children": [{"id": "nw", "role": "AXWindow", "title": "Notes", "children": [
        {"id": "note", "role": "AXTextArea", "value": ""}]}]}]})");
}

Json& sendNode(Json& node, const std::string& id) {
  if (node.is_object() && node.value("id", "") == id) return node;
  for (const char* key : {"apps", "children"}) {
    if (!node.is_object() || !node.contains(key)) continue;
    for (Json& child : node[key]) {
      Json& found = sendNode(child, id);
      if (!found.is_null()) return found;
    }
  }
  static Json none;
  none = nullptr;
  return none;
}

// The composer sends with Return only.
void returnKeyComposer(Json& scene) {
  sendNode(scene, "composer").erase("actions");
  sendNode(scene, "composer").erase("on");
}

// `count` messages that show the text as sent, added under "history" by `effects`.
Json sentMessages(int count, const std::string& prefix) {
  Json effects = Json::array();
  for (int i = 0; i < count; ++i) {
    const Json message = {{"id", prefix + std::to_string(i)}, {"role", "AXStaticText"},
                          {"value", "hello Sent to Design Team"}};
    effects.push_back({{"add", {{"parent", "history"}, {"element", message}}}});
  }
  return effects;
}

// A harness clock that stands still.
class StillClock final : public Clock {
 public:
  explicit StillClock(std::uint64_t now) : now_(static_cast<Duration::rep>(now)) {}
  MonotonicTime monotonicNow() const override { return now_; }
  WallTime wallNow() const override { return WallTime(); }
  void sleepFor(Duration duration) const override { now_ += duration; }

 private:
  mutable MonotonicTime now_;
};

struct SendRun {
  Json reply;
  std::vector<Json> events;
  std::size_t observers = 0;
  std::size_t registrations = 0;
};

SendRun runSend(const Json& scene, const Json& extra, std::uint64_t harnessNow = 5'500'000'000) {
  auto desktop = testing::simulatedDesktop(scene.dump());
  StillClock harness(harnessNow);
  Json request = {{"app", "chat"}, {"recipient", "Design Team"}, {"message_template", "hello"}, {"activate", false}};
  if (extra.is_object()) request.update(extra);
  SendRun run;
  run.reply = sendMessage(*desktop, harness, request);
  run.events = desktop->events();
  run.observers = desktop->liveObservers();
  run.registrations = desktop->observerRegistrations();
  return run;
}

std::string eventSummary(const Json& event) {
  std::string line = event["kind"].get<std::string>();
  if (event.contains("attribute")) line += " " + event["attribute"].get<std::string>();
  if (event.contains("action")) line += " " + event["action"].get<std::string>();
  if (event.contains("key_code")) line += " " + event["key_code"].dump() + " pid=" + event["pid"].dump();
  return line + " " + event["result"].dump();
}

std::vector<std::string> eventSummaries(const std::vector<Json>& events) {
  std::vector<std::string> lines;
  for (const Json& event : events) lines.push_back(eventSummary(event));
  return lines;
}

TEST(MessageSend, ReportsWhatTheNewEvidenceProves) {
  struct Case {
    const char* name;
    std::function<void(Json& scene)> change;
    Json request;
    std::string status;
    bool verified;
    std::string mode;
    std::int64_t scans;
    double elapsedMs;
    std::vector<std::string> events;
  };
  const std::vector<std::string> confirmed = {"ax_set AXFocused 0", "ax_set AXValue 0", "ax_action AXConfirm 0"};
  const Case cases[] = {
      {"woken by notifications at 30 and 60 ms", nullptr, {}, "delivered", true, "event_driven_ax_with_polling", 3,
       60, confirmed},
      {"polling when no notification registers",
       [](Json& scene) {
         scene["apps"][0]["refuse_notifications"] = {"AXCreated", "AXValueChanged", "AXTitleChanged",
                                                     "AXSelectedTextChanged"};
       },
       {}, "delivered", true, "bounded_polling", 2, 100, confirmed},
      {"polling without an observer", [](Json& scene) { scene["apps"][0]["observer_fails"] = true; }, {},
       "delivered", true, "bounded_polling", 2, 100, confirmed},
      {"sent is proven before delivery", nullptr, {{"completion", "sent"}}, "sent", true,
       "event_driven_ax_with_polling", 2, 30, confirmed},
      {"delivery never shows",
       [](Json& scene) { sendNode(scene, "composer")["on"]["AXConfirm"].erase(1); },
       {{"timeout_ms", 100}}, "sent", false, "event_driven_ax_with_polling", 5, 250, confirmed},
      {"evidence already on screen does not count",
       [](Json& scene) {
         sendNode(scene, "history")["children"] = {
             {{"id", "old"}, {"role", "AXStaticText"}, {"value", "hello Sent to Design Team · Delivered"}}};
         sendNode(scene, "composer")["on"].erase("AXConfirm");
       },
       {{"timeout_ms", 250}}, "sent_unverified", false, "event_driven_ax_with_polling", 4, 250, confirmed},
      {"delivery measured against what showed as sent before",
       [](Json& scene) {
         sendNode(scene, "history")["children"] = {
             {{"id", "old"}, {"role", "AXStaticText"}, {"value", "hello Sent to Design Team"}}};
       },
       {{"timeout_ms", 250}}, "sent", false, "event_driven_ax_with_polling", 5, 250, confirmed},
      {"a Return without evidence", returnKeyComposer, {{"completion", "sent"}, {"timeout_ms", 250}},
       "sent_unverified", false, "event_driven_ax_with_polling", 4, 250,
       {"ax_set AXFocused 0", "ax_set AXValue 0", "key_down 36 pid=null 0", "key_up 36 pid=null 0"}},
      {"a Return the frontmost application sends",
       [](Json& scene) {
         returnKeyComposer(scene);
         scene["apps"][0]["keys"] = {{"return", sentMessages(1, "r")}};
       },
       {{"completion", "sent"}}, "sent", true, "event_driven_ax_with_polling", 1, 0,
       {"ax_set AXFocused 0", "ax_set AXValue 0", "key_down 36 pid=null 0", "key_up 36 pid=null 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = sendScene();
    if (c.change) c.change(scene);
    const SendRun run = runSend(scene, c.request);
    const Json& reply = run.reply;
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_EQ(reply["operation"], "message_send");
    EXPECT_EQ(reply["status"], c.status);
    EXPECT_EQ(reply["verified"], c.verified);
    EXPECT_EQ(reply["verification_mode"], c.mode);
    EXPECT_EQ(reply["verification_scans"], c.scans);
    EXPECT_EQ(reply["verification_elapsed_ms"].get<double>(), c.elapsedMs);
    EXPECT_EQ(reply["send_backend"], c.events.size() > 2 && c.events[2].rfind("key_down", 0) == 0
                                         ? "guarded_return_key"
                                         : "ax_confirm");
    for (const char* key : {"exactly_once", "commit_dispatched", "recipient_verified", "conversation_bound",
                            "composer_empty_before_write"}) {
      EXPECT_EQ(reply[key], true) << key;
    }
    EXPECT_EQ(reply["retry_safe"], false);
    EXPECT_EQ(reply["traversal_truncated"], false);
    EXPECT_EQ(reply["message_sha256"], "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    EXPECT_EQ(reply["message_utf8_bytes"], 5);
    EXPECT_EQ(reply["reported_elapsed_seconds"], nullptr);
    EXPECT_EQ(reply["elapsed_ms_at_dispatch"], nullptr);
    EXPECT_EQ(eventSummaries(run.events), c.events);
    EXPECT_EQ(run.observers, 0u);
  }
}

TEST(MessageSend, ATruncatedObservationEndsTheLoopUnverified) {
  Json scene = sendScene();
  // The sent message arrives with enough siblings to overflow the budget of the scan.
  Json effects = sentMessages(12, "t");
  sendNode(scene, "composer")["on"] = {{"AXConfirm", effects}};
  const SendRun run = runSend(scene, {{"max_nodes", 11}});
  EXPECT_EQ(run.reply["status"], "sent_unverified");
  EXPECT_EQ(run.reply["sent_proof_new"], false);
  EXPECT_EQ(run.reply["traversal_truncated"], true);
  EXPECT_EQ(run.reply["verification_scans"], 1);
  EXPECT_EQ(run.reply["commit_dispatched"], true);
  EXPECT_EQ(run.observers, 0u);
}

TEST(MessageSend, EveryFailureBeforeTheSendPostsNothing) {
  struct Case {
    const char* name;
    std::function<void(Json& scene)> change;
    Json request;
    std::string code;
    std::string message;
    std::vector<std::string> events;
  };
  const std::vector<std::string> draft = {"ax_set AXFocused 0", "ax_set AXValue 0"};
  const Case cases[] = {
      {"a completion in capitals", nullptr, {{"completion", "Delivered"}}, "invalid_completion",
       "completion must be sent or delivered", {}},
      {"a completion in capitals, untrusted", [](Json& scene) { scene["permissions"]["accessibility"] = false; },
       {{"completion", "Delivered"}}, "invalid_completion", "completion must be sent or delivered", {}},
      {"untrusted", [](Json& scene) { scene["permissions"]["accessibility"] = false; }, {}, "accessibility_denied",
       "Accessibility permission is required", {}},
      {"a blank template", nullptr, {{"message_template", " \n "}}, "invalid_request",
       "message-send requires app, recipient, and a non-empty template", {}},
      {"no recipient", nullptr, {{"recipient", 7}}, "invalid_request",
       "message-send requires app, recipient, and a non-empty template", {}},
      {"an empty sent token", nullptr, {{"sent_token", ""}}, "invalid_verification_token",
       "sent and delivery tokens must be non-empty", {}},
      {"a delivery token of bidirectional marks", nullptr, {{"delivery_token", "\u200e\u200f"}},
       "invalid_verification_token", "sent and delivery tokens must be non-empty", {}},
      {"an existing draft", [](Json& scene) { sendNode(scene, "composer")["value"] = "draft"; }, {},
       "composer_not_empty", "an existing draft was preserved; no message was sent", {}},
      {"an elapsed placeholder without a start clock", nullptr, {{"message_template", "t={{elapsed_milliseconds}}"}},
       "benchmark_clock_required", "the elapsed template requires the shared monotonic harness clock", {}},
      {"a start clock in the future", nullptr, {{"benchmark_start_uptime_ns", "18446744073709551615"}},
       "invalid_benchmark_clock", "the shared monotonic start is in the future", {}},
      {"a composer that cannot be focused",
       [](Json& scene) { sendNode(scene, "composer")["settable"] = {"AXValue"}; }, {}, "composer_focus_failed",
       "the exact composer could not be focused", {"ax_set AXFocused -25205"}},
      {"a write that fails",
       [](Json& scene) { sendNode(scene, "composer")["on"] = {{"set:AXValue", {{{"fail", -25200}}}}}; }, {},
       "composer_write_failed", "the exact message draft could not be verified; no send key was posted",
       {"ax_set AXFocused 0", "ax_set AXValue -25200"}},
      {"an application that alters the text",
       [](Json& scene) { sendNode(scene, "composer")["write_filters"] = {{"AXValue", {{"uppercase", true}}}}; },
       {}, "composer_write_failed", "the exact message draft could not be verified; no send key was posted", draft},
      {"another application comes forward on the draft",
       [](Json& scene) { sendNode(scene, "composer")["on"] = {{"set:AXValue", {{{"frontmost", 710}}}}}; }, {},
       "frontmost_changed",
       "the app changed after draft verification; the draft was preserved and no send key was posted", draft},
      {"the recipient changes on the draft",
       [](Json& scene) {
         sendNode(scene, "composer")["on"] = {
             {"set:AXValue", {{{"set", {{"element", "header"}, {"attribute", "AXValue"}, {"value", "Night Shift"}}}}}}};
       },
       {}, "conversation_changed",
       "recipient or conversation binding changed after draft verification; no send key was posted", draft},
      {"the focus moves on the draft",
       [](Json& scene) { sendNode(scene, "composer")["on"] = {{"set:AXValue", {{{"focus", "header"}}}}}; }, {},
       "message_commit_state_changed",
       "focus, window, recipient or draft changed before dispatch; no send key was posted", draft},
      {"the window changes on the draft",
       [](Json& scene) { sendNode(scene, "composer")["on"] = {{"set:AXValue", {{{"focus_window", "main"}}}}}; },
       {}, "message_commit_state_changed",
       "focus, window, recipient or draft changed before dispatch; no send key was posted", draft},
      {"the conversation outgrows the budget on the draft",
       [](Json& scene) { sendNode(scene, "composer")["on"] = {{"set:AXValue", sentMessages(8, "b")}}; },
       {{"max_nodes", 11}}, "ui_tree_truncated", "the bounded delivery scan was incomplete; increase max_nodes",
       draft},
      {"a Return that cannot be created",
       [](Json& scene) {
         returnKeyComposer(scene);
         scene["refuse_events"] = {{{"kind", "key_up"}}};
       },
       {}, "event_creation_failed", "the exactly-once send key could not be created", draft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = sendScene();
    if (c.change) c.change(scene);
    const SendRun run = runSend(scene, c.request);
    EXPECT_EQ(run.reply, (Json{{"ok", false},
                               {"protocol", "orvanel.local.v1"},
                               {"error", {{"code", c.code}, {"message", c.message}}}}));
    EXPECT_EQ(eventSummaries(run.events), c.events);
    EXPECT_EQ(run.observers, 0u);
  }
}

TEST(MessageSend, AFailedConfirmIsMarkedDispatched) {
  Json scene = sendScene();
  sendNode(scene, "composer")["on"] = {{"AXConfirm", {{{"fail", -25204}}}}};
  const SendRun run = runSend(scene, {});
  EXPECT_EQ(run.reply["error"], (Json{{"code", "ax_confirm_failed"},
                                      {"message", "the composer advertised AXConfirm but dispatch failed"}}));
  EXPECT_EQ(run.reply["ok"], false);
  EXPECT_EQ(run.reply["commit_dispatched"], true);
  EXPECT_EQ(run.reply["retry_safe"], false);
  EXPECT_EQ(eventSummaries(run.events),
            (std::vector<std::string>{"ax_set AXFocused 0", "ax_set AXValue 0", "ax_action AXConfirm -25204"}));
  EXPECT_EQ(run.observers, 0u);
}

TEST(MessageSend, PlansAndFillsTheElapsedTimeOfTheHarnessClock) {
  struct Case {
    const char* name;
    Json request;
    std::string written;  // the draft, or empty for a dry run
    Json reportedSeconds;
  };
  const Case cases[] = {
      {"a dry run", {{"dry_run", true}}, "", nullptr},
      {"spaces around the text stay", {{"message_template", " hello "}, {"completion", "sent"}}, " hello ", nullptr},
      {"both placeholders",
       {{"message_template", "t={{elapsed_seconds}} ms={{elapsed_milliseconds}} {{elapsed_seconds}}"},
        {"benchmark_start_uptime_ns", 1'000'000'000},
        {"completion", "sent"},
        {"sent_token", "Nothing shows this"},
        {"timeout_ms", 250}},
       "t=4 ms=4500 4",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SendRun run = runSend(sendScene(), c.request);
    ASSERT_EQ(run.reply["ok"], true) << run.reply.dump();
    EXPECT_EQ(run.reply["reported_elapsed_seconds"], c.reportedSeconds);
    if (c.written.empty()) {
      EXPECT_EQ(run.reply["status"], "planned");
      EXPECT_EQ(run.reply["dry_run"], true);
      EXPECT_EQ(run.reply["visited"], 11);
      EXPECT_EQ(run.reply["composer_empty"], true);
      EXPECT_EQ(run.reply["verified"], false);
      EXPECT_EQ(run.reply["exactly_once"], true);
      EXPECT_TRUE(run.events.empty());
      continue;
    }
    ASSERT_GE(run.events.size(), 2u);
    EXPECT_EQ(run.events[1]["value"], c.written);
    EXPECT_EQ(run.reply["message_utf8_bytes"], c.written.size());
    EXPECT_EQ(run.reply["elapsed_ms_at_dispatch"], c.reportedSeconds.is_null() ? Json(nullptr) : Json(4500.0));
  }
}

}  // namespace
}  // namespace orvanel::engine
