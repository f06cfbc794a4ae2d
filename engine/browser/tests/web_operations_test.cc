// The web operations against a scripted stand-in browser: the engine's rules for pages,
// snapshots, acts and evaluations, including the failures a real browser rarely shows.
#include <gtest/gtest.h>

#include "engine/browser/tests/loopback_peer.h"
#include "engine/browser/browser_operations.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

using testing::FakeDevToolsPage;
using testing::FakeHttpEndpoint;
using testing::Frame;
using testing::frameOf;
using testing::httpResponse;
using testing::replyTo;

// The frame tree and the target list both serve this text, and the snapshot reply is checked
// against it. The tests only compare it and load nothing from it.
const std::string kPageURL = "http://127.0.0.1:1/page.html";

// Builds one element in the form the page's collector returns it. The selector and the enabled
// flag decide whether a snapshot caches the element; the frame is the same 10 by 10 box
// throughout.
Json descriptor(const std::string& selector, const std::string& label, const std::string& role,
                bool enabled = true) {
  return Json{{"selector", selector},
              {"label", label},
              {"role", role},
              {"enabled", enabled},
              {"frame", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}};
}

// A page whose elements and answers the test sets.
struct PageModel {
  // Of these five, three can be cached: "Off" is disabled and the last has no selector. The
  // position in the array matters, because respond hands out "el-" plus the index as the element's
  // handle.
  Json descriptors = Json::array(
      {descriptor("#save", "Save", "button"), descriptor("#name", "Save as", "input"),
       descriptor("html>body>button:nth-of-type(2)", "Off", "button", false),
       descriptor("html>body>a", "Docs", "a"), descriptor("", "No selector", "button")});
  // Stands for one navigation of the page. Changing it after a snapshot looks like a reload at the
  // same URL.
  std::string loaderID = "L1";
  // When set, the collecting evaluation answers with an object that has no objectId, so the engine
  // gets no handle to the array.
  bool collectorWithoutObject = false;
  // The answer to the checking call, the one whose perform argument is false; performed is the
  // answer to the acting call that follows it.
  Json validation = {{"ok", true}, {"verb", "click"}, {"verified", false}};
  // Once reset, the acting call gets a hang-up instead of an answer, which leaves its outcome open
  // for the engine.
  std::optional<Json> performed = Json{{"ok", true}, {"verb", "click"}, {"verified", false}};
  bool hangUpOnValidation = false;
  Json evaluation = {{"type", "number"}, {"value", 2}};
  // When set, it is sent unchanged in place of a reply to a plain evaluation, so a test can hang
  // up, send an oversized message or write the whole reply itself.
  std::optional<Frame> evaluationFrame;
  // Numbers the collected arrays, so two snapshots of one page get "array-1" and "array-2" and
  // their handles can't be confused.
  int arrays = 0;

  // Plays the page's side of the protocol by method name. The order of the tests matters: the
  // collecting evaluation is picked out before the plain one, and a call on an array handle before
  // a call on an element. Anything not matched, such as Runtime.releaseObjectGroup, gets an empty
  // result.
  std::vector<Frame> respond(const Json& r) {
    const std::string method = r["method"];
    const Json& p = r["params"];
    if (method == "Page.getFrameTree") {
      return {replyTo(
          r,
          {{"frameTree", {{"frame", {{"id", "F"}, {"loaderId", loaderID}, {"url", kPageURL}}}}}})};
    }
    if (method == "Page.createIsolatedWorld") return {replyTo(r, {{"executionContextId", 7}})};
    // The collector's evaluation names an object group for the handles it retains; this is what
    // tells it from the evaluation of web_eval.
    if (method == "Runtime.evaluate" && p.contains("objectGroup")) {
      if (collectorWithoutObject) return {replyTo(r, {{"result", {{"type", "object"}}}})};
      return {replyTo(
          r,
          {{"result", {{"type", "object"}, {"objectId", "array-" + std::to_string(++arrays)}}}})};
    }
    if (method == "Runtime.evaluate") {
      if (evaluationFrame) {
        Frame f = *evaluationFrame;
        return {f};
      }
      return {replyTo(r, {{"result", evaluation}})};
    }
    // A function called on the array handle returns the descriptors by value. They carry no
    // handles; those come from Runtime.getProperties and are matched to the descriptors by index.
    if (method == "Runtime.callFunctionOn" &&
        p["objectId"].get<std::string>().starts_with("array-")) {
      return {replyTo(r, {{"result", {{"type", "object"}, {"value", descriptors}}}})};
    }
    if (method == "Runtime.callFunctionOn") {
      // The arguments are positional: webAct sends selector, label, role, verb, value and then
      // perform, so the flag sits at index 5. Adding an argument before it there means changing
      // this index too.
      const bool perform = p["arguments"][5]["value"];
      if (!perform && hangUpOnValidation) return {Frame{"", false, true}};
      if (perform && !performed) return {Frame{"", false, true}};
      return {replyTo(
          r, {{"result", {{"type", "object"}, {"value", perform ? *performed : validation}}}})};
    }
    // Lists the array's properties as a browser does: "0" to "4" for the default page, each with
    // its own element handle, followed by "length", which is a number without a handle and must
    // not be taken for an element.
    if (method == "Runtime.getProperties") {
      Json list = Json::array();
      for (std::size_t i = 0; i < descriptors.size(); ++i) {
        list.push_back({{"name", std::to_string(i)},
                        {"value", {{"type", "object"}, {"objectId", "el-" + std::to_string(i)}}}});
      }
      list.push_back(
          {{"name", "length"}, {"value", {{"type", "number"}, {"value", descriptors.size()}}}});
      return {replyTo(r, {{"result", list}})};
    }
    return {replyTo(r, Json::object())};
  }
};

// The target list and the page socket of one stand-in browser.
struct FakeBrowser {
  // The model is held by reference, so a test can change it between two operations and the next
  // reply follows the change. The model must therefore outlive the browser. The HTTP handler
  // captures this, so the object has to stay where it was built.
  explicit FakeBrowser(PageModel& model)
      : page([&model](const Json& r) { return model.respond(r); }),
        http([this](const std::string&) { return httpResponse(200, targets()); }) {}

  std::string targets() const {
    return R"([{"id":"P","type":"page","title":"T","url":")" + kPageURL +
           R"(","webSocketDebuggerUrl":")" + page.url() + R"("}])";
  }
  // The methods in the order the page received them, for tests that check what was sent last.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Json& r : page.received()) out.push_back(r["method"]);
    return out;
  }

  // Declared before http, and so built first and destroyed last, because the HTTP handler reads
  // the page's address whenever the target list is requested.
  FakeDevToolsPage page;
  FakeHttpEndpoint http;
};

Json snapshot(NativeEngine& engine, const FakeBrowser& browser, Json extra = Json::object()) {
  extra["op"] = "web_snapshot";
  extra["cdp_url"] = browser.http.url();
  return engine.dispatch(extra);
}

// The ids in the order of the reply, which is the order of rank and not of number.
std::vector<std::string> targetIDs(const Json& reply) {
  std::vector<std::string> ids;
  for (const Json& t : reply["targets"]) ids.push_back(t["target_id"]);
  return ids;
}

TEST(WebSnapshot, CachesEnabledElementsRankedAndNumbersThemAcrossSnapshots) {
  PageModel model;
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  // The intent is in upper case on purpose: "Save" and "Save as" must still match it and score 150
  // and 130, while "Docs", which lacks the word, gets 10.
  const Json first = snapshot(engine, browser, {{"intent", "SAVE"}});
  ASSERT_EQ(first["ok"], true) << first;
  // All five elements count as discovered, but the disabled one and the one without a selector are
  // neither cached nor retained, which leaves three.
  EXPECT_EQ(first["discovered"], 5);
  EXPECT_EQ(first["cached"], 3);
  EXPECT_EQ(first["retained_runtime_objects"], 3);
  EXPECT_EQ(first["retained_object_groups"], 1);
  EXPECT_EQ(first["snapshot_max_age_ms"], 15000);
  EXPECT_EQ(first["target_id"], "P");
  EXPECT_EQ(first["url"], kPageURL);
  EXPECT_EQ(targetIDs(first), (std::vector<std::string>{"dom:1", "dom:2", "dom:3"}));
  EXPECT_EQ(first["targets"][0]["score"], 150);
  EXPECT_EQ(first["targets"][1]["score"], 130);
  EXPECT_EQ(first["targets"][2]["score"], 10);
  EXPECT_EQ(first["targets"][0]["frame"]["width"], 10);
  const std::string id = first["snapshot_id"];
  // "Docs" is the third cached element but the fourth descriptor, index 3. Its id counts only
  // cached elements while its handle follows the array index, so a mix-up of the two would show
  // here as "el-2".
  EXPECT_EQ(engine.browserState().webTargetCache.at("dom:3").runtimeObjectID, "el-3");
  EXPECT_EQ(engine.browserState().webTargetCache.at("dom:3").runtimeObjectGroup, "snapshot-" + id);
  // webAct looks up the session by this key, so it has to equal the address under which the
  // session was stored.
  EXPECT_EQ(engine.browserState().webTargetCache.at("dom:3").sessionKey, browser.page.url());

  // Counted here so that sent[before] below is the first request caused by the second snapshot.
  const std::size_t before = browser.page.received().size();
  // With top at 1 the reply lists one target, yet all three are cached. Numbering goes on at dom:4
  // instead of starting over, so an id from the first snapshot can't name an element of the
  // second.
  const Json second = snapshot(engine, browser, {{"top", 1}});
  ASSERT_EQ(second["ok"], true) << second;
  EXPECT_EQ(targetIDs(second), (std::vector<std::string>{"dom:4"}));
  EXPECT_EQ(second["cached"], 3);
  EXPECT_EQ(engine.browserState().webTargetCache.count("dom:1"), 0u);

  // The first snapshot's element handles go with its group, in one request, before the
  // second collects anything.
  const std::vector<Json> sent = browser.page.received();
  // Two further requests must exist before the lines below index them.
  ASSERT_GT(sent.size(), before + 1);
  EXPECT_EQ(sent[before]["method"], "Runtime.releaseObjectGroup");
  EXPECT_EQ(sent[before]["params"], (Json{{"objectGroup", "snapshot-" + id}}));
  EXPECT_EQ(sent[before + 1]["method"], "Page.getFrameTree");
  // Releasing handles one at a time would cost a request per element; the group release has to
  // cover them all.
  for (const Json& r : sent) EXPECT_NE(r["method"], "Runtime.releaseObject") << r;
}

TEST(WebSnapshot, BoundsTopAndKeepsDocumentOrderForEqualScores) {
  struct Case {
    Json top;
    std::vector<std::string> ids;
  };
  // Ids follow document order while the list follows rank: the input "Beta" is dom:2 but ranks
  // below the button and the link, so the full list reads 1, 3, 2. A top of 0 or -4 is raised to
  // 1, the string "2" counts as not given, and 1000 yields just the three there are.
  const Case cases[] = {
      {nullptr, {"dom:1", "dom:3", "dom:2"}},
      {0, {"dom:1"}},
      {-4, {"dom:1"}},
      {2, {"dom:1", "dom:3"}},
      {"2", {"dom:1", "dom:3", "dom:2"}},
      {1000, {"dom:1", "dom:3", "dom:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top.dump());
    PageModel model;
    model.descriptors =
        Json::array({descriptor("#a", "Alpha", "button"), descriptor("#b", "Beta", "input"),
                     descriptor("#c", "Gamma", "link")});
    FakeBrowser browser(model);
    NativeEngine engine{hermeticEngineEnvironment()};
    Json request = Json::object();
    // A null case stands for a request without the member, not for one that sends null.
    if (!c.top.is_null()) request["top"] = c.top;
    const Json reply = snapshot(engine, browser, request);
    EXPECT_EQ(targetIDs(reply), c.ids);
    // The bound applies to the reply alone; the cache holds all three each time.
    EXPECT_EQ(reply["cached"], 3);
  }
}

TEST(WebSnapshot, AFailureReleasesTheGroupDropsSessionsAndConsumesNoNumber) {
  PageModel model;
  model.collectorWithoutObject = true;
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  // The session opens and the collector is asked, but its answer carries no object id, so the
  // failure comes after the group may already hold objects in the page.
  const Json failed = snapshot(engine, browser);
  EXPECT_EQ(failed["error"]["code"], "web_snapshot_failed");
  EXPECT_EQ(failed["error"]["message"],
            "Orvanel.CDP error 22: CDP element collection has no retained identity");
  EXPECT_TRUE(engine.browserState().cdpSessions.empty());
  EXPECT_FALSE(engine.browserState().currentWebSnapshot);
  const std::vector<std::string> methods = browser.methods();
  ASSERT_FALSE(methods.empty());
  // The group is released by name, so this works without an object id, and it has to happen before
  // the session is dropped.
  EXPECT_EQ(methods.back(), "Runtime.releaseObjectGroup");

  model.collectorWithoutObject = false;
  const Json next = snapshot(engine, browser);
  ASSERT_EQ(next["ok"], true) << next;
  // The failed attempt used up no number, so the first target is still dom:1.
  EXPECT_EQ(next["targets"][0]["target_id"], "dom:1");
  EXPECT_EQ(browser.page.connections(), 2) << "the next operation opens a fresh session";
}

TEST(WebSnapshot, AnUnresolvablePageFailsAndLeavesNoSnapshot) {
  PageModel model;
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  // Sets up a good snapshot first; the point is that the failure below also removes this older
  // one.
  ASSERT_EQ(snapshot(engine, browser)["ok"], true);
  const Json failed = engine.dispatch({{"op", "web_snapshot"},
                                       {"cdp_url", browser.http.url()},
                                       {"target_url_contains", "nowhere"}});
  EXPECT_EQ(failed["error"]["message"],
            "Orvanel.CDP error 11: exactly one page target must match the requested URL");
  // The failed request had asked for a new snapshot, so the old one must not stay actable behind
  // it.
  EXPECT_FALSE(engine.browserState().currentWebSnapshot);
  EXPECT_TRUE(engine.browserState().webTargetCache.empty());
}

struct ActCase {
  std::string name;
  // Runs after the snapshot was taken, so what it changes is seen by web_act alone.
  std::function<void(PageModel&, NativeEngine&)> arrange;
  Json request;        // added to target_id and snapshot_id of dom:1
  std::string code;    // empty: succeeds
  std::string status;  // of a success
  // Looked for inside the message; an empty part is found in any message and checks nothing.
  std::string messagePart;
  // Whether the snapshot and its cached targets are still there afterwards, so that the caller
  // could act on them without taking a new one.
  bool snapshotStays;
};

TEST(WebAct, ProvesIdentityThenActsOnce) {
  const auto none = [](PageModel&, NativeEngine&) {};
  const std::vector<ActCase> cases = {
      {"dry run", none, {{"dry_run", true}}, "", "planned", "", true},
      {"click", none, Json::object(), "", "dispatched_unverified", "", false},
      {"verified set",
       [](PageModel& m, NativeEngine&) {
         m.validation = {{"ok", true}, {"verb", "set"}, {"verified", false}};
         // The status comes from the page's own verified flag in the acting answer: true gives
         // "verified", while the default model's false gives "dispatched_unverified".
         m.performed = Json{{"ok", true}, {"verb", "set"}, {"value", "Ada"}, {"verified", true}};
       },
       {{"verb", "set"}, {"value", "Ada"}},
       "",
       "verified",
       "",
       false},
      {"unknown verb",
       none,
       {{"verb", "type"}},
       "invalid_verb",
       "",
       "web actions support click or set",
       true},
      {"label changed",
       [](PageModel& m, NativeEngine&) {
         // The element is still the same node, so the snapshot stays. The expected message shows
         // the page's whole answer with its members sorted by name, not in the order written here.
         m.validation = {{"ok", false}, {"error", "label_changed"}, {"label", "Now"}};
       },
       Json::object(), "web_write_refused", "",
       R"({"error":"label_changed","label":"Now","ok":false})", true},
      {"unsupported",
       [](PageModel& m, NativeEngine&) {
         // The one refusal by the page that gets a code of its own; other refusals share
         // web_write_refused.
         m.validation = {{"ok", false}, {"error", "action_unsupported"}, {"verb", "set"}};
       },
       {{"verb", "set"}},
       "action_unsupported",
       "",
       "action_unsupported",
       true},
      {"node replaced",
       [](PageModel& m, NativeEngine&) {
         // The retained handle no longer stands for the element on the page, so the whole snapshot
         // is given up.
         m.validation = {{"ok", false}, {"error", "node_replaced"}};
       },
       Json::object(), "web_write_refused", "", "node_replaced", false},
      {"selector ambiguity",
       [](PageModel& m, NativeEngine&) {
         // With two matches the selector doesn't prove which element is meant. The count reaches
         // the caller inside the message.
         m.validation = {{"ok", false}, {"error", "selector_ambiguity"}, {"count", 2}};
       },
       Json::object(), "web_write_refused", "", R"("count":2)", false},
      {"no answer", [](PageModel& m, NativeEngine&) { m.validation = Json::object(); },
       Json::object(), "web_write_refused", "", "{}", true},
      {"page navigated", [](PageModel& m, NativeEngine&) { m.loaderID = "L2"; }, Json::object(),
       "page_changed", "", "the page navigation identity no longer matches the snapshot", false},
      {"too old",
       [](PageModel&, NativeEngine& e) { e.browserState().webSnapshotCreatedAt -= std::chrono::milliseconds(15001); },
       Json::object(), "stale_snapshot", "", "web snapshot is older than 15000 ms", false},
      {"session gone", [](PageModel&, NativeEngine& e) { e.browserState().cdpSessions.clear(); }, Json::object(),
       "cdp_session_missing", "", "the snapshot's persistent CDP session is unavailable", true},
      {"validation lost", [](PageModel& m, NativeEngine&) { m.hangUpOnValidation = true; },
       Json::object(), "web_act_failed", "", "", false},
      {"action lost", [](PageModel& m, NativeEngine&) { m.performed.reset(); }, Json::object(),
       "web_commit_unknown", "",
       "the browser action request was sent but its result was lost; do not retry automatically",
       false},
      {"refused while acting",
       [](PageModel& m, NativeEngine&) {
         // Validation passed and only the acting call was refused. The snapshot was consumed
         // before that call, so it is gone although the page did not act.
         m.performed = Json{{"ok", false}, {"error", "disabled"}};
       },
       Json::object(), "web_write_refused", "", "disabled", false},
  };
  // Each case gets its own page, browser and engine, since many of them use up the snapshot or
  // break the session.
  for (const ActCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageModel model;
    FakeBrowser browser(model);
    NativeEngine engine{hermeticEngineEnvironment()};
    const Json snap = snapshot(engine, browser);
    ASSERT_EQ(snap["ok"], true) << snap;
    // Must come after the snapshot: a changed loader id, for instance, would otherwise be recorded
    // in it and match.
    c.arrange(model, engine);
    Json request = c.request;
    request["op"] = "web_act";
    request["target_id"] = "dom:1";
    request["snapshot_id"] = snap["snapshot_id"];
    const Json reply = engine.dispatch(request);
    if (c.code.empty()) {
      ASSERT_EQ(reply["ok"], true) << reply;
      EXPECT_EQ(reply["status"], c.status);
      EXPECT_EQ(reply["identity_binding"], "navigation_loader_runtime_object_selector_label_role");
      EXPECT_EQ(reply["node_identity_verified"], true);
    } else {
      ASSERT_EQ(reply["ok"], false) << reply;
      EXPECT_EQ(reply["error"]["code"], c.code);
      EXPECT_NE(reply["error"]["message"].get<std::string>().find(c.messagePart), std::string::npos)
          << reply;
    }
    // The snapshot and its cache must go or stay together; a cache left behind would hold records
    // that no current snapshot covers.
    EXPECT_EQ(engine.browserState().currentWebSnapshot.has_value(), c.snapshotStays);
    EXPECT_EQ(engine.browserState().webTargetCache.empty(), !c.snapshotStays);
  }
}

TEST(WebAct, ReceiptsCarryThePagesAnswerAndTheSnapshotIsConsumed) {
  PageModel model;
  model.validation = {{"ok", true}, {"verb", "set"}, {"verified", false}};
  // The page reports "12" although the request asks for "12a", as a field that drops letters
  // would. The receipt must give what the page observed, not what was asked for.
  model.performed = Json{{"ok", true}, {"verb", "set"}, {"value", "12"}, {"verified", false}};
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  const Json snap = snapshot(engine, browser);
  const Json request = {{"op", "web_act"},
                        {"target_id", "dom:1"},
                        {"snapshot_id", snap["snapshot_id"]},
                        {"verb", "set"},
                        {"value", "12a"}};
  // The dry run goes first with the same snapshot, so the real request after it also proves that
  // planning consumed nothing.
  Json dryRun = request;
  dryRun["dry_run"] = true;
  const Json planned = engine.dispatch(dryRun);
  // The whole reply is compared, so a member that is added, lost or renamed fails the test.
  EXPECT_EQ(planned,
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "web_act"},
                  {"status", "planned"},
                  {"dry_run", true},
                  {"target_id", "dom:1"},
                  {"snapshot_id", snap["snapshot_id"]},
                  {"verb", "set"},
                  {"label", "Save"},
                  {"role", "button"},
                  {"identity_binding", "navigation_loader_runtime_object_selector_label_role"},
                  {"node_identity_verified", true}}));
  Json performed = engine.dispatch(request);
  // The duration differs from run to run, so its type is checked and the member removed before the
  // exact comparison.
  ASSERT_TRUE(performed["elapsed_ms"].is_number_float());
  performed.erase("elapsed_ms");
  EXPECT_EQ(performed,
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "web_act"},
                  {"status", "dispatched_unverified"},
                  {"target_id", "dom:1"},
                  {"snapshot_id", snap["snapshot_id"]},
                  {"verb", "set"},
                  {"verified", false},
                  {"exactly_once", true},
                  {"identity_binding", "navigation_loader_runtime_object_selector_label_role"},
                  {"node_identity_verified", true},
                  {"observed_value", "12"}}));
  // The consumed snapshot's three element handles were released with its group, in one
  // request after the action.
  const std::vector<std::string> methods = browser.methods();
  // The last two requests: the acting call has to come before the release, which would otherwise
  // take away the handle it runs on.
  const std::vector<std::string> tail(methods.end() - 2, methods.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"Runtime.callFunctionOn", "Runtime.releaseObjectGroup"}));

  // dom:2 was never acted on, but it belonged to the same snapshot and is refused as well. One
  // action uses up all targets, not just its own.
  for (const char* target : {"dom:1", "dom:2"}) {
    SCOPED_TRACE(target);
    Json again = request;
    again["target_id"] = target;
    EXPECT_EQ(engine.dispatch(again)["error"],
              (Json{{"code", "stale_snapshot"}, {"message", "web snapshot is not current"}}));
  }
}

TEST(WebAct, RefusesMissingIdsAndSnapshotsItDoesNotHold) {
  PageModel model;
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  struct Case {
    Json request;
    std::string code;
  };
  // These run before any snapshot exists. A numeric target_id counts as missing, and two
  // well-formed ids get as far as the comparison with the current snapshot.
  const Case cases[] = {
      {{{"target_id", "dom:1"}}, "invalid_request"},
      {{{"target_id", 1}, {"snapshot_id", "x"}}, "invalid_request"},
      {{{"target_id", "dom:1"}, {"snapshot_id", "x"}}, "stale_snapshot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    Json request = c.request;
    request["op"] = "web_act";
    EXPECT_EQ(engine.dispatch(request)["error"]["code"], c.code);
  }
  const Json snap = snapshot(engine, browser);
  // The snapshot id is right here, but only dom:1 to dom:3 were cached.
  EXPECT_EQ(engine.dispatch({{"op", "web_act"},
                             {"target_id", "dom:9"},
                             {"snapshot_id", snap["snapshot_id"]}})["error"]["code"],
            "stale_snapshot");
  EXPECT_EQ(
      engine.dispatch(
          {{"op", "web_act"}, {"target_id", "dom:1"}, {"snapshot_id", "other"}})["error"]["code"],
      "stale_snapshot");
  // A request that names the wrong target or snapshot must not cost the caller the valid one.
  EXPECT_TRUE(engine.browserState().currentWebSnapshot.has_value());
}

TEST(WebAct, ACommitUnknownCarriesTheUnconfirmedOutcomeMembers) {
  PageModel model;
  // The acting request is received and then the connection is hung up, so the engine can't tell
  // whether the click took place.
  model.performed.reset();
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  const Json snap = snapshot(engine, browser);
  const Json reply = engine.dispatch(
      {{"op", "web_act"}, {"target_id", "dom:1"}, {"snapshot_id", snap["snapshot_id"]}});
  EXPECT_EQ(reply["commit_dispatched"], true);
  EXPECT_EQ(reply["retry_safe"], false);
  // Null says that neither outcome is known. The member's presence is tested first, because
  // reading a missing member of a const object is not allowed.
  EXPECT_TRUE(reply.contains("exactly_once") && reply["exactly_once"].is_null());
  EXPECT_FALSE(reply["transport_error"].get<std::string>().empty());
}

TEST(WebEval, AnswersTheValueAndMapsEveryFailure) {
  struct Case {
    std::string name;
    std::function<void(PageModel&)> arrange;
    // Decides how a lost reply is reported: without side effects it is a plain failure, with them
    // the expression may already have changed the page and the outcome is unknown.
    bool allowSideEffects;
    std::string code;  // empty: succeeds
    Json value;
    std::string type;
  };
  const auto hangUp = [](PageModel& m) { m.evaluationFrame = Frame{"", false, true}; };
  // One byte more than 8 MiB, which is 8388608.
  const auto tooLarge = [](PageModel& m) { m.evaluationFrame = Frame{std::string(8388609, ' ')}; };
  const std::vector<Case> cases = {
      {"a number", [](PageModel&) {}, false, "", 2, "number"},
      {"undefined",
       [](PageModel& m) {
         // An undefined result has no value member. The reply gives null for it, and only the type
         // tells it from a real null.
         m.evaluation = {{"type", "undefined"}};
       },
       false, "", nullptr, "undefined"},
      {"a thrown exception",
       [](PageModel& m) {
         // This frame doesn't pass through replyTo, so it has to state the request id itself. The
         // exception details, not the result beside them, must decide the outcome.
         m.evaluationFrame = frameOf(
             {{"id", 1},
              {"result",
               {{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}}}});
       },
       false, "cdp_evaluation_failed", nullptr, ""},
      {"lost reply without side effects", hangUp, false, "cdp_evaluation_failed", nullptr, ""},
      {"lost reply with side effects", hangUp, true, "web_commit_unknown", nullptr, ""},
      {"oversized reply without side effects", tooLarge, false, "cdp_evaluation_failed", nullptr,
       ""},
      {"oversized reply with side effects", tooLarge, true, "web_commit_unknown", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageModel model;
    c.arrange(model);
    FakeBrowser browser(model);
    NativeEngine engine{hermeticEngineEnvironment()};
    const Json reply = engine.dispatch({{"op", "web_eval"},
                                        {"expression", "x"},
                                        {"cdp_url", browser.http.url()},
                                        {"allow_side_effects", c.allowSideEffects}});
    if (c.code.empty()) {
      ASSERT_EQ(reply["ok"], true) << reply;
      EXPECT_EQ(reply["value"], c.value);
      EXPECT_EQ(reply["type"], c.type);
      EXPECT_EQ(reply["connection"], "persistent_local_cdp");
      EXPECT_EQ(reply["side_effects_allowed"], c.allowSideEffects);
      EXPECT_EQ(reply["target_id"], "P");
      // A successful evaluation keeps its session for the next operation; in the failure cases
      // below none may remain, not even after a thrown exception.
      EXPECT_EQ(engine.browserState().cdpSessions.size(), 1u);
    } else {
      EXPECT_EQ(reply["error"]["code"], c.code) << reply;
      EXPECT_TRUE(engine.browserState().cdpSessions.empty());
      // The member belongs to the unknown outcome alone; on a plain failure it would wrongly
      // suggest that something may have been done.
      EXPECT_EQ(reply.contains("commit_dispatched"), c.code == "web_commit_unknown");
    }
  }
}

TEST(WebEval, AMissingExpressionChangesNothing) {
  PageModel model;
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  // Opens one session, so the loop can show that a refused request leaves it alone.
  ASSERT_EQ(engine.dispatch(
                {{"op", "web_eval"}, {"expression", "1"}, {"cdp_url", browser.http.url()}})["ok"],
            true);
  // Null stands for a request without the member, 3 for one of the wrong type; both get the same
  // answer.
  for (const Json& expression : {Json(), Json(3)}) {
    SCOPED_TRACE(expression.dump());
    Json request = {{"op", "web_eval"}, {"cdp_url", browser.http.url()}};
    if (!expression.is_null()) request["expression"] = expression;
    EXPECT_EQ(engine.dispatch(request)["error"],
              (Json{{"code", "invalid_request"}, {"message", "expression is required"}}));
    EXPECT_EQ(engine.browserState().cdpSessions.size(), 1u);
  }
}

TEST(PageResolution, FindsExactlyOnePageAndReusesItsSession) {
  struct Case {
    std::string name;
    std::string targets;
    std::string needle;
    // The code of the expected CDP error.
    int code;  // 0: resolves
  };
  const std::string ws = R"(,"webSocketDebuggerUrl":"ws://127.0.0.1:9/devtools/page/)";
  // Code 11 stands for no match as well as for several, and a page without a WebSocket address
  // does not count as a match. A single match can still be refused, with 15 for a socket address
  // on another host and 23 for the search page. A missing url does no harm as long as no needle is
  // given.
  const Case cases[] = {
      {"one page among other kinds",
       R"([{"type":"browser_ui","url":"chrome://omnibox"},{"id":"A","type":"page","url":"http://127.0.0.1/a")" +
           ws + R"(A"}])",
       "", 0},
      {"no page", "[]", "", 11},
      {"two pages",
       R"([{"type":"page","url":"http://x/a")" + ws + R"(A"},{"type":"page","url":"http://x/b")" +
           ws + R"(B"}])",
       "", 11},
      {"two pages, one matches",
       R"([{"type":"page","url":"http://x/a")" + ws + R"(A"},{"type":"page","url":"http://x/b")" +
           ws + R"(B"}])",
       "/b", 0},
      {"two pages, both match",
       R"([{"type":"page","url":"http://x/a")" + ws + R"(A"},{"type":"page","url":"http://x/ab")" +
           ws + R"(B"}])",
       "/a", 11},
      {"the needle is case-sensitive", R"([{"type":"page","url":"http://x/a")" + ws + R"(A"}])",
       "/A", 11},
      {"no WebSocket address", R"([{"type":"page","url":"http://x/a"}])", "", 11},
      {"a remote WebSocket address",
       R"([{"type":"page","url":"http://x/a","webSocketDebuggerUrl":"ws://10.1.1.1:9/p"}])", "",
       15},
      {"the search provider",
       R"([{"type":"page","url":"https://www.google.de/search")" + ws + R"(A"}])", "", 23},
      {"a page without url", R"([{"type":"page")" + ws + R"(A"}])", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpEndpoint http([&](const std::string&) { return httpResponse(200, c.targets); });
    NativeEngine engine{hermeticEngineEnvironment()};
    Json request = {{"cdp_url", http.url()}};
    // An empty needle means the request doesn't name one.
    if (!c.needle.empty()) request["target_url_contains"] = c.needle;
    CDPResult<ResolvedPage> page = resolvePage(engine.context(), request);
    if (c.code == 0) {
      ASSERT_TRUE(page.ok()) << page.error().text();
      EXPECT_EQ(page.value().endpoint, http.url());
      // The second call must return the very same session object, and the map must still hold one
      // entry.
      CDPResult<ResolvedPage> again = resolvePage(engine.context(), request);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(again.value().session, page.value().session);
      EXPECT_EQ(engine.browserState().cdpSessions.size(), 1u);
    } else {
      ASSERT_FALSE(page.ok());
      EXPECT_EQ(page.error().code, c.code) << page.error().text();
      EXPECT_TRUE(engine.browserState().cdpSessions.empty());
    }
  }
}

TEST(PageResolution, ReplacesASessionThatBecameUnusable) {
  PageModel model;
  model.evaluationFrame = Frame{"", false, true};
  FakeBrowser browser(model);
  NativeEngine engine{hermeticEngineEnvironment()};
  const Json request = {{"cdp_url", browser.http.url()}};
  // Holding this pointer keeps the first session alive after the map has let go of it, so the
  // second can't be created at the same address and the comparison below means something.
  std::shared_ptr<CDPSession> first = resolvePage(engine.context(), request).value().session;
  // The hang-up makes this call fail and the session unusable, but its entry stays in the map
  // until the next resolvePage finds it there.
  ASSERT_FALSE(first->call("Runtime.evaluate", Json::object(), 5).ok());
  EXPECT_FALSE(first->isUsable());
  std::shared_ptr<CDPSession> second = resolvePage(engine.context(), request).value().session;
  EXPECT_NE(second, first);
  // The replacement is stored under the same key, so a lookup by WebSocket address finds the new
  // session.
  EXPECT_EQ(engine.browserState().cdpSessions.at(browser.page.url()), second);
}

}  // namespace
}  // namespace orvanel::engine
