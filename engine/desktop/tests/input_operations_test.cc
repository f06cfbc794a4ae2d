// Typing, key chords, paste and the input focus through NativeEngine::dispatch on the
// simulated desktop: receipts, the order of checks, and what the desktop saw.
#include <gtest/gtest.h>

#include "engine/desktop/input_focus.h"
#include "engine/desktop/request_points.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

// The editor of the acceptance scene, with a field whose value is no text, a field without
// "AXEnabled" and a disabled one.
const char* kEditorScene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1280, "height": 800}},
              {"bounds": {"x": 1280, "y": 0, "width": 1024, "height": 600}}],
 "pointer": {"x": 640, "y": 400},
 "pasteboard": {"change_count": 7, "items": [{"public.rtf": {"text": "{\\rtf1 keep}"},
                                              "public.utf8-plain-text": {"text": "keep"}}]},
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true,
   "focused_window": "w1", "focused_element": "field",
   "keys": {"text:!": [{"focus": "notes"}]},
   "children": [
    {"id": "w1", "role": "AXWindow", "title": "Doc 1", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [
      {"id": "field", "role": "AXTextField", "description": "Name", "value": "hello",
       "settable": ["AXValue", "AXFocused"], "frame": {"x": 20, "y": 40, "width": 200, "height": 24}},
      {"id": "notes", "role": "AXTextArea", "description": "Notes", "value": "",
       "settable": ["AXValue", "AXFocused"], "frame": {"x": 20, "y": 200, "width": 400, "height": 200}},
      {"id": "number", "role": "AXTextField", "description": "Count", "value": 5, "settable": ["AXFocused"]},
      {"id": "bare", "role": "AXTextField", "description": "Bare", "value": "", "enabled": null, "settable": ["AXFocused"]},
      {"id": "off", "role": "AXTextField", "description": "Off", "value": "", "enabled": false, "settable": ["AXFocused"]}]}]},
  {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "focused_window": "w2", "focused_element": "to",
   "children": [{"id": "w2", "role": "AXWindow", "title": "Inbox",
                 "children": [{"id": "to", "role": "AXTextField", "description": "To", "value": "",
                               "settable": ["AXFocused"]}]}]}]})";

// The scene with one more top-level entry in front.
std::string withTop(const std::string& entry) {
  std::string scene = kEditorScene;
  return "{" + entry + "," + scene.substr(scene.find('{') + 1);
}

// The scene with another "pasteboard" entry.
std::string withPasteboard(const std::string& entry) {
  std::string scene = kEditorScene;
  const std::size_t from = scene.find(R"("pasteboard": )");
  const std::size_t to = scene.find(R"( "apps")", from);
  return scene.replace(from, to - from, R"("pasteboard": )" + entry + ",\n");
}

// The scene with a change of the Editor's application record.
std::string withEditor(const std::string& from, const std::string& to) {
  std::string scene = kEditorScene;
  const std::size_t at = scene.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return scene.replace(at, from.size(), to);
}

class InputTest : public ::testing::Test {
 protected:
  void load(const std::string& scene) {
    engine_.reset();
    desktop_ = simulatedDesktop(scene);
    engine_ = std::make_unique<NativeEngine>(home_.environment(), EngineSeams{.desktop = desktop_.get()});
  }
  void SetUp() override { load(kEditorScene); }

  Json run(Json request) { return engine_->dispatch(request); }

  std::string value(const std::string& id) {
    const platform::AXRead read = desktop_->copyAttributeValue(desktop_->elementForId(id), "AXValue");
    const std::string* text = std::get_if<std::string>(&read.value);
    return text != nullptr ? *text : "<not text>";
  }

  // The kinds of the events logged so far.
  std::vector<std::string> kinds() {
    std::vector<std::string> seen;
    for (const Json& event : desktop_->events()) seen.push_back(event["kind"]);
    return seen;
  }

  std::size_t count(const std::string& kind) {
    const std::vector<std::string> seen = kinds();
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), kind));
  }

  // The texts of the key-downs logged so far.
  std::vector<std::string> typed() {
    std::vector<std::string> texts;
    for (const Json& event : desktop_->events()) {
      if (event["kind"] == "key_down") texts.push_back(event["text"]);
    }
    return texts;
  }

  void focus(const std::string& id) {
    ASSERT_EQ(desktop_->setAttributeValue(desktop_->elementForId(id), "AXFocused", true), 0);
  }

  // A snapshot of the Editor's text fields; the target id of the one labelled `label`.
  std::string target(const std::string& app, const std::string& label) {
    const Json reply = run(Json{{"op", "targets"}, {"app", app}, {"top", 50}});
    EXPECT_EQ(reply["ok"], true) << reply;
    snapshot_ = reply.value("snapshot_id", "");
    for (const Json& t : reply["targets"]) {
      if (t["label"] == label) return t["target_id"];
    }
    ADD_FAILURE() << "no target " << label << " in " << reply;
    return "";
  }

  EngineTestHome home_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::unique_ptr<NativeEngine> engine_;
  std::string snapshot_;
};

TEST_F(InputTest, ReadsNumbersAndPoints) {
  struct Case {
    Json value;
    std::optional<double> number;
  };
  const Case cases[] = {{2.5, 2.5},          {"12.5", 12.5}, {"0x10", 16.0}, {" 1", std::nullopt},
                        {"1 ", std::nullopt}, {true, std::nullopt}, {"inf", std::nullopt},
                        {Json::array(), std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(requestNumber(&c.value), c.number);
  }
  EXPECT_EQ(requestNumber(nullptr), std::nullopt);
  EXPECT_TRUE(requestPoint(Json{{"x", "1"}, {"y", 2}}, "x", "y"));
  EXPECT_FALSE(requestPoint(Json{{"x", "1"}}, "x", "y"));

  struct PointCase {
    Json request;
    bool accepted;
  };
  const PointCase points[] = {
      {{{"x", 0}, {"y", 0}}, true},          // the top-left corner
      {{{"x", 2000}, {"y", 700}}, true},     // a gap between the displays
      {{{"x", 2304}, {"y", 0}}, false},      // the right edge
      {{{"x", 0}, {"y", 800}}, false},       // the bottom edge
      {{{"x", 2303.5}, {"y", 799.5}}, true},
      {{{"x", "10"}, {"y", 10}}, false},     // texts are no numbers here
      {{{"x", true}, {"y", 10}}, false},
      {{{"x", 10}}, false},
  };
  for (const PointCase& c : points) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(requestedPoint(*desktop_, c.request).has_value(), c.accepted);
  }
}

TEST_F(InputTest, InputFocusNeedsAnEnabledEditor) {
  EXPECT_TRUE(inputFocus(*desktop_));
  focus("bare");  // no "AXEnabled": editable
  EXPECT_TRUE(inputFocus(*desktop_));
  focus("off");
  EXPECT_FALSE(inputFocus(*desktop_));
  EXPECT_EQ(inputFocusIdentity(*desktop_), std::nullopt);
  focus("field");
  EXPECT_EQ(inputFocusIdentity(*desktop_),
            "812:" + std::to_string(desktop_->elementForId("w1").identity()) + ":" +
                std::to_string(desktop_->elementForId("field").identity()));
}

TEST_F(InputTest, TheExpectedApplicationGuardComesFirst) {
  struct Case {
    Json expect;
    const char* code;  // empty: the guard passes and the operation's own check answers
  };
  const Case cases[] = {{7, "invalid_request"},
                        {"dIT", "invalid_request"},
                        {"", "invalid_request"},
                        {"Mail", "frontmost_mismatch"}};
  for (const char* op : {"type", "paste", "key"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op) + " " + c.expect.dump());
      const Json reply = run(Json{{"op", op}, {"expect_app", c.expect}});
      EXPECT_EQ(reply["error"]["code"], c.code) << reply;
    }
  }
  EXPECT_EQ(run(Json{{"op", "type"}, {"expect_app", "Mail"}})["error"]["message"],
            "expected Mail, found Editor");
  EXPECT_TRUE(desktop_->events().empty());
}

TEST_F(InputTest, SelectsApplicationsByTheSelectorRule) {
  load(R"({"apps": [
    {"pid": 1, "name": "Notes", "bundle_id": "org.example.notes", "frontmost": true, "focused_window": "nw",
     "children": [{"id": "nw", "role": "AXWindow"}]},
    {"pid": 2, "name": "Mail", "bundle_id": "com.notes.mail", "children": [{"id": "mw", "role": "AXWindow"}]},
    {"pid": 3, "name": "Twin", "bundle_id": "org.twin.a", "focused_window": "t1", "children": [{"id": "t1", "role": "AXWindow"}]},
    {"pid": 4, "name": "Twin", "bundle_id": "org.twin.b", "focused_window": "t2", "children": [{"id": "t2", "role": "AXWindow"}]},
    {"pid": 5, "name": "Solo", "bundle_id": "org.example.solo-app", "focused_window": "sw",
     "children": [{"id": "sw", "role": "AXWindow"}]}]})");
  struct Case {
    std::optional<std::string> selector;
    std::optional<ProcessId> pid;
  };
  const Case cases[] = {
      {std::nullopt, 1},
      {" \t ", 1},            // blanks only: the frontmost one
      {"NOTES", 1},           // an exact name wins over a bundle id that contains it
      {"twin", std::nullopt}, // two exact matches: none, containment not tried
      {"solo-app", 5},        // a part of one bundle identifier
      {"org.example", std::nullopt},
      {"mail", std::nullopt}, // no focused or main window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector.value_or("<none>"));
    const std::optional<ApplicationWindow> found = applicationWindow(*desktop_, c.selector);
    EXPECT_EQ(found ? std::optional<ProcessId>(found->application.pid) : std::nullopt, c.pid);
  }
}

TEST_F(InputTest, TypesOneEventPairPerClusterAndReadsTheFieldBack) {
  const Json reply = run(Json{{"op", "type"}, {"text", " w\xc3\xb6rld"}, {"expect_value", "hello w\xc3\xb6rld"}});
  EXPECT_EQ(reply["status"], "verified") << reply;
  EXPECT_EQ(reply["elapsed_ms"], 0);  // matched at the first read, without a sleep
  EXPECT_EQ(typed(), (std::vector<std::string>{" ", "w", "\xc3\xb6", "r", "l", "d"}));
  EXPECT_EQ(desktop_->events().size(), 12u);

  load(kEditorScene);
  const Json cluster = run(Json{{"op", "type"},
                                {"text", "e\xcc\x81\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"},
                                {"expect_value", "hello\xc3\xa9\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}});
  EXPECT_EQ(cluster["status"], "verified") << cluster;  // composed and decomposed are equal
  EXPECT_EQ(typed(), (std::vector<std::string>{"e\xcc\x81", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}));
}

TEST_F(InputTest, TypingReceipts) {
  struct Case {
    const char* name;
    Json request;
    std::string status;
    bool ok;
    Json observed;
  };
  const Case cases[] = {
      {"empty text, value as it is", {{"text", ""}, {"expect_value", "hello"}}, "verified", true, "hello"},
      {"no expectation", {{"text", "x"}}, "dispatched_unverified", true, "hellox"},
      {"an expectation never met", {{"text", "x"}, {"expect_value", "nope"}}, "dispatched_unverified",
       false, "hellox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(kEditorScene);
    Json request = c.request;
    request["op"] = "type";
    const Json reply = run(request);
    EXPECT_EQ(reply["status"], c.status) << reply;
    EXPECT_EQ(reply["ok"], c.ok);
    EXPECT_EQ(reply["observed_value"], c.observed);
    EXPECT_EQ(reply["commit_dispatched"], true);
    EXPECT_EQ(reply["retry_safe"], false);
    EXPECT_EQ(reply["protocol"], "orvanel.local.v1");
  }
  // The never-met expectation waited its second out.
  EXPECT_GE(run(Json{{"op", "type"}, {"text", ""}, {"expect_value", "nope"}})["elapsed_ms"], 1000);

  load(kEditorScene);
  focus("number");
  const Json notText = run(Json{{"op", "type"}, {"text", ""}});
  EXPECT_EQ(notText["observed_value"], nullptr) << notText;
}

TEST_F(InputTest, TypingStopsWhereTheFocusMoves) {
  const Json reply = run(Json{{"op", "type"}, {"text", "ab!cd"}});
  EXPECT_EQ(reply, (Json{{"backend", "cg_keyboard"},
                         {"commit_dispatched", true},
                         {"error", {{"code", "input_focus_changed"},
                                    {"message", "focus changed during text input; do not replay"}}},
                         {"ok", false},
                         {"operation", "type"},
                         {"retry_safe", false},
                         {"status", "dispatched_unverified"},
                         {"verified", false}}));
  EXPECT_EQ(typed(), (std::vector<std::string>{"a", "b", "!"}));
  EXPECT_EQ(value("field"), "helloab!");
}

TEST_F(InputTest, NoKeyGoesOutWhileAnotherWindowHoldsTheKeyboard) {
  struct Case {
    const char* name;
    std::string editorKeys;  // the Editor's "keys" entry: "b" hands the keyboard to a prompt
    std::string top;         // or a prompt holding it from the start
    Json request;
    Json expected;
    std::vector<std::string> typed;
    std::string field;
  };
  const std::string prompt = R"({"keyboard_holder": "the prompt \"Unlock\""})";
  const Case cases[] = {
      {"a prompt took it before typing", "", R"("timeline": [{"at_ms": 0, "effects": [)" + prompt + "]}]",
       Json{{"op", "type"}, {"text", "abc"}},
       Json{{"ok", false},
            {"protocol", "orvanel.local.v1"},
            {"error", {{"code", "input_focus_changed"},
                       {"message", "another window holds the keyboard (the prompt \"Unlock\"); "
                                   "no input dispatched"}}}},
       {}, "hello"},
      {"a prompt took it while typing", R"("keys": {"text:b": [)" + prompt + "]},", "",
       Json{{"op", "type"}, {"text", "abcd"}, {"expect_value", "helloabcd"}},
       Json{{"backend", "cg_keyboard"},
            {"commit_dispatched", true},
            {"error", {{"code", "input_focus_changed"},
                       {"message", "another window holds the keyboard (the prompt \"Unlock\"); "
                                   "typing stopped; do not replay"}}},
            {"ok", false},
            {"operation", "type"},
            {"retry_safe", false},
            {"status", "dispatched_unverified"},
            {"verified", false}},
       {"a", "b"}, "helloab"},
      {"a paste is not sent", "", R"("timeline": [{"at_ms": 0, "effects": [)" + prompt + "]}]",
       Json{{"op", "paste"}, {"text", "abc"}},
       Json{{"ok", false},
            {"protocol", "orvanel.local.v1"},
            {"error", {{"code", "input_focus_changed"},
                       {"message", "another window holds the keyboard (the prompt \"Unlock\"); "
                                   "no input dispatched"}}}},
       {}, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scene = c.editorKeys.empty()
                            ? kEditorScene
                            : withEditor(R"("keys": {"text:!": [{"focus": "notes"}]},)", c.editorKeys);
    if (!c.top.empty()) scene = "{" + c.top + "," + scene.substr(scene.find('{') + 1);
    load(scene);
    desktop_->advance(0);
    EXPECT_EQ(run(c.request), c.expected);
    EXPECT_EQ(typed(), c.typed);
    EXPECT_EQ(value("field"), c.field);
  }
  // The user's clipboard is back after the refused paste.
  EXPECT_EQ(run(Json{{"op", "clipboard_read"}})["text"], "keep");
}

TEST_F(InputTest, AFailedKeyEventSaysWhetherCharactersWentOut) {
  struct Case {
    int after;
    bool dispatched;
    std::vector<std::string> typed;
  };
  const Case cases[] = {{2, true, {"a", "b"}}, {0, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    load(withTop(R"("refuse_events": [{"kind": "key_down", "after": )" + std::to_string(c.after) + "}]"));
    Json expected = Json{{"ok", false},
                         {"protocol", "orvanel.local.v1"},
                         {"error", {{"code", "event_creation_failed"},
                                    {"message", "XTest could not make the keyboard events"}}}};
    if (c.dispatched) {
      expected["commit_dispatched"] = true;
      expected["retry_safe"] = false;
    }
    EXPECT_EQ(run(Json{{"op", "type"}, {"text", "abcd"}}), expected);
    EXPECT_EQ(typed(), c.typed);
  }
}

TEST_F(InputTest, NoFocusNoTrustButADryRunNeedsNeither) {
  load(withTop(R"("permissions": {"accessibility": false})"));
  for (const char* op : {"type", "paste"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(run(Json{{"op", op}, {"text", "x"}})["error"]["code"], "input_focus_required");
    EXPECT_EQ(run(Json{{"op", op}, {"text", "x"}, {"dry_run", true}})["status"], "planned");
  }
  EXPECT_EQ(run(Json{{"op", "paste"}, {"text", "\xc3\xa9"}, {"dry_run", true}})["utf8_bytes"], 2);
  EXPECT_EQ(run(Json{{"op", "type"}, {"text", 5}})["error"]["message"], "text is required");
  EXPECT_TRUE(desktop_->events().empty());
}

TEST_F(InputTest, KeyPressesOneChordAtTheFrontmostProcess) {
  const Json reply = run(Json{{"op", "key"}, {"key", "ctrl+shift+ctrl+left"}});
  EXPECT_EQ(reply, (Json{{"exactly_once", true}, {"key", "ctrl+shift+ctrl+left"}, {"ok", true},
                         {"operation", "key"}, {"protocol", "orvanel.local.v1"},
                         {"status", "dispatched_unverified"}, {"verified", false}}));
  ASSERT_EQ(desktop_->events().size(), 2u);
  for (const Json& event : desktop_->events()) {
    EXPECT_EQ(event["pid"], 812);
    EXPECT_EQ(event["key_code"], 123);
    EXPECT_EQ(event["flags"], 393216);
    EXPECT_EQ(event["text"], "");
  }
  load(R"({"apps": []})");  // no frontmost application
  EXPECT_EQ(run(Json{{"op", "key"}, {"key", "CMD+Z"}, {"dry_run", true}})["key"], "CMD+Z");
  EXPECT_EQ(run(Json{{"op", "key"}, {"key", "f5"}, {"dry_run", true}})["error"]["message"],
            "unsupported key: f5");
  EXPECT_EQ(run(Json{{"op", "key"}, {"key", "a"}})["error"]["message"], "no foreground application");
  EXPECT_EQ(run(Json{{"op", "key"}})["error"]["message"], "key is required");
}

TEST_F(InputTest, PasteLeasesTheClipboardAndGivesItBack) {
  load(withEditor(R"("focused_element": "field")", R"("focused_element": "notes")"));
  const Json reply = run(Json{{"op", "paste"}, {"text", "hi there"}, {"expect_value", "hi there"}});
  EXPECT_EQ(reply["status"], "verified") << reply;
  EXPECT_EQ(reply["clipboard_restored"], true);
  EXPECT_EQ(reply["utf8_bytes"], 8);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"pasteboard_clear", "pasteboard_write", "key_down",
                                               "key_up", "pasteboard_clear", "pasteboard_write"}));
  EXPECT_EQ(desktop_->events()[2]["key_code"], 9);
  EXPECT_EQ(desktop_->events()[2]["flags"], 1048576);
  EXPECT_EQ(desktop_->events()[5]["types"], (Json{"public.rtf", "public.utf8-plain-text"}));
  const Json read = run(Json{{"op", "clipboard_read"}});
  EXPECT_EQ(read["text"], "keep");
  EXPECT_EQ(read["change_count"], 9);
}

TEST_F(InputTest, PasteLeaseCases) {
  struct Case {
    const char* name;
    std::string pasteboard;  // the scene's "pasteboard" entry
    std::string timeline;    // the scene's "timeline" entry, or empty
    bool restored;
    Json typesAfter;
  };
  const Case cases[] = {
      {"an empty clipboard stays empty", R"({"change_count": 3})", "", true, Json::array()},
      {"another writer wins", R"({"change_count": 3})",
       R"([{"at_ms": 40, "effects": [{"pasteboard": {"items": [{"public.utf8-plain-text": {"text": "other"}}]}}]}])",
       false, Json{"public.utf8-plain-text"}},
      {"an unreadable type is left out",
       R"({"items": [{"public.png": {"unreadable": true}, "public.utf8-plain-text": {"text": "k"}}]})", "",
       true, Json{"public.utf8-plain-text"}},
      {"several items in their order",
       R"({"items": [{"b.type": {"text": "1"}, "a.type": {"base64": "AAE="}}, {"c.type": {"size": 3}}]})",
       "", true, Json{"a.type", "b.type", "c.type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scene = withPasteboard(c.pasteboard);
    if (!c.timeline.empty()) scene = "{\"timeline\": " + c.timeline + "," + scene.substr(1);
    load(scene);
    const Json reply = run(Json{{"op", "paste"}, {"text", ""}});
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["clipboard_restored"], c.restored);
    EXPECT_EQ(count("key_down"), 1u);  // even for no text
    EXPECT_EQ(run(Json{{"op", "clipboard_read"}})["types"], c.typesAfter);
  }
}

TEST_F(InputTest, PasteRefusesAClipboardTooLargeToKeep) {
  for (const char* items : {R"([{"public.tiff": {"size": 9000000}}])",
                            R"([{"a": {"size": 8000000}, "b": {"size": 8000000}, "c": {"size": 8000000},
                                 "d": {"size": 8000000}, "e": {"size": 8000000}}])"}) {
    SCOPED_TRACE(items);
    load(withPasteboard(std::string(R"({"items": )") + items + "}"));
    EXPECT_EQ(run(Json{{"op", "paste"}, {"text", "xyz"}}),
              (Json{{"ok", false},
                    {"protocol", "orvanel.local.v1"},
                    {"error", {{"code", "clipboard_too_large"},
                               {"message", "the current clipboard is too large to save and restore; "
                                           "nothing was pasted"}}}}));
    EXPECT_TRUE(desktop_->events().empty());
  }
}

TEST_F(InputTest, PasteWithARefusedLeaseOrKeyEvent) {
  load(withTop(R"("refuse_events": [{"kind": "key_up"}])"));
  EXPECT_EQ(run(Json{{"op", "paste"}, {"text", "x"}})["error"]["message"], "XTest could not make the paste keys");
  EXPECT_EQ(run(Json{{"op", "clipboard_read"}})["text"], "keep");
  EXPECT_EQ(count("key_down"), 0u);

  load(withPasteboard(R"({"refuse_writes": true, "items": [{"t": {"text": "kept"}}]})"));
  EXPECT_EQ(run(Json{{"op", "paste"}, {"text", "x"}})["error"]["message"],
            "temporary clipboard lease could not be created");
}

TEST_F(InputTest, FocusInputBringsTheEditorIntoStableFocus) {
  const std::string notes = target("editor", "Notes");
  const Json planned = run(Json{{"op", "focus_input"}, {"target_id", notes}, {"snapshot_id", snapshot_}, {"dry_run", true}});
  EXPECT_EQ(planned["status"], "planned");
  EXPECT_TRUE(desktop_->events().empty());
  const Json reply = run(Json{{"op", "focus_input"}, {"target_id", notes}, {"snapshot_id", snapshot_}});
  EXPECT_EQ(reply["status"], "verified") << reply;
  EXPECT_EQ(reply["stable_ms"], 100);
  EXPECT_EQ(reply["focus_identity"], *inputFocusIdentity(*desktop_));
  EXPECT_EQ(desktop_->events().back()["attribute"], "AXFocused");
  EXPECT_EQ(desktop_->events().back()["element"], "notes");
}

TEST_F(InputTest, FocusInputRefusesStaleOrInvalidTargetsEvenInADryRun) {
  const std::string notes = target("editor", "Notes");
  // Exactly 15 s old is still fresh.
  desktop_->advance(15'000'000'000);
  EXPECT_EQ(run(Json{{"op", "focus_input"}, {"target_id", notes}, {"snapshot_id", snapshot_}, {"dry_run", true}})["status"],
            "planned");
  desktop_->advance(1);
  for (bool dryRun : {true, false}) {
    EXPECT_EQ(run(Json{{"op", "focus_input"}, {"target_id", notes}, {"snapshot_id", snapshot_}, {"dry_run", dryRun}})["error"]["code"],
              "stale_snapshot");
  }
  for (const char* label : {"Off"}) {
    const std::string off = target("editor", label);
    for (bool dryRun : {true, false}) {
      EXPECT_EQ(run(Json{{"op", "focus_input"}, {"target_id", off}, {"snapshot_id", snapshot_}, {"dry_run", dryRun}})["error"]["code"],
                "input_target_invalid");
    }
  }
  EXPECT_EQ(run(Json{{"op", "focus_input"}, {"target_id", 5}, {"snapshot_id", snapshot_}})["error"]["code"],
            "stale_snapshot");
}

TEST_F(InputTest, FocusInputBudget) {
  struct Case {
    const char* name;
    std::string scene;
    Json timeout;
    const char* outcome;  // status, or error code
  };
  const auto delayed = [](int ms) {
    return withEditor(R"("name": "Mail",)",
                      R"("name": "Mail", "activation": {"delay_ms": )" + std::to_string(ms) + "},");
  };
  // The timeline takes the Mail out of the front at 50 ms and brings it back at 75 ms.
  const std::string flicker = withTop(
      R"("timeline": [{"at_ms": 50, "effects": [{"frontmost": 812}]}, {"at_ms": 75, "effects": [{"frontmost": 900}]}])");
  const Case cases[] = {
      {"50 acts as 100", delayed(60), 50, "editor_focus_timeout"},
      {"60000 acts as 10000", delayed(9950), 60000, "editor_focus_timeout"},
      {"10000 is enough", delayed(9800), 60000, "verified"},
      {"2500.5 acts as 3000", delayed(3000), 2500.5, "editor_focus_timeout"},
      {"2500 is too short", delayed(3000), 2500, "window_focus_timeout"},
      {"a flicker restarts the stable period", flicker, 150, "editor_focus_timeout"},
      {"a flicker within the budget", flicker, 300, "verified"},
      {"no flicker", kEditorScene, 150, "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.scene);
    const std::string to = target("mail", "To");
    const Json reply = run(Json{{"op", "focus_input"}, {"target_id", to}, {"snapshot_id", snapshot_}, {"timeout_ms", c.timeout}});
    EXPECT_EQ(reply.contains("error") ? reply["error"]["code"] : reply["status"], c.outcome) << reply;
  }
}

}  // namespace
}  // namespace orvanel::engine
