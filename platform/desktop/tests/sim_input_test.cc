// The simulated desktop's input: scene entries of keys, pointer and pasteboard, the natural
// effects of posted events, hit-testing, the pasteboard's change count and activation.
#include <gtest/gtest.h>

#include "base/unicode_text.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::platform::sim {
namespace {

const char* kInputScene = R"({
  "pointer": {"x": 5, "y": 5},
  "pasteboard": {"change_count": 7, "items": [
    {"public.utf8-plain-text": {"text": "keep"}, "public.rtf": {"text": "{rtf}"}}]},
  "apps": [
    {"pid": 10, "name": "Editor", "frontmost": true, "focused_window": "w", "focused_element": "field",
     "keys": {"cmd+z": [{"set": {"element": "field", "attribute": "AXValue", "value": "undone"}}],
              "text:!": [{"focus": "notes"}]},
     "children": [
       {"id": "w", "role": "AXWindow", "frame": {"x": 0, "y": 0, "width": 100, "height": 100},
        "children": [
          {"id": "field", "role": "AXTextField", "value": "hi", "settable": ["AXValue", "AXFocused"],
           "frame": {"x": 10, "y": 10, "width": 20, "height": 10}},
          {"id": "notes", "role": "AXTextArea", "value": 5, "settable": ["AXFocused"],
           "frame": {"x": 10, "y": 30, "width": 20, "height": 10}},
          {"id": "off", "role": "AXTextField", "enabled": false, "value": ""},
          {"id": "button", "role": "AXButton", "frame": {"x": 50, "y": 50, "width": 10, "height": 10},
           "on": {"click": [{"set": {"element": "field", "attribute": "AXValue", "value": "clicked"}}],
                  "double_click": [{"set": {"element": "field", "attribute": "AXValue", "value": "double"}}],
                  "right_click": [{"set": {"element": "field", "attribute": "AXValue", "value": "menu"}}],
                  "center_click": [{"set": {"element": "field", "attribute": "AXValue", "value": "middle"}}]}}]}]},
    {"pid": 20, "name": "Back", "activation": {"delay_ms": 40},
     "keys": {"cmd+v": []},
     "children": [{"id": "cover", "role": "AXWindow", "frame": {"x": 0, "y": 0, "width": 200, "height": 200}}]},
    {"pid": 30, "name": "Refuses", "activation": {"refuse": true}}]
})";

SimDesktop inputDesktopFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  if (!model.ok()) model = parseScene("{}", "/s.json");
  return SimDesktop(std::move(model).value());
}

std::string valueOf(SimDesktop& desktop, const std::string& id) {
  const AXRead read = desktop.copyAttributeValue(desktop.elementForId(id), "AXValue");
  const std::string* text = std::get_if<std::string>(&read.value);
  return text != nullptr ? *text : "<not text>";
}

void postKey(SimDesktop& desktop, ProcessId pid, KeyCode code, EventFlags flags,
             const std::string& text = "") {
  for (bool down : {true, false}) {
    std::optional<KeyEvent> event = desktop.createKeyEvent(down, code, flags, utf16Units(text));
    ASSERT_TRUE(event);
    desktop.postKeyEventToProcess(pid, *event);
  }
}

void click(SimDesktop& desktop, int button, Point at, std::int64_t clickState = 1) {
  for (MouseEventKind kind : {MouseEventKind::kDown, MouseEventKind::kUp}) {
    std::optional<MouseEvent> event = desktop.createMouseEvent(kind, button, at);
    ASSERT_TRUE(event);
    event->clickState = clickState;
    desktop.postMouseEvent(*event);
  }
}

TEST(SimInputScene, RefusesBadInputEntriesWithTheirPlace) {
  struct Case {
    const char* scene;
    const char* message;
  };
  const Case cases[] = {
      {R"({"pointer_offset": {"x": "3", "y": 0}})", "pointer_offset.x must be a number"},
      {R"({"apps": [{"pid": 1, "keys": {"cmd+hyper": []}}]})",
       "apps[0].keys.cmd+hyper is not a key chord: unsupported key: hyper"},
      {R"({"apps": [{"pid": 1, "keys": {"text:ab": []}}]})",
       "apps[0].keys.text:ab must name exactly one character after text:"},
      {R"({"apps": [{"pid": 1, "keys": {"Command+Z": [], "cmd+z": []}}]})",
       "apps[0].keys.cmd+z is the same key as apps[0].keys.Command+Z"},
      {R"({"pasteboard": {"items": [{"public.png": {"text": "a", "size": 1}}]}})",
       "pasteboard.items[0].public.png must hold exactly one of text, base64, size or unreadable"},
      {R"({"pasteboard": {"items": [{"public.png": {"base64": "a", "unreadable": true}}]}})",
       "pasteboard.items[0].public.png must hold exactly one of text, base64, size or unreadable"},
      {R"({"pasteboard": {"items": [{"public.png": {"base64": "a"}}]}})",
       "pasteboard.items[0].public.png.base64 is not Base64"},
      {R"({"pasteboard": {"items": [{"public.png": {"unreadable": false}}]}})",
       "pasteboard.items[0].public.png.unreadable must be true"},
      {R"({"pasteboard": {"refuse_writes": 1}})", "pasteboard.refuse_writes must be a boolean"},
      {R"({"refuse_events": [{"kind": "key_press"}]})",
       "refuse_events[0].kind must be one of key_down, key_up, mouse_down, mouse_up, "
       "mouse_moved, mouse_dragged, scroll"},
      {R"({"refuse_events": [{"kind": "key_up", "after": -1}]})",
       "refuse_events[0].after must not be negative"},
      {R"({"timeline": [{"at_ms": 1, "effects": [{"pointer": {"x": 1}}]}]})",
       "timeline[0].effects[0].pointer.y is required"},
      {R"({"timeline": [{"at_ms": 1, "effects": [{"pasteboard": {"items": [{"t": {"size": "1"}}]}}]}]})",
       "timeline[0].effects[0].pasteboard.items[0].t.size must be an integer"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "b", "on": {"middle_click": []}}]}]})",
       "apps[0].children[0].on.middle_click is not an action name, \"set:\" and an attribute, or a click"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    const Result<SceneModel> model = parseScene(c.scene, "/s.json");
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error(), std::string("scene /s.json: ") + c.message);
  }
}

TEST(SimInput, TypedTextLandsInTheFocusedFieldAndRunsTextReactions) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  postKey(desktop, 10, 0, 0, "a");
  postKey(desktop, 10, 0, 0, "e\xcc\x81");
  EXPECT_EQ(valueOf(desktop, "field"), "hiae\xcc\x81");
  postKey(desktop, 10, 0, 0, "!");  // the reaction moves the focus to a value that is no text
  postKey(desktop, 10, 0, 0, "x");
  EXPECT_EQ(valueOf(desktop, "field"), "hiae\xcc\x81!");
  EXPECT_EQ(valueOf(desktop, "notes"), "x");
  const Json& down = desktop.events()[2];
  EXPECT_EQ(down, (Json{{"seq", 3}, {"at_ms", 0}, {"kind", "key_down"}, {"pid", 10},
                        {"key_code", 0}, {"flags", 0}, {"text", "e\xcc\x81"}, {"result", 0}}));
  // A process without a focused text field takes nothing.
  postKey(desktop, 20, 0, 0, "q");
  EXPECT_EQ(valueOf(desktop, "field"), "hiae\xcc\x81!");
}

TEST(SimInput, ChordsReplaceTheirNaturalEffect) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  postKey(desktop, 10, 9, kEventFlagCommand);  // command+V pastes the plain text
  EXPECT_EQ(valueOf(desktop, "field"), "hikeep");
  postKey(desktop, 10, 9, kEventFlagCommand | kEventFlagShift);  // not command+V
  EXPECT_EQ(valueOf(desktop, "field"), "hikeep");
  postKey(desktop, 10, 6, kEventFlagCommand);
  EXPECT_EQ(valueOf(desktop, "field"), "undone");
  // Back lists "cmd+v" with no effects: it ignores paste (its focus would be none anyway,
  // so the field of Editor must not change).
  postKey(desktop, 20, 9, kEventFlagCommand);
  EXPECT_EQ(valueOf(desktop, "field"), "undone");
}

TEST(SimInput, APairInTheGeneralStreamReachesTheFrontmostApplication) {
  struct Case {
    const char* name;
    std::optional<ProcessId> activate;  // made frontmost first
    KeyCode code;
    EventFlags flags;
    std::string text;
    std::string fieldAfter;
  };
  const Case cases[] = {
      {"a chord runs the frontmost application's reaction", std::nullopt, 6, kEventFlagCommand, "", "undone"},
      {"text lands in the frontmost application's focused field", std::nullopt, 0, 0, "a", "hia"},
      {"another frontmost application takes the pair", 20, 6, kEventFlagCommand, "", "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop desktop = inputDesktopFrom(kInputScene);
    if (c.activate) {
      ASSERT_TRUE(desktop.activateApplication(*c.activate, {"ignoring_other_apps"}));
      desktop.pump(40'000'000);
    }
    const std::size_t before = desktop.events().size();
    for (bool down : {true, false}) {
      std::optional<KeyEvent> event = desktop.createKeyEvent(down, c.code, c.flags, utf16Units(c.text));
      ASSERT_TRUE(event);
      desktop.postKeyEvent(*event);
    }
    EXPECT_EQ(valueOf(desktop, "field"), c.fieldAfter);
    ASSERT_EQ(desktop.events().size(), before + 2);
    for (std::size_t i = before; i < before + 2; ++i) {
      Json line = desktop.events()[i];
      EXPECT_EQ(line["kind"], i == before ? "key_down" : "key_up");
      EXPECT_EQ(line["pid"], nullptr);
      EXPECT_EQ(line["key_code"], c.code);
      EXPECT_EQ(line["flags"], c.flags);
      EXPECT_EQ(line["text"], c.text);
    }
  }
}

TEST(SimInput, RefusedCreationsFailAfterTheirAllowanceAndAreNotLogged) {
  std::string scene = kInputScene;
  scene.insert(1, R"("refuse_events": [{"kind": "key_down", "after": 2}, {"kind": "mouse_up"}],)");
  SimDesktop desktop = inputDesktopFrom(scene);
  EXPECT_TRUE(desktop.createKeyEvent(true, 0, 0, u"a"));
  EXPECT_TRUE(desktop.createKeyEvent(true, 0, 0, u"b"));
  EXPECT_FALSE(desktop.createKeyEvent(true, 0, 0, u"c"));
  EXPECT_TRUE(desktop.createKeyEvent(false, 0, 0, u"c"));
  EXPECT_TRUE(desktop.createMouseEvent(MouseEventKind::kDown, 0, Point{1, 1}));
  EXPECT_FALSE(desktop.createMouseEvent(MouseEventKind::kUp, 0, Point{1, 1}));
  EXPECT_FALSE(desktop.createMouseEvent(MouseEventKind::kDown, 3, Point{1, 1}));
  EXPECT_TRUE(desktop.events().empty());
}

TEST(SimInput, ClicksHitTheFrontmostElementAndRunItsReactions) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  struct Case {
    int button;
    std::int64_t clickState;
    const char* value;
  };
  const Case cases[] = {{kLeftButton, 1, "clicked"},
                        {kLeftButton, 2, "double"},
                        {kRightButton, 1, "menu"},
                        {kCenterButton, 1, "middle"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    click(desktop, c.button, Point{50, 50}, c.clickState);
    EXPECT_EQ(valueOf(desktop, "field"), c.value);
  }
  const Json& up = desktop.events()[1];
  EXPECT_EQ(up["kind"], "mouse_up");
  EXPECT_EQ(up["element"], "button");
  EXPECT_EQ(up["pid"], 10);
  EXPECT_EQ(up["click_state"], 1);
  // The right and bottom edges are out: the window lies under that point; beyond it, the
  // window of the application behind.
  EXPECT_EQ(desktop.hitTest(Point{60, 60}), desktop.elementForId("w").reference() - 1);
  EXPECT_EQ(desktop.hitTest(Point{150, 150}), desktop.elementForId("cover").reference() - 1);
  EXPECT_EQ(desktop.hitTest(Point{59.5, 59.5}), desktop.elementForId("button").reference() - 1);
  EXPECT_EQ(desktop.hitTest(Point{300, 300}), std::nullopt);
}

TEST(SimInput, AReleaseOverAnotherElementRunsNothing) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  std::optional<MouseEvent> down = desktop.createMouseEvent(MouseEventKind::kDown, 0, Point{55, 55});
  desktop.postMouseEvent(*down);
  std::optional<MouseEvent> up = desktop.createMouseEvent(MouseEventKind::kUp, 0, Point{15, 15});
  desktop.postMouseEvent(*up);
  EXPECT_EQ(valueOf(desktop, "field"), "hi");
  EXPECT_EQ(desktop.events()[1]["element"], "field");
}

TEST(SimInput, MouseEventsMoveThePointerByTheOffset) {
  std::string scene = kInputScene;
  scene.insert(1, R"("pointer_offset": {"x": 3, "y": -1},)");
  SimDesktop desktop = inputDesktopFrom(scene);
  EXPECT_EQ(desktop.pointerLocation()->x, 5);
  std::optional<MouseEvent> moved = desktop.createMouseEvent(MouseEventKind::kMoved, 0, Point{40, 40});
  EXPECT_EQ(moved->clickState, 0);
  desktop.postMouseEvent(*moved);
  EXPECT_EQ(desktop.pointerLocation()->x, 43);
  EXPECT_EQ(desktop.pointerLocation()->y, 39);
  EXPECT_FALSE(inputDesktopFrom("{}").pointerLocation());
}

TEST(SimInput, ThePasteboardCountsClearsAndKeepsTypesInOrder) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  ASSERT_EQ(desktop.pasteboardItems().size(), 1u);
  EXPECT_EQ(desktop.pasteboardItems()[0][0].type, "public.rtf");  // byte order of the names
  EXPECT_EQ(desktop.readPasteboard(0, "public.utf8-plain-text", 4).bytes, "keep");
  EXPECT_EQ(desktop.readPasteboard(0, "public.utf8-plain-text", 3).status,
            PasteboardRead::Status::kTooLarge);
  desktop.clearPasteboard();
  EXPECT_EQ(desktop.pasteboardChangeCount(), 8);
  EXPECT_TRUE(desktop.writePasteboard({{{"b", "1"}, {"a", "2"}}}));
  EXPECT_EQ(desktop.pasteboardChangeCount(), 8);
  EXPECT_TRUE(desktop.writePasteboard({{{"c", "3"}}}));  // not right after a clear
  EXPECT_EQ(desktop.pasteboardChangeCount(), 9);
  EXPECT_EQ(desktop.pasteboardItems()[0][0].type, "b");
  EXPECT_EQ(desktop.events()[1], (Json{{"seq", 2}, {"at_ms", 0}, {"kind", "pasteboard_write"},
                                       {"types", {"b", "a"}}, {"change_count", 8}, {"result", 0}}));
}

TEST(SimInput, PasteboardFixturesOfSizeAndUnreadableTypes) {
  SimDesktop desktop = inputDesktopFrom(R"({"pasteboard": {"refuse_writes": true, "items": [
      {"public.tiff": {"size": 9000000}, "public.png": {"unreadable": true}}]}})");
  const auto items = desktop.pasteboardItems();
  EXPECT_EQ(items[0][0].type, "public.png");
  EXPECT_EQ(items[0][0].size, std::nullopt);
  EXPECT_EQ(items[0][1].size, std::optional<std::uint64_t>(9000000));
  EXPECT_EQ(desktop.readPasteboard(0, "public.png", 100).status, PasteboardRead::Status::kUnreadable);
  EXPECT_EQ(desktop.readPasteboard(0, "public.tiff", 8388608).status,
            PasteboardRead::Status::kTooLarge);
  EXPECT_EQ(desktop.readPasteboard(0, "public.tiff", 9000000).bytes.size(), 9000000u);
  desktop.clearPasteboard();
  EXPECT_FALSE(desktop.writePasteboard({{{"public.utf8-plain-text", "x"}}}));
  EXPECT_TRUE(desktop.pasteboardItems().empty());
  EXPECT_EQ(desktop.events().back()["result"], -1);
}

TEST(SimInput, AnotherWriterTakesThePasteboardOnTheTimeline) {
  SimDesktop desktop = inputDesktopFrom(R"({"pasteboard": {"change_count": 2}, "timeline": [
      {"at_ms": 40, "effects": [{"pasteboard": {"items": [{"public.utf8-plain-text": {"text": "other"}}]}},
                                 {"pointer": {"x": 7, "y": 8}}]}]})");
  desktop.advance(40'000'000);
  EXPECT_EQ(desktop.pasteboardChangeCount(), 3);
  EXPECT_EQ(desktop.readPasteboard(0, "public.utf8-plain-text", 10).bytes, "other");
  EXPECT_EQ(desktop.pointerLocation()->y, 8);
  EXPECT_TRUE(desktop.events().empty());
}

TEST(SimInput, ActivationIsRefusedDelayedOrImmediate) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  EXPECT_FALSE(desktop.activateApplication(30, {}));
  EXPECT_FALSE(desktop.activateApplication(99, {}));
  EXPECT_TRUE(desktop.activateApplication(20, {"all_windows"}));
  EXPECT_EQ(desktop.frontmostApplication()->pid, 10);
  desktop.advance(40'000'000);
  EXPECT_EQ(desktop.frontmostApplication()->pid, 20);
  EXPECT_EQ(desktop.events()[2], (Json{{"seq", 3}, {"at_ms", 0}, {"kind", "app_activate"},
                                       {"pid", 20}, {"options", {"all_windows"}}, {"result", 0}}));
  EXPECT_TRUE(desktop.activateApplication(10, {}));
  EXPECT_EQ(desktop.frontmostApplication()->pid, 10);
}

TEST(SimInput, WritingAXFocusedMovesTheFocusAndAXWindowIsTheNearestWindow) {
  SimDesktop desktop = inputDesktopFrom(kInputScene);
  const Element notes = desktop.elementForId("notes");
  EXPECT_EQ(desktop.setAttributeValue(notes, "AXFocused", false), kAXErrorSuccess);
  EXPECT_EQ(std::get<Element>(desktop.copyAttributeValue(desktop.applicationElement(10),
                                                         "AXFocusedUIElement").value).identity(),
            desktop.elementForId("field").identity());
  EXPECT_EQ(desktop.setAttributeValue(notes, "AXFocused", true), kAXErrorSuccess);
  EXPECT_TRUE(std::get<bool>(desktop.copyAttributeValue(notes, "AXFocused").value));
  EXPECT_FALSE(std::get<bool>(desktop.copyAttributeValue(desktop.elementForId("field"), "AXFocused").value));
  EXPECT_EQ(desktop.notifications().back()["notification"], "AXFocusedUIElementChanged");
  EXPECT_EQ(std::get<Element>(desktop.copyAttributeValue(notes, "AXWindow").value).identity(),
            desktop.elementForId("w").identity());
  EXPECT_EQ(desktop.copyAttributeValue(desktop.elementForId("w"), "AXWindow").error,
            kAXErrorNoValue);
}

}  // namespace
}  // namespace orvanel::platform::sim
