// The web operations against a real headless Chromium, through NativeEngine::dispatch as
// the service would run them: one engine keeps the snapshot between requests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <map>
#include <memory>
#include <string>

#include "engine/browser/tests/chromium_harness.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

using testing::ChromiumHarness;

// Six controls stand here besides the heading; the disabled button is discovered but not cached,
// hence 6 discovered and 5 cached in the snapshot case. The text of #long is 499 letters and one
// emoji, which takes two UTF-16 units, so 501 units in all. A cut at 500 would fall between the
// halves of the emoji, and the expected label therefore ends after the 499 letters.
std::string acceptancePage() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>T</title></head><body>"
         "<h1>Hello</h1>"
         "<button id=\"save\">Save</button>"
         "<input id=\"name\" aria-label=\"Name\">"
         "<button disabled>Off</button>"
         "<input id=\"pw\" type=\"password\" placeholder=\"Password\">"
         "<button id=\"long\">" +
         std::string(499, 'a') +
         "\xF0\x9F\x98\x80</button>"
         "<a href=\"#x\">Link</a>"
         "</body></html>";
}

// The controls are chosen for the outcomes of an act: #go leaves a trace in the title when it is
// clicked, #num discards text that is not a number, and #free has neither label nor placeholder,
// so a value typed into it becomes its label.
std::string actPage() {
  return "<!doctype html><html><head><title>A</title></head><body>"
         "<button id=\"go\" onclick=\"document.title='clicked'\">Go</button>"
         "<input id=\"who\" aria-label=\"Who\">"
         "<input id=\"free\">"
         "<input id=\"num\" type=\"number\" aria-label=\"Num\">"
         "<input id=\"file\" type=\"file\" aria-label=\"File\">"
         "<button id=\"old\">Old</button>"
         "</body></html>";
}

// SetUpTestSuite() below needs the name before the definition, which stands beside the case that
// uses the page.
std::string rulesPage();

// One browser for the suite, as starting one costs more than any case here; each case
// begins on a new page of its own, the only one the browser shows, as a browser started on
// that page would show it.
class ChromiumWeb : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the first case. A harness that could not start is stored all
  // the same; its error() is what start() checks, so the failure is reported by the cases.
  static void SetUpTestSuite() {
    shared_ = std::make_unique<ChromiumHarness>(
        std::map<std::string, std::string>{
            {"page.html", acceptancePage()}, {"rules.html", rulesPage()}, {"act.html", actPage()}},
        "page.html", "T");
  }
  // Destroying the harness here ends its two processes with the suite instead of leaving that to
  // static destruction at exit.
  static void TearDownTestSuite() { shared_.reset(); }
  // Must come first in a case, since browser_ is null before it and call() reads through that
  // pointer. The title has to be the one in the page's own markup, because the harness waits until
  // the browser lists the page under it.
  void start(const std::string& startPage, const std::string& title) {
    ASSERT_EQ(shared_->error(), "");
    ASSERT_EQ(shared_->showOnly(startPage, title), "");
    browser_ = shared_.get();
  }
  // The request is a copy, so adding the endpoint does not touch the caller's object. A cdp_url
  // set by the caller is overwritten, so requests that find the browser another way, or go to
  // another engine, use dispatch() directly.
  Json call(Json request) {
    request["cdp_url"] = browser_->cdpURL();
    return engine_.dispatch(request);
  }
  // With the default, an expression that would change the page fails instead of running; scripts
  // that prepare the page must pass true.
  Json eval(const std::string& expression, bool allowSideEffects = false) {
    return call(
        {{"op", "web_eval"}, {"expression", expression}, {"allow_side_effects", allowSideEffects}});
  }
  Json snapshot(const std::string& intent = "") {
    Json request = {{"op", "web_snapshot"}};
    if (!intent.empty()) request["intent"] = intent;
    return call(request);
  }
  // The result points into `snap` and is valid only as long as that object lives unchanged; it is
  // null when no target matches. The comparison is on the exact text, so an element without a
  // usable id needs its path as the collector writes it, such as "html>body>a".
  static const Json* targetBySelector(const Json& snap, const std::string& selector) {
    for (const Json& t : snap["targets"]) {
      if (t["selector"] == selector) return &t;
    }
    return nullptr;
  }
  // Both ids come from the snapshot passed in, not from the engine's current one, so handing over
  // an older snapshot tests the answer to an outdated request. Without a "verb" in `extra` the act
  // is a click. For a selector the snapshot lacks, nothing is sent and the reply holds only
  // "missing".
  Json act(const Json& snap, const std::string& selector, Json extra = Json::object()) {
    const Json* target = targetBySelector(snap, selector);
    if (!target) return Json{{"missing", selector}};
    extra["op"] = "web_act";
    extra["target_id"] = (*target)["target_id"];
    extra["snapshot_id"] = snap["snapshot_id"];
    return call(extra);
  }

  // Borrowed from shared_, which stays the owner.
  ChromiumHarness* browser_ = nullptr;
  // GoogleTest builds a new fixture for each case, so sessions and snapshots do not carry over
  // between cases although the browser does.
  NativeEngine engine_{hermeticEngineEnvironment()};

 private:
  static inline std::unique_ptr<ChromiumHarness> shared_;
};

TEST_F(ChromiumWeb, ListsTargetsAndEvaluatesSideEffectFree) {
  start("page.html", "T");

  const Json targets = call({{"op", "web_targets"}});
  ASSERT_EQ(targets["ok"], true) << targets;
  EXPECT_EQ(targets["cdp_url"], browser_->cdpURL());
  std::vector<Json> pages;
  for (const Json& t : targets["targets"]) {
    if (t["type"] == "page") pages.push_back(t);
  }
  // start() has closed the other pages, so exactly one is expected; the check ends the case on
  // failure because pages[0] is read next.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]["url"], browser_->pageURL("page.html"));
  EXPECT_EQ(pages[0]["title"], "T");
  EXPECT_TRUE(pages[0]["websocket"].get<std::string>().starts_with("ws://127.0.0.1:"));

  {
    // A profile is found only inside the engine's home folder.
    NativeEngine byHome(Environment{{"HOME", browser_->root()}});
    // Sent without call(), which would add a cdp_url; here the endpoint has to come from the port
    // file in the profile folder.
    const Json byProfile =
        byHome.dispatch({{"op", "web_targets"}, {"profile_path", browser_->profile()}});
    EXPECT_EQ(byProfile["cdp_url"], browser_->cdpURL()) << byProfile;
  }

  struct Case {
    std::string expression;
    bool allowSideEffects;
    Json value;        // of a success
    std::string type;  // of a success; empty: fails with cdp_evaluation_failed
    std::string messagePart;
  };
  // The rows run in order on one page. "document.title" still gives "T" right after the refused
  // assignment, which shows that the refusal came before the change. The two promises differ in
  // the flag: with side effects allowed the reply waits for the 7, without them the promise is
  // refused.
  const Case cases[] = {
      {"1+1", false, 2, "number", ""},
      {"undefined", false, nullptr, "undefined", ""},
      {"'x'.repeat(3)", false, "xxx", "string", ""},
      {"({a: [1, 'b']})", false, {{"a", {1, "b"}}}, "object", ""},
      {"new Promise(r=>setTimeout(()=>r(7),10))", true, 7, "number", ""},
      {"new Promise(r=>r(7))", false, nullptr, "", "side-effect"},
      {"document.title=\"x\"", false, nullptr, "", "side-effect"},
      {"document.title", false, "T", "string", ""},
      {"(() => { throw new Error('boom') })()", false, nullptr, "", "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const Json reply = eval(c.expression, c.allowSideEffects);
    if (c.type.empty()) {
      EXPECT_EQ(reply["error"]["code"], "cdp_evaluation_failed") << reply;
      EXPECT_NE(reply["error"]["message"].get<std::string>().find(c.messagePart), std::string::npos)
          << reply;
      // A failed evaluation drops its session, and the next row has to succeed on a new one.
      EXPECT_TRUE(engine_.browserState().cdpSessions.empty());
    } else {
      ASSERT_EQ(reply["ok"], true) << reply;
      EXPECT_EQ(reply["value"], c.value);
      EXPECT_EQ(reply["type"], c.type);
      EXPECT_EQ(reply["side_effects_allowed"], c.allowSideEffects);
      EXPECT_EQ(reply["connection"], "persistent_local_cdp");
      EXPECT_TRUE(reply["elapsed_ms"].is_number());
      EXPECT_EQ(reply["url"], browser_->pageURL("page.html"));
    }
  }

  // A second page target makes a request that names no page ambiguous. The page stays open at the
  // end of this case; showOnly() closes it when the next case starts.
  const std::string opened =
      testing::httpExchange(browser_->devToolsPort(), "PUT", "/json/new?about:blank");
  ASSERT_NE(opened.find("200 OK"), std::string::npos) << opened;
  const Json ambiguous = eval("1");
  EXPECT_EQ(ambiguous["error"]["message"],
            "Orvanel.CDP error 11: exactly one page target must match the requested URL");
  // Only one of the two URLs contains this text, so the choice is unique again.
  const Json chosen =
      call({{"op", "web_eval"}, {"expression", "1"}, {"target_url_contains", "/page.html"}});
  EXPECT_EQ(chosen["value"], 1) << chosen;
}

// Of the 12 candidates, the display:none and visibility:hidden buttons are not discovered, which
// leaves 10; the aria-disabled one is discovered but not cached, which leaves 9. The opacity:0
// button counts as visible. Adding or moving an element changes these counts and the nth-of-type
// positions expected below.
std::string rulesPage() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>R</title></head><body>"
         "<button id=\"a:b\">Colon</button>"
         "<section><button id=\"dup\">One</button><button id=\"dup\">Two</button></section>"
         "<button aria-disabled=\"true\">AriaOff</button>"
         "<button style=\"display:none\">Hidden</button>"
         "<button style=\"visibility:hidden\">Invisible</button>"
         "<button style=\"opacity:0\">Clear</button>"
         "<div role=\"link\" aria-label=\"  Spaced  \">x</div>"
         "<div contenteditable=\"true\" aria-label=\"Notes\" "
         "style=\"width:50px;height:20px\"></div>"
         "<button title=\"Tip\"></button>"
         "<input placeholder=\"Find\">"
         "<button id=\"many\">" +
         std::string(600, 'b') +
         "</button>"
         "</body></html>";
}

TEST_F(ChromiumWeb, SnapshotsRankTargetsAndKeepSecretsOutOfLabels) {
  start("page.html", "T");

  const Json snap = snapshot("save");
  ASSERT_EQ(snap["ok"], true) << snap;
  EXPECT_EQ(snap["operation"], "web_snapshot");
  EXPECT_EQ(snap["discovered"], 6);
  EXPECT_EQ(snap["cached"], 5);
  // One remote object is held for each cached target, so this number has to equal "cached".
  EXPECT_EQ(snap["retained_runtime_objects"], 5);
  EXPECT_EQ(snap["snapshot_id"].get<std::string>().size(), 36u);
  struct Row {
    std::string selector;
    std::string label;
    std::string role;
    int score;
  };
  // The order is checked too: with the intent "save", #save scores 150 against 30 for the other
  // button, and the three targets with 10 follow in document order.
  const Row ranking[] = {
      {"#save", "Save", "button", 150}, {"#long", std::string(499, 'a'), "button", 30},
      {"#name", "Name", "input", 10},   {"#pw", "Password", "input", 10},
      {"html>body>a", "Link", "a", 10},
  };
  ASSERT_EQ(snap["targets"].size(), std::size(ranking));
  for (std::size_t i = 0; i < std::size(ranking); ++i) {
    SCOPED_TRACE(ranking[i].selector);
    const Json& t = snap["targets"][i];
    EXPECT_EQ(t["selector"], ranking[i].selector);
    EXPECT_EQ(t["label"], ranking[i].label);
    EXPECT_EQ(t["role"], ranking[i].role);
    EXPECT_EQ(t["score"], ranking[i].score);
    EXPECT_EQ(t["enabled"], true);
    EXPECT_TRUE(t["target_id"].get<std::string>().starts_with("dom:"));
    EXPECT_GT(t["frame"]["width"].get<double>(), 0);
  }

  // A typed password never becomes a label, and the label does not change with it.
  ASSERT_EQ(eval("document.getElementById('pw').value='hunter2'", true)["ok"], true);
  const Json after = snapshot();
  ASSERT_EQ(after["ok"], true) << after;
  // The label comes from the placeholder. For a plain text input without a label the typed value
  // would serve, as #free shows in the act case.
  EXPECT_EQ((*targetBySelector(after, "#pw"))["label"], "Password");
  for (const Json& t : after["targets"]) {
    EXPECT_EQ(t["label"].get<std::string>().find("hunter2"), std::string::npos);
  }
  // A label cut beside an emoji keeps whole characters, so the page recomputes it equal.
  // The acts' members are read with value(): on a failed act's reply, which lacks them,
  // a const Json's operator[] would read past the end of its object.
  const Json planned = act(after, "#long", {{"dry_run", true}});
  EXPECT_EQ(planned.value("status", Json()), "planned") << planned;
  // The dry run above did not use the snapshot up, so the same one serves for this real act.
  const Json password = act(after, "#pw", {{"verb", "set"}, {"value", "hunter3"}});
  EXPECT_EQ(password.value("status", Json()), "verified") << password;

  // The collector's and the descriptor's rules, on a second page.
  const std::string opened = testing::httpExchange(browser_->devToolsPort(), "PUT",
                                                   "/json/new?" + browser_->pageURL("rules.html"));
  ASSERT_NE(opened.find("200 OK"), std::string::npos) << opened;
  Json rules;
  // The new page loads while this runs, so an early snapshot may fail or find fewer elements. The
  // loop allows 100 tries with 0.1 s between them, about 10 s, and keeps the last reply, whose
  // snapshot is the current one and can be acted on below.
  for (int attempt = 0; attempt < 100; ++attempt) {
    rules = call({{"op", "web_snapshot"}, {"target_url_contains", "/rules.html"}});
    if (rules["ok"] == true && rules["discovered"] == 10) break;
    ::usleep(100000);
  }
  ASSERT_EQ(rules["ok"], true) << rules;
  EXPECT_EQ(rules["discovered"], 10);
  EXPECT_EQ(rules["cached"], 9);
  struct Rule {
    std::string selector;
    std::string label;
    std::string role;
  };
  // An id is used only when it is unique, with its colon escaped; the two "dup" buttons get paths
  // instead. Hidden siblings still count in a path: "Clear" is the fifth button directly under
  // body, after the colon, aria-disabled and two hidden ones. Labels are trimmed and cut at 500,
  // and an element without a role attribute reports its tag name.
  const Rule expected[] = {
      {"#a\\:b", "Colon", "button"},
      {"html>body>section>button:nth-of-type(1)", "One", "button"},
      {"html>body>section>button:nth-of-type(2)", "Two", "button"},
      {"html>body>button:nth-of-type(5)", "Clear", "button"},
      {"#many", std::string(500, 'b'), "button"},
      {"html>body>button:nth-of-type(6)", "Tip", "button"},
      {"html>body>div:nth-of-type(1)", "Spaced", "link"},
      {"html>body>div:nth-of-type(2)", "Notes", "div"},
      {"html>body>input", "Find", "input"},
  };
  std::vector<std::string> selectors;
  for (const Json& t : rules["targets"]) selectors.push_back(t["selector"]);
  for (const Rule& r : expected) {
    SCOPED_TRACE(r.selector);
    const Json* t = targetBySelector(rules, r.selector);
    ASSERT_NE(t, nullptr) << ::testing::PrintToString(selectors);
    EXPECT_EQ((*t)["label"], r.label);
    EXPECT_EQ((*t)["role"], r.role);
  }
  const Json notes =
      act(rules, "html>body>div:nth-of-type(2)", {{"verb", "set"}, {"value", "hello"}});
  EXPECT_EQ(notes.value("status", Json()), "verified") << notes;
  EXPECT_EQ(notes.value("observed_value", Json()), "hello");
}

// The element handles live in the snapshot's object group, so the one group release that
// discards a snapshot frees every handle it held, while the next snapshot's handles live on.
TEST_F(ChromiumWeb, ReleasingASnapshotsGroupFreesItsElementHandles) {
  start("page.html", "T");
  // Needs a non-empty cache. The pair holds copies, because the next snapshot replaces the cached
  // records and a reference into them would not survive it.
  const auto firstHandle = [this] {
    const WebTargetRecord& record = engine_.browserState().webTargetCache.begin()->second;
    return std::pair{engine_.browserState().cdpSessions.at(record.sessionKey),
                     record.runtimeObjectID};
  };
  // Asks the browser itself instead of the engine's records: a call on a released object id fails.
  const auto reachable = [](CDPSession& session, const std::string& objectID) {
    return session
        .call("Runtime.callFunctionOn",
              Json{{"objectId", objectID},
                   {"functionDeclaration", "function() { return this.tagName; }"},
                   {"returnByValue", true}},
              10.0)
        .ok();
  };

  ASSERT_EQ(snapshot()["ok"], true);
  const auto [session, oldHandle] = firstHandle();
  ASSERT_TRUE(reachable(*session, oldHandle));

  ASSERT_EQ(snapshot()["ok"], true);
  const auto [sameSession, newHandle] = firstHandle();
  // An object id has meaning only within its session. With another session, the old handle would
  // be unreachable for that reason alone and the check below would prove nothing.
  ASSERT_EQ(sameSession, session);
  EXPECT_FALSE(reachable(*session, oldHandle)) << "the first snapshot's handle outlived it";
  EXPECT_TRUE(reachable(*session, newHandle));
  EXPECT_EQ(session->retainedObjectGroups().size(), 1u);
}

TEST_F(ChromiumWeb, ActsOnceOnTheSameElementOrSaysWhyNot) {
  start("act.html", "A");

  // The service's sequence: plan, then act, then the same request again.
  Json snap = snapshot();
  ASSERT_EQ(snap["ok"], true) << snap;
  Json reply = act(snap, "#go", {{"dry_run", true}});
  EXPECT_EQ(reply["status"], "planned") << reply;
  EXPECT_EQ(reply["label"], "Go");
  EXPECT_EQ(reply["node_identity_verified"], true);
  reply = act(snap, "#go");
  // A click has no value to read back, so it is reported as dispatched but not verified; the title
  // read below proves that the handler ran.
  EXPECT_EQ(reply["status"], "dispatched_unverified") << reply;
  EXPECT_EQ(reply["verified"], false);
  EXPECT_TRUE(reply["observed_value"].is_null());
  EXPECT_EQ(reply["exactly_once"], true);
  EXPECT_EQ(eval("document.title")["value"], "clicked");
  // The click used the snapshot up, so repeating the request is refused instead of clicking twice.
  // That is why a new snapshot is taken before each further act that goes through.
  reply = act(snap, "#go");
  EXPECT_EQ(reply["error"],
            (Json{{"code", "stale_snapshot"}, {"message", "web snapshot is not current"}}));

  snap = snapshot();
  reply = act(snap, "#who", {{"verb", "set"}, {"value", "Ada"}});
  EXPECT_EQ(reply["status"], "verified") << reply;
  EXPECT_EQ(reply["observed_value"], "Ada");
  EXPECT_EQ(eval("document.getElementById('who').value", true)["value"], "Ada");

  snap = snapshot();
  // A number input turns "abc" into an empty value. What is read back differs from what was asked
  // for, so the act counts as dispatched, not verified.
  reply = act(snap, "#num", {{"verb", "set"}, {"value", "abc"}});
  EXPECT_EQ(reply["status"], "dispatched_unverified") << reply;
  EXPECT_EQ(reply["observed_value"], "");

  // Refusals that leave the snapshot current, on one snapshot.
  snap = snapshot();
  for (const char* selector : {"#go", "#file"}) {
    SCOPED_TRACE(selector);
    reply = act(snap, selector, {{"verb", "set"}, {"value", "x"}});
    EXPECT_EQ(reply["error"]["code"], "action_unsupported") << reply;
  }
  // Hiding an element empties its innerText, so the hidden one is labelled by aria-label.
  struct Refusal {
    std::string selector;
    std::string change;
    std::string restore;
    std::string answer;
  };
  // Each answer is matched as a piece of JSON text inside the message, so the order of its keys
  // matters, as in "error", "ok", "role".
  const Refusal refusals[] = {
      {"#go", "document.getElementById('go').setAttribute('role','tab')",
       "document.getElementById('go').removeAttribute('role')",
       R"("error":"role_changed","ok":false,"role":"tab")"},
      {"#who", "document.getElementById('who').style.visibility='hidden'",
       "document.getElementById('who').style.visibility=''", R"("error":"not_visible")"},
      {"#who", "document.getElementById('who').disabled=true",
       "document.getElementById('who').disabled=false", R"("error":"disabled")"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.change);
    ASSERT_EQ(eval(r.change, true)["ok"], true);
    reply = act(snap, r.selector);
    EXPECT_EQ(reply["error"]["code"], "web_write_refused") << reply;
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(r.answer), std::string::npos)
        << reply;
    // The next row must meet the element in its first state: if #who stayed hidden, its "disabled"
    // row could be refused for visibility instead.
    ASSERT_EQ(eval(r.restore, true)["ok"], true);
  }
  // The snapshot saw #free empty. The typed text is now its label, so the element no longer
  // matches its record and the act is refused.
  ASSERT_EQ(eval("document.getElementById('free').value='typed'", true)["ok"], true);
  reply = act(snap, "#free", {{"verb", "set"}, {"value", "x"}});
  EXPECT_EQ(reply["error"]["code"], "web_write_refused") << reply;
  EXPECT_NE(reply["error"]["message"].get<std::string>().find(R"("label":"typed")"),
            std::string::npos);
  EXPECT_TRUE(engine_.browserState().currentWebSnapshot.has_value());

  struct Change {
    std::string name;
    std::string script;
    std::string code;
    std::string messagePart;
  };
  // The clone has the same tag, id and text as the node it replaces, so only the identity of the
  // node can give it away.
  const Change changes[] = {
      {"replaced by an identical node",
       "const o=document.getElementById('old'); o.replaceWith(o.cloneNode(true))",
       "web_write_refused", R"("error":"node_replaced")"},
      {"a second node with the same id",
       "const b=document.createElement('button'); b.id='old'; b.textContent='Old'; "
       "document.body.append(b)",
       "web_write_refused", R"("count":2,"error":"selector_ambiguity")"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Rebuilds the body's nodes from the current markup, which clears typed values but keeps
    // elements that a script has added. The row that appends a second #old is therefore last; a
    // row after it would start with two.
    ASSERT_EQ(eval("document.body.innerHTML=document.body.innerHTML", true)["ok"], true);
    snap = snapshot();
    // Must run after the snapshot, so that the record describes the page before the change.
    ASSERT_EQ(eval(c.script, true)["ok"], true);
    reply = act(snap, "#old");
    EXPECT_EQ(reply["error"]["code"], c.code) << reply;
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(c.messagePart), std::string::npos)
        << reply;
    // Unlike the refusals above, a lost or ambiguous node discards the snapshot, so each row takes
    // its own.
    EXPECT_FALSE(engine_.browserState().currentWebSnapshot.has_value());
  }

  // A reload gives the page a new loader; it is driven from a second engine so that this
  // engine's session and snapshot stay as they were.
  ASSERT_EQ(eval("document.body.innerHTML=document.body.innerHTML", true)["ok"], true);
  snap = snapshot();
  NativeEngine other{hermeticEngineEnvironment()};
  const auto otherEval = [&](const std::string& expression) {
    return other.dispatch({{"op", "web_eval"},
                           {"expression", expression},
                           {"allow_side_effects", true},
                           {"cdp_url", browser_->cdpURL()}});
  };
  // The mark lives on the old window and disappears with it, which lets the loop below tell the
  // new document from the old one at the same URL.
  ASSERT_EQ(otherEval("window.beforeReload = 1; location.reload(); 1")["ok"], true);
  bool reloaded = false;
  // Evaluations may fail during the reload; such a reply has no true "value" and counts as not
  // ready. The limit is 150 tries with 0.1 s between them, about 15 s.
  for (int attempt = 0; attempt < 150 && !reloaded; ++attempt) {
    reloaded =
        otherEval(
            "typeof window.beforeReload === 'undefined' && document.readyState === 'complete'")
            ["value"] == true;
    if (!reloaded) ::usleep(100000);
  }
  ASSERT_TRUE(reloaded);
  // The new document has an identical #go, yet the act is refused because the snapshot belongs to
  // the earlier load.
  reply = act(snap, "#go");
  EXPECT_EQ(reply["error"],
            (Json{{"code", "page_changed"},
                  {"message", "the page navigation identity no longer matches the snapshot"}}));
  EXPECT_FALSE(engine_.browserState().currentWebSnapshot.has_value());
}

}  // namespace
}  // namespace orvanel::engine
